// The package in a real browser: headless Chromium loads it from a page
// served on localhost, with nothing else reachable, and plays a drive.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { test } from "node:test";
import { chromium } from "playwright-core";

import { PACKAGE, sampleAnswer, sampleParams } from "./helpers.mjs";

const PAGE = `<!doctype html>
<meta charset="utf-8">
<title>vesk drive</title>
<script type="module">
  import { Engine, simulate, version, decodePolyline } from "/vesk/index.js";
  try {
    const answer = await (await fetch("/answer.json")).text();
    const params = await (await fetch("/params.json")).json();
    const nav = new Engine({ continuous: true });
    const calls = simulate(nav, params, answer, { startMs: 1718000000000 });
    const events = calls.flatMap((c) => c.events);
    nav.close();
    let closed = "";
    try { nav.tick(0); } catch (e) { closed = e.name; }
    window.result = {
      version: version(),
      arrived: events.filter((e) => e.type === "arrive").map((e) => e.stop.id),
      states: events.filter((e) => e.type === "state").map((e) => e.state),
      progress: events.filter((e) => e.type === "progress").length,
      closed,
      shape: decodePolyline("_}wr\`B_owyR"),
    };
  } catch (e) {
    window.result = { error: String(e && e.stack || e) };
  }
</script>`;

const TYPES = { ".js": "text/javascript", ".mjs": "text/javascript", ".json": "application/json", ".html": "text/html" };

function serve() {
  const dist = join(PACKAGE, "dist");
  const server = createServer((request, response) => {
    const path = new URL(request.url, "http://localhost").pathname;
    const send = (status, body, type = "text/plain") => {
      response.writeHead(status, { "content-type": type });
      response.end(body);
    };
    if (path === "/") return send(200, PAGE, TYPES[".html"]);
    if (path === "/answer.json") return send(200, sampleAnswer, TYPES[".json"]);
    if (path === "/params.json") return send(200, JSON.stringify(sampleParams), TYPES[".json"]);
    if (path.startsWith("/vesk/")) {
      const file = normalize(join(dist, path.slice("/vesk/".length)));
      if (file.startsWith(dist)) {
        try {
          return send(200, readFileSync(file), TYPES[extname(file)] ?? "application/octet-stream");
        } catch {
          // not found below
        }
      }
    }
    send(404, "not found");
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

test("headless Chromium loads the package from localhost and plays a drive", async () => {
  const server = await serve();
  const origin = `http://127.0.0.1:${server.address().port}`;
  const profile = mkdtempSync(join(tmpdir(), "vesk-chromium-"));
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.VESK_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  try {
    const page = browser.pages()[0] ?? (await browser.newPage());
    const elsewhere = [];
    // Nothing but the page's own server may be asked for anything.
    await page.route("**/*", (route) => {
      const url = route.request().url();
      if (url.startsWith(origin) || url.startsWith("data:")) return route.continue();
      elsewhere.push(url);
      return route.abort();
    });
    const problems = [];
    page.on("pageerror", (error) => problems.push(String(error)));
    await page.goto(`${origin}/`);
    await page.waitForFunction(() => window.result !== undefined, null, { timeout: 120_000 });
    const result = await page.evaluate(() => window.result);
    assert.equal(result.error, undefined, result.error);
    assert.deepEqual(problems, []);
    assert.deepEqual(result.arrived, ["bakery", "school", "warehouse"]);
    assert.deepEqual(result.states, ["loading", "guiding", "arrived"]);
    assert.ok(result.progress > 100, `${result.progress} progress events`);
    assert.equal(result.closed, "EngineClosed");
    assert.deepEqual(result.shape, [[10.4, 51.18]]);
    assert.equal(result.version, JSON.parse(readFileSync(join(PACKAGE, "package.json"), "utf8")).version);
    assert.deepEqual(elsewhere, []);
  } finally {
    await browser.close();
    server.close();
    rmSync(profile, { recursive: true, force: true });
  }
});
