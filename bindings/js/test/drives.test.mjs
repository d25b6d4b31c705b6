// Drives through the package: the sample drive's journal replayed byte for
// byte like the C build, a simulated trip with a detour, and polylines.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, test } from "node:test";

import * as vesk from "../dist/index.js";
import { runTool, sampleAnswer, sampleParams } from "./helpers.mjs";

describe("journal replay", () => {
  test("the sample drive's journal gives the C build's texts, call by call", () => {
    const dir = mkdtempSync(join(tmpdir(), "vesk-js-"));
    const journalPath = join(dir, "demo.jsonl");
    runTool("demo", "--journal", journalPath);
    const expected = runTool("replay", journalPath).split("\n").slice(0, -1);
    const calls = vesk.replay(readFileSync(journalPath, "utf8"));
    assert.equal(calls.length, expected.length);
    calls.forEach((call, i) => {
      if (call.text !== expected[i]) assert.fail(`call ${i + 1} (${call.name}) differs:\n${call.text}\n${expected[i]}`);
    });
    // The parsed events are the texts' own.
    assert.deepEqual(calls.map((c) => c.events), expected.map((t) => JSON.parse(t)));
    const seen = new Set(calls.flatMap((c) => c.events.map((e) => e.type)));
    for (const type of ["route", "progress", "arrive", "need_match", "state"]) assert.ok(seen.has(type), type);
  });

  test("a journal of the package replays to the same events", () => {
    const nav = new vesk.Engine({ continuous: true, report_every_ms: 30000 });
    nav.journal(true);
    const calls = vesk.simulate(nav, sampleParams, sampleAnswer, { speedMps: 15, startMs: 1_718_000_000_000 });
    const journal = nav.journalTake();
    nav.close();
    const replayed = vesk.replay(journal);
    // The simulation's stop_states look-ups are not calls of the journal.
    assert.deepEqual(replayed.map((c) => c.name), calls.map((c) => c.name));
    assert.deepEqual(replayed.map((c) => c.text), calls.map((c) => c.text));
  });

  test("a journal without a snapshot replays with the default options; an unknown call is refused", () => {
    const calls = vesk.replay('{"call":"tick","time_ms":5}\n\n{"call":"stop"}\n');
    assert.deepEqual(calls.map((c) => c.text), ["[]", '[{"state":"idle","type":"state"}]']);
    assert.throws(() => vesk.replay('{"options":{}}\n{"call":"fly"}\n'), /unknown call "fly"/);
  });

  test("raw members keep each value's text as written", () => {
    const members = vesk.rawMembers('{"a":97.0, "b":{"c":[1,"},]"]} ,"d":"x\\"y","e":null}');
    assert.deepEqual(Object.fromEntries(members), { a: "97.0", b: '{"c":[1,"},]"]}', d: '"x\\"y"', e: "null" });
  });
});

describe("a simulated drive", () => {
  test("a trip with a detour is rerouted and arrives at every stop", () => {
    const along = [...vesk.fixesAlong(sampleAnswer, { speedMps: 12, startMs: 1_718_000_000_000 })];
    // A minute along the route, 12 s north off it and 12 s back, then on to the end.
    const cut = 60;
    const out = 12;
    const at = along[cut];
    const detour = [];
    for (let k = 1; k <= 2 * out; k++) {
      const away = ((k <= out ? k : 2 * out - k) * 12) / 111_195;
      detour.push({ ...at, timeMs: at.timeMs + k * 1000, lat: at.lat + away, course: k <= out ? 0 : 180 });
    }
    const rest = along.slice(cut + 1).map((f) => ({ ...f, timeMs: f.timeMs + 2 * out * 1000 }));
    const nav = new vesk.Engine();
    try {
      const calls = vesk.simulate(nav, sampleParams, sampleAnswer, { fixes: [...along.slice(0, cut + 1), ...detour, ...rest] });
      const events = calls.flatMap((c) => c.events);
      const reroutes = events.filter((e) => e.type === "reroute").map((e) => e.reason);
      assert.deepEqual(reroutes, ["off_route"]);
      const offRoute = calls.findIndex((c) => c.events.some((e) => e.type === "need_route" && e.purpose === "reroute"));
      assert.ok(offRoute > 2 * (cut + 1), "the reroute is asked for during the detour");
      const arrived = events.filter((e) => e.type === "arrive").map((e) => e.stop.id);
      assert.deepEqual(arrived, ["bakery", "school", "warehouse"]);
      assert.deepEqual(events.filter((e) => e.type === "state").map((e) => e.state), ["loading", "guiding", "rerouting", "guiding", "arrived"]);
      assert.deepEqual(nav.stopStates().map((s) => s.state), ["done", "done", "done"]);
    } finally {
      nav.close();
    }
  });

  test("fixes follow the route at the speed and stand still at its end", () => {
    const shape = vesk.routeShape(sampleAnswer);
    const fixes = [...vesk.fixesAlong(sampleAnswer, { speedMps: 10, startMs: 5000 })];
    assert.deepEqual([fixes[0].timeMs, fixes[1].timeMs], [5000, 6000]);
    assert.deepEqual([fixes[0].lng, fixes[0].lat], shape[0]);
    const last = fixes.at(-1);
    assert.deepEqual([last.lng, last.lat, last.speed], [...shape.at(-1), 0]);
    assert.ok(fixes.every((f) => f.course >= 0 && f.course < 360));
  });
});

describe("polylines", () => {
  const cases = [
    ["_}wr`B_owyR?_pRozD?", [[10.4, 51.18], [10.41, 51.18], [10.41, 51.183]]],
    ["", []],
    ["??", [[0, 0]]],
    // Southern and western points: negative values.
    ["~|wr`B~nwyR", [[-10.4, -51.18]]],
    // Rounded half away from zero at the sixth digit, both signs.
    ["A@", [[-0.0000005, 0.0000005]]],
  ];
  for (const [text, points] of cases) {
    test(`${JSON.stringify(text)} is ${JSON.stringify(points)}`, () => {
      assert.equal(vesk.encodePolyline(points), text);
      const back = vesk.decodePolyline(text);
      assert.equal(back.length, points.length);
      back.forEach(([lng, lat], i) => {
        assert.ok(Math.abs(lng - points[i][0]) <= 5e-7 && Math.abs(lat - points[i][1]) <= 5e-7, `${back[i]} ${points[i]}`);
      });
    });
  }

  test("every shape of the sample answer decodes as the engine decodes it", () => {
    const route = vesk.routeParse(sampleAnswer);
    const answer = JSON.parse(sampleAnswer);
    answer.trip.legs.forEach((leg, i) => {
      assert.deepEqual(vesk.decodePolyline(leg.shape), route.legs[i].shape);
      assert.equal(vesk.encodePolyline(route.legs[i].shape), leg.shape);
    });
  });

  test("a text cut short loses only its last point; any character is read as the engine reads it", () => {
    assert.deepEqual(vesk.decodePolyline("_}wr`B_owyR?_pRozD"), [[10.4, 51.18], [10.41, 51.18]]);
    assert.deepEqual(vesk.decodePolyline("_}wr`B"), []);
    for (const odd of ["_}wr`B\u00e4_owyR??", "\u00e4?_}wr`B_owyR??", "\u20ac??", " !\"#\u007f??", "\ud83d\ude97_}wr`B_owyR"]) {
      const engine = vesk.routeParse({ trip: { legs: [{ shape: odd, maneuvers: [] }] } });
      assert.deepEqual(vesk.decodePolyline(odd), engine.legs[0].shape, JSON.stringify(odd));
    }
  });
});
