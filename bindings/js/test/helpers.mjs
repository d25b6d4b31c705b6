// What the tests share: the repository's sample trip and the C build's vesk command.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

export const PACKAGE = join(dirname(fileURLToPath(import.meta.url)), "..");
export const REPO = join(PACKAGE, "..", "..");

export const sampleAnswer = readFileSync(join(REPO, "examples", "sample-route.json"), "utf8");
export const sampleParams = JSON.parse(readFileSync(join(REPO, "examples", "sample-start.json"), "utf8"));
export const sampleMatch = readFileSync(join(REPO, "examples", "sample-match.json"), "utf8");

/** The native vesk command (VESK_TOOL, else build/vesk of the repository); test/run builds it. */
export function veskTool() {
  const tool = process.env.VESK_TOOL || join(REPO, "build", "vesk");
  if (!existsSync(tool)) throw new Error(`${tool} not found: build it (cmake --build build --target vesk_tool) or set VESK_TOOL`);
  return tool;
}

export function runTool(...args) {
  return execFileSync(veskTool(), args, { encoding: "utf8", maxBuffer: 1 << 30 });
}

// A trip of two legs in a made-up town (the example of docs/events.md).
export const ANSWER = {
  trip: {
    units: "kilometers",
    legs: [
      {
        shape: "_}wr`B_owyR?_pRozD?",
        summary: { length: 1.031, time: 103.1 },
        maneuvers: [
          { type: 1, instruction: "Head east on Quay Street.", verbal_pre_transition_instruction: "Head east on Quay Street.",
            begin_shape_index: 0, end_shape_index: 1, length: 0.697, time: 69.7 },
          { type: 15, instruction: "Turn left onto Mill Road.", verbal_pre_transition_instruction: "Turn left onto Mill Road.",
            begin_shape_index: 1, end_shape_index: 2, length: 0.334, time: 33.4 },
          { type: 4, instruction: "You have arrived.", begin_shape_index: 2, end_shape_index: 2, length: 0, time: 0 },
        ],
      },
    ],
  },
};
export const PARAMS = { from: [10.4, 51.18], stops: [{ id: "bakery", at: [10.41, 51.183] }] };

export const types = (events) => events.map((e) => e.type);
