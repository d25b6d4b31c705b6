// One navigation session of the engine over WebAssembly: a method per
// exported function of vesk.h. Methods that drive the session return the
// call's events parsed; the engine's text stays at hand in `lastText`.
import { EngineClosed, OutOfMemory, UnreadableRoute, UnusableOptions, UnusableSnapshot, errorFor } from "./errors.js";
import type { Route, StopLeft, StopStatus, VeskEvent } from "./events.js";
import { readEvents } from "./read.js";
import { place, read, release, take, wasm, withText } from "./wasm.js";

/** A JSON argument: a text is passed as it is, anything else is written with JSON.stringify. */
export type JsonArg = string | Record<string, unknown> | readonly unknown[];

function jsonText(value: JsonArg | null | undefined): string | null {
  if (value === null || value === undefined) return null;
  return typeof value === "string" ? value : JSON.stringify(value);
}

/** A measurement the host may not have: null or undefined pass NaN ("not known"). */
function measure(value: number | null | undefined): number {
  return value === null || value === undefined ? NaN : Number(value);
}

/** Milliseconds as the engine's signed 64-bit integer (fractions are dropped). */
function time(value: number | bigint): bigint {
  if (typeof value === "bigint") return BigInt.asIntN(64, value);
  if (!Number.isFinite(value)) throw new RangeError(`a time must be a finite number of milliseconds, not ${value}`);
  return BigInt.asIntN(64, BigInt(Math.trunc(value)));
}

/** A request id as the engine's unsigned 64-bit integer. */
function requestId(value: number | bigint): bigint {
  if (typeof value === "bigint") return BigInt.asUintN(64, value);
  if (!Number.isFinite(value)) throw new RangeError(`a request id must be a whole number, not ${value}`);
  return BigInt.asUintN(64, BigInt(Math.trunc(value)));
}

function takeOrThrow(pointer: number, call: string): string {
  const text = take(pointer);
  if (text === null) throw new OutOfMemory("out of memory", call);
  return text;
}

/** vesk_version: the library's version text, e.g. "0.2.10". */
export function version(): string {
  return read(wasm._vesk_version());
}

/**
 * vesk_route_parse: the route the engine reads from a routing service's
 * answer (an object or its JSON text), as the "route" event carries it.
 * Throws UnreadableRoute with the engine's reason ("not JSON", "no legs", ...).
 */
export function routeParse(answer: JsonArg | null): Route {
  const text = takeOrThrow(
    withText(jsonText(answer), (p) => wasm._vesk_route_parse(p)),
    "vesk_route_parse",
  );
  const parsed = JSON.parse(text) as Route | { error: string };
  if ("error" in parsed && Object.keys(parsed).length === 1) throw new UnreadableRoute(parsed.error);
  return parsed as Route;
}

/** vesk_language_for: the routing service's instruction language for host locales ("de_AT" gives "de-DE"). */
export function languageFor(locales?: string | null): string {
  return takeOrThrow(
    withText(locales, (p) => wasm._vesk_language_for(p)),
    "vesk_language_for",
  );
}

/** One problem `check` found: where it is, what is wrong, what the engine does with it. */
export interface CheckProblem {
  at: string;
  engine: string;
  problem: string;
  severity: "error" | "warning";
}

/** What `check` says of a text: whether the engine accepts it, and every problem found. */
export interface CheckResult {
  accepted: boolean;
  kind: string;
  problems: CheckProblem[];
}

/**
 * vesk_check: every problem a host should fix in a text it hands the engine.
 * `kind` is "options", "start", "stops", "avoid" or "answer"; for an answer,
 * `start` may give the trip's start parameters (the vehicle and the stops).
 * An unknown kind throws a RangeError with the engine's text.
 */
export function check(kind: string, text: JsonArg | null, start?: JsonArg | null): CheckResult {
  const kindAt = place(kind);
  try {
    const out = takeOrThrow(
      withText(jsonText(text), (t) => withText(start == null ? null : jsonText(start), (s) => wasm._vesk_check(kindAt, t, s))),
      "vesk_check",
    );
    const parsed = JSON.parse(out) as CheckResult | { error: string };
    if ("error" in parsed) throw new RangeError(parsed.error);
    return parsed;
  } finally {
    release(kindAt);
  }
}

/** vesk_options_fault: why an options text would be refused ("" when the engine accepts it). */
export function optionsFault(options: JsonArg | null): string {
  return takeOrThrow(
    withText(jsonText(options), (p) => wasm._vesk_options_fault(p)),
    "vesk_options_fault",
  );
}

/** What an engine holds in the module's memory: its handle, and the text of its last call (0: none). */
interface Owned {
  handle: number;
  text: number;
}

// An engine dropped without close() still gives its memory back.
const orphans = new FinalizationRegistry<Owned>((owned) => {
  if (owned.text) wasm._vesk_free_string(owned.text);
  wasm._vesk_free(owned.handle);
});

// The handle Engine.restore made, for the constructor to adopt instead of
// making a new one (a private field is only set by the class's constructor).
let restored = 0;

/**
 * One session of the engine (a VeskController). Every method that drives
 * the session returns the events of the call in the order the engine emitted
 * them; an error array throws (see errors.ts). A handle is used by one thread
 * at a time: each Worker imports its own module, and engines never share one.
 *
 * ```ts
 * using nav = new Engine({ arrive_m: 30 });
 * const events = nav.start({ from: [13.4, 52.5], stops: [...] });
 * ```
 */
export class Engine implements Disposable {
  #handle: number;
  // The last call's text stays in the module's memory until the next call or
  // close(): the events are read from its bytes, and lastText decodes it only
  // when asked.
  #owned: Owned;
  #lastText: string | null = "";

  /** vesk_new: `options` as an object or JSON text (docs/options.md); none gives the defaults. */
  constructor(options?: JsonArg | null) {
    const adopted = restored;
    restored = 0;
    this.#handle = adopted || withText(jsonText(options), (p) => wasm._vesk_new(p));
    if (!this.#handle) throw new UnusableOptions("the options cannot be used", "vesk_new");
    this.#owned = { handle: this.#handle, text: 0 };
    orphans.register(this, this.#owned, this);
  }

  /**
   * vesk_restore: a new session holding the state `snapshot()` took (in this
   * process or another, on any platform of the same snapshot format). Every
   * later call gives the events the original session gives for the same call.
   * Throws UnusableSnapshot with the reason for a text that is not a
   * snapshot, is damaged or of another format.
   */
  static restore(snapshot: string): Engine {
    const handle = withText(snapshot, (p) => wasm._vesk_restore(p));
    if (!handle) {
      const fault = take(withText(snapshot, (p) => wasm._vesk_restore_fault(p)));
      throw new UnusableSnapshot(fault || "out of memory");
    }
    restored = handle;
    return new Engine();
  }

  // --- lifetime ---------------------------------------------------------------

  /** vesk_free: ends the session; later calls throw EngineClosed. Closing twice does nothing. */
  close(): void {
    const handle = this.#handle;
    this.#handle = 0;
    if (handle) {
      orphans.unregister(this);
      this.#lastText = this.lastText;
      this.#keep(0);
      wasm._vesk_free(handle);
    }
  }

  [Symbol.dispose](): void {
    this.close();
  }

  /** The engine's own text of the last call that returned events (or an error array), byte for byte as C returns it. */
  get lastText(): string {
    if (this.#lastText === null) this.#lastText = read(this.#owned.text);
    return this.#lastText;
  }

  /** Gives back the text kept from the call before, and keeps `text` (0 for none). */
  #keep(text: number): void {
    const before = this.#owned.text;
    this.#owned.text = text;
    if (before) wasm._vesk_free_string(before);
  }

  get closed(): boolean {
    return this.#handle === 0;
  }

  #live(): number {
    if (!this.#handle) throw new EngineClosed("the engine was closed");
    return this.#handle;
  }

  #events(call: string, pointer: number): VeskEvent[] {
    if (!pointer) throw new OutOfMemory("out of memory", call);
    this.#keep(pointer);
    this.#lastText = null;
    const events = readEvents(wasm.HEAPU8, pointer) ?? (JSON.parse(this.lastText) as VeskEvent[]);
    if (events.length === 1 && (events[0]!.type as string) === "error") {
      throw errorFor((events[0] as unknown as { message: string }).message, call);
    }
    return events;
  }

  #withText(call: string, text: string | null | undefined, fn: (handle: number, pointer: number) => number): VeskEvent[] {
    const handle = this.#live();
    return this.#events(call, withText(text, (p) => fn(handle, p)));
  }

  // --- the trip ---------------------------------------------------------------

  /** vesk_start: a trip from the start parameters ("from", "stops", "costing", ...). */
  start(params: JsonArg | null): VeskEvent[] {
    return this.#withText("vesk_start", jsonText(params), (h, p) => wasm._vesk_start(h, p));
  }

  /** vesk_start_free_drive: driving without a destination. */
  startFreeDrive(params?: JsonArg | null): VeskEvent[] {
    return this.#withText("vesk_start_free_drive", jsonText(params), (h, p) => wasm._vesk_start_free_drive(h, p));
  }

  /** vesk_stop: ends the trip or free drive. */
  stop(): VeskEvent[] {
    return this.#events("vesk_stop", wasm._vesk_stop(this.#live()));
  }

  // --- the services -----------------------------------------------------------

  /** vesk_route_answer: the routing service's answer (object or text) to the "need_route" `id`. */
  routeAnswer(id: number | bigint, answer: JsonArg | null): VeskEvent[] {
    const request = requestId(id);
    return this.#withText("vesk_route_answer", jsonText(answer), (h, p) => wasm._vesk_route_answer(h, request, p));
  }

  /** vesk_route_failed: the "need_route" request `id` could not be answered. */
  routeFailed(id: number | bigint): VeskEvent[] {
    return this.#events("vesk_route_failed", wasm._vesk_route_failed(this.#live(), requestId(id)));
  }

  /** vesk_match_answer: the map-matching service's answer to the "need_match" `id`. */
  matchAnswer(id: number | bigint, answer: JsonArg | null): VeskEvent[] {
    const request = requestId(id);
    return this.#withText("vesk_match_answer", jsonText(answer), (h, p) => wasm._vesk_match_answer(h, request, p));
  }

  /** vesk_match_failed: the "need_match" request `id` could not be answered. */
  matchFailed(id: number | bigint): VeskEvent[] {
    return this.#events("vesk_match_failed", wasm._vesk_match_failed(this.#live(), requestId(id)));
  }

  // --- fixes, ticks, sensors --------------------------------------------------

  /** vesk_update: one position fix; null (or nothing) for a speed, course or accuracy not known. */
  update(
    timeMs: number | bigint,
    lng: number,
    lat: number,
    speed?: number | null,
    course?: number | null,
    accuracy?: number | null,
  ): VeskEvent[] {
    return this.#events(
      "vesk_update",
      wasm._vesk_update(this.#live(), time(timeMs), +lng, +lat, measure(speed), measure(course), measure(accuracy)),
    );
  }

  /** vesk_tick: the host's clock; call it about once a second. */
  tick(timeMs: number | bigint): VeskEvent[] {
    return this.#events("vesk_tick", wasm._vesk_tick(this.#live(), time(timeMs)));
  }

  /** vesk_motion: one gyroscope (degrees per second) and accelerometer (m/s², device frame) sample. */
  motion(timeMs: number | bigint, yawRate: number | null, accX: number | null, accY: number | null): VeskEvent[] {
    return this.#events(
      "vesk_motion",
      wasm._vesk_motion(this.#live(), time(timeMs), measure(yawRate), measure(accX), measure(accY)),
    );
  }

  // --- stops and commands -----------------------------------------------------

  /** vesk_complete_stop: the stop (its plain id) is done. */
  completeStop(id: string): VeskEvent[] {
    return this.#withText("vesk_complete_stop", id, (h, p) => wasm._vesk_complete_stop(h, p));
  }

  /** vesk_complete_stops: several stops done, in the order given (ids, or their JSON text). */
  completeStops(ids: readonly string[] | string): VeskEvent[] {
    return this.#withText("vesk_complete_stops", jsonText(ids), (h, p) => wasm._vesk_complete_stops(h, p));
  }

  /** vesk_skip_stop: the stop is skipped. */
  skipStop(id: string): VeskEvent[] {
    return this.#withText("vesk_skip_stop", id, (h, p) => wasm._vesk_skip_stop(h, p));
  }

  /** vesk_reopen_stop: a done or skipped stop is back on the trip. */
  reopenStop(id: string): VeskEvent[] {
    return this.#withText("vesk_reopen_stop", id, (h, p) => wasm._vesk_reopen_stop(h, p));
  }

  /** vesk_set_stops: replaces the stops ahead (stop objects, or their JSON text). */
  setStops(stops: JsonArg | null): VeskEvent[] {
    return this.#withText("vesk_set_stops", jsonText(stops), (h, p) => wasm._vesk_set_stops(h, p));
  }

  /** vesk_set_avoid: the road kinds to avoid ("tolls", "highways", "ferries", "unpaved"). */
  setAvoid(avoid: readonly string[] | string | null): VeskEvent[] {
    return this.#withText("vesk_set_avoid", jsonText(avoid), (h, p) => wasm._vesk_set_avoid(h, p));
  }

  /** vesk_choose_alternative: guides along the offered alternative at `index`. */
  chooseAlternative(index: number): VeskEvent[] {
    return this.#events("vesk_choose_alternative", wasm._vesk_choose_alternative(this.#live(), index >>> 0));
  }

  /** vesk_accept_faster: takes the faster route offered. */
  acceptFaster(): VeskEvent[] {
    return this.#events("vesk_accept_faster", wasm._vesk_accept_faster(this.#live()));
  }

  /** vesk_reports_off: no more "report" events this trip. */
  reportsOff(): VeskEvent[] {
    return this.#events("vesk_reports_off", wasm._vesk_reports_off(this.#live()));
  }

  // --- what the session knows -------------------------------------------------

  /** vesk_stop_states: every stop of the trip with its state. */
  stopStates(): StopStatus[] {
    return JSON.parse(takeOrThrow(wasm._vesk_stop_states(this.#live()), "vesk_stop_states")) as StopStatus[];
  }

  /** vesk_stops_left: the stops from the current one on, each with its "state". */
  stopsLeft(): StopLeft[] {
    return JSON.parse(takeOrThrow(wasm._vesk_stops_left(this.#live()), "vesk_stops_left")) as StopLeft[];
  }

  // --- saving the session -----------------------------------------------------

  /**
   * vesk_snapshot: the whole session as one JSON text, for Engine.restore;
   * the session is not changed. Keep the text as it is (parsing and writing
   * it again may change its numbers).
   */
  snapshot(): string {
    return takeOrThrow(wasm._vesk_snapshot(this.#live()), "vesk_snapshot");
  }

  // --- the journal ------------------------------------------------------------

  /** vesk_journal: switches the journal on or off. */
  journal(on: boolean): void {
    wasm._vesk_journal(this.#live(), on ? 1 : 0);
  }

  /**
   * vesk_journal_take: the journal's lines so far as the engine wrote them
   * (one JSON object a line, each ending in a line feed: a .jsonl file, which
   * `replay` and `vesk replay` read); the journal is left empty.
   */
  journalTake(): string {
    return takeOrThrow(wasm._vesk_journal_take(this.#live()), "vesk_journal_take");
  }
}
