// The WebAssembly module, started once when the package is imported, and the
// texts that cross into it and back. The .wasm is embedded in vesk-wasm.mjs,
// so nothing is fetched or read from disk in Node or in a browser.
import createVeskModule, { type VeskWasm } from "./vesk-wasm.mjs";
import { OutOfMemory } from "./errors.js";

export const wasm: VeskWasm = await createVeskModule();

const encoder = new TextEncoder();
const decoder = new TextDecoder("utf-8");

/**
 * Copies a text into the module's memory, NUL-terminated; 0 stands for NULL.
 * The caller gives it back with `release`. The engine reads argument texts
 * only during the call.
 */
export function place(text: string | null | undefined): number {
  if (text === null || text === undefined) return 0;
  // UTF-8 takes at most three bytes per UTF-16 unit.
  const room = text.length * 3 + 1;
  const pointer = wasm._malloc(room);
  if (!pointer) throw new OutOfMemory("out of memory");
  const { written } = encoder.encodeInto(text, wasm.HEAPU8.subarray(pointer, pointer + room - 1));
  wasm.HEAPU8[pointer + written] = 0;
  return pointer;
}

export function release(pointer: number): void {
  if (pointer) wasm._free(pointer);
}

/** The NUL-terminated text at `pointer`, without freeing it. */
export function read(pointer: number): string {
  const heap = wasm.HEAPU8; // after the call: memory may have grown
  const end = heap.indexOf(0, pointer);
  return decoder.decode(heap.subarray(pointer, end));
}

/**
 * Reads and frees a text the library returned; null when it returned NULL
 * (not even its answer to running out of memory could be allocated).
 */
export function take(pointer: number): string | null {
  if (!pointer) return null;
  try {
    return read(pointer);
  } finally {
    wasm._vesk_free_string(pointer);
  }
}

/** Runs `call` with a text placed in memory for it, and gives the memory back. */
export function withText<T>(text: string | null | undefined, call: (pointer: number) => T): T {
  const pointer = place(text);
  try {
    return call(pointer);
  } finally {
    release(pointer);
  }
}
