// How long the page of a long drive takes to open and to show a moment, in
// headless Chromium: figures to read, not checks (timings vary with the machine).
//
//   node measure.mjs JOURNAL      (VESK: the vesk command)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const journal = process.argv[2];
const vesk = process.env.VESK;
const html = journal.replace(/\.[^.]*$/, '') + '.html';
let t = process.hrtime.bigint();
execFileSync(vesk, ['view', journal, '-o', html], { stdio: ['ignore', 'ignore', 'inherit'] });
const writeMs = Number(process.hrtime.bigint() - t) / 1e6;

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vesk-measure-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  viewport: { width: 1400, height: 860 },
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
// The machine is shared: beside the wall-clock time, the main thread's own
// busy time (the browser's TaskDuration) tells what the page costs by itself.
const opens = [];
const busy = [];
let tab;
for (let i = 0; i < 3; i++) {
  if (tab) await tab.close();
  tab = await context.newPage();
  const cdp = await context.newCDPSession(tab);
  await cdp.send('Performance.enable');
  const before = (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  await tab.goto('file://' + path.resolve(html));
  await tab.waitForSelector('body[data-ready="yes"]', { timeout: 60000 });
  const after = (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  opens.push(Number(await tab.evaluate(() => document.body.dataset.readyMs)));
  busy.push(Math.round((after - before) * 1000));
}
const facts = await tab.evaluate(() => ({ calls: window.veskViewer.calls, fixes: window.veskViewer.fixes, duration: window.veskViewer.duration }));

// Scrubbing: the slider moved to 300 places, each shown before the next (the
// time from the input event to the painted map, screen, list and plots).
const scrub = await tab.evaluate(async () => {
  const s = document.getElementById('scrub');
  const end = window.veskViewer.duration;
  const took = [];
  let seed = 7;
  const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  for (let i = 0; i < 300; i++) {
    const v = i < 150 ? Math.round(rand() * end) : Math.round((end * (i - 150)) / 150);  // jumps, then a drag
    const t0 = performance.now();
    s.value = String(v);
    s.dispatchEvent(new Event('input', { bubbles: true }));
    await new Promise((r) => requestAnimationFrame(() => r()));
    took.push(performance.now() - t0);
  }
  took.sort((a, b) => a - b);
  return { median: took[150], p95: took[285], max: took[299] };
});
// Playing at 60 times: frames painted in five seconds.
const play = await tab.evaluate(async () => {
  document.getElementById('rate').value = '60';
  document.getElementById('rate').dispatchEvent(new Event('change'));
  window.veskViewer.seek(0);
  document.getElementById('play').click();
  let frames = 0;
  const t0 = performance.now();
  await new Promise((r) => { const f = () => { frames++; if (performance.now() - t0 < 5000) requestAnimationFrame(f); else r(); }; requestAnimationFrame(f); });
  document.getElementById('play').click();
  return { fps: frames / 5, drove_s: window.veskViewer.time() / 1000 };
});
await context.close();
const mb = fs.statSync(html).size / 1e6;
console.log(`long drive: ${facts.fixes} fixes, ${facts.calls} calls, ${(facts.duration / 3600000).toFixed(2)} h; page ${mb.toFixed(1)} MB, written in ${writeMs.toFixed(0)} ms`);
console.log(`open (load to first complete picture): ${opens.map((v) => v + ' ms').join(', ')}; main thread busy ${busy.map((v) => v + ' ms').join(', ')}`);
console.log(`load average meanwhile: ${os.loadavg().map((v) => v.toFixed(1)).join(' ')} on ${os.cpus().length} cores`);
console.log(`scrub (input to painted frame): median ${scrub.median.toFixed(1)} ms, 95th ${scrub.p95.toFixed(1)} ms, max ${scrub.max.toFixed(1)} ms`);
console.log(`play at 60x: ${play.fps.toFixed(0)} frames a second`);
