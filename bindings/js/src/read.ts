// The events of a call read straight from the engine's UTF-8 bytes in the
// module's memory, without decoding the whole text and without JSON.parse for
// the event every fix brings ("progress"): its objects are built in one pass,
// keys matched byte for byte in the order the engine writes them, numbers
// converted here (JSON.parse of long numbers is what made the plain path
// slow). Everything else (other event types, a member in an unexpected place,
// escapes, white space) is cut out and given to JSON.parse, so the objects are
// always the ones JSON.parse makes of the same text, members in the same order.
import type { VeskEvent } from "./events.js";

const decoder = new TextDecoder("utf-8");

/** Thrown inside the reader when the bytes are not the shape it expects; never leaves this module. */
class Unexpected {}
const unexpected = new Unexpected();

// --- the cursor: the bytes and where the reader is
let B: Uint8Array = new Uint8Array(0);
let I = 0;

function fail(): never {
  throw unexpected;
}

function expect(byte: number): void {
  if (B[I] !== byte) fail();
  I++;
}

/**
 * Bytes the engine writes between two values, e.g. `,"leg":` (a member's key
 * with the comma before it), as little-endian words for `key`.
 */
interface Key {
  length: number;
  // the whole words, then the last four bytes (overlapping the word before),
  // as signed words: compared as 32-bit integers, never as doubles
  words: Int32Array;
}

function keyOf(pattern: string): Key {
  const bytes = new TextEncoder().encode(pattern);
  const view = new DataView(bytes.buffer);
  const whole = bytes.length >> 2;
  const words = new Int32Array(whole + 1);
  for (let k = 0; k < whole; k++) words[k] = view.getInt32(4 * k, true);
  words[whole] = view.getInt32(bytes.length - 4, true);
  return { length: bytes.length, words };
}

// The cursor's bytes seen four at a time, and the bytes they view.
let V: DataView<ArrayBufferLike> = new DataView(new ArrayBuffer(8));
let viewed: Uint8Array | null = null;
let viewedLength = 0;

/** The bytes of `name` at the cursor (then past them); false, cursor unmoved, when others are there. */
function key(name: Key): boolean {
  const at = I;
  const n = name.length;
  if (at + n > B.length) return false;
  const words = name.words;
  const last = words.length - 1;
  const view = V;
  for (let k = 0; k < last; k++) if (view.getInt32(at + 4 * k, true) !== words[k]) return false;
  if (view.getInt32(at + n - 4, true) !== words[last]) return false;
  I = at + n;
  return true;
}

function needKey(name: Key): void {
  if (!key(name)) fail();
}


// --- texts: short ASCII ones (stop ids, states) come from a small cache
const CACHE = 512;
const cached: (string | null)[] = new Array<string | null>(CACHE).fill(null);

function string(): string {
  const b = B;
  if (b[I] !== 34) fail();
  const start = I + 1;
  let h = 0;
  let j = start;
  for (;;) {
    const c = b[j];
    if (c === 34) break;
    if (c === 92 || c === undefined || c >= 128 || c < 32) return stringByJson(start);
    h = (Math.imul(h, 31) + c) | 0;
    j++;
  }
  I = j + 1;
  const n = j - start;
  if (n > 32) return decoder.decode(B.subarray(start, j));
  const slot = (h ^ (h >>> 9)) & (CACHE - 1);
  const known = cached[slot];
  if (known !== null && known !== undefined && known.length === n) {
    let same = true;
    for (let k = 0; k < n; k++) {
      if (known.charCodeAt(k) !== b[start + k]) {
        same = false;
        break;
      }
    }
    if (same) return known;
  }
  let text = "";
  for (let k = start; k < j; k++) text += String.fromCharCode(b[k]!);
  cached[slot] = text;
  return text;
}

/** A text with escapes or beyond ASCII: JSON.parse of its quoted bytes. */
function stringByJson(start: number): string {
  let j = start;
  for (;;) {
    const c = B[j];
    if (c === undefined || c === 0) fail();
    if (c === 34) break;
    j += c === 92 ? 2 : 1;
  }
  I = j + 1;
  return JSON.parse(decoder.decode(B.subarray(start - 1, j + 1))) as string;
}

function bool(): boolean {
  if (B[I] === 116 && B[I + 1] === 114 && B[I + 2] === 117 && B[I + 3] === 101) {
    I += 4;
    return true;
  }
  if (B[I] === 102 && B[I + 1] === 97 && B[I + 2] === 108 && B[I + 3] === 115 && B[I + 4] === 101) {
    I += 5;
    return false;
  }
  return fail();
}

/** A number, or null where the engine wrote null (a value that was not finite). */
function number(): number | null {
  if (B[I] === 110) {
    if (B[I + 1] !== 117 || B[I + 2] !== 108 || B[I + 3] !== 108) fail();
    I += 4;
    return null;
  }
  const start = I;
  const v = scan(B, start, B.length);
  if (scanned === start) fail();
  I = scanned;
  return v;
}

function numbers(): (number | null)[] {
  expect(91);
  const out: (number | null)[] = [];
  if (B[I] === 93) {
    I++;
    return out;
  }
  for (;;) {
    out.push(number());
    const c = B[I++];
    if (c === 93) return out;
    if (c !== 44) fail();
  }
}

/** Past one JSON value (any kind), without reading it. */
function skip(): void {
  const c = B[I];
  if (c === 34) return skipString();
  if (c !== 123 && c !== 91) {
    // a number, true, false or null: up to the next , } or ]
    for (;;) {
      const d = B[I];
      if (d === undefined || d === 0) fail();
      if (d === 44 || d === 125 || d === 93) return;
      I++;
    }
  }
  let depth = 0;
  for (;;) {
    const d = B[I];
    if (d === undefined || d === 0) fail();
    if (d === 34) {
      skipString();
      continue;
    }
    I++;
    if (d === 123 || d === 91) depth++;
    else if (d === 125 || d === 93) {
      if (--depth === 0) return;
    }
  }
}

function skipString(): void {
  I++;
  for (;;) {
    const d = B[I];
    if (d === undefined || d === 0) fail();
    I += d === 92 ? 2 : 1;
    if (d === 34) return;
  }
}

/** Any value, through JSON.parse of its bytes. */
function anyValue(): unknown {
  const start = I;
  skip();
  return JSON.parse(decoder.decode(B.subarray(start, I)));
}

// --- decimal numbers to the nearest double --------------------------------------

// 10^e as a pair of doubles (hi + lo, about 106 bits), made when first needed.
const FIRST = -290; // below, 10^e and its remainder lose bits to subnormals
const LAST = 300;
const powHi = new Float64Array(LAST - FIRST + 1);
const powLo = new Float64Array(LAST - FIRST + 1);
const powMade = new Uint8Array(LAST - FIRST + 1);

function power(e: number): number {
  const k = e - FIRST;
  if (!powMade[k]) {
    let hi: number;
    let lo: number;
    if (e >= 0) {
      const exact = 10n ** BigInt(e);
      hi = Number(exact);
      lo = Number(exact - BigInt(hi));
    } else {
      // 10^e is d = 1 / 10^-e: hi is its nearest double, lo the nearest double of what is left.
      const den = 10n ** BigInt(-e);
      hi = Number(`1e${e}`);
      const shift = Math.ceil(-e * 3.33) + 200; // enough bits for the remainder
      const scaled = (1n << BigInt(shift)) / den;
      const [mantissa, exponent] = parts(hi);
      const rest = scaled - (mantissa << BigInt(shift + exponent));
      const half = shift >> 1;
      lo = Number(rest) * 2 ** -half * 2 ** -(shift - half);
    }
    powHi[k] = hi;
    powLo[k] = lo;
    powMade[k] = 1;
  }
  return k;
}

const bits = new Float64Array(1);
const words = new Uint32Array(bits.buffer);
const little = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
const HIGH = little ? 1 : 0;
const LOW = little ? 0 : 1;

/** A finite double as mantissa * 2^exponent. */
function parts(x: number): [bigint, number] {
  bits[0] = x;
  const high = words[HIGH]!;
  const biased = (high >>> 20) & 0x7ff;
  let mantissa = (BigInt(high & 0xfffff) << 32n) | BigInt(words[LOW]!);
  if (biased === 0) return [mantissa, -1074];
  mantissa |= 1n << 52n;
  return [mantissa, biased - 1075];
}

const SPLIT = 134217729; // 2^27 + 1

/** The rounding error of a * b, given p = fl(a * b) (Dekker). */
function productError(a: number, b: number, p: number): number {
  let t = SPLIT * a;
  const ah = t - (t - a);
  const al = a - ah;
  t = SPLIT * b;
  const bh = t - (t - b);
  const bl = b - bh;
  return ah * bh - p + ah * bl + al * bh + al * bl;
}

const exact = [1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18,
  1e19, 1e20, 1e21, 1e22];

/**
 * The double nearest to the decimal number in bytes [start, end), as Number()
 * gives it. With its digits an integer below 2^53 (up to 15 digits, and most
 * of 16) and a small exponent it is one exact integer times or divided by an
 * exact power of ten: a single rounding, so correctly rounded. Up to 19
 * digits the value is computed with about 106 bits (pairs of doubles); when
 * it lies too near the half-way point between two doubles to decide, and for
 * anything else, Number() of the text decides.
 */
export function decimal(b: Uint8Array, start: number, end: number): number {
  const v = scan(b, start, end);
  return scanned === end ? v : slow(b, start, end);
}

// Where the last number `scan` read ends.
let scanned = 0;

/** Where the last `exponentPart` ended. */
let exponentEnd = 0;

/**
 * The exponent after a number's "e" or "E" (from `i` on: a sign, then
 * digits; held at a size no double needs more than), NaN without digits;
 * `exponentEnd` is set to its end.
 */
function exponentPart(b: Uint8Array, i: number, limit: number): number {
  let minus = false;
  if (b[i] === 45) {
    minus = true;
    i++;
  } else if (b[i] === 43) i++;
  const digitsAt = i;
  let e = 0;
  for (; i < limit; i++) {
    const d = b[i]! - 48;
    if (d >>> 0 > 9) break;
    if (e < 100000) e = e * 10 + d;
  }
  exponentEnd = i;
  if (i === digitsAt) return NaN;
  return minus ? -e : e;
}

/**
 * The number from `start` on (reading no further than `limit`); `scanned` is
 * set to its end. The engine's numbers mostly have at most 16 digits: their
 * digits make an integer below 2^53, exact in a double however it was
 * summed, and with a small exponent one multiplication or division by an
 * exact power of ten (one rounding) gives the nearest double. With 17 digits
 * the first 16 are still exact, and `nearest` takes them and the last one.
 * Longer numbers and malformed ones go to `scanAny`.
 */
function scan(b: Uint8Array, start: number, limit: number): number {
  let i = start;
  const negative = b[i] === 45;
  if (negative) i++;
  const first = i;
  // Below 2^53 at the end means every partial sum was below it too, so exact.
  let whole = 0;
  let before = 0; // `whole` without its last digit
  for (; i < limit; i++) {
    const d = b[i]! - 48;
    if (d >>> 0 > 9) break;
    before = whole;
    whole = whole * 10 + d;
  }
  if (i === first || (b[first] === 48 && i - first > 1)) return scanAny(b, start, limit);
  let exponent = 0;
  if (i < limit && b[i] === 46) {
    const fraction = ++i;
    for (; i < limit; i++) {
      const d = b[i]! - 48;
      if (d >>> 0 > 9) break;
      before = whole;
      whole = whole * 10 + d;
    }
    exponent = fraction - i;
    if (exponent === 0) return scanAny(b, start, limit);
  }
  const lastDigit = b[i - 1]! - 48;
  if (i < limit && (b[i] === 101 || b[i] === 69)) {
    const e = exponentPart(b, i + 1, limit);
    if (e !== e) return scanAny(b, start, limit);
    exponent += e;
    i = exponentEnd;
  }
  scanned = i;
  if (whole < 9007199254740992) {
    if (exponent >= -22 && exponent <= 22) {
      const v = exponent >= 0 ? whole * exact[exponent]! : whole / exact[-exponent]!;
      return negative ? -v : v;
    }
    if (whole === 0) return negative ? -0 : 0;
    return nearest(whole, 1, 0, exponent, negative, b, start, i);
  }
  if (before < 9007199254740992) return nearest(before, 10, lastDigit, exponent, negative, b, start, i);
  return scanAny(b, start, limit);
}

/** `scan` for any number: exponent parts, many digits, values near the ends of the range. */
function scanAny(b: Uint8Array, start: number, limit: number): number {
  let i = start;
  const negative = b[i] === 45;
  if (negative) i++;
  let high = 0; // the first 15 significant digits
  let low = 0; // up to 4 more
  let lowDigits = 0;
  let digits = 0;
  let exponent = 0;
  const first = i;
  for (; i < limit; i++) {
    const d = b[i]! - 48;
    if (d >>> 0 > 9) break;
    if (digits < 15) {
      high = high * 10 + d;
      if (high !== 0) digits++;
    } else if (digits < 19) {
      low = low * 10 + d;
      lowDigits++;
      digits++;
    } else return slowToken(b, start, limit);
  }
  if (i === first || (b[first] === 48 && i - first > 1)) return slowToken(b, start, limit);
  if (i < limit && b[i] === 46) {
    const fraction = ++i;
    for (; i < limit; i++) {
      const d = b[i]! - 48;
      if (d >>> 0 > 9) break;
      if (digits < 15) {
        high = high * 10 + d;
        if (high !== 0) digits++;
      } else if (digits < 19) {
        low = low * 10 + d;
        lowDigits++;
        digits++;
      } else return slowToken(b, start, limit);
    }
    if (i === fraction) return slowToken(b, start, limit);
    exponent = fraction - i;
  }
  if (i < limit && (b[i] === 101 || b[i] === 69)) {
    const e = exponentPart(b, i + 1, limit);
    if (e !== e) return slowToken(b, start, limit);
    exponent += e;
    i = exponentEnd;
  }
  scanned = i;
  const end = i;
  if (digits === 0) return negative ? -0 : 0;
  if (lowDigits === 0 && exponent >= -22 && exponent <= 22) {
    const v = exponent >= 0 ? high * exact[exponent]! : high / exact[-exponent]!;
    return negative ? -v : v;
  }
  return nearest(high, exact[lowDigits]!, low, exponent, negative, b, start, end);
}

/**
 * The double nearest to (high * scale + low) * 10^exponent (the sign apart),
 * for integers high below 2^53, scale a power of ten up to 10^4 and low
 * below it: the decimal number in bytes [start, end), which Number() reads
 * when the value lies too near the half-way point between two doubles.
 */
function nearest(
  high: number,
  scale: number,
  low: number,
  exponent: number,
  negative: boolean,
  b: Uint8Array,
  start: number,
  end: number,
): number {
  if (exponent < FIRST || exponent > LAST) return slow(b, start, end);
  // w = high * scale + low, exactly, as h + l
  let h = high * scale;
  let l = productError(high, scale, h);
  const s = h + low;
  const v = s - h;
  l += h - (s - v) + (low - v);
  h = s + l;
  l = l - (h - s);
  // times 10^exponent
  const k = powMade[exponent - FIRST] ? exponent - FIRST : power(exponent);
  const ph = powHi[k]!;
  const p = h * ph;
  const pe = productError(h, ph, p) + h * powLo[k]! + l * ph;
  const r = p + pe;
  const rest = pe - (r - p);
  // r is the nearest double when the rest is below half the gap to its
  // neighbours: |r| * 2^-54 is at most that half gap (exactly it below a power
  // of two), which decides most numbers; the exact gap decides the others.
  const size = r < 0 ? -r : r;
  if (!(size >= 2.2250738585072014e-308 && size <= 1.7976931348623157e308)) return slow(b, start, end);
  const away = rest < 0 ? -rest : rest;
  if (away < size * 5.551115123125783e-17 * 0.999) return negative ? -r : r;
  bits[0] = r;
  if ((words[HIGH]! & 0xfffff) === 0 && words[LOW] === 0) return slow(b, start, end);
  words[HIGH] = words[HIGH]! & 0x7ff00000;
  words[LOW] = 0;
  if (!(away < bits[0]! * 1.1102230246251565e-16 * 0.999)) return slow(b, start, end);
  return negative ? -r : r;
}

/** Number() of the number-like bytes from `start` on, for what `scan` leaves; `scanned` is set to their end. */
function slowToken(b: Uint8Array, start: number, limit: number): number {
  let end = start;
  for (; end < limit; end++) {
    const c = b[end]!;
    if (!((c >= 48 && c <= 57) || c === 46 || c === 45 || c === 43 || c === 101 || c === 69)) break;
  }
  scanned = end;
  return slow(b, start, end);
}

// JSON's grammar of a number: what JSON.parse refuses is not read here either.
const JSON_NUMBER = /^-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?$/;

function slow(b: Uint8Array, start: number, end: number): number {
  let text = "";
  for (let k = start; k < end; k++) text += String.fromCharCode(b[k]!);
  if (!JSON_NUMBER.test(text)) throw unexpected;
  return Number(text);
}

// --- the "progress" event ---------------------------------------------------

// What comes before each value, as the engine writes it.
const K = {
  progress: keyOf('{"progress":'),
  type: keyOf(',"type":"progress"}'),
  alongLegM: keyOf('{"along_leg_m":'),
  calm: keyOf(',"calm":'),
  estimated: keyOf(',"estimated":'),
  lanes: keyOf(',"lanes":'),
  leg: keyOf(',"leg":'),
  legLeftM: keyOf(',"leg_left_m":'),
  legLeftS: keyOf(',"leg_left_s":'),
  maneuver: keyOf(',"maneuver":'),
  returnToRoute: keyOf(',"return_to_route":{"bearing_deg":'),
  distanceM: keyOf(',"distance_m":'),
  roadName: keyOf(',"road_name":'),
  runLeftM: keyOf(',"run_left_m":'),
  runLeftS: keyOf(',"run_left_s":'),
  sign: keyOf(',"sign":'),
  snapped: keyOf(',"snapped":{"against":'),
  alongM: keyOf(',"along_m":'),
  bearing: keyOf(',"bearing":'),
  offM: keyOf(',"off_m":'),
  point: keyOf(',"point":{"lat":'),
  lng: keyOf(',"lng":'),
  seg: keyOf('},"seg":'),
  speedLimitKph: keyOf(',"speed_limit_kph":'),
  stopEtasS: keyOf(',"stop_etas_s":'),
  stopStates: keyOf(',"stop_states":'),
  id: keyOf('{"id":'),
  state: keyOf(',"state":'),
  toNextManeuverM: keyOf(',"to_next_maneuver_m":'),
};

/** The snapped position, after `,"snapped":{"against":`. */
function snapped(): unknown {
  const against = bool();
  needKey(K.alongM);
  const alongM = number();
  needKey(K.bearing);
  const bearing = number();
  needKey(K.offM);
  const offM = number();
  needKey(K.point);
  const lat = number();
  needKey(K.lng);
  const lng = number();
  needKey(K.seg);
  const seg = number();
  expect(125);
  return { against, along_m: alongM, bearing, off_m: offM, point: { lat, lng }, seg };
}

// A stop's state with the end of its object: one match of a few words instead
// of reading a text (one the engine does not know yet is read as a text).
const STATE_NAMES = ["pending", "approaching", "awaiting", "done", "skipped"];
const STATE_KEYS = STATE_NAMES.map((name) => keyOf(`"${name}"}`));

function stopState(): string {
  for (let k = 0; k < STATE_KEYS.length; k++) if (key(STATE_KEYS[k]!)) return STATE_NAMES[k]!;
  const state = string();
  expect(125);
  return state;
}

// The stop ids of the last stop_states by position: a fix most often brings
// the same ones, compared here byte for byte without hashing them again.
// Only texts of printable ASCII without quotes or backslashes are kept: for
// those, equal bytes are equal texts.
const lastIds: (string | undefined)[] = [];
const PLAIN = /^[\x20\x21\x23-\x5b\x5d-\x7f]*$/;

/** `known` when the bytes at the cursor are exactly it in quotes (then past them). */
function same(known: string): boolean {
  const n = known.length;
  const at = I + 1;
  if (B[I] !== 34 || B[at + n] !== 34) return false;
  for (let k = 0; k < n; k++) if (B[at + k] !== known.charCodeAt(k)) return false;
  I = at + n + 1;
  return true;
}

function stopStates(): unknown[] {
  expect(91);
  const out: unknown[] = [];
  if (B[I] === 93) {
    I++;
    return out;
  }
  for (let k = 0; ; k++) {
    needKey(K.id);
    const seen = lastIds[k];
    let id: string;
    if (seen !== undefined && same(seen)) {
      id = seen;
    } else {
      id = string();
      lastIds[k] = PLAIN.test(id) ? id : undefined;
    }
    needKey(K.state);
    const state = stopState();
    out.push({ id, state });
    const c = B[I++];
    if (c === 93) return out;
    if (c !== 44) fail();
  }
}

/**
 * The progress object, members in the engine's order. The members every fix
 * has are built as one literal; an optional member present (other than the
 * speed limit) builds the object member by member instead, in the same order.
 */
function progress(): unknown {
  needKey(K.alongLegM);
  const alongLegM = number();
  let extra: Record<string, unknown> | null = null;
  if (key(K.calm)) (extra ??= {}).calm = bool();
  if (key(K.estimated)) (extra ??= {}).estimated = bool();
  if (key(K.lanes)) (extra ??= {}).lanes = anyValue();
  needKey(K.leg);
  const leg = number();
  needKey(K.legLeftM);
  const legLeftM = number();
  needKey(K.legLeftS);
  const legLeftS = number();
  needKey(K.maneuver);
  const maneuver = number();
  let wayBack: unknown;
  let roadName: string | undefined;
  let sign: unknown;
  let hasSign = false;
  if (key(K.returnToRoute)) {
    const bearingDeg = number();
    needKey(K.distanceM);
    const distanceM = number();
    expect(125);
    wayBack = { bearing_deg: bearingDeg, distance_m: distanceM };
  }
  if (key(K.roadName)) roadName = string();
  needKey(K.runLeftM);
  const runLeftM = number();
  needKey(K.runLeftS);
  const runLeftS = number();
  if (key(K.sign)) {
    sign = anyValue();
    hasSign = true;
  }
  needKey(K.snapped);
  const snap = snapped();
  let limit: number | null = null;
  let hasLimit = false;
  if (key(K.speedLimitKph)) {
    limit = number();
    hasLimit = true;
  }
  needKey(K.stopEtasS);
  const etas = numbers();
  needKey(K.stopStates);
  const states = stopStates();
  needKey(K.toNextManeuverM);
  const toNext = number();
  expect(125);

  if (extra === null && wayBack === undefined && roadName === undefined && !hasSign) {
    return hasLimit
      ? { along_leg_m: alongLegM, leg, leg_left_m: legLeftM, leg_left_s: legLeftS, maneuver, run_left_m: runLeftM,
          run_left_s: runLeftS, snapped: snap, speed_limit_kph: limit, stop_etas_s: etas, stop_states: states,
          to_next_maneuver_m: toNext }
      : { along_leg_m: alongLegM, leg, leg_left_m: legLeftM, leg_left_s: legLeftS, maneuver, run_left_m: runLeftM,
          run_left_s: runLeftS, snapped: snap, stop_etas_s: etas, stop_states: states, to_next_maneuver_m: toNext };
  }
  const p: Record<string, unknown> = { along_leg_m: alongLegM };
  if (extra !== null) Object.assign(p, extra);
  p.leg = leg;
  p.leg_left_m = legLeftM;
  p.leg_left_s = legLeftS;
  p.maneuver = maneuver;
  if (wayBack !== undefined) p.return_to_route = wayBack;
  if (roadName !== undefined) p.road_name = roadName;
  p.run_left_m = runLeftM;
  p.run_left_s = runLeftS;
  if (hasSign) p.sign = sign;
  p.snapped = snap;
  if (hasLimit) p.speed_limit_kph = limit;
  p.stop_etas_s = etas;
  p.stop_states = states;
  p.to_next_maneuver_m = toNext;
  return p;
}

// Events given to JSON.parse since the counter was last read (see `plainReads`).
let plain = 0;

/** How many events were read by JSON.parse rather than here since the last call: for the tests. */
export function plainReads(): number {
  const n = plain;
  plain = 0;
  return n;
}

/** One event at the cursor: read here when it is a progress event, else by JSON.parse of its bytes. */
function event(): VeskEvent {
  const start = I;
  if (key(K.progress)) {
    try {
      const p = progress();
      needKey(K.type);
      return { progress: p, type: "progress" } as VeskEvent;
    } catch (e) {
      if (e !== unexpected) throw e;
    }
  }
  I = start;
  skip();
  plain++;
  return JSON.parse(decoder.decode(B.subarray(start, I))) as VeskEvent;
}

/**
 * The events of the NUL-terminated array the engine wrote at `pointer` of
 * `heap`; null when the bytes are not a compact array of objects (then the
 * caller parses the text itself).
 */
export function readEvents(heap: Uint8Array, pointer: number): VeskEvent[] | null {
  B = heap;
  I = pointer;
  // The module's memory view changes only when the memory grows: a new view
  // object (reading its buffer on every call costs more than the comparison).
  if (heap !== viewed || heap.byteLength !== viewedLength) {
    V = new DataView(heap.buffer, heap.byteOffset, heap.byteLength);
    viewed = heap;
    viewedLength = heap.byteLength;
  }
  try {
    expect(91);
    const out: VeskEvent[] = [];
    if (B[I] === 93) {
      I++;
    } else {
      for (;;) {
        if (B[I] !== 123) fail();
        out.push(event());
        const c = B[I++];
        if (c === 93) break;
        if (c !== 44) fail();
      }
    }
    if (B[I] !== 0) fail();
    return out;
  } catch (e) {
    if (e === unexpected || e instanceof SyntaxError) return null;
    throw e;
  } finally {
    B = EMPTY;
  }
}
const EMPTY = new Uint8Array(0);
