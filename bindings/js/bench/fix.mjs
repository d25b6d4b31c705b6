// One fix through WebAssembly in Node against the same fix through C, and the
// package's size. Run by bench/run (the C program is built there):
//   node bench/fix.mjs C_PROGRAM [ROUNDS]
// The trip is the repository's sample (examples/), driven at 12 m/s with a
// fix a second; each round is a fresh engine. The figure is the median time
// of one fix over every fix of every round, as the C program's: a median
// stays true on a machine whose other work preempts a few calls.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { gzipSync } from "node:zlib";

import { Engine, fixesAlong } from "../dist/index.js";
import { take, wasm, withText } from "../dist/wasm.js";
import { PACKAGE, REPO } from "../test/helpers.mjs";

const [cProgram, roundsText = "20"] = process.argv.slice(2);
const rounds = Number(roundsText);
const paramsPath = join(REPO, "examples", "sample-start.json");
const answerPath = join(REPO, "examples", "sample-route.json");
const params = readFileSync(paramsPath, "utf8");
const answer = readFileSync(answerPath, "utf8");
const fixes = [...fixesAlong(answer, { speedMps: 12, startMs: 1_718_000_000_000 })];

const work = mkdtempSync(join(tmpdir(), "vesk-bench-"));
const fixesPath = join(work, "fixes.txt");
// Seventeen significant digits: C reads back the very doubles Node feeds.
const digits = (x) => x.toPrecision(17);
writeFileSync(fixesPath, fixes.map((f) => [f.timeMs, digits(f.lng), digits(f.lat), f.speed, digits(f.course), f.accuracy].join(" ")).join("\n") + "\n");
const c = JSON.parse(execFileSync(cProgram, [paramsPath, answerPath, fixesPath, String(rounds)], { encoding: "utf8" }));

const median = (times) => times.sort((a, b) => a - b)[times.length >> 1];

function measure(feed) {
  const times = [];
  for (let r = 0; r < rounds; r++) {
    const nav = new Engine({ continuous: true });
    nav.start(params);
    nav.routeAnswer(1, answer);
    for (const f of fixes) {
      const start = process.hrtime.bigint();
      feed(nav, f);
      times.push(Number(process.hrtime.bigint() - start));
    }
    nav.close();
  }
  return median(times);
}

let sink = 0;
// Events as typed objects: what a host of the package gets from update().
const typed = measure((nav, f) => {
  sink += nav.update(f.timeMs, f.lng, f.lat, f.speed, f.course, f.accuracy).length;
});
// The engine's text only: the module call and the UTF-8 decoding, no JSON.parse
// (straight on the module, as the Engine does below its parsing).
const textTimes = [];
for (let r = 0; r < rounds; r++) {
  const handle = withText('{"continuous":true}', (p) => wasm._vesk_new(p));
  take(withText(params, (p) => wasm._vesk_start(handle, p)));
  take(withText(answer, (p) => wasm._vesk_route_answer(handle, 1n, p)));
  for (const f of fixes) {
    const start = process.hrtime.bigint();
    sink += take(wasm._vesk_update(handle, BigInt(f.timeMs), f.lng, f.lat, f.speed, f.course, f.accuracy)).length;
    textTimes.push(Number(process.hrtime.bigint() - start));
  }
  wasm._vesk_free(handle);
}
const textMedian = median(textTimes);
const text = textMedian;

const dist = join(PACKAGE, "dist");
const module = readFileSync(join(dist, "vesk-wasm.mjs"));
const tarballs = JSON.parse(execFileSync("npm", ["pack", "--dry-run", "--json"], { cwd: PACKAGE, encoding: "utf8" }));
const row = (name, value, note = "") => console.log(`${name.padEnd(44)} ${value.padStart(12)}  ${note}`);
console.log(`One fix of the sample trip (median of ${fixes.length} fixes x ${rounds} rounds), and the npm package`);
row("C: vesk_update + vesk_free_string", `${c.median_ns.toFixed(0)} ns`);
row("WebAssembly in Node: update(), typed events", `${typed.toFixed(0)} ns`, `${(typed / c.median_ns).toFixed(2)}x C (goal 3x)`);
row("WebAssembly in Node: the events' text only", `${text.toFixed(0)} ns`, `${(text / c.median_ns).toFixed(2)}x C`);
row("package tarball (npm pack)", `${(tarballs[0].size / 1024).toFixed(0)} KiB`, `unpacked ${(tarballs[0].unpackedSize / 1024).toFixed(0)} KiB`);
row("vesk-wasm.mjs (the .wasm embedded)", `${(statSync(join(dist, "vesk-wasm.mjs")).size / 1024).toFixed(0)} KiB`, `gzip ${(gzipSync(module).length / 1024).toFixed(0)} KiB`);
if (sink < 0) console.log(sink);
