// Browser tests of the page `vesk view` writes, in headless Chromium.
//
//   node viewer_test.mjs   (tests/viewer/run builds the command and sets the variables)
//
// VESK: the vesk command; OUT: a folder for journals, pages and screenshots;
// DRIVE_JOURNAL: the journal of a recorded drive.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { pairCalls, screenAt } from './expected.mjs';

const VESK = process.env.VESK;
const OUT = process.env.OUT;
const DRIVE_JOURNAL = process.env.DRIVE_JOURNAL;
assert.ok(VESK && OUT, 'VESK and OUT must be set (run tests/viewer/run)');

let context;
before(async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vesk-viewer-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1400, height: 860 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});
after(async () => { await context?.close(); });

function vesk(...args) {
  return execFileSync(VESK, args, { encoding: 'utf8', maxBuffer: 1 << 30, stdio: ['ignore', 'pipe', 'pipe'] });
}

// Writes the page of a journal and opens it; every request that would leave the file fails the test.
async function open(journal, page) {
  const html = path.join(OUT, path.basename(journal).replace(/\.[^.]*$/, '') + '.html');
  vesk('view', journal, '-o', html);
  const tab = await context.newPage();
  const outside = [];
  const errors = [];
  tab.on('request', (r) => { if (!r.url().startsWith('file:')) outside.push(r.url()); });
  tab.on('pageerror', (e) => errors.push(String(e)));
  tab.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await tab.goto('file://' + html);
  await tab.waitForSelector('body[data-ready="yes"]');
  return { tab, outside, errors, html, page };
}

// Moves the time slider as a person would: the value, then its input event.
async function scrubTo(tab, ms) {
  await tab.evaluate((v) => {
    const s = document.getElementById('scrub');
    s.value = String(v);
    s.dispatchEvent(new Event('input', { bubbles: true }));
  }, ms);
  await tab.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

async function shown(tab) {
  return tab.evaluate(() => ({
    banner: document.getElementById('banner-text').textContent,
    bannerM: document.getElementById('banner').dataset.m,
    spoken: document.getElementById('spoken').textContent,
    state: document.getElementById('state').textContent,
    connection: document.getElementById('connection').textContent,
    clock: document.getElementById('clock').textContent,
  }));
}

// The moments worth checking: just after each call that changed what the
// driver sees (announcement, state, route, connection), and a spread of others.
function momentsOf(drive) {
  const picked = new Set();
  drive.events.forEach((list, i) => {
    if (list.some((e) => ['announcement', 'state', 'route', 'connection', 'arrive'].includes(e.type))) picked.add(drive.times[i]);
  });
  const end = drive.times[drive.times.length - 1];
  for (let k = 0; k <= 20; k++) picked.add(Math.round((end * k) / 20 / 100) * 100);
  // Half a second later: between two fixes.
  return [...picked].flatMap((t) => [t, t + 500]).filter((t) => t <= end).sort((a, b) => a - b);
}

test('the sample drive: the screen at each moment is what the events up to then say', async () => {
  const journal = path.join(OUT, 'sample.jsonl');
  vesk('demo', '--journal', journal);
  const drive = pairCalls(fs.readFileSync(journal, 'utf8'), vesk('replay', journal));
  const { tab, outside, errors } = await open(journal);
  const moments = momentsOf(drive);
  assert.ok(moments.length > 40, 'the sample drive has enough moments to check');
  const mismatches = [];
  for (const t of moments) {
    await scrubTo(tab, t);
    const want = screenAt(drive, t);
    const got = await shown(tab);
    // Without a maneuver ahead the banner names no distance (it may say "Free drive" or the road).
    const banner = want.banner === 'Arrive at' ? got.banner.startsWith('Arrive at ')
      : want.banner === '' ? got.bannerM === '' : got.banner === want.banner;
    const metres = want.bannerM === null ? got.bannerM === '' : Math.abs(Number(got.bannerM) - want.bannerM) < 1e-9;
    const spoken = got.spoken === (want.spoken ? '\u201C' + want.spoken + '\u201D' : '');
    const connection = got.connection === (want.online ? 'reachable' : 'unreachable');
    if (!banner || !metres || !spoken || got.state !== want.state || !connection)
      mismatches.push({ t, want, got });
  }
  assert.deepEqual(mismatches.slice(0, 5), []);

  // What the demo goes through shows on the screen at some moment.
  const states = new Set(drive.events.flat().filter((e) => e.type === 'state').map((e) => e.state));
  for (const s of ['guiding', 'rerouting', 'arrived', 'free_drive']) assert.ok(states.has(s), `the demo passes ${s}`);

  // Just after the wrong turn's reroute: the replaced route fades, the reroute is marked (docs/viewer.png).
  const reroute = drive.events.findIndex((list) => list.some((e) => e.type === 'reroute'));
  await scrubTo(tab, drive.times[reroute] + 15000);
  await tab.keyboard.press('f');
  await tab.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
  await tab.screenshot({ path: path.join(OUT, 'sample.png') });
  assert.deepEqual(outside, [], 'the page asks for nothing outside itself');
  assert.deepEqual(errors, []);
  await tab.close();
});

test('keys, the event list and its filter move the time as they say', async () => {
  const journal = path.join(OUT, 'sample.jsonl');
  const drive = pairCalls(fs.readFileSync(journal, 'utf8'), vesk('replay', journal));
  const { tab, errors } = await open(journal);
  await tab.keyboard.press('Home');
  await tab.keyboard.press('ArrowRight');
  await tab.keyboard.press('ArrowRight');
  await tab.keyboard.press('Shift+ArrowRight');
  assert.equal(await tab.evaluate(() => window.veskViewer.time()), 12000);
  await tab.keyboard.press('ArrowLeft');
  assert.equal(await tab.evaluate(() => window.veskViewer.time()), 11000);

  // Space plays and pauses; time goes forward meanwhile.
  await tab.keyboard.press('Space');
  await tab.waitForFunction(() => window.veskViewer.time() > 11000);
  await tab.keyboard.press('Space');
  assert.equal(await tab.evaluate(() => window.veskViewer.playing()), false);

  // Only the announcements listed: a click on the third jumps to its call, and the screen says it.
  await tab.evaluate(() => {
    for (const box of document.querySelectorAll('#filters input'))
      if (box.checked !== (box.dataset.type === 'announcement')) box.click();
  });
  const said = [];
  drive.events.forEach((list, i) => list.forEach((e) => { if (e.type === 'announcement') said.push({ t: drive.times[i], text: e.announcement.text }); }));
  await tab.keyboard.press('Home');
  const rows = tab.locator('#events-rows .ev');
  assert.ok((await rows.count()) >= 3);
  const third = rows.nth(2);
  assert.match(await third.locator('.ty').textContent(), /announcement/);
  await third.click();
  await tab.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
  assert.equal(await tab.evaluate(() => window.veskViewer.time()), said[2].t);
  const got = await shown(tab);
  // Several announcements may come in one call: the screen shows the last of that call.
  const last = said.filter((s) => s.t === said[2].t).pop();
  assert.equal(got.spoken, '\u201C' + last.text + '\u201D');

  // PageDown goes to the next listed event.
  await tab.keyboard.press('PageDown');
  const next = said.find((s) => s.t > said[2].t);
  assert.equal(await tab.evaluate(() => window.veskViewer.time()), next.t);
  assert.deepEqual(errors, []);
  await tab.close();
});

test('a recorded drive opens and plays to its end', { skip: !DRIVE_JOURNAL && 'no recorded drive', timeout: 600000 }, async () => {
  const drive = pairCalls(fs.readFileSync(DRIVE_JOURNAL, 'utf8'), vesk('replay', DRIVE_JOURNAL));
  const { tab, outside, errors } = await open(DRIVE_JOURNAL);
  const end = await tab.evaluate(() => window.veskViewer.duration);
  assert.equal(end, drive.times[drive.times.length - 1]);
  // Played from the start at 60 times the speed, it stops at the end.
  await tab.keyboard.press('Home');
  await tab.selectOption('#rate', '60');
  await tab.click('#play');
  await tab.waitForFunction(() => !window.veskViewer.playing(), null, { timeout: 300000 });
  assert.equal(await tab.evaluate(() => window.veskViewer.time()), end);
  const want = screenAt(drive, end);
  const got = await shown(tab);
  assert.equal(got.state, want.state);
  assert.equal(got.spoken, want.spoken ? '\u201C' + want.spoken + '\u201D' : '');
  // Reroutes the engine made show as marks on the map: the page lists them too.
  const reroutes = drive.events.flat().filter((e) => e.type === 'reroute').length;
  assert.equal(await tab.evaluate(() => (document.querySelector('#filters input[data-type="reroute"]') ? Number(document.querySelector('#filters input[data-type="reroute"]').parentElement.textContent.split(' ').pop()) : 0)), reroutes);
  await scrubTo(tab, Math.round(end * 0.6));
  await tab.keyboard.press('f');
  await tab.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
  await tab.screenshot({ path: path.join(OUT, 'recorded.png') });
  assert.deepEqual(outside, []);
  assert.deepEqual(errors, []);
  await tab.close();
});
