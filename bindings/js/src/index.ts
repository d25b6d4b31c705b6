// vesk: the turn-by-turn navigation guidance engine over WebAssembly.
// `Engine` has a method per exported function of the C interface and returns
// the events of each call as typed objects (see events.ts).
import { Engine } from "./engine.js";
import { replayWith, type Call } from "./drives.js";

export { Engine, check, languageFor, optionsFault, routeParse, version, type CheckProblem, type CheckResult, type JsonArg } from "./engine.js";
export * from "./errors.js";
export * from "./events.js";
export { decodePolyline, encodePolyline } from "./polyline.js";
export { fixesAlong, rawMembers, routeShape, simulate, type Call, type Fix } from "./drives.js";

/**
 * Replays a journal's text through a fresh Engine (or, for a journal switched
 * on in the middle of a session, the session its first line carries): every
 * call again, with its events and their text.
 */
export function replay(journal: string): Call[] {
  return replayWith((options, session) => (session === undefined ? new Engine(options) : Engine.restore(session)), journal);
}
