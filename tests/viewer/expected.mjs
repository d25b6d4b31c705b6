// What the driver's screen must show at a time of a drive, worked out from the
// journal and the events `vesk replay` prints, on its own: the page's code is
// not used, so a fault in the page's reading of the events shows up here.

// Each journal call line with its time: its own ("time", "time_ms", "m"[0]) or the engine's clock "t".
export function callTimes(lines) {
  const own = lines.map((l) =>
    l.call === 'fix' ? l.time : l.call === 'tick' ? l.time_ms : l.call === 'motion' ? l.m[0] : typeof l.t === 'number' ? l.t : null);
  const first = own.find((t) => t !== null) ?? 0;
  let last = 0;
  return own.map((t) => (last = t === null ? last : Math.max(last, t - first)));
}

// The journal's call lines (the snapshot line left out) paired with the event array of each.
export function pairCalls(journalText, replayText) {
  const lines = journalText.split('\n').filter((l) => l.trim()).map((l) => JSON.parse(l)).filter((l) => 'call' in l);
  const events = replayText.split('\n').filter((l) => l.trim()).map((l) => JSON.parse(l));
  if (lines.length !== events.length) throw new Error(`${lines.length} calls but ${events.length} event arrays`);
  return { lines, events, times: callTimes(lines) };
}

// The screen after every call up to time t (ms since the drive's first time).
export function screenAt(drive, t) {
  const out = { state: 'none', spoken: '', banner: '', bannerM: null, online: true };
  let route = null, progress = null, progressRoute = null;
  for (let i = 0; i < drive.lines.length && drive.times[i] <= t; i++) {
    for (const e of drive.events[i]) {
      if (e.type === 'state') {
        out.state = e.state;
        if (!['guiding', 'rerouting'].includes(e.state)) progress = null;
        if (['idle', 'loading', 'failed', 'free_drive'].includes(e.state)) route = null;
      } else if (e.type === 'route') {
        route = e.route;
      } else if (e.type === 'progress') {
        progress = e.progress;
        progressRoute = route;
      } else if (e.type === 'announcement') {
        out.spoken = e.announcement.text;
      } else if (e.type === 'connection') {
        out.online = e.online;
      }
    }
  }
  if (progress && progressRoute) {
    const maneuvers = progressRoute.legs[progress.leg].maneuvers;
    const next = maneuvers[progress.maneuver + 1];
    out.banner = next ? next.instruction : 'Arrive at';  // the page names the stop after it
    out.bannerM = progress.to_next_maneuver_m;
  }
  return out;
}
