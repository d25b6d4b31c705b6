// The module emscripten writes (dist/vesk-wasm.mjs): the library's exported
// functions over WebAssembly memory. Pointers are byte offsets into HEAPU8;
// 64-bit integers are BigInts.
export interface VeskWasm {
  HEAPU8: Uint8Array;
  _malloc(size: number): number;
  _free(pointer: number): void;
  _vesk_new(options: number): number;
  _vesk_restore(snapshot: number): number;
  _vesk_restore_fault(snapshot: number): number;
  _vesk_snapshot(handle: number): number;
  _vesk_free(handle: number): void;
  _vesk_free_string(text: number): void;
  _vesk_version(): number;
  _vesk_language_for(locales: number): number;
  _vesk_check(kind: number, text: number, start: number): number;
  _vesk_options_fault(options: number): number;
  _vesk_route_parse(answer: number): number;
  _vesk_start(handle: number, params: number): number;
  _vesk_start_free_drive(handle: number, params: number): number;
  _vesk_stop(handle: number): number;
  _vesk_route_answer(handle: number, id: bigint, answer: number): number;
  _vesk_route_failed(handle: number, id: bigint): number;
  _vesk_match_answer(handle: number, id: bigint, answer: number): number;
  _vesk_match_failed(handle: number, id: bigint): number;
  _vesk_update(
    handle: number,
    time: bigint,
    lng: number,
    lat: number,
    speed: number,
    course: number,
    accuracy: number,
  ): number;
  _vesk_tick(handle: number, time: bigint): number;
  _vesk_motion(handle: number, time: bigint, yawRate: number, accX: number, accY: number): number;
  _vesk_complete_stop(handle: number, id: number): number;
  _vesk_complete_stops(handle: number, ids: number): number;
  _vesk_skip_stop(handle: number, id: number): number;
  _vesk_reopen_stop(handle: number, id: number): number;
  _vesk_set_stops(handle: number, stops: number): number;
  _vesk_set_avoid(handle: number, avoid: number): number;
  _vesk_choose_alternative(handle: number, index: number): number;
  _vesk_accept_faster(handle: number): number;
  _vesk_reports_off(handle: number): number;
  _vesk_stop_states(handle: number): number;
  _vesk_stops_left(handle: number): number;
  _vesk_journal(handle: number, on: number): void;
  _vesk_journal_take(handle: number): number;
}

export default function createVeskModule(options?: Record<string, unknown>): Promise<VeskWasm>;
