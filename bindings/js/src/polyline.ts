// Encoded polylines as the routing and matching services write shapes: six
// decimal digits, latitude first in the text, [lng, lat] pairs here (as in
// the engine's events).

const PRECISION = 6;

/** Rounds half away from zero, as C's llround. */
function roundAway(value: number): number {
  return Math.sign(value) * Math.round(Math.abs(value));
}

function encodeValue(value: number, out: string[]): void {
  // Zig-zag: 2v for v >= 0, -2v - 1 below; plain arithmetic keeps every
  // whole number a double holds exactly (bit operators stop at 32 bits).
  let v = value < 0 ? -2 * value - 1 : 2 * value;
  while (v >= 32) {
    out.push(String.fromCharCode((32 + (v % 32)) + 63));
    v = Math.floor(v / 32);
  }
  out.push(String.fromCharCode(v + 63));
}

/** The polyline text of [lng, lat] points, six digits (coordinates rounded to millionths). */
export function encodePolyline(points: readonly (readonly [number, number])[], precision = PRECISION): string {
  const factor = 10 ** precision;
  const out: string[] = [];
  let lastLat = 0;
  let lastLng = 0;
  for (const [lng, lat] of points) {
    const latUnits = roundAway(lat * factor);
    const lngUnits = roundAway(lng * factor);
    encodeValue(latUnits - lastLat, out);
    encodeValue(lngUnits - lastLng, out);
    lastLat = latUnits;
    lastLng = lngUnits;
  }
  return out.join("");
}

/**
 * The [lng, lat] points of a polyline text, read as the engine reads shapes:
 * a value ends at a character below "_", a point needs both of its values
 * (a dangling one at the end is dropped), and no text is refused.
 */
export function decodePolyline(text: string, precision = PRECISION): [number, number][] {
  const factor = 10 ** precision;
  // The engine reads the text's UTF-8 bytes: a character beyond ASCII is several.
  // eslint-disable-next-line no-control-regex
  const codes: ArrayLike<number> = /^[\x00-\x7f]*$/.test(text) ? asciiCodes(text) : new TextEncoder().encode(text);
  const points: [number, number][] = [];
  let i = 0;
  const value = (): number | null => {
    let result = 0;
    let scale = 1;
    while (i < codes.length) {
      const c = codes[i++]!;
      result += ((c + 1) & 31) * scale; // (c - 63) mod 32
      scale *= 32;
      if (c < 95) return result % 2 === 1 ? -(result + 1) / 2 : result / 2;
    }
    return null;
  };
  let lat = 0;
  let lng = 0;
  while (i < codes.length) {
    const dLat = value();
    const dLng = value();
    if (dLat === null || dLng === null) break;
    lat += dLat;
    lng += dLng;
    points.push([lng / factor, lat / factor]);
  }
  return points;
}

function asciiCodes(text: string): number[] {
  const codes = new Array<number>(text.length);
  for (let i = 0; i < text.length; i++) codes[i] = text.charCodeAt(i);
  return codes;
}
