// `npm pack` gives a tarball that installs into an empty folder, without the
// network, and runs there: as an ES module in plain Node and as types for a
// TypeScript host.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { PACKAGE, REPO, sampleAnswer, sampleParams } from "./helpers.mjs";

const run = (command, args, cwd) => execFileSync(command, args, { cwd, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });

test("the packed tarball installs into an empty folder and plays a drive there", () => {
  const work = mkdtempSync(join(tmpdir(), "vesk-pack-"));
  const [tarball] = JSON.parse(run("npm", ["pack", "--json", "--pack-destination", work], PACKAGE));
  const files = tarball.files.map((f) => f.path).sort();
  assert.ok(files.includes("dist/vesk-wasm.mjs") && files.includes("dist/index.d.ts"), files.join(" "));
  assert.ok(!files.some((f) => f.startsWith("test/") || f.startsWith("src/") || f.includes("node_modules")), files.join(" "));

  const host = join(work, "host");
  run("mkdir", ["-p", host]);
  writeFileSync(join(host, "package.json"), JSON.stringify({ name: "host", private: true, type: "module" }));
  run("npm", ["install", "--offline", "--no-audit", "--no-fund", join(work, tarball.filename)], host);
  assert.deepEqual(readdirSync(join(host, "node_modules")).filter((f) => !f.startsWith(".")), ["vesk"], "the package needs nothing else");

  writeFileSync(join(host, "answer.json"), sampleAnswer);
  writeFileSync(
    join(host, "drive.mjs"),
    `import { readFileSync } from "node:fs";
import { Engine, simulate, version } from "vesk";
const nav = new Engine({ continuous: true });
const calls = simulate(nav, ${JSON.stringify(sampleParams)}, readFileSync("answer.json", "utf8"));
const arrived = calls.flatMap((c) => c.events).filter((e) => e.type === "arrive").map((e) => e.stop.id);
nav.close();
console.log(JSON.stringify({ version: version(), arrived }));
`,
  );
  const played = JSON.parse(run(process.execPath, ["drive.mjs"], host));
  assert.deepEqual(played.arrived, ["bakery", "school", "warehouse"]);
  assert.match(played.version, /^\d+\.\d+\.\d+$/);

  // A strict TypeScript host compiles against the shipped types and runs.
  copyFileSync(join(PACKAGE, "test", "consumer.ts"), join(host, "consumer.ts"));
  writeFileSync(
    join(host, "tsconfig.json"),
    JSON.stringify({
      compilerOptions: { target: "ES2022", module: "NodeNext", moduleResolution: "NodeNext", strict: true, types: [],
        lib: ["ES2022", "DOM", "ESNext.Disposable"], outDir: "out" },
      files: ["consumer.ts", "readme.ts", "main-readme.ts"],
    }),
  );
  // The first drives of both READMEs compile as they are written.
  const firstDrive = (text) => /```ts\n(import [^]*?)```/.exec(text)[1];
  writeFileSync(join(host, "readme.ts"), firstDrive(readFileSync(join(PACKAGE, "README.md"), "utf8")));
  writeFileSync(join(host, "main-readme.ts"), firstDrive(readFileSync(join(REPO, "README.md"), "utf8")));
  run(process.execPath, [join(PACKAGE, "node_modules", "typescript", "bin", "tsc"), "-p", "tsconfig.json"], host);
  const consumer = JSON.parse(run(process.execPath, [join("out", "consumer.js")], host));
  assert.deepEqual(consumer.said, ["state", "request 1 (start) from 51.18,10.4"]);
  assert.equal(consumer.arrival, "arrived at the end of leg 0");
  assert.deepEqual(consumer.shape, [[10.4, 51.18]]);
});
