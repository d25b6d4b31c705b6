// A program of a host written in TypeScript against the installed package:
// compiled (strict) by the package test, so the shipped types must allow what
// a host writes and refuse what is wrong.
import { Engine, decodePolyline, type EventOf, type VeskEvent } from "vesk";

function describeEvent(event: VeskEvent): string {
  switch (event.type) {
    case "arrive":
      return `arrived at ${event.stop?.id ?? "the end of leg " + event.leg}`;
    case "progress":
      return `${event.progress.run_left_m ?? "?"} m left, leg ${event.progress.leg}`;
    case "need_route":
      return `request ${event.id} (${event.purpose}) from ${event.request.from.lat},${event.request.from.lng}`;
    case "announcement":
      return event.announcement.text;
    case "route":
      return `${event.route.legs.length} legs, first maneuver ${event.route.legs[0]?.maneuvers[0]?.instruction}`;
    default:
      return event.type;
  }
}

const arrival: EventOf<"arrive"> = { type: "arrive", leg: 0, stop: null };
// @ts-expect-error a progress event has no "stop"
const wrong: EventOf<"progress"> = { type: "progress", stop: null };
void wrong;

const nav = new Engine({ arrive_m: 30 });
const said: string[] = nav.start({ from: [10.4, 51.18], stops: [{ id: "a", at: [10.41, 51.183] }] }).map(describeEvent);
const shape: [number, number][] = decodePolyline("_}wr`B_owyR");
nav[Symbol.dispose]();
console.log(JSON.stringify({ said, arrival: describeEvent(arrival), shape }));
