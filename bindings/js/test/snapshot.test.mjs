// Engine.snapshot and Engine.restore: a restored session goes on exactly as
// the original, and a snapshot taken through WebAssembly restores in C.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, test } from "node:test";

import * as vesk from "../dist/index.js";
import { rawMembers, replayLine } from "../dist/drives.js";
import { runTool } from "./helpers.mjs";

const { Engine, UnusableSnapshot } = vesk;

// The sample drive's journal (tunnel, reroute, stops, free drive), from the C build.
function demoJournal() {
  const dir = mkdtempSync(join(tmpdir(), "vesk-snapshot-"));
  try {
    const path = join(dir, "journal.jsonl");
    runTool("demo", "--json", "--journal", path);
    const lines = readFileSync(path, "utf8").split("\n").filter((l) => l.trim() !== "");
    return { options: rawMembers(lines[0]).get("options") ?? null, calls: lines.filter((l) => "call" in JSON.parse(l)) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

describe("snapshot and restore", () => {
  const { options, calls } = demoJournal();
  const name = (line) => JSON.parse(line).call;

  test("a restored session gives the same texts as the original at every point tried", () => {
    const n = calls.length;
    const points = [...new Set([1, 2, 3, n >> 2, n >> 1, (3 * n) >> 2, n - 1, n])];
    for (const point of points) {
      const original = new Engine(options);
      try {
        for (const line of calls.slice(0, point)) replayLine(original, line);
        const saved = original.snapshot();
        const restored = Engine.restore(saved);
        try {
          assert.equal(restored.snapshot(), saved, `a restored session's snapshot, after call ${point}`);
          for (let i = point; i < n; i++) {
            replayLine(original, calls[i]);
            replayLine(restored, calls[i]);
            assert.equal(restored.lastText, original.lastText, `snapshot after call ${point}: call ${i + 1} (${name(calls[i])})`);
          }
          assert.deepEqual(restored.stopStates(), original.stopStates());
        } finally {
          restored.close();
        }
      } finally {
        original.close();
      }
    }
  });

  test("a snapshot taken in WebAssembly goes on in C as it does here", () => {
    const point = calls.length >> 1;
    const nav = new Engine(options);
    const dir = mkdtempSync(join(tmpdir(), "vesk-snapshot-"));
    try {
      for (const line of calls.slice(0, point)) replayLine(nav, line);
      const saved = nav.snapshot();
      const here = calls.slice(point).map((line) => (replayLine(nav, line), nav.lastText));
      // The C build restores the snapshot: a journal whose first line is the snapshot replays from it.
      const journal = join(dir, "rest.jsonl");
      writeFileSync(journal, [saved, ...calls.slice(point)].join("\n") + "\n");
      const inC = runTool("replay", journal).split("\n").filter((l) => l !== "");
      assert.deepEqual(inC, here);
    } finally {
      nav.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test("a text that is no usable snapshot throws with the reason", () => {
    for (const text of ["", "not json", "{}", "[1]", '"snapshot"']) {
      assert.throws(
        () => Engine.restore(text),
        (e) => e instanceof UnusableSnapshot && e.fault !== "" && e.call === "vesk_restore",
        `no reason for ${JSON.stringify(text)}`,
      );
    }
  });

  test("a closed engine gives no snapshot", () => {
    const nav = new Engine();
    nav.close();
    assert.throws(() => nav.snapshot(), vesk.EngineClosed);
  });
});
