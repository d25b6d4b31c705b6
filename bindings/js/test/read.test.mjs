// The events read from the engine's bytes are the objects JSON.parse makes of
// the same text: same members in the same order, same numbers to the bit
// (-0 included), same texts. Checked on every event of the sample drive and of
// the fuzz sessions kept in the repository, on made-up progress events that
// take every optional member, escapes, text beyond ASCII and hard numbers,
// and on shapes the reader must leave to JSON.parse.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";

import { Engine } from "../dist/index.js";
import { decimal, plainReads, readEvents } from "../dist/read.js";
import { REPO, runTool, sampleAnswer, sampleParams } from "./helpers.mjs";

const encoder = new TextEncoder();

/** The text as the module's memory holds it: somewhere inside a larger buffer, NUL-terminated. */
function fromBytes(text) {
  const bytes = encoder.encode(text);
  const heap = new Uint8Array(bytes.length + 16);
  heap.fill(0x7b); // '{' all around: nothing may be read past the NUL
  heap.set(bytes, 5);
  heap[5 + bytes.length] = 0;
  return readEvents(heap, 5);
}

/** deepStrictEqual compares numbers with Object.is (-0 is not 0); JSON.stringify adds the members' order. */
function assertSame(text) {
  const read = fromBytes(text);
  const parsed = JSON.parse(text);
  assert.notEqual(read, null, text);
  assert.deepStrictEqual(read, parsed, text);
  assert.equal(JSON.stringify(read), JSON.stringify(parsed), text);
}

/** Every text of the fuzz sessions kept in the repository, as the fuzz target prints them. */
function fuzzTexts() {
  const binary = process.env.VESK_FUZZ_REGRESS || join(REPO, "build", "fuzz_regress_test");
  if (!existsSync(binary)) throw new Error(`${binary} not found: build it (cmake --build build --target fuzz_regress_test)`);
  const run = spawnSync(binary, ["--gtest_filter=*/FuzzInputs.*/session"], {
    env: { ...process.env, VESK_FUZZ_TRACE: "1" },
    encoding: "latin1",
    maxBuffer: 1 << 30,
    stdio: ["ignore", "ignore", "pipe"],
  });
  assert.equal(run.status, 0, "the fuzz sessions ran");
  const texts = [];
  for (const line of run.stderr.split("\n")) {
    const at = line.indexOf(" -> [");
    // the trace is read as Latin-1 bytes; the texts are UTF-8 again
    if (at >= 0) texts.push(Buffer.from(line.slice(at + 4), "latin1").toString("utf8"));
  }
  return texts;
}

// A progress event as the engine writes it, with every optional member.
const FULL = {
  along_leg_m: 1.3783715948085744,
  calm: true,
  estimated: true,
  lanes: [{ directions: ["left"], valid: true }],
  leg: 0,
  leg_left_m: 2548.5170432652153,
  leg_left_s: 215.78330176976442,
  maneuver: 2,
  return_to_route: { bearing_deg: 97.02573195463157, distance_m: 31.5 },
  road_name: "Quay Street",
  run_left_m: 7497.384763229458,
  run_left_s: 663.2833017697644,
  sign: { exit_number: "12a" },
  snapped: { against: false, along_m: 1.3783715948085744, bearing: 97.02573195463157, off_m: 0.928, point: { lat: 51.187398483725445, lng: 10.40211962886325 }, seg: 0 },
  speed_limit_kph: 50.0,
  stop_etas_s: [215.78330176976442, 416.1833017697644],
  stop_states: [{ id: "bakery", state: "pending" }, { id: "school", state: "approaching" }],
  to_next_maneuver_m: 598.6416704822226,
};
const progressText = (progress) => `[${JSON.stringify({ progress, type: "progress" })}]`;

describe("events read from the engine's bytes", () => {
  test("every event of the sample drive is the object JSON.parse makes, progress read without it", () => {
    const texts = runTool("demo", "--json").split("\n").filter((t) => t.startsWith("["));
    assert.ok(texts.length > 500);
    plainReads();
    let progress = 0;
    let others = 0;
    for (const text of texts) {
      assertSame(text);
      for (const e of JSON.parse(text)) e.type === "progress" ? progress++ : others++;
    }
    assert.ok(progress > 500);
    // only the other events went to JSON.parse
    assert.equal(plainReads(), others);
  });

  test("every event of the kept fuzz sessions is the object JSON.parse makes", () => {
    const texts = fuzzTexts();
    assert.ok(texts.length > 1000, `${texts.length} texts`);
    for (const text of texts) assertSame(text);
  });

  test("a drive through the Engine gives the events JSON.parse makes of its lastText", () => {
    const nav = new Engine({ continuous: true });
    nav.start(sampleParams);
    const events = nav.routeAnswer(1, sampleAnswer);
    assert.deepStrictEqual(events, JSON.parse(nav.lastText));
    const [lng, lat] = [10.4021, 51.1874];
    for (let k = 0; k < 20; k++) {
      const fix = nav.update(1_718_000_000_000 + 1000 * k, lng + 0.00017 * k, lat, 12, 97, 5);
      assert.deepStrictEqual(fix, JSON.parse(nav.lastText));
    }
    const last = nav.lastText;
    nav.close();
    assert.equal(nav.lastText, last, "the text stays readable after close");
  });

  test("progress events with every optional member, escapes, text beyond ASCII and hard numbers", () => {
    const cases = [
      FULL,
      { ...FULL, calm: false, lanes: null, sign: null, return_to_route: null, road_name: null, speed_limit_kph: null },
      { ...FULL, road_name: 'Rue de l\'Église "Nord" \\ \n\t\u0001 \u00e9\u4e2d\ud83d\ude97', stop_states: [{ id: "caf\u00e9 \"2\"", state: "done" }] },
      { ...FULL, along_leg_m: -0, leg_left_m: 1e-7, leg_left_s: 1.5e300, run_left_m: 5e-324, run_left_s: 1.7976931348623157e308, to_next_maneuver_m: 2.2250738585072014e-308 },
      { ...FULL, stop_etas_s: [], stop_states: [] },
      { ...FULL, stop_etas_s: [null, 0, -0, 123456789012345680000, 0.1, 0.30000000000000004] },
    ];
    for (const progress of cases) assertSame(progressText(progress));
    // as the engine writes what is not finite: null
    assertSame(progressText({ ...FULL, along_leg_m: null, snapped: { ...FULL.snapped, bearing: null } }));
    // texts the writer of JSON.stringify does not make: exponents, long mantissas, -0 as the engine writes it
    const raw = progressText(FULL)
      .replace('"leg_left_m":2548.5170432652153', '"leg_left_m":2.5485170432652153E+3')
      .replace('"leg_left_s":215.78330176976442', '"leg_left_s":-0.0')
      .replace('"run_left_m":7497.384763229458', '"run_left_m":7497.38476322945812345678901234')
      .replace('"off_m":0.928', '"off_m":1e-400');
    assert.notEqual(raw, progressText(FULL));
    assertSame(raw);
  });

  test("stop states read one text after another in the same memory: ids changed, kept, beyond ASCII, escaped, states unknown", () => {
    // One buffer for every text, as the module's memory is: what the reader
    // kept of the text before (the ids by position, the view) must not leak.
    const heap = new Uint8Array(4096);
    const readHere = (text) => {
      const bytes = encoder.encode(text);
      heap.fill(0x7b);
      heap.set(bytes, 3);
      heap[3 + bytes.length] = 0;
      return readEvents(heap, 3);
    };
    const states = (...pairs) => pairs.map(([id, state]) => ({ id, state }));
    const sequence = [
      states(["bakery", "pending"], ["school", "approaching"], ["warehouse", "awaiting"]),
      states(["bakery", "done"], ["school", "skipped"], ["warehouse", "pending"]),
      states(["bakery", "done"], ["schoolhouse", "pending"], ["ware", "pending"]),
      states(["bakery", "done"]),
      states(["Ã©", "pending"], ["a\\n", "pending"]), // their bytes...
      states(["é", "pending"], ["a\n", "pending"]), // ...are these texts' bytes in another reading
      states(["é", "pending"], ["a\n", "pending"]),
      states(["", "pending"], ['say "hi"', "done"]),
      states(["", "later_state"], ["x", "pending_too"], ["y", "done "], ["z", "Done"]),
      states(["bakery", "pending"], ["school", "approaching"], ["warehouse", "awaiting"]),
    ];
    for (const stopStates of sequence) {
      const text = progressText({ ...FULL, stop_states: stopStates });
      const read = readHere(text);
      assert.notEqual(read, null, text);
      assert.deepStrictEqual(read, JSON.parse(text), text);
      assert.equal(JSON.stringify(read), JSON.stringify(JSON.parse(text)), text);
    }
    // the same bytes again, then another array of another size: a view of each
    assert.deepStrictEqual(readHere("[]"), []);
    assertSame(progressText(FULL));
  });

  test("shapes the reader does not know go to JSON.parse and give its objects", () => {
    const text = progressText(FULL);
    const cases = [
      text.replace('"leg":0,', '"leg":0,"new_member":[1,{"a":"}"}],'), // a member it does not know
      text.replace('"calm":true,"estimated":true', '"estimated":true,"calm":true'), // another order
      text.replace('"type":"progress"}', '"type":"progress","extra":1}'),
      text.replace('"against":false', '"against":0'),
      text.replace('[{', '[{"type":"later",').replace(',"type":"progress"}', "}"),
      '[{"message":"bad \\"options\\"","type":"error"}]',
      `[${JSON.stringify({ type: "future_event", value: [1.5, "\u00e9"] })},${text.slice(1)}`,
      "[]",
    ];
    for (const c of cases) assertSame(c);
    // not a compact array, or not JSON (numbers JSON.parse refuses): left to the
    // caller, whose JSON.parse of the text decides
    const notJson = ['"leg":01', '"leg":-', '"leg":1.', '"leg":.5', '"leg":1e', '"leg":+1'].map((n) => text.replace('"leg":0', n));
    for (const c of [" []", "[ ]", `[${text.slice(1, -1)} ]`, "{}", '["x"]', ...notJson]) assert.equal(fromBytes(c), null, c);
    for (const c of notJson) assert.throws(() => JSON.parse(c), SyntaxError);
  });

  test("decimal gives Number()'s double for every shortest text of random doubles and for the hard cases", () => {
    const words = new Uint32Array(2);
    const bits = new Float64Array(words.buffer);
    let seed = 12345;
    const random = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0);
    const texts = [
      "0", "-0", "0.0", "-0.0", "1e-7", "1E+300", "5e-324", "2.2250738585072014e-308", "1.7976931348623157e308",
      "9007199254740993", "123456789012345678901234567890", "0.30000000000000004", "1e23", "8.98846567431158e307",
      "4.9406564584124654e-324", "2.4703282292062328e-324", "1e-400", "1e400", "0.000001", "123.456e-2",
    ];
    for (let k = 0; k < 200000; k++) {
      words[0] = random();
      words[1] = random();
      const x = k % 2 ? bits[0] : (random() / 2 ** 32) * 10 ** ((random() % 40) - 20);
      if (Number.isFinite(x)) texts.push(String(x));
    }
    for (const text of texts) {
      const bytes = encoder.encode(text);
      assert.ok(Object.is(decimal(bytes, 0, bytes.length), Number(text)), text);
    }
  });

  test("decimal gives Number()'s double for 16 and 17 digits, on and beside the half-way points between doubles", () => {
    const words = new Uint32Array(2);
    const bits = new Float64Array(words.buffer);
    let seed = 777;
    const random = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0);
    const texts = [];
    // integers just past 2^53 and 2^54: odd ones are exact ties, rounded to the even double
    for (let j = 0n; j < 40n; j++) texts.push(String(2n ** 53n + j), String(2n ** 54n + 2n * j), String(2n ** 54n + 2n * j + 1n));
    /** The exact decimal of the half-way point above the positive double x, as digits and a power of ten. */
    const halfWayAbove = (x) => {
      bits[0] = x;
      const biased = (words[1] >>> 20) & 0x7ff;
      const mantissa = (BigInt(words[1] & 0xfffff) << 32n) | BigInt(words[0]);
      const m = biased === 0 ? mantissa : mantissa | (1n << 52n);
      const e = (biased === 0 ? 1 : biased) - 1075 - 1; // (2m + 1) * 2^e
      const odd = 2n * m + 1n;
      return e >= 0 ? { digits: String(odd << BigInt(e)), power: 0 } : { digits: String(odd * 5n ** BigInt(-e)), power: e };
    };
    for (let k = 0; k < 20000; k++) {
      words[0] = random();
      words[1] = random();
      let x = Math.abs(bits[0]);
      if (k % 2) x = (random() / 2 ** 32) * 10 ** ((random() % 12) - 4); // the engine's range: metres, seconds, degrees
      if (!Number.isFinite(x) || x === 0) continue;
      texts.push(x.toPrecision(16), x.toPrecision(17), x.toExponential(15), `-${x.toPrecision(17)}`);
      // the half-way point cut to 16 and 17 digits, and one unit of the last digit above
      const { digits, power } = halfWayAbove(x);
      for (const n of [16, 17]) {
        if (digits.length <= n) continue;
        const cut = BigInt(digits.slice(0, n));
        const exponent = power + digits.length - n;
        for (const d of [cut, cut + 1n]) {
          const s = String(d);
          const point = s.length + exponent; // digits before the decimal point
          texts.push(`${s}e${exponent}`);
          if (point > 0 && point < s.length) texts.push(`${s.slice(0, point)}.${s.slice(point)}`);
          if (point <= 0 && point > -6) texts.push(`0.${"0".repeat(-point)}${s}`);
        }
      }
    }
    assert.ok(texts.length > 100000, `${texts.length} texts`);
    for (const text of texts) {
      const bytes = encoder.encode(text);
      assert.ok(Object.is(decimal(bytes, 0, bytes.length), Number(text)), text);
    }
  });
});
