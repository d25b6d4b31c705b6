// The events of the engine as TypeScript types: a discriminated union on
// "type". docs/events.md describes every member and when each event comes.
// Numbers the engine could not compute (not finite) arrive as null, hence
// `Num`; optional members are left out by the engine, never undefined.

/** A number; null when it was not finite. */
export type Num = number | null;

/** A position, degrees. */
export interface Position {
  lat: Num;
  lng: Num;
}

/** A shape point, longitude first. */
export type LngLat = [Num, Num];

export type NavState = "idle" | "loading" | "guiding" | "rerouting" | "arrived" | "failed" | "free_drive";
export type StopState = "pending" | "approaching" | "awaiting" | "done" | "skipped";
export type RerouteReason = "off_route" | "stops_changed" | "traffic" | "alternative" | "options_changed";

/** A stop, written the same way in every event that carries one. */
export interface Stop {
  /** How the stop is approached, as the host or the routing service gave it. */
  approach?: unknown;
  approach_m?: Num;
  arrive_m?: Num;
  at: Position;
  /** The host's further data of the stop, unchanged. */
  extra?: Record<string, unknown>;
  id: string;
  is_end: boolean;
  order_ids: number[];
  stop_number: number | null;
}

export interface StopStatus {
  id: string;
  state: StopState;
}

/** A stop of `Engine.stopsLeft()`: the stop object with its state. */
export interface StopLeft extends Stop {
  state: StopState;
}

export interface Maneuver {
  bearing_after: Num;
  begin_shape_index: number;
  end_shape_index: number;
  instruction: string;
  lanes?: unknown;
  length_m: Num;
  sign?: unknown;
  street_names: string[];
  time_s: Num;
  /** The routing service's maneuver type. */
  type: number;
  verbal_alert: string | null;
  verbal_post: string | null;
  verbal_pre: string | null;
  verbal_succinct: string | null;
}

export interface Leg {
  /** Metres from the leg's first shape point to each shape point. */
  cum: Num[];
  length_m: Num;
  maneuvers: Maneuver[];
  /** [begin, end, name] by shape index (free-drive roads). */
  names?: [number, number, string][];
  shape: LngLat[];
  /** [begin, end, limit km/h] by shape index. */
  speed_limits?: [number, number, Num][];
  time_s: Num;
  /** [begin, end] by shape index. */
  tunnels?: [number, number][];
}

export interface Route {
  language: string;
  legs: Leg[];
  length_m: Num;
  stops: Stop[];
  time_s: Num;
  traffic: Record<string, unknown> | null;
}

export interface Snapped {
  against: boolean;
  along_m: Num;
  bearing: Num;
  off_m: Num;
  point: Position;
  seg: number;
}

export interface WayBack {
  bearing_deg: Num;
  distance_m: Num;
}

export interface Progress {
  along_leg_m: Num;
  calm?: true;
  estimated?: true;
  lanes?: unknown;
  leg: number;
  leg_left_m: Num;
  leg_left_s: Num;
  maneuver: number;
  return_to_route?: WayBack;
  road_name?: string;
  run_left_m: Num;
  run_left_s: Num;
  sign?: unknown;
  snapped: Snapped;
  speed_limit_kph?: Num;
  stop_etas_s: Num[];
  stop_states: StopStatus[];
  to_next_maneuver_m: Num;
}

export interface Announcement {
  kind: "alert" | "pre" | "post";
  leg: number;
  maneuver: number;
  text: string;
}

/** The request of a "need_route", from which the three bodies are written. */
export interface RouteRequest {
  alternatives: number;
  avoid: ("tolls" | "highways" | "ferries" | "unpaved")[];
  costing: string;
  extra: Record<string, unknown>;
  from: Position;
  heading: Num;
  language: string;
  stops: Stop[];
  units: string;
}

/** A body to send to a service as it is (docs/services.md); the host's extra members are merged in. */
export type RequestBody = Record<string, unknown>;

/** The body for a service that plans the stops too (docs/services.md). */
export interface SuperrouteBody {
  alternatives?: number;
  avoid?: string[];
  /** The vehicle: lat, lng and, when known, heading. */
  from: Record<string, unknown>;
  language: string;
  nav_attributes: true;
  stops?: Position[];
  turn_lanes: true;
  units: string;
}

export interface AlternativeRoute {
  delta_length_m: Num;
  delta_time_s: Num;
  ferry: boolean;
  highway: boolean;
  index: number;
  length_m: Num;
  shape: LngLat[];
  time_s: Num;
  toll: boolean;
}

export interface ProbeSample {
  course: Num;
  lat: Num;
  lng: Num;
  speed: Num;
  time: number;
}

export interface ReportStop {
  drive_s: number;
  order_ids: number[];
  state: StopState;
  stop_number: number | null;
}

export interface ReportBody {
  estimated: boolean;
  run_left_m: number;
  run_left_s: number;
  stops: ReportStop[];
  time_ms: number;
  traffic: Record<string, unknown> | null;
}

export interface StateEvent {
  type: "state";
  state: NavState;
  /** Why the state changed, where the engine says so. */
  reason?: string;
}
export interface RouteEvent {
  type: "route";
  route: Route;
}
export interface ProgressEvent {
  type: "progress";
  progress: Progress;
}
export interface AnnouncementEvent {
  type: "announcement";
  announcement: Announcement;
}
export interface ArriveEvent {
  type: "arrive";
  leg: number;
  stop: Stop | null;
}
export interface ApproachEvent {
  type: "approach";
  distance_m: Num;
  leg: number;
  stop: Stop;
}
export interface LeftUnfinishedEvent {
  type: "left_unfinished";
  distance_m: Num;
  stop: Stop;
}
export interface RerouteEvent {
  type: "reroute";
  reason: RerouteReason;
}
export interface NeedRouteEvent {
  type: "need_route";
  id: number;
  open_body: RequestBody;
  purpose: "start" | "reroute" | "traffic_check";
  reason: RerouteReason | null;
  request: RouteRequest;
  spath_body: RequestBody;
  superroute_body: SuperrouteBody;
}
export interface FasterRouteEvent {
  type: "faster_route";
  length_m: Num;
  saves_s: Num;
  take: boolean;
  time_s: Num;
  traffic: Record<string, unknown> | null;
}
export interface SpeedingEvent {
  type: "speeding";
  limit_kph: Num;
  speed_kph: Num;
}
export interface SpeedingEndedEvent {
  type: "speeding_ended";
}
export interface ConnectionEvent {
  type: "connection";
  online: boolean;
  /** Why the services are taken to be reachable or not, where the engine says so. */
  reason?: string;
}
export interface ReturnToRouteEvent {
  type: "return_to_route";
  bearing_deg: Num;
  distance_m: Num;
}
export interface AlternativesEvent {
  type: "alternatives";
  routes: AlternativeRoute[];
}
export interface NeedMatchEvent {
  type: "need_match";
  body: RequestBody;
  id: number;
}
export interface ProbeEvent {
  type: "probe";
  samples: ProbeSample[];
}
export interface ReportEvent {
  type: "report";
  body: ReportBody;
}

/** One event of the engine; switch on `type` to narrow it. */
export type VeskEvent =
  | StateEvent
  | RouteEvent
  | ProgressEvent
  | AnnouncementEvent
  | ArriveEvent
  | ApproachEvent
  | LeftUnfinishedEvent
  | RerouteEvent
  | NeedRouteEvent
  | FasterRouteEvent
  | SpeedingEvent
  | SpeedingEndedEvent
  | ConnectionEvent
  | ReturnToRouteEvent
  | AlternativesEvent
  | NeedMatchEvent
  | ProbeEvent
  | ReportEvent;

export type EventType = VeskEvent["type"];

/** The event of a type, e.g. `EventOf<"arrive">`. */
export type EventOf<T extends EventType> = Extract<VeskEvent, { type: T }>;

/** Every event type, in the order docs/events.md describes them. */
export const EVENT_TYPES = [
  "state",
  "route",
  "progress",
  "announcement",
  "arrive",
  "approach",
  "left_unfinished",
  "reroute",
  "need_route",
  "faster_route",
  "speeding",
  "speeding_ended",
  "connection",
  "return_to_route",
  "alternatives",
  "need_match",
  "probe",
  "report",
] as const satisfies readonly EventType[];

// Both ways: a type added to the union but not to the list fails to compile.
type Missing = Exclude<EventType, (typeof EVENT_TYPES)[number]>;
const everyTypeListed: [Missing] extends [never] ? true : Missing = true;
void everyTypeListed;
