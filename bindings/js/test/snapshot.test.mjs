// Engine.snapshot and Engine.restore: a restored session goes on exactly as
// the original, WebAssembly and C take the same snapshot, and a journal
// switched on mid-drive replays in both from the session it carries.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, test } from "node:test";

import * as vesk from "../dist/index.js";
import { rawMembers, replayLine } from "../dist/drives.js";
import { wasm } from "../dist/wasm.js";
import { runTool } from "./helpers.mjs";

const { Engine, UnusableSnapshot } = vesk;

// The sample drive's journal (tunnel, reroute, stops, free drive), from the C build.
const dir = mkdtempSync(join(tmpdir(), "vesk-snapshot-"));
const journalPath = join(dir, "drive.jsonl");
runTool("demo", "--journal", journalPath);
const lines = readFileSync(journalPath, "utf8").split("\n").filter((l) => l.trim() !== "");
const options = rawMembers(lines[0]).get("options") ?? null;
const calls = lines.filter((l) => "call" in JSON.parse(l));
const name = (line) => JSON.parse(line).call;

describe("snapshot and restore", () => {
  after(() => rmSync(dir, { recursive: true, force: true }));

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

  test("WebAssembly and C take the same snapshot at the same time of a drive", () => {
    // The time of a call as `vesk replay` reads it: a sensor's own, else the session's clock.
    const timeOf = (text) => {
      const line = JSON.parse(text);
      return { fix: line.time, tick: line.time_ms, motion: line.m?.[0] }[line.call] ?? line.t ?? null;
    };
    const at = JSON.parse(calls.find((l, i) => i >= calls.length >> 1 && name(l) === "fix")).time;
    // The session as it stood at that time: before the first call later than it.
    const first = calls.findIndex((l) => timeOf(l) !== null && timeOf(l) > at);
    const file = join(dir, "at.snapshot.json");
    runTool("replay", journalPath, "--snapshot-at", String(at), "--snapshot-to", file);
    const nav = new Engine(options);
    try {
      for (const line of calls.slice(0, first)) replayLine(nav, line);
      assert.equal(nav.snapshot(), readFileSync(file, "utf8").trimEnd());
    } finally {
      nav.close();
    }
  });

  test("a journal switched on mid-drive in WebAssembly replays in C and here as it went", () => {
    const half = calls.length >> 1;
    const nav = new Engine(options);
    try {
      for (const line of calls.slice(0, half)) replayLine(nav, line);
      nav.journal(true);
      const live = calls.slice(half).map((line) => (replayLine(nav, line), nav.lastText));
      const journal = nav.journalTake();
      assert.match(journal.slice(0, journal.indexOf("\n")), /"session":/);
      const file = join(dir, "mid.jsonl");
      writeFileSync(file, journal);
      assert.deepEqual(runTool("replay", file).split("\n").filter((l) => l !== ""), live);
      assert.deepEqual(vesk.replay(journal).map((c) => c.text), live);
    } finally {
      nav.close();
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

  test("the snapshot and the reason for a refusal are given back to the library", () => {
    const returned = [];
    const freed = [];
    const patched = {};
    for (const key of ["_vesk_snapshot", "_vesk_restore_fault", "_vesk_free_string"]) {
      const real = wasm[key];
      patched[key] = real;
      wasm[key] = key === "_vesk_free_string" ? (p) => (freed.push(p), real(p)) : (...args) => {
        const p = real(...args);
        returned.push(p);
        return p;
      };
    }
    try {
      const nav = new Engine();
      Engine.restore(nav.snapshot()).close();
      nav.close();
      assert.throws(() => Engine.restore("{}"), UnusableSnapshot);
    } finally {
      Object.assign(wasm, patched);
    }
    assert.equal(returned.length, 2);
    assert.deepEqual([...freed].sort(), [...returned].sort());
  });

  test("a closed engine gives no snapshot", () => {
    const nav = new Engine();
    nav.close();
    assert.throws(() => nav.snapshot(), vesk.EngineClosed);
  });
});
