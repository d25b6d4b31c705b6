// The Engine against the WebAssembly library: parsed events, every exported
// function, typed errors, lifetime and the texts given back.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";

import * as vesk from "../dist/index.js";
import { wasm } from "../dist/wasm.js";
import { ANSWER, PARAMS, REPO, sampleAnswer, sampleMatch, sampleParams, types } from "./helpers.mjs";

const { Engine } = vesk;

describe("a session", () => {
  test("a trip gives parsed events in order, and their text", () => {
    using_(new Engine({ arrive_m: 30 }), (nav) => {
      const started = nav.start(PARAMS);
      assert.deepEqual(types(started), ["state", "need_route"]);
      assert.deepEqual(started[0], { state: "loading", type: "state" });
      assert.equal(nav.lastText, JSON.stringify(started));
      const request = started[1];
      assert.equal(request.id, 1);
      assert.equal(request.purpose, "start");
      const answered = nav.routeAnswer(request.id, ANSWER);
      assert.deepEqual(types(answered), ["route", "announcement", "state"]);
      assert.deepEqual(answered[0].route.legs[0].shape[0], [10.4, 51.18]);
      // Unknown speed, course and accuracy: null or left out.
      const moved = nav.update(1000, 10.401, 51.18, null, null, null);
      assert.equal(moved[0].type, "progress");
      assert.deepEqual(moved[0].progress.snapped.point, { lat: 51.18, lng: 10.401 });
      assert.deepEqual(nav.update(2000, 10.402, 51.18)[0].type, "progress");
      assert.deepEqual(nav.tick(2500), []);
      assert.deepEqual(nav.motion(2600, 0.1, 0, 0), []);
      assert.equal(nav.stopsLeft()[0].id, "bakery");
      assert.equal(nav.stopsLeft()[0].state, "pending");
      assert.deepEqual(nav.stopStates(), [{ id: "bakery", state: "pending" }]);
      assert.deepEqual(nav.stop(), [{ state: "idle", type: "state" }]);
    });
  });

  test("times and ids may be BigInts beyond what a number holds exactly", () => {
    using_(new Engine(), (nav) => {
      nav.start(PARAMS);
      assert.equal(nav.routeAnswer(1n, ANSWER)[0].type, "route");
      const late = 2n ** 60n;
      assert.equal(nav.update(late, 10.401, 51.18, 10, 90, 5)[0].type, "progress");
      nav.journal(true);
      nav.tick(late + 1n);
      assert.match(nav.journalTake(), new RegExp(`"time_ms":${late + 1n}`));
    });
  });

  test("every command of the stop book and the services reaches the engine", () => {
    const states = (nav) => nav.stopStates().map((s) => `${s.id}:${s.state}`);
    using_(new Engine({ continuous: true }), (nav) => {
      nav.start(sampleParams);
      nav.routeAnswer(1, sampleAnswer);
      nav.skipStop("bakery");
      assert.deepEqual(states(nav), ["bakery:skipped", "school:pending", "warehouse:pending"]);
      nav.reopenStop("bakery");
      assert.deepEqual(states(nav), ["bakery:pending", "school:pending", "warehouse:pending"]);
      nav.completeStops(["bakery", "school"]);
      assert.deepEqual(states(nav), ["bakery:done", "school:done", "warehouse:pending"]);
      nav.setStops([{ id: "depot", at: [10.425174, 51.209255] }]);
      assert.deepEqual(nav.stopsLeft().map((s) => s.id), ["depot"]);
      assert.deepEqual(nav.completeStop("depot"), [{ state: "arrived", type: "state" }]);
      assert.deepEqual(states(nav), ["bakery:done", "school:done", "warehouse:skipped", "depot:done"]);
      // Commands with nothing to act on answer with no events, not an error.
      assert.deepEqual(nav.acceptFaster(), []);
      assert.deepEqual(nav.chooseAlternative(7), []);
      assert.deepEqual(nav.reportsOff(), []);
      assert.deepEqual(nav.setAvoid(["tolls", "boats"]), []);
    });
    using_(new Engine(), (nav) => {
      nav.start(PARAMS);
      const failed = nav.routeFailed(1);
      assert.deepEqual(failed.at(-1), { reason: "the host reported a failure", state: "failed", type: "state" });
      assert.deepEqual(types(nav.startFreeDrive()), ["state"]);
      let request;
      for (let t = 0; t < 5 && !request; t++) {
        request = nav.update(1_718_000_000_000 + t * 1000, 10.4 + t * 1e-4, 51.18, 8, 90, 5).find((e) => e.type === "need_match");
      }
      assert.ok(request, "free drive asks for a map-match");
      assert.deepEqual(nav.matchFailed(request.id), [{ online: false, reason: "the host reported a failure", type: "connection" }]);
      // The engine asks again itself, from a tick 5 s on, with a new id.
      const retry = nav.tick(1_718_000_000_000 + 10_000).find((e) => e.type === "need_match");
      assert.ok(retry && retry.id > request.id);
      assert.deepEqual(nav.matchAnswer(request.id, sampleMatch), [], "an old id is ignored");
      assert.deepEqual(nav.matchAnswer(retry.id, sampleMatch), [{ online: true, type: "connection" }]);
    });
  });

  test("an impossible position reaches the engine, which ignores it", () => {
    using_(new Engine(), (nav) => {
      nav.start(PARAMS);
      nav.routeAnswer(1, ANSWER);
      assert.deepEqual(nav.update(1000, NaN, NaN), []);
      assert.deepEqual(nav.update(1000, 10.401, 91), []);
      assert.equal(nav.update(1000, 10.401, 51.18)[0].type, "progress");
    });
  });

  test("the journal comes back as the engine's lines", () => {
    using_(new Engine({ continuous: true }), (nav) => {
      nav.journal(true);
      nav.start(PARAMS);
      nav.routeFailed(1);
      const text = nav.journalTake();
      assert.ok(text.endsWith("\n"));
      const lines = text.trimEnd().split("\n").map((l) => JSON.parse(l));
      assert.equal(lines[0].options.continuous, true);
      assert.deepEqual(lines.slice(1).map((l) => l.call), ["start", "route_failed"]);
      assert.equal(nav.journalTake(), "");
      nav.journal(false);
      nav.tick(5);
      assert.equal(nav.journalTake(), "");
    });
  });
});

describe("the functions without a session", () => {
  test("version, language and a route read alone", () => {
    const header = readFileSync(join(REPO, "CMakeLists.txt"), "utf8");
    const [, projectVersion] = /project\(vesk VERSION (\d+\.\d+\.\d+)/.exec(header);
    assert.equal(vesk.version(), projectVersion);
    assert.equal(vesk.languageFor("pt-BR"), "pt-PT");
    assert.equal(vesk.languageFor("de_AT"), "de-DE");
    assert.equal(vesk.languageFor(null), "en-US");
    assert.equal(vesk.languageFor(), "en-US");
    const route = vesk.routeParse(ANSWER);
    assert.equal(route.legs.length, 1);
    assert.equal(route.legs[0].cum[0], 0);
    assert.deepEqual(vesk.routeParse(JSON.stringify(ANSWER)), route);
  });

  for (const [answer, reason] of [
    [null, "not JSON"],
    ["{", "not JSON"],
    ["{}", "no legs"],
    [{ trip: 5 }, "no trip"],
  ]) {
    test(`a route that cannot be read: ${reason} (${JSON.stringify(answer)})`, () => {
      assert.throws(() => vesk.routeParse(answer), (e) => e instanceof vesk.UnreadableRoute && e.reason === reason);
    });
  }

  test("the checker and the options' fault say what a host should fix", () => {
    assert.equal(vesk.optionsFault({ arrive_m: 30 }), "");
    assert.match(vesk.optionsFault('{"arrive_m":"30"}'), /^invalid type: string "30", expected f64 at line 1 column \d+$/);
    const typo = vesk.check("options", { arive_m: 30 });
    assert.equal(typo.kind, "options");
    assert.equal(typo.accepted, true);
    assert.ok(typo.problems.some((p) => /arive_m/.test(p.problem) && /arrive_m/.test(p.problem)), JSON.stringify(typo));
    assert.equal(vesk.check("avoid", ["tolls"]).problems.length, 0);
    assert.throws(() => vesk.check("colour", "{}"), RangeError);
  });
});

describe("errors", () => {
  const cases = [
    [(nav) => nav.start(null), vesk.MissingArgument, "vesk_start", "no start parameters"],
    [(nav) => nav.start(""), vesk.UnreadableArgument, "vesk_start", "start parameters: "],
    [(nav) => nav.setStops(null), vesk.MissingArgument, "vesk_set_stops", "no stops"],
    [(nav) => nav.setStops("[{}]"), vesk.UnreadableArgument, "vesk_set_stops", "stops: "],
    [(nav) => nav.setAvoid(null), vesk.MissingArgument, "vesk_set_avoid", "no avoid list"],
    [(nav) => nav.setAvoid('"tolls"'), vesk.UnreadableArgument, "vesk_set_avoid", "avoid: "],
    [(nav) => nav.completeStops(null), vesk.MissingArgument, "vesk_complete_stops", "no stop ids"],
    [(nav) => nav.completeStops('["a",1]'), vesk.UnreadableArgument, "vesk_complete_stops", "stop ids: "],
    [(nav) => nav.completeStop(null), vesk.MissingArgument, "vesk_complete_stop", "no stop id"],
    [(nav) => nav.skipStop(undefined), vesk.MissingArgument, "vesk_skip_stop", "no stop id"],
    [(nav) => nav.reopenStop(null), vesk.MissingArgument, "vesk_reopen_stop", "no stop id"],
    [(nav) => nav.startFreeDrive("{"), vesk.UnreadableArgument, "vesk_start_free_drive", "free drive parameters: "],
    [(nav) => nav.start('{"from":[10.4]}'), vesk.UnreadableArgument, "vesk_start",
      "start parameters: invalid length 1, expected struct LngLat with 2 elements at line 1 column 14"],
  ];
  for (const [call, kind, name, message] of cases) {
    test(`${name}: ${message}`, () => {
      using_(new Engine(), (nav) => {
        assert.throws(call.bind(null, nav), (e) => {
          assert.ok(e instanceof kind, `${e} is a ${kind.name}`);
          assert.ok(e instanceof vesk.ArgumentError && e instanceof vesk.VeskError && e instanceof Error);
          assert.ok(e.engineMessage.startsWith(message), e.engineMessage);
          assert.equal(e.call, name);
          assert.equal(e.message, `${name}: ${e.engineMessage}`);
          assert.equal(nav.lastText, JSON.stringify([{ message: e.engineMessage, type: "error" }]));
          return true;
        });
        // Nothing happened: the session is still idle and can start.
        assert.deepEqual(nav.stopStates(), []);
        assert.deepEqual(types(nav.start(PARAMS)), ["state", "need_route"]);
      });
    });
  }

  test("an unreadable argument says what and where", () => {
    using_(new Engine(), (nav) => {
      assert.throws(
        () => nav.start('{"from":\n [10.4, x]}'),
        (e) => e.what === "start parameters" && e.line === 2 && e.column === 9 && e.fault.includes("at line 2"),
      );
    });
  });

  for (const options of ["{", "{} x", { arrive_m: "far" }, '{"arrive_m":1,"arrive_m":2}']) {
    test(`options the engine refuses: ${JSON.stringify(options)}`, () => {
      assert.throws(() => new Engine(options), vesk.UnusableOptions);
    });
  }

  test("times and ids that are no numbers are refused before the engine", () => {
    using_(new Engine(), (nav) => {
      assert.throws(() => nav.tick(NaN), RangeError);
      assert.throws(() => nav.update(Infinity, 10.4, 51.18), RangeError);
      assert.throws(() => nav.routeFailed(NaN), RangeError);
      assert.deepEqual(nav.tick(1.9), []);
    });
  });

  test("a NULL answer (not even the out-of-memory array could be allocated) throws OutOfMemory", () => {
    using_(new Engine(), (nav) => {
      const real = wasm._vesk_stop;
      wasm._vesk_stop = () => 0; // NULL: not even the answer could be allocated
      try {
        assert.throws(() => nav.stop(), (e) => e instanceof vesk.OutOfMemory && e.call === "vesk_stop");
      } finally {
        wasm._vesk_stop = real;
      }
      assert.deepEqual(nav.stop(), [{ state: "idle", type: "state" }]);
    });
  });
});

describe("lifetime", () => {
  test("close and Symbol.dispose end the session once; every method then throws EngineClosed", () => {
    const nav = new Engine();
    assert.equal(nav.closed, false);
    nav[Symbol.dispose]();
    assert.equal(nav.closed, true);
    nav.close();
    const calls = {
      start: [PARAMS], startFreeDrive: [], stop: [], routeAnswer: [1, ANSWER], routeFailed: [1], matchAnswer: [1, "{}"],
      matchFailed: [1], update: [0, 10.4, 51.18], tick: [0], motion: [0, 0, 0, 0], completeStop: ["a"],
      completeStops: [["a"]], skipStop: ["a"], reopenStop: ["a"], setStops: [[]], setAvoid: [[]], chooseAlternative: [0],
      acceptFaster: [], reportsOff: [], stopStates: [], stopsLeft: [], journal: [true], journalTake: [], snapshot: [],
    };
    const methods = Object.getOwnPropertyNames(Engine.prototype).filter(
      (m) => typeof Object.getOwnPropertyDescriptor(Engine.prototype, m).value === "function" && m !== "constructor" && m !== "close",
    );
    assert.equal(nav.lastText, "", "a closed engine still tells its last text");
    assert.deepEqual(methods.sort(), Object.keys(calls).sort(), "every method is tried after close");
    for (const [method, args] of Object.entries(calls)) {
      assert.throws(() => nav[method](...args), vesk.EngineClosed, method);
    }
  });

  test("every function of the header has its method", () => {
    const header = readFileSync(join(REPO, "include", "vesk.h"), "utf8");
    const exported = [...header.matchAll(/^VESK_API [^(]*?\b(vesk_\w+)\(/gm)].map((m) => m[1]);
    // The handle's end is close(), and a returned text is given back inside each method.
    const elsewhere = { vesk_new: "constructor", vesk_free: "close", vesk_free_string: null,
      vesk_version: "version", vesk_route_parse: "routeParse", vesk_language_for: "languageFor",
      vesk_check: "check", vesk_options_fault: "optionsFault", vesk_restore: null, vesk_restore_fault: null };
    // A restored session is a new Engine; the reason for a refusal comes with its error.
    assert.equal(typeof Engine.restore, "function", "vesk_restore as Engine.restore");
    const camel = (name) => name.slice(5).replace(/_(\w)/g, (_, c) => c.toUpperCase());
    for (const name of exported) {
      if (name in elsewhere) {
        const where = elsewhere[name];
        if (where && where !== "constructor" && where !== "close") assert.equal(typeof vesk[where], "function", name);
        continue;
      }
      const method = name === "vesk_set_stops" ? "setStops" : camel(name);
      assert.equal(typeof Engine.prototype[method], "function", `${name} as Engine.${method}`);
    }
    assert.ok(exported.length >= 29, "the header was read");
  });

  test("every text the library returns is given back exactly once", () => {
    const returned = [];
    const freed = [];
    const patched = {};
    for (const key of Object.keys(wasm).filter((k) => /^_vesk_/.test(k))) {
      const real = wasm[key];
      patched[key] = real;
      if (key === "_vesk_free_string") {
        wasm[key] = (p) => (freed.push(p), real(p));
      } else if (!["_vesk_new", "_vesk_free", "_vesk_journal", "_vesk_version"].includes(key)) {
        wasm[key] = (...args) => {
          const p = real(...args);
          returned.push(p);
          return p;
        };
      }
    }
    try {
      using_(new Engine(), (nav) => {
        nav.journal(true);
        nav.start(PARAMS);
        nav.routeAnswer(1, JSON.stringify(ANSWER));
        nav.update(1000, 10.401, 51.18, 10, 90, 5);
        nav.tick(1000);
        nav.stopStates();
        nav.stopsLeft();
        nav.journalTake();
        assert.throws(() => nav.start(null), vesk.MissingArgument);
        vesk.languageFor("de_AT");
        assert.throws(() => vesk.routeParse("{}"), vesk.UnreadableRoute);
        nav.stop();
      });
    } finally {
      Object.assign(wasm, patched);
    }
    assert.equal(returned.length, 11);
    assert.ok(returned.every((p) => p !== 0));
    assert.deepEqual([...freed].sort(), [...returned].sort());
  });
});

function using_(engine, body) {
  try {
    body(engine);
  } finally {
    engine.close();
  }
}
