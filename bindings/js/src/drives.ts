// Scripted drives: fixes along a route answer, a whole trip against a
// scripted routing service, and the replay of a journal.
import type { Engine, JsonArg } from "./engine.js";
import type { VeskEvent } from "./events.js";
import { decodePolyline } from "./polyline.js";

const EARTH_RADIUS_M = 6371008.8;
const RAD = Math.PI / 180;

/** One position fix, as Engine.update takes it. */
export interface Fix {
  timeMs: number;
  lng: number;
  lat: number;
  speed: number | null;
  course: number | null;
  accuracy: number | null;
}

/** One call of a drive: its name, its arguments (a journal line for a replay), its events and their text. */
export interface Call {
  name: string;
  args: Record<string, unknown>;
  events: VeskEvent[];
  text: string;
}

function metres(a: [number, number], b: [number, number]): number {
  const h =
    Math.sin(((b[1] - a[1]) * RAD) / 2) ** 2 +
    Math.cos(a[1] * RAD) * Math.cos(b[1] * RAD) * Math.sin(((b[0] - a[0]) * RAD) / 2) ** 2;
  return 2 * EARTH_RADIUS_M * Math.asin(Math.min(1, Math.sqrt(h)));
}

function bearing(a: [number, number], b: [number, number]): number {
  const y = Math.sin((b[0] - a[0]) * RAD) * Math.cos(b[1] * RAD);
  const x =
    Math.cos(a[1] * RAD) * Math.sin(b[1] * RAD) - Math.sin(a[1] * RAD) * Math.cos(b[1] * RAD) * Math.cos((b[0] - a[0]) * RAD);
  return ((Math.atan2(y, x) / RAD) % 360 + 360) % 360;
}

type Answer = string | { trip?: { legs?: { shape?: string }[] }; legs?: { shape?: string }[] };

/** The [lng, lat] points of a routing answer's legs, joined in order. */
export function routeShape(answer: Answer): [number, number][] {
  const parsed = typeof answer === "string" ? (JSON.parse(answer) as Exclude<Answer, string>) : answer;
  const legs = (parsed.trip ?? parsed).legs ?? [];
  const shape: [number, number][] = [];
  for (const leg of legs) {
    let points = decodePolyline(leg.shape ?? "");
    const last = shape[shape.length - 1];
    if (last && points[0] && metres(last, points[0]) < 0.5) points = points.slice(1);
    shape.push(...points);
  }
  return shape;
}

/**
 * Fixes every `everyMs` of a vehicle driving along a shape (or a routing
 * answer's legs) at `speedMps`; the last one stands at the end with speed 0.
 */
export function* fixesAlong(
  shape: Answer | readonly [number, number][],
  { speedMps = 12, startMs = 0, everyMs = 1000, accuracyM = 5 } = {},
): Generator<Fix> {
  const points = Array.isArray(shape) ? (shape as [number, number][]) : routeShape(shape as Answer);
  if (points.length < 2) return;
  const cum = [0];
  for (let i = 1; i < points.length; i++) cum.push(cum[i - 1]! + metres(points[i - 1]!, points[i]!));
  const total = cum[cum.length - 1]!;
  const step = (speedMps * everyMs) / 1000;
  let along = 0;
  let seg = 0;
  let timeMs = startMs;
  for (;;) {
    along = Math.min(along, total);
    while (seg + 2 < points.length && cum[seg + 1]! < along) seg++;
    const a = points[seg]!;
    const b = points[seg + 1]!;
    const span = cum[seg + 1]! - cum[seg]!;
    const t = span <= 0 ? 0 : (along - cum[seg]!) / span;
    const atEnd = along >= total;
    yield {
      timeMs,
      lng: a[0] + (b[0] - a[0]) * t,
      lat: a[1] + (b[1] - a[1]) * t,
      speed: atEnd ? 0 : speedMps,
      course: bearing(a, b),
      accuracy: accuracyM,
    };
    if (atEnd) return;
    along += step;
    timeMs += everyMs;
  }
}

/**
 * A whole trip: starts it, answers every "need_route" with `answer` (or with
 * `answerFor(event)` when given), drives along the answer's legs with a fix
 * and a tick every second and, when the engine waits at a stop (continuous
 * mode), completes it. Returns every call with its events.
 */
export function simulate(
  engine: Engine,
  params: JsonArg,
  answer: Answer,
  {
    speedMps = 12,
    startMs = 0,
    fixes = undefined as Iterable<Fix> | undefined,
    answerFor = undefined as ((request: Extract<VeskEvent, { type: "need_route" }>) => JsonArg | null) | undefined,
  } = {},
): Call[] {
  const calls: Call[] = [];
  const text = typeof answer === "string" ? answer : JSON.stringify(answer);
  const record = (name: string, args: Record<string, unknown>, events: VeskEvent[]): VeskEvent[] => {
    calls.push({ name, args, events, text: engine.lastText });
    for (const event of events) {
      if (event.type === "need_route") {
        const reply = answerFor ? answerFor(event) : text;
        if (reply === null) record("route_failed", { id: event.id }, engine.routeFailed(event.id));
        else record("route_answer", { id: event.id }, engine.routeAnswer(event.id, reply));
      }
    }
    return events;
  };
  record("start", { params }, engine.start(params));
  for (const fix of fixes ?? fixesAlong(answer, { speedMps, startMs })) {
    const events = record("fix", { ...fix }, engine.update(fix.timeMs, fix.lng, fix.lat, fix.speed, fix.course, fix.accuracy));
    record("tick", { timeMs: fix.timeMs }, engine.tick(fix.timeMs));
    for (const event of events) {
      if (event.type === "arrive" && event.stop && engine.stopsLeft()[0]?.state === "awaiting") {
        record("complete_stop", { id: event.stop.id }, engine.completeStop(event.stop.id));
      }
    }
  }
  return calls;
}

/**
 * The members of a JSON object text with the exact text of each value, so a
 * replay hands the engine the bytes its journal recorded (a value parsed and
 * written again could come back in another form: 97.0 as 97).
 */
export function rawMembers(text: string): Map<string, string> {
  const members = new Map<string, string>();
  let i = 0;
  const space = () => {
    while (i < text.length && " \t\r\n".includes(text[i]!)) i++;
  };
  const skipString = () => {
    i++; // the opening quote
    while (i < text.length && text[i] !== '"') i += text[i] === "\\" ? 2 : 1;
    i++;
  };
  const skipValue = () => {
    let depth = 0;
    while (i < text.length) {
      const c = text[i];
      if (c === '"') {
        skipString();
        continue;
      }
      if (c === "{" || c === "[") depth++;
      else if (c === "}" || c === "]") {
        if (depth === 0) return; // the end of the line's object
        depth--;
      } else if (c === "," && depth === 0) return;
      i++;
    }
  };
  space();
  if (text[i] !== "{") throw new SyntaxError("a journal line is a JSON object");
  i++;
  for (;;) {
    space();
    if (text[i] === "}" || i >= text.length) break;
    const keyStart = i;
    skipString();
    const key = JSON.parse(text.slice(keyStart, i)) as string;
    space();
    i++; // the colon
    space();
    const valueStart = i;
    skipValue();
    members.set(key, text.slice(valueStart, i).trimEnd());
    space();
    if (text[i] === ",") i++;
  }
  return members;
}

type Line = Record<string, unknown>;

/** Makes one call line of a journal again on `engine`; gives its events. */
export function replayLine(engine: Engine, lineText: string): VeskEvent[] {
  const line = JSON.parse(lineText) as Line;
  return replayOne(engine, line["call"] as string, line, rawMembers(lineText));
}

function replayOne(engine: Engine, name: string, line: Line, raw: Map<string, string>): VeskEvent[] {
  const id = () => line["id"] as number;
  const text = (key: string) => line[key] as string;
  switch (name) {
    case "fix": {
      const at = line["at"] as { lng: number; lat: number };
      const n = (key: string) => (line[key] as number | null | undefined) ?? null;
      return engine.update(line["time"] as number, at.lng, at.lat, n("speed"), n("course"), n("accuracy"));
    }
    case "tick":
      return engine.tick(line["time_ms"] as number);
    case "motion": {
      const [t, yaw, ax, ay] = line["m"] as [number, number | null, number | null, number | null];
      return engine.motion(t, yaw, ax, ay);
    }
    case "start":
      return engine.start(raw.get("params")!);
    case "start_free_drive":
      return engine.startFreeDrive(raw.get("params")!);
    case "route_answer":
      return engine.routeAnswer(id(), raw.get("answer") ?? text("text"));
    case "match_answer":
      return engine.matchAnswer(id(), raw.get("answer") ?? text("text"));
    case "route_failed":
      return engine.routeFailed(id());
    case "match_failed":
      return engine.matchFailed(id());
    case "complete_stop":
      return engine.completeStop(text("id"));
    case "skip_stop":
      return engine.skipStop(text("id"));
    case "reopen_stop":
      return engine.reopenStop(text("id"));
    case "complete_stops":
      return engine.completeStops(raw.get("ids")!);
    case "set_stops_left":
      return engine.setStops(raw.get("stops")!);
    case "set_avoid":
      return engine.setAvoid(raw.get("avoid")!);
    case "choose_alternative":
      return engine.chooseAlternative(line["index"] as number);
    case "accept_faster":
      return engine.acceptFaster();
    case "reports_off":
      return engine.reportsOff();
    case "stop":
      return engine.stop();
    default:
      throw new SyntaxError(`unknown call ${JSON.stringify(name)} in the journal`);
  }
}

/**
 * Makes every call of a journal (the text of Engine.journalTake or of a
 * .jsonl file) again in a new engine and returns them with their events.
 * The engine takes the options of the first snapshot line, the defaults
 * when there is none; a journal switched on in the middle of a session
 * carries the whole session in that line ("session"), and the engine goes on
 * from it. `makeEngine` builds it (the package's Engine, or Engine.restore).
 */
export function replayWith(
  makeEngine: (options: string | null, session?: string) => Engine,
  journal: string,
): Call[] {
  const calls: Call[] = [];
  let engine: Engine | null = null;
  try {
    for (const lineText of journal.split("\n")) {
      if (lineText.trim() === "") continue;
      const line = JSON.parse(lineText) as Line;
      const raw = rawMembers(lineText);
      if (!("call" in line)) {
        engine ??= makeEngine(raw.get("options") ?? null, raw.get("session"));
        continue;
      }
      engine ??= makeEngine(null);
      const name = line["call"] as string;
      const events = replayOne(engine, name, line, raw);
      calls.push({ name, args: line, events, text: engine.lastText });
    }
  } finally {
    engine?.close();
  }
  return calls;
}
