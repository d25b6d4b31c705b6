// The drive viewer: reads the calls of a replayed journal with the events each
// returned (embedded by `vesk view`), works out once what was known after
// every call, and then shows any moment of the drive by a binary search over
// the calls' times. Nothing is fetched: the page works offline.
'use strict';

(function () {
  const phases = { start: performance.now() };
  const DATA = JSON.parse(document.getElementById('drive').textContent);
  phases.parsed = performance.now();

  // ---------- small helpers ----------

  const $ = (id) => document.getElementById(id);
  const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

  // The last index whose value is <= x in a sorted array, or -1.
  function lastAtOrBefore(sorted, x) {
    let lo = 0, hi = sorted.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (sorted[mid] <= x) lo = mid + 1; else hi = mid;
    }
    return lo - 1;
  }

  function clockText(ms) {
    const neg = ms < 0;
    let s = Math.floor(Math.abs(ms) / 1000);
    const h = Math.floor(s / 3600); s -= h * 3600;
    const m = Math.floor(s / 60); s -= m * 60;
    const mm = String(m).padStart(h ? 2 : 1, '0'), ss = String(s).padStart(2, '0');
    return (neg ? '-' : '') + (h ? h + ':' + mm + ':' + ss : mm + ':' + ss);
  }
  function distanceText(m) {
    if (!isNum(m)) return '–';
    if (m < 1000) return Math.round(m) + ' m';
    return (m / 1000).toFixed(m < 10000 ? 1 : 0) + ' km';
  }
  function durationText(s) {
    if (!isNum(s)) return '–';
    s = Math.round(s);
    if (s < 60) return s + ' s';
    const h = Math.floor(s / 3600), m = Math.round((s - h * 3600) / 60);
    return h ? h + ':' + String(m).padStart(2, '0') + ' h' : Math.round(s / 60) + ' min';
  }
  const round1 = (v) => (isNum(v) ? Math.round(v * 10) / 10 : '–');

  function decodePolyline6(text) {
    const out = [];
    let i = 0, lat = 0, lng = 0;
    const next = () => {
      let shift = 0, result = 0, b;
      do {
        if (i >= text.length) return null;
        b = text.charCodeAt(i++) - 63;
        result |= (b & 0x1f) << shift;
        shift += 5;
      } while (b >= 0x20 && shift < 35);
      return result & 1 ? ~(result >> 1) : result >> 1;
    };
    while (i < text.length) {
      const dlat = next(), dlng = next();
      if (dlat === null || dlng === null) break;
      lat += dlat; lng += dlng;
      out.push([lng / 1e6, lat / 1e6]);
    }
    return out;
  }

  const pointOf = (v) => {
    if (Array.isArray(v) && v.length === 2 && isNum(v[0]) && isNum(v[1])) return [v[0], v[1]];
    if (v && typeof v === 'object' && isNum(v.lng) && isNum(v.lat)) return [v.lng, v.lat];
    return null;
  };

  // ---------- the drive, worked out once ----------

  const REASONS = {
    off_route: 'left the route', stops_changed: 'the stops changed', traffic: 'faster in traffic',
    alternative: 'an alternative chosen', options_changed: 'roads to avoid changed',
  };

  function buildDrive(data) {
    const calls = data.calls || [];
    const n = calls.length;
    const d = {
      n, calls,
      time: new Float64Array(n),  // ms since the drive's first time, never going back
      t0: null, end: 0,
      routes: [],                  // {route, t, call, reason, ahead: stops, shapes: [[lng,lat]...] per leg}
      progress: [],                // {p, t, call, route, fix, estimated}
      fixes: [],                   // {t, at, speed, accuracy, call, progress}
      spoken: [],                  // {t, call, kind, text}
      reroutes: [],                // {t, call, reason, at}
      stops: [], stopById: new Map(),
      roads: [],                   // free-drive roads: {shape, name}
      speeding: [], estimated: [], // stretches of progress indices [from, to]
      offline: [],                 // [from ms, to ms]
      events: { call: [], k: [], type: [] },
      types: new Map(),            // type -> count
      // What was known after each call.
      at: {
        state: new Int16Array(n), online: new Int8Array(n), route: new Int32Array(n),
        progress: new Int32Array(n), spoken: new Int32Array(n), fix: new Int32Array(n),
        speeding: new Uint8Array(n), event: new Int32Array(n),
      },
      states: [],
      arrived: new Map(),          // stop id -> ms of its first arrival
      done: [],                    // {t, id, how}: stops arrived at, completed or skipped
    };
    const stateIndex = new Map();
    const stateOf = (s) => {
      if (!stateIndex.has(s)) { stateIndex.set(s, d.states.length); d.states.push(s); }
      return stateIndex.get(s);
    };
    stateOf('none');

    const addStop = (s) => {
      const at = s && pointOf(s.at);
      if (!at) return;
      const id = typeof s.id === 'string' ? s.id : String(d.stops.length + 1);
      if (d.stopById.has(id)) return;
      // The service may plan a trip's stop under an id of its own: the same place is the same stop.
      const same = d.stops.find((o) => Math.abs(o.at[0] - at[0]) < 2e-5 && Math.abs(o.at[1] - at[1]) < 2e-5);
      if (same) { d.stopById.set(id, same); return; }
      const name = (s.extra && typeof s.extra.name === 'string' && s.extra.name) || id;
      const stop = {
        id, name, at, number: isNum(s.stop_number) ? s.stop_number : d.stops.length + 1,
        arrive_m: isNum(s.arrive_m) && s.arrive_m > 0 ? s.arrive_m : null,
      };
      d.stops.push(stop);
      d.stopById.set(id, stop);
    };
    const addRoad = (answer) => {
      if (!answer || typeof answer !== 'object') return;
      const matched = answer.matched, ahead = answer.ahead;
      let shape = matched && typeof matched.shape === 'string' ? decodePolyline6(matched.shape) : [];
      let name = '';
      if (ahead && typeof ahead.shape === 'string') shape = shape.concat(decodePolyline6(ahead.shape));
      if (ahead && Array.isArray(ahead.names)) {
        for (const e of ahead.names) if (Array.isArray(e) && typeof e[2] === 'string' && !name.includes(e[2])) name += (name ? ', ' : '') + e[2];
      }
      if (shape.length < 2) return;
      const key = shape.length + ':' + shape[0] + ':' + shape[shape.length - 1];
      if (d.roads.some((r) => r.key === key)) return;
      d.roads.push({ shape, name, key });
    };

    const opts = (data.snapshot && data.snapshot.options) || {};
    d.arrive_m = isNum(opts.arrive_m) && opts.arrive_m > 0 ? opts.arrive_m : 50;
    d.options = opts;

    // Times: a call's own time, else the engine's clock of the line, else the one before.
    let known = null;
    const own = new Array(n);
    for (let i = 0; i < n; i++) {
      const line = calls[i][0] || {};
      let t = null;
      if (line.call === 'fix' && isNum(line.time)) t = line.time;
      else if (line.call === 'tick' && isNum(line.time_ms)) t = line.time_ms;
      else if (line.call === 'motion' && Array.isArray(line.m) && isNum(line.m[0])) t = line.m[0];
      else if (isNum(line.t)) t = line.t;
      own[i] = t;
      if (t !== null && known === null) known = t;
    }
    d.t0 = known === null ? 0 : known;
    let last = 0;
    for (let i = 0; i < n; i++) {
      if (own[i] !== null) last = Math.max(last, own[i] - d.t0);
      d.time[i] = last;
    }
    d.end = n ? d.time[n - 1] : 0;

    let state = 0, online = 1, route = -1, prog = -1, spoken = -1, fix = -1, speeding = 0, lastEvent = -1;
    let requestStops = null;       // the stops ahead of the last route request
    let speedingFrom = -1, estimatedFrom = -1, offlineFrom = null;

    for (let i = 0; i < n; i++) {
      const line = calls[i][0] || {};
      const events = Array.isArray(calls[i][1]) ? calls[i][1] : [];
      const t = d.time[i];
      const name = line.call;
      let fixHere = -1;
      if (name === 'start' && line.params) {
        if (Array.isArray(line.params.stops)) line.params.stops.forEach(addStop);
        d.from = d.from || pointOf(line.params.from);
      } else if (name === 'set_stops_left' && Array.isArray(line.stops)) {
        line.stops.forEach(addStop);
      } else if (name === 'fix') {
        const at = pointOf(line.at);
        if (at) {
          fixHere = d.fixes.length;
          d.fixes.push({ t, at, speed: isNum(line.speed) ? line.speed : null,
            accuracy: isNum(line.accuracy) ? line.accuracy : null, call: i, progress: -1 });
          fix = fixHere;
        }
      } else if (name === 'match_answer') {
        addRoad(line.answer !== undefined ? line.answer : (() => { try { return JSON.parse(line.text); } catch (e) { return null; } })());
      } else if (name === 'complete_stop' || name === 'skip_stop') {
        if (typeof line.id === 'string') d.done.push({ t, id: line.id, how: name === 'skip_stop' ? 'skipped' : 'done' });
      } else if (name === 'complete_stops' && Array.isArray(line.ids)) {
        for (const id of line.ids) d.done.push({ t, id: String(id), how: 'done' });
      }

      for (let k = 0; k < events.length; k++) {
        const e = events[k] || {};
        const type = typeof e.type === 'string' ? e.type : (e.message ? 'error' : '?');
        d.events.call.push(i); d.events.k.push(k); d.events.type.push(type);
        d.types.set(type, (d.types.get(type) || 0) + 1);
        lastEvent = d.events.call.length - 1;
        switch (type) {
          case 'state':
            state = stateOf(String(e.state));
            if (e.state !== 'guiding' && e.state !== 'rerouting') { prog = -1; route = e.state === 'free_drive' ? -1 : route; }
            if (e.state === 'idle' || e.state === 'loading' || e.state === 'failed') route = -1;
            break;
          case 'need_route':
            if (e.request && Array.isArray(e.request.stops)) requestStops = e.request.stops;
            if (e.request && Array.isArray(e.request.stops)) e.request.stops.forEach(addStop);
            break;
          case 'route': {
            const r = e.route || {};
            const legs = Array.isArray(r.legs) ? r.legs : [];
            let ahead = Array.isArray(r.stops) && r.stops.length ? r.stops
              : (name === 'route_answer' && requestStops) ? requestStops
              : (route >= 0 ? d.routes[route].ahead : requestStops) || [];
            ahead.forEach(addStop);
            d.routes.push({
              route: r, t, call: i, reason: '', ahead,
              shapes: legs.map((l) => (Array.isArray(l.shape) ? l.shape.map(pointOf).filter(Boolean) : [])),
            });
            route = d.routes.length - 1;
            break;
          }
          case 'reroute': {
            if (route >= 0) d.routes[route].reason = String(e.reason || '');
            const at = fix >= 0 ? d.fixes[fix].at : prog >= 0 ? d.progress[prog].at : d.from;
            d.reroutes.push({ t, call: i, reason: String(e.reason || ''), at });
            break;
          }
          case 'progress': {
            const p = e.progress || {};
            const at = p.snapped ? pointOf(p.snapped.point) : null;
            const estimated = p.estimated === true;
            d.progress.push({ p, t, call: i, route, fix: estimated ? -1 : fixHere, estimated, at });
            prog = d.progress.length - 1;
            if (!estimated && fixHere >= 0) d.fixes[fixHere].progress = prog;
            if (estimated && estimatedFrom < 0) estimatedFrom = prog;
            if (!estimated && estimatedFrom >= 0) { d.estimated.push([estimatedFrom, prog]); estimatedFrom = -1; }
            break;
          }
          case 'announcement': {
            const a = e.announcement || {};
            d.spoken.push({ t, call: i, kind: String(a.kind || ''), text: String(a.text || '') });
            spoken = d.spoken.length - 1;
            break;
          }
          case 'speeding':
            if (!speeding) speedingFrom = Math.max(prog, 0);
            speeding = 1;
            break;
          case 'speeding_ended':
            if (speeding) d.speeding.push([speedingFrom, Math.max(prog, speedingFrom)]);
            speeding = 0;
            break;
          case 'connection':
            online = e.online === true ? 1 : 0;
            if (!online && offlineFrom === null) offlineFrom = t;
            if (online && offlineFrom !== null) { d.offline.push([offlineFrom, t]); offlineFrom = null; }
            break;
          case 'arrive': {
            const id = e.stop && typeof e.stop.id === 'string' ? e.stop.id : null;
            if (e.stop) addStop(e.stop);
            if (id !== null && !d.arrived.has(id)) d.arrived.set(id, t);
            break;
          }
          default:
        }
      }
      if (name === 'stop' || name === 'start' || name === 'start_free_drive') {
        if (speeding) d.speeding.push([speedingFrom, Math.max(prog, speedingFrom)]);
        speeding = 0;
      }
      const a = d.at;
      a.state[i] = state; a.online[i] = online; a.route[i] = route; a.progress[i] = prog;
      a.spoken[i] = spoken; a.fix[i] = fix; a.speeding[i] = speeding; a.event[i] = lastEvent;
    }
    if (speeding) d.speeding.push([speedingFrom, d.progress.length - 1]);
    if (estimatedFrom >= 0) d.estimated.push([estimatedFrom, d.progress.length - 1]);
    if (offlineFrom !== null) d.offline.push([offlineFrom, d.end]);
    d.eventCall = Int32Array.from(d.events.call);
    d.progressTime = Float64Array.from(d.progress, (q) => q.t);
    d.fixTime = Float64Array.from(d.fixes, (f) => f.t);
    return d;
  }

  const D = buildDrive(DATA);
  phases.built = performance.now();

  // ---------- what the driver's screen shows after call k ----------

  function screenAt(k) {
    const s = {
      state: 'none', online: true, banner: null, road: '', spoken: '', speed: null, limit: null,
      leftS: null, leftM: null, etas: [], speeding: false, estimated: false, progress: null,
    };
    if (k < 0) return s;
    const a = D.at;
    s.state = D.states[a.state[k]];
    s.online = a.online[k] === 1;
    s.speeding = a.speeding[k] === 1;
    if (a.spoken[k] >= 0) s.spoken = D.spoken[a.spoken[k]].text;
    if (a.fix[k] >= 0) s.speed = D.fixes[a.fix[k]].speed;
    const pi = a.progress[k];
    if (pi < 0) return s;
    const q = D.progress[pi], p = q.p;
    s.progress = q;
    s.estimated = q.estimated;
    s.limit = isNum(p.speed_limit_kph) ? p.speed_limit_kph : null;
    s.leftS = isNum(p.run_left_s) ? p.run_left_s : null;
    s.leftM = isNum(p.run_left_m) ? p.run_left_m : null;
    if (typeof p.road_name === 'string') s.road = p.road_name;
    const r = q.route >= 0 ? D.routes[q.route] : null;
    const leg = r && Array.isArray(r.route.legs) ? r.route.legs[p.leg] : null;
    const mans = leg && Array.isArray(leg.maneuvers) ? leg.maneuvers : [];
    if (leg) {
      const now = mans[p.maneuver];
      const next = mans[p.maneuver + 1];
      const stop = r.ahead[p.leg];
      const stopName = stop ? (D.stopById.get(stop.id) || {}).name || stop.id : 'the end of the leg';
      s.banner = next
        ? { text: String(next.instruction || ''), m: p.to_next_maneuver_m, road: (next.street_names || []).join(', ') }
        : { text: 'Arrive at ' + stopName, m: p.to_next_maneuver_m, road: '' };
      if (!s.road && now && Array.isArray(now.street_names)) s.road = now.street_names.join(', ');
    }
    if (r && Array.isArray(p.stop_etas_s)) {
      p.stop_etas_s.forEach((eta, j) => {
        const stop = r.ahead[p.leg + j];
        const mark = stop ? D.stopById.get(stop.id) : null;
        s.etas.push({ name: mark ? mark.number + '. ' + mark.name : stop ? stop.id : 'leg ' + (p.leg + j + 1),
          in_s: eta, at: q.t + eta * 1000 });
      });
    }
    return s;
  }

  // ---------- the page ----------

  const ui = {
    t: 0, k: -1, playing: false, rate: 10, follow: true, picked: -1,
    filter: new Set([...D.types.keys()].filter((t) => t !== 'progress')),
  };

  $('title').textContent = DATA.title || 'journal';
  {
    const facts = [];
    facts.push(clockText(D.end) + ' of driving');
    facts.push(D.fixes.length + ' fixes');
    facts.push(D.n + ' calls');
    facts.push(D.routes.length + (D.routes.length === 1 ? ' route' : ' routes'));
    if (DATA.snapshot && DATA.snapshot.vesk) facts.push('recorded by vesk ' + DATA.snapshot.vesk);
    if (DATA.viewer_vesk) facts.push('replayed by vesk ' + DATA.viewer_vesk);
    $('facts').textContent = facts.join(' · ');
  }

  // ---------- map ----------

  const map = $('map');
  const mctx = map.getContext('2d');
  const R = 6371008.8, RAD = Math.PI / 180;
  const bounds = { minx: Infinity, miny: Infinity, maxx: -Infinity, maxy: -Infinity };
  let lat0 = 0, lng0 = 0, kx = 1;
  {
    const pts = [];
    D.fixes.forEach((f) => pts.push(f.at));
    D.routes.forEach((r) => r.shapes.forEach((s) => { if (s.length) { pts.push(s[0]); pts.push(s[s.length - 1]); } }));
    D.stops.forEach((s) => pts.push(s.at));
    D.progress.forEach((q) => q.at && pts.push(q.at));
    if (D.from) pts.push(D.from);
    if (pts.length) {
      let a = 0, b = 0;
      for (const p of pts) { a += p[0]; b += p[1]; }
      lng0 = a / pts.length; lat0 = b / pts.length;
    }
    kx = Math.cos(lat0 * RAD);
  }
  // Flat metres east and north of the drive's middle.
  const X = (p) => (p[0] - lng0) * RAD * R * kx;
  const Y = (p) => (p[1] - lat0) * RAD * R;
  const grow = (x, y) => {
    if (x < bounds.minx) bounds.minx = x; if (x > bounds.maxx) bounds.maxx = x;
    if (y < bounds.miny) bounds.miny = y; if (y > bounds.maxy) bounds.maxy = y;
  };
  const flat = (pts) => {
    const out = new Float64Array(pts.length * 2);
    pts.forEach((p, i) => { out[2 * i] = X(p); out[2 * i + 1] = Y(p); grow(out[2 * i], out[2 * i + 1]); });
    return out;
  };
  D.routes.forEach((r) => { r.flat = r.shapes.map(flat); });
  const fixXY = flat(D.fixes.map((f) => f.at));
  const progXY = new Float64Array(D.progress.length * 2);
  D.progress.forEach((q, i) => {
    progXY[2 * i] = q.at ? X(q.at) : NaN; progXY[2 * i + 1] = q.at ? Y(q.at) : NaN;
    if (q.at) grow(progXY[2 * i], progXY[2 * i + 1]);
  });
  D.stops.forEach((s) => { s.x = X(s.at); s.y = Y(s.at); grow(s.x, s.y); });
  D.roads.forEach((r) => { r.flat = flat(r.shape); });
  D.reroutes.forEach((r) => { if (r.at) { r.x = X(r.at); r.y = Y(r.at); } });
  if (!isFinite(bounds.minx)) { bounds.minx = bounds.miny = -500; bounds.maxx = bounds.maxy = 500; }

  const view = { cx: 0, cy: 0, scale: 1, w: 0, h: 0, dpr: 1 };
  function sizeCanvas(c) {
    const r = c.getBoundingClientRect();
    const dpr = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(r.width * dpr)), h = Math.max(1, Math.round(r.height * dpr));
    if (c.width !== w || c.height !== h) { c.width = w; c.height = h; }
    return { w: r.width, h: r.height, dpr };
  }
  function fit() {
    const pad = 40;
    const w = Math.max(view.w - 2 * pad, 50), h = Math.max(view.h - 2 * pad, 50);
    const bw = Math.max(bounds.maxx - bounds.minx, 50), bh = Math.max(bounds.maxy - bounds.miny, 50);
    view.scale = Math.min(w / bw, h / bh);
    view.cx = (bounds.minx + bounds.maxx) / 2;
    view.cy = (bounds.miny + bounds.maxy) / 2;
  }
  const sx = (x) => view.w / 2 + (x - view.cx) * view.scale;
  const sy = (y) => view.h / 2 - (y - view.cy) * view.scale;

  // Adds the points from..to (inclusive) to the path, leaving out those that
  // would land within a pixel of the last one drawn: a long drive seen whole
  // has far more points than pixels.
  function polyline(ctx, xy, from, to) {
    let pen = false, lx = 0, ly = 0;
    for (let i = from; i <= to; i++) {
      const x = xy[2 * i];
      if (!Number.isFinite(x)) { pen = false; continue; }
      const px = sx(x), py = sy(xy[2 * i + 1]);
      if (!pen) { ctx.moveTo(px, py); pen = true; lx = px; ly = py; continue; }
      if (Math.abs(px - lx) + Math.abs(py - ly) < 1 && i !== to) continue;
      ctx.lineTo(px, py); lx = px; ly = py;
    }
  }

  const COLORS = {
    route: '#1f6fd1', replaced: '#8fa6c4', fix: '#7a4bb5', join: '#b9a6d6', trace: '#113a6b',
    estimated: '#e08a00', speeding: '#d32f2f', stop: '#2f7d4f', reroute: '#c2185b', road: '#c8c2b2',
  };

  function legend() {
    const items = [
      ['', COLORS.route, 'route in use'], ['', COLORS.replaced, 'route replaced'], ['', COLORS.trace, 'where the engine put the vehicle'],
      ['dot', COLORS.fix, 'fix (thin line: to its place)'], ['dash', COLORS.estimated, 'dead reckoning (no GPS)'],
      ['', COLORS.speeding, 'speeding'], ['dot', COLORS.reroute, 'reroute'], ['dot', COLORS.stop, 'stop, arrival circle'],
    ];
    $('legend').innerHTML = '';
    for (const [cls, color, text] of items) {
      const i = document.createElement('i');
      if (cls) i.className = cls;
      if (cls === 'dot') i.style.background = color; else i.style.borderColor = color;
      const span = document.createElement('span');
      span.textContent = text;
      $('legend').append(i, span);
    }
  }
  legend();

  function label(ctx, text, x, y, color) {
    ctx.font = '12px system-ui, sans-serif';
    ctx.lineWidth = 3; ctx.strokeStyle = 'rgba(255,255,255,.92)'; ctx.strokeText(text, x, y);
    ctx.fillStyle = color; ctx.fillText(text, x, y);
  }

  // The named stretches of a route's legs, measured once: [xy, begin, end, name, metres].
  function namedStretches(r) {
    if (r.named) return r.named;
    r.named = [];
    const legs = Array.isArray(r.route.legs) ? r.route.legs : [];
    legs.forEach((leg, li) => {
      const xy = r.flat[li];
      if (!xy) return;
      const named = [];
      if (Array.isArray(leg.maneuvers)) for (const m of leg.maneuvers) {
        if (Array.isArray(m.street_names) && m.street_names.length && m.end_shape_index > m.begin_shape_index)
          named.push([m.begin_shape_index, m.end_shape_index, String(m.street_names[0])]);
      }
      if (Array.isArray(leg.names)) for (const e of leg.names) if (Array.isArray(e) && e[1] > e[0]) named.push([e[0], e[1], String(e[2])]);
      for (const [b, e, name] of named) {
        const last = Math.min(e, xy.length / 2 - 1);
        let len = 0;
        for (let i = b; i < last; i++) len += Math.hypot(xy[2 * i + 2] - xy[2 * i], xy[2 * i + 3] - xy[2 * i + 1]);
        if (last > b) r.named.push([xy, b, last, name, len]);
      }
    });
    return r.named;
  }

  // Street names of the route in use, half way along their stretches, where there is room for them.
  function streetNames(ctx, r) {
    const placed = [];
    ctx.font = '12px system-ui, sans-serif';
    for (const [xy, b, last, name, len] of namedStretches(r)) {
      if (len * view.scale < name.length * 5 + 24) continue;
      const w = ctx.measureText(name).width;
      if (len * view.scale < w + 24) continue;
      let best = b, walked = 0;
      for (let i = b; i < last; i++) {
        const step = Math.hypot(xy[2 * i + 2] - xy[2 * i], xy[2 * i + 3] - xy[2 * i + 1]);
        if (walked + step >= len / 2) { best = i; break; }
        walked += step;
      }
      const f = (len / 2 - walked) / Math.max(Math.hypot(xy[2 * best + 2] - xy[2 * best], xy[2 * best + 3] - xy[2 * best + 1]), 1e-9);
      const x1 = sx(xy[2 * best]), y1 = sy(xy[2 * best + 1]), x2 = sx(xy[2 * best + 2]), y2 = sy(xy[2 * best + 3]);
      const mx = x1 + (x2 - x1) * f, my = y1 + (y2 - y1) * f;
      if (mx < -50 || my < -50 || mx > view.w + 50 || my > view.h + 50) continue;
      if (placed.some(([px, py]) => Math.abs(px - mx) < w && Math.abs(py - my) < 14)) continue;
      placed.push([mx, my]);
      let ang = Math.atan2(y2 - y1, x2 - x1);
      if (ang > Math.PI / 2) ang -= Math.PI; if (ang < -Math.PI / 2) ang += Math.PI;
      ctx.save(); ctx.translate(mx, my); ctx.rotate(ang);
      ctx.textAlign = 'center'; ctx.textBaseline = 'middle';
      label(ctx, name, 0, -7, '#2a3b55');
      ctx.restore();
    }
  }

  function drawMap() {
    const c = mctx;
    const s = sizeCanvas(map);
    view.w = s.w; view.h = s.h; view.dpr = s.dpr;
    c.setTransform(s.dpr, 0, 0, s.dpr, 0, 0);
    c.fillStyle = '#f7f6f2'; c.fillRect(0, 0, view.w, view.h);
    c.lineJoin = 'round'; c.lineCap = 'round';
    const k = ui.k;
    const routeNow = k >= 0 ? D.at.route[k] : -1;
    const progNow = k >= 0 ? D.at.progress[k] : -1;
    const progUpTo = progNow >= 0 ? progNow : lastAtOrBefore(D.progressTime, ui.t);
    const fixUpTo = k >= 0 ? D.at.fix[k] : -1;

    // Free-drive roads.
    c.strokeStyle = COLORS.road; c.lineWidth = 6;
    for (const r of D.roads) { c.beginPath(); polyline(c, r.flat, 0, r.flat.length / 2 - 1); c.stroke(); }
    c.textAlign = 'center';
    for (const r of D.roads) {
      if (!r.name || r.flat.length < 4) continue;
      const m = (r.flat.length / 4) | 0;
      label(c, r.name, sx(r.flat[2 * m]), sy(r.flat[2 * m + 1]) - 8, '#6b604a');
    }

    // Routes taken so far: the one in use strong, the replaced ones faded.
    for (let i = 0; i < D.routes.length; i++) {
      const r = D.routes[i];
      if (r.t > ui.t || (k >= 0 && r.call > k)) continue;
      if (i === routeNow) continue;
      c.strokeStyle = COLORS.replaced; c.globalAlpha = 0.45; c.lineWidth = 4;
      c.beginPath();
      r.flat.forEach((xy) => polyline(c, xy, 0, xy.length / 2 - 1));
      c.stroke();
      c.globalAlpha = 1;
    }
    if (routeNow >= 0) {
      const r = D.routes[routeNow];
      c.strokeStyle = COLORS.route; c.lineWidth = 5; c.globalAlpha = 0.8;
      c.beginPath();
      r.flat.forEach((xy) => polyline(c, xy, 0, xy.length / 2 - 1));
      c.stroke();
      c.globalAlpha = 1;
    }

    if (routeNow >= 0) streetNames(c, D.routes[routeNow]);

    // Fixes so far, each joined by a thin line to the place the engine put it.
    c.strokeStyle = COLORS.join; c.lineWidth = 1;
    c.beginPath();
    for (let i = 0; i <= fixUpTo; i++) {
      const f = D.fixes[i];
      if (f.progress < 0) continue;
      const qx = progXY[2 * f.progress];
      if (!Number.isFinite(qx)) continue;
      const ax = sx(fixXY[2 * i]), ay = sy(fixXY[2 * i + 1]), bx = sx(qx), by = sy(progXY[2 * f.progress + 1]);
      if (Math.abs(ax - bx) + Math.abs(ay - by) < 1.5) continue;  // hidden under the fix's dot
      c.moveTo(ax, ay); c.lineTo(bx, by);
    }
    c.stroke();
    c.fillStyle = COLORS.fix;
    {
      let lx = -1e9, ly = -1e9;
      for (let i = 0; i <= fixUpTo; i++) {
        const x = sx(fixXY[2 * i]), y = sy(fixXY[2 * i + 1]);
        if (Math.abs(x - lx) + Math.abs(y - ly) < 1.5 && i !== fixUpTo) continue;
        if (x < -5 || y < -5 || x > view.w + 5 || y > view.h + 5) continue;
        c.fillRect(x - 1.5, y - 1.5, 3, 3); lx = x; ly = y;
      }
    }

    // Where the engine put the vehicle, measured and estimated, and where it sped.
    c.strokeStyle = COLORS.trace; c.lineWidth = 2;
    c.beginPath();
    let pen = false, prevRoute = -2, lx = 0, ly = 0;
    for (let i = 0; i <= progUpTo; i++) {
      const q = D.progress[i];
      const x = progXY[2 * i];
      if (!Number.isFinite(x) || q.route !== prevRoute) pen = false;
      prevRoute = q.route;
      if (!Number.isFinite(x)) continue;
      const px = sx(x), py = sy(progXY[2 * i + 1]);
      if (!pen) { c.moveTo(px, py); pen = true; lx = px; ly = py; continue; }
      if (Math.abs(px - lx) + Math.abs(py - ly) < 1 && i !== progUpTo) continue;
      c.lineTo(px, py); lx = px; ly = py;
    }
    c.stroke();
    const stretch = (list, color, width, dash) => {
      c.strokeStyle = color; c.lineWidth = width; c.setLineDash(dash);
      c.beginPath();
      for (const [a, b] of list) {
        if (a > progUpTo) continue;
        polyline(c, progXY, Math.max(a - 1, 0), Math.min(b, progUpTo));
      }
      c.stroke(); c.setLineDash([]);
    };
    stretch(D.estimated, COLORS.estimated, 4, [7, 5]);
    stretch(D.speeding, COLORS.speeding, 5, []);

    // Stops and their arrival circles.
    const stopState = new Map();
    if (progNow >= 0 && Array.isArray(D.progress[progNow].p.stop_states))
      for (const st of D.progress[progNow].p.stop_states) stopState.set(st.id, st.state);
    c.textAlign = 'left';
    for (const st of D.stops) {
      const x = sx(st.x), y = sy(st.y);
      const radius = (st.arrive_m || D.arrive_m) * view.scale;
      const state = stopState.get(st.id) || (D.arrived.has(st.id) && D.arrived.get(st.id) <= ui.t ? 'arrived' : 'pending');
      const color = state === 'done' || state === 'arrived' ? COLORS.stop : state === 'skipped' ? '#888' : state === 'awaiting' ? '#e08a00' : '#1f6fd1';
      c.beginPath(); c.arc(x, y, Math.max(radius, 2), 0, 2 * Math.PI);
      c.fillStyle = color + '22'; c.fill(); c.strokeStyle = color; c.lineWidth = 1.5; c.setLineDash([4, 3]); c.stroke(); c.setLineDash([]);
      c.beginPath(); c.arc(x, y, 9, 0, 2 * Math.PI); c.fillStyle = color; c.fill();
      c.fillStyle = '#fff'; c.font = 'bold 11px system-ui, sans-serif'; c.textAlign = 'center'; c.textBaseline = 'middle';
      c.fillText(String(st.number), x, y + 0.5);
      c.textAlign = 'left'; c.textBaseline = 'alphabetic';
      // Beside the mark, on whichever side the name fits.
      const text = st.name + (state !== 'pending' ? ' · ' + state : '');
      c.font = '12px system-ui, sans-serif';
      const wide = c.measureText(text).width;
      label(c, text, x + 12 + wide > view.w - 4 ? x - 12 - wide : x + 12, y - 8, '#1d2430');
    }

    // Reroutes and their reasons.
    // Labels of reroutes close together stack instead of overprinting.
    const taken = [];
    for (const rr of D.reroutes) {
      if (rr.t > ui.t || rr.x === undefined) continue;
      const x = sx(rr.x), y = sy(rr.y);
      c.beginPath(); c.arc(x, y, 6, 0, 2 * Math.PI); c.fillStyle = COLORS.reroute; c.fill();
      c.strokeStyle = '#fff'; c.lineWidth = 1.5; c.stroke();
      let ly = y + 14;
      while (taken.some(([tx, ty]) => Math.abs(tx - x) < 220 && Math.abs(ty - ly) < 14)) ly += 15;
      taken.push([x, ly]);
      label(c, 'reroute: ' + (REASONS[rr.reason] || rr.reason) + ' (' + clockText(rr.t) + ')', x + 9, ly, COLORS.reroute);
    }

    // The vehicle: the place the engine gave, pointing along the road, and the last fix.
    if (fixUpTo >= 0) {
      c.beginPath(); c.arc(sx(fixXY[2 * fixUpTo]), sy(fixXY[2 * fixUpTo + 1]), 6, 0, 2 * Math.PI);
      c.strokeStyle = COLORS.fix; c.lineWidth = 2; c.stroke();
    }
    if (progUpTo >= 0 && Number.isFinite(progXY[2 * progUpTo])) {
      const q = D.progress[progUpTo];
      const x = sx(progXY[2 * progUpTo]), y = sy(progXY[2 * progUpTo + 1]);
      const b = ((q.p.snapped && isNum(q.p.snapped.bearing) ? q.p.snapped.bearing : 0) + (q.p.snapped && q.p.snapped.against ? 180 : 0)) * RAD;
      c.save(); c.translate(x, y); c.rotate(b);
      c.beginPath(); c.moveTo(0, -11); c.lineTo(7, 8); c.lineTo(0, 4); c.lineTo(-7, 8); c.closePath();
      c.fillStyle = q.estimated ? COLORS.estimated : '#0b2545'; c.fill();
      c.strokeStyle = '#fff'; c.lineWidth = 2; c.stroke();
      c.restore();
    }

    // Scale bar.
    const targetPx = 100, metres = targetPx / view.scale;
    const step = Math.pow(10, Math.floor(Math.log10(metres)));
    const nice = [1, 2, 5, 10].map((f) => f * step).filter((v) => v <= metres).pop() || step;
    const px = nice * view.scale;
    c.strokeStyle = '#333'; c.lineWidth = 2;
    c.beginPath(); c.moveTo(view.w - 20 - px, view.h - 24); c.lineTo(view.w - 20, view.h - 24); c.stroke();
    c.fillStyle = '#333'; c.font = '11px system-ui, sans-serif'; c.textAlign = 'right';
    c.fillText(distanceText(nice), view.w - 20, view.h - 30);
    c.textAlign = 'left';
  }

  // Pan and zoom.
  {
    let drag = null;
    map.addEventListener('pointerdown', (e) => {
      drag = { x: e.clientX, y: e.clientY, cx: view.cx, cy: view.cy };
      map.setPointerCapture(e.pointerId); map.classList.add('dragging');
    });
    map.addEventListener('pointermove', (e) => {
      if (!drag) return;
      view.cx = drag.cx - (e.clientX - drag.x) / view.scale;
      view.cy = drag.cy + (e.clientY - drag.y) / view.scale;
      if (Math.abs(e.clientX - drag.x) + Math.abs(e.clientY - drag.y) > 3) setFollow(false);
      schedule();
    });
    const end = () => { drag = null; map.classList.remove('dragging'); };
    map.addEventListener('pointerup', end);
    map.addEventListener('pointercancel', end);
    map.addEventListener('wheel', (e) => {
      e.preventDefault();
      const r = map.getBoundingClientRect();
      const mx = e.clientX - r.left, my = e.clientY - r.top;
      const wx = view.cx + (mx - view.w / 2) / view.scale, wy = view.cy - (my - view.h / 2) / view.scale;
      const f = Math.exp(-e.deltaY * (e.deltaMode === 1 ? 0.05 : 0.0015));
      view.scale = Math.min(Math.max(view.scale * f, 1e-4), 50);
      view.cx = wx - (mx - view.w / 2) / view.scale;
      view.cy = wy + (my - view.h / 2) / view.scale;
      schedule();
    }, { passive: false });
  }
  function setFollow(on) { ui.follow = on; $('follow').classList.toggle('on', on); }
  $('fit').addEventListener('click', () => { fit(); setFollow(false); schedule(); });
  $('follow').addEventListener('click', () => { setFollow(!ui.follow); schedule(); });

  // Keeps the vehicle inside the middle of the map while following.
  function follow() {
    if (!ui.follow || ui.k < 0) return;
    const pi = D.at.progress[ui.k] >= 0 ? D.at.progress[ui.k] : -1;
    let x, y;
    if (pi >= 0 && Number.isFinite(progXY[2 * pi])) { x = progXY[2 * pi]; y = progXY[2 * pi + 1]; }
    else if (D.at.fix[ui.k] >= 0) { x = fixXY[2 * D.at.fix[ui.k]]; y = fixXY[2 * D.at.fix[ui.k] + 1]; }
    else return;
    const px = sx(x), py = sy(y), mx = view.w * 0.25, my = view.h * 0.25;
    if (px < mx || px > view.w - mx || py < my || py > view.h - my) { view.cx = x; view.cy = y; }
  }

  // ---------- driver's screen ----------

  const shown = {};
  function put(id, text) {
    if (shown[id] !== text) { shown[id] = text; $(id).textContent = text; }
  }
  function drawScreen() {
    const s = screenAt(ui.k);
    const banner = $('banner');
    if (s.banner) {
      put('banner-dist', distanceText(s.banner.m));
      put('banner-text', s.banner.text);
      put('banner-road', s.road ? 'on ' + s.road : '');
      banner.className = '';
      banner.dataset.m = isNum(s.banner.m) ? String(s.banner.m) : '';
    } else {
      put('banner-dist', '');
      put('banner-text', s.state === 'free_drive' ? (s.road ? s.road : 'Free drive') : s.progress ? '' : 'No guidance');
      put('banner-road', s.state === 'free_drive' && s.road ? 'free drive' : '');
      banner.className = 'none';
      banner.dataset.m = '';
    }
    put('spoken', s.spoken ? '\u201C' + s.spoken + '\u201D' : '');
    put('speed', isNum(s.speed) ? String(Math.round(s.speed * 3.6)) : '–');
    $('speed').classList.toggle('over', s.speeding);
    put('limit', isNum(s.limit) ? String(Math.round(s.limit)) : '');
    put('left-time', durationText(s.leftS));
    put('left-dist', distanceText(s.leftM));
    put('state', s.state);
    put('connection', s.online ? 'reachable' : 'unreachable');
    $('connection').classList.toggle('off', !s.online);
    $('speeding-flag').hidden = !s.speeding;
    $('estimated-flag').hidden = !s.estimated;
    const etaKey = s.etas.map((e) => e.name + '|' + Math.round(e.in_s)).join(';');
    if (shown.etas !== etaKey) {
      shown.etas = etaKey;
      const body = $('etas').tBodies[0];
      body.textContent = '';
      for (const e of s.etas) {
        const tr = body.insertRow();
        tr.insertCell().textContent = e.name;
        const a = tr.insertCell(); a.className = 'num'; a.textContent = 'in ' + durationText(e.in_s);
        const b = tr.insertCell(); b.className = 'num'; b.textContent = 'at ' + clockText(e.at);
      }
    }
  }

  // ---------- events ----------

  function stopName(stop) {
    if (!stop) return 'no stop';
    const m = D.stopById.get(stop.id);
    return m ? m.number + '. ' + m.name : String(stop.id);
  }
  function summary(e) {
    switch (e.type) {
      case 'state': return e.state;
      case 'route': {
        const r = e.route || {};
        return (Array.isArray(r.legs) ? r.legs.length : 0) + ' legs, ' + distanceText(r.length_m) + ', ' + durationText(r.time_s);
      }
      case 'reroute': return REASONS[e.reason] || e.reason;
      case 'need_route': return e.purpose + ' #' + e.id + (e.reason ? ' (' + e.reason + ')' : '');
      case 'need_match': return '#' + e.id;
      case 'progress': {
        const p = e.progress || {};
        return (p.estimated ? 'estimated · ' : '') + 'leg ' + p.leg + ' maneuver ' + p.maneuver + ' · next in ' +
          distanceText(p.to_next_maneuver_m) + (p.snapped ? ' · ' + round1(p.snapped.off_m) + ' m off' : '');
      }
      case 'announcement': return (e.announcement || {}).kind + ': \u201C' + (e.announcement || {}).text + '\u201D';
      case 'arrive': return stopName(e.stop);
      case 'approach': return stopName(e.stop) + ' in ' + distanceText(e.distance_m);
      case 'left_unfinished': return stopName(e.stop) + ', ' + distanceText(e.distance_m) + ' away';
      case 'speeding': return Math.round(e.speed_kph) + ' km/h where ' + Math.round(e.limit_kph) + ' allowed';
      case 'connection': return e.online ? 'services reachable' : 'services unreachable';
      case 'faster_route': return 'saves ' + durationText(e.saves_s) + (e.take ? ', taken' : ', offered');
      case 'alternatives': return (e.routes || []).length + ' offered';
      case 'return_to_route': return distanceText(e.distance_m) + ' at ' + Math.round(e.bearing_deg) + '°';
      case 'probe': return (e.samples || []).length + ' samples';
      case 'report': return e.body ? 'left ' + distanceText(e.body.run_left_m) + ', ' + durationText(e.body.run_left_s) : '';
      case 'error': return e.message;
      default: return '';
    }
  }
  const eventOf = (j) => D.calls[D.events.call[j]][1][D.events.k[j]];

  let listed = new Int32Array(0);  // indices of the events that pass the filter
  function applyFilter() {
    const keep = [];
    for (let j = 0; j < D.events.type.length; j++) if (ui.filter.has(D.events.type[j])) keep.push(j);
    listed = Int32Array.from(keep);
    $('events-space').style.height = listed.length * ROW + 'px';
    lastScrolledTo = -2;
    drawEvents(true);
  }
  {
    const types = [...D.types.entries()].sort((a, b) => a[0].localeCompare(b[0]));
    for (const [type, count] of types) {
      const l = document.createElement('label');
      const box = document.createElement('input');
      box.type = 'checkbox'; box.checked = ui.filter.has(type); box.dataset.type = type;
      l.className = box.checked ? 'on' : '';
      l.append(box, document.createTextNode(type + ' ' + count));
      box.addEventListener('change', () => {
        if (box.checked) ui.filter.add(type); else ui.filter.delete(type);
        l.className = box.checked ? 'on' : '';
        applyFilter();
      });
      $('filters').append(l);
    }
  }

  const ROW = 22;
  const list = $('events');
  let lastScrolledTo = -2;
  function currentListed() {
    // The last listed event that came with a call up to now.
    const last = ui.k >= 0 ? D.at.event[ui.k] : -1;
    return lastAtOrBefore(listed, last);
  }
  function drawEvents(force) {
    const now = currentListed();
    if (now !== lastScrolledTo && !list.matches(':hover')) {
      const top = now * ROW, h = list.clientHeight;
      if (top < list.scrollTop + ROW || top > list.scrollTop + h - 2 * ROW) list.scrollTop = Math.max(0, top - h / 2);
      lastScrolledTo = now;
    }
    const first = Math.max(0, Math.floor(list.scrollTop / ROW) - 5);
    const last = Math.min(listed.length, first + Math.ceil(list.clientHeight / ROW) + 10);
    const key = first + ':' + last + ':' + now + ':' + ui.picked + ':' + listed.length;
    if (!force && key === drawEvents.key) return;
    drawEvents.key = key;
    const rows = $('events-rows');
    rows.style.top = first * ROW + 'px';
    // The rows are kept and only their texts change, so scrubbing builds no elements.
    while (rowPool.length < last - first) {
      const div = document.createElement('div');
      const t = document.createElement('span'); t.className = 't';
      const ty = document.createElement('span'); ty.className = 'ty';
      const sm = document.createElement('span'); sm.className = 's';
      div.append(t, ty, sm);
      rows.append(div);
      rowPool.push({ div, t, ty, sm, j: -1 });
    }
    for (let r = 0; r < rowPool.length; r++) {
      const row = rowPool[r];
      const at = first + r;
      if (at >= last) { row.div.hidden = true; continue; }
      row.div.hidden = false;
      const j = listed[at];
      row.div.className = 'ev' + (at === now ? ' now' : '') + (j === ui.picked ? ' picked' : '');
      if (row.j === j) continue;
      row.j = j;
      row.div.dataset.j = String(j);
      row.t.textContent = clockText(D.time[D.events.call[j]]);
      row.ty.textContent = D.events.type[j];
      row.sm.textContent = summary(eventOf(j) || {});
      row.div.title = (D.calls[D.events.call[j]][0] || {}).call + ' call';
    }
  }
  const rowPool = [];
  list.addEventListener('scroll', () => drawEvents(false));
  list.addEventListener('click', (e) => {
    const row = e.target.closest('.ev');
    if (!row) return;
    const j = Number(row.dataset.j);
    pick(j);
    seekToCall(D.events.call[j]);
  });
  function pick(j) {
    ui.picked = j;
    const e = eventOf(j);
    let text = JSON.stringify(e, null, 1);
    if (text.length > 6000) text = text.slice(0, 6000) + '\n…';
    $('event-detail').textContent = D.events.type[j] + ' from the "' + (D.calls[D.events.call[j]][0] || {}).call + '" call at ' +
      clockText(D.time[D.events.call[j]]) + '\n' + text;
    drawEvents.key = '';
  }

  // ---------- plots ----------

  const plots = $('plots');
  const pctx = plots.getContext('2d');
  let plotImage = null;
  const PLOT_LEFT = 46, PLOT_RIGHT = 10;
  const plotX = (t, w) => PLOT_LEFT + (D.end > 0 ? t / D.end : 0) * (w - PLOT_LEFT - PLOT_RIGHT);
  const bands = [
    { name: 'speed, limit km/h', max: 0 },
    { name: 'off the route m', max: 0 },
    { name: 'accuracy m', max: 0 },
  ];
  {
    // A few wild speeds of a poor receiver should not flatten the rest: they run off the top.
    const speeds = D.fixes.filter((f) => isNum(f.speed)).map((f) => f.speed * 3.6).sort((a, b) => a - b);
    let vmax = Math.max(30, speeds.length ? speeds[Math.floor(speeds.length * 0.995)] * 1.1 : 0);
    for (const q of D.progress) if (isNum(q.p.speed_limit_kph)) vmax = Math.max(vmax, q.p.speed_limit_kph);
    bands[0].max = Math.ceil(vmax / 10) * 10;
    let omax = 20;
    for (const q of D.progress) if (q.p.snapped && isNum(q.p.snapped.off_m)) omax = Math.max(omax, q.p.snapped.off_m);
    bands[1].max = Math.min(Math.ceil(omax / 10) * 10, 500);
    let amax = 10;
    for (const f of D.fixes) if (isNum(f.accuracy)) amax = Math.max(amax, f.accuracy);
    bands[2].max = Math.min(Math.ceil(amax / 5) * 5, 500);
  }
  function renderPlots() {
    const s = sizeCanvas(plots);
    const c = pctx;
    c.setTransform(s.dpr, 0, 0, s.dpr, 0, 0);
    c.fillStyle = '#fff'; c.fillRect(0, 0, s.w, s.h);
    const bh = (s.h - 14) / bands.length;
    const top = (b) => 4 + b * bh;
    const yOf = (b, v) => top(b) + bh - 6 - Math.min(v / bands[b].max, 1) * (bh - 12);
    c.font = '10.5px system-ui, sans-serif';
    // Shaded times: offline and dead reckoning.
    c.fillStyle = 'rgba(198,40,40,.08)';
    for (const [a, b] of D.offline) c.fillRect(plotX(a, s.w), 0, Math.max(plotX(b, s.w) - plotX(a, s.w), 1), s.h - 14);
    c.fillStyle = 'rgba(224,138,0,.15)';
    for (const [a, b] of D.estimated) c.fillRect(plotX(D.progress[a].t, s.w), 0, Math.max(plotX(D.progress[b].t, s.w) - plotX(D.progress[a].t, s.w), 1), s.h - 14);
    bands.forEach((band, b) => {
      c.strokeStyle = '#e3e7ee'; c.lineWidth = 1;
      c.beginPath(); c.moveTo(PLOT_LEFT, top(b) + bh - 6); c.lineTo(s.w - PLOT_RIGHT, top(b) + bh - 6); c.stroke();
      c.fillStyle = '#6a7585'; c.textAlign = 'right';
      c.fillText(String(band.max), PLOT_LEFT - 4, top(b) + 10);
      c.fillText('0', PLOT_LEFT - 4, top(b) + bh - 4);
      c.textAlign = 'left'; c.fillStyle = '#404a58';
      c.fillText(band.name, PLOT_LEFT + 4, top(b) + 10);
    });
    const series = (points, b, color, width) => {
      c.strokeStyle = color; c.lineWidth = width; c.beginPath();
      let pen = false;
      for (const [t, v] of points) {
        if (!isNum(v)) { pen = false; continue; }
        const x = plotX(t, s.w), y = yOf(b, v);
        if (pen) c.lineTo(x, y); else { c.moveTo(x, y); pen = true; }
      }
      c.stroke();
    };
    // The limit as steps; a progress without one leaves a gap.
    const limit = [];
    let prev = null;
    for (const q of D.progress) {
      const v = isNum(q.p.speed_limit_kph) ? q.p.speed_limit_kph : null;
      if (prev !== null && v !== null) limit.push([q.t, prev]);
      limit.push([q.t, v]);
      prev = v;
    }
    series(limit, 0, '#d32f2f', 1.5);
    series(D.fixes.map((f) => [f.t, isNum(f.speed) ? f.speed * 3.6 : null]), 0, '#1f6fd1', 1.2);
    series(D.progress.map((q) => [q.t, q.estimated || !q.p.snapped ? null : q.p.snapped.off_m]), 1, '#7a4bb5', 1.2);
    series(D.fixes.map((f) => [f.t, f.accuracy]), 2, '#2f7d4f', 1.2);
    // Events worth a mark: announcements, reroutes, arrivals.
    const marks = [['announcement', '#1f6fd1'], ['reroute', COLORS.reroute], ['arrive', COLORS.stop], ['speeding', COLORS.speeding]];
    for (const [type, color] of marks) {
      c.fillStyle = color;
      for (let j = 0; j < D.events.type.length; j++) {
        if (D.events.type[j] !== type) continue;
        c.fillRect(plotX(D.time[D.events.call[j]], s.w) - 0.5, s.h - 12, 1.5, 8);
      }
    }
    plotImage = c.getImageData(0, 0, plots.width, plots.height);
  }
  function drawPlots() {
    if (!plotImage || plotImage.width !== plots.width || plotImage.height !== plots.height) renderPlots();
    const c = pctx;
    c.setTransform(1, 0, 0, 1, 0, 0);
    c.putImageData(plotImage, 0, 0);
    const dpr = window.devicePixelRatio || 1;
    c.setTransform(dpr, 0, 0, dpr, 0, 0);
    const w = plots.width / dpr, h = plots.height / dpr;
    const x = plotX(ui.t, w);
    c.strokeStyle = '#111'; c.lineWidth = 1;
    c.beginPath(); c.moveTo(x, 0); c.lineTo(x, h); c.stroke();
  }
  {
    let down = false;
    const at = (e) => {
      const r = plots.getBoundingClientRect();
      const f = (e.clientX - r.left - PLOT_LEFT) / (r.width - PLOT_LEFT - PLOT_RIGHT);
      seek(Math.min(Math.max(f, 0), 1) * D.end);
    };
    plots.addEventListener('pointerdown', (e) => { down = true; plots.setPointerCapture(e.pointerId); at(e); });
    plots.addEventListener('pointermove', (e) => { if (down) at(e); });
    plots.addEventListener('pointerup', () => { down = false; });
  }

  // ---------- time ----------

  const scrub = $('scrub');
  scrub.max = String(D.end);
  $('duration').textContent = clockText(D.end);
  scrub.addEventListener('input', () => seek(Number(scrub.value)));

  function seek(t) {
    ui.t = Math.min(Math.max(t, 0), D.end);
    ui.k = lastAtOrBefore(D.time, ui.t);
    schedule();
  }
  function seekToCall(i) {
    ui.t = D.time[i];
    ui.k = lastAtOrBefore(D.time, ui.t);
    schedule();
  }

  let frame = 0, lastTick = 0, lastPaint = null;
  function schedule() { if (!frame) frame = requestAnimationFrame(render); }
  function render(now) {
    frame = 0;
    if (ui.playing) {
      const dt = lastTick ? Math.min(now - lastTick, 250) : 0;
      lastTick = now;
      ui.t = Math.min(ui.t + dt * ui.rate, D.end);
      ui.k = lastAtOrBefore(D.time, ui.t);
      if (ui.t >= D.end) setPlaying(false);
    }
    paint();
    if (ui.playing) schedule();
  }
  function paint() {
    const t0 = performance.now();
    if (!view.fitted) {
      const s = sizeCanvas(map);
      view.w = s.w; view.h = s.h;
      fit();
      view.fitted = true;
    }
    follow();
    drawMap();
    const t1 = performance.now();
    drawScreen();
    drawEvents(false);
    const t2 = performance.now();
    drawPlots();
    const t3 = performance.now();
    lastPaint = { map: t1 - t0, screen_events: t2 - t1, plots: t3 - t2 };
    put('clock', clockText(ui.t));
    if (Number(scrub.value) !== Math.round(ui.t)) scrub.value = String(Math.round(ui.t));
  }
  function setPlaying(on) {
    if (on && ui.t >= D.end) ui.t = 0;
    ui.playing = on;
    lastTick = 0;
    $('play').textContent = on ? '❚❚' : '▶';
    schedule();
  }
  $('play').addEventListener('click', () => setPlaying(!ui.playing));
  // A focused button would take the space bar for itself and toggle twice.
  for (const b of document.querySelectorAll('button')) b.addEventListener('click', () => b.blur());
  $('legend').addEventListener('click', () => $('legend').classList.toggle('folded'));
  $('rate').addEventListener('change', () => { ui.rate = Number($('rate').value); });
  ui.rate = Number($('rate').value);

  function stepEvent(dir) {
    const now = currentListed();
    const r = dir > 0 ? now + 1 : now - (ui.k >= 0 && now >= 0 && D.events.call[listed[now]] === ui.k ? 1 : 0);
    if (r < 0 || r >= listed.length) return;
    const j = listed[r];
    pick(j);
    seekToCall(D.events.call[j]);
  }
  document.addEventListener('keydown', (e) => {
    if (e.target instanceof HTMLSelectElement || (e.target instanceof HTMLInputElement && e.target.type !== 'range')) return;
    const step = e.shiftKey ? 10000 : 1000;
    switch (e.key) {
      case ' ': setPlaying(!ui.playing); break;
      case 'ArrowRight': seek(ui.t + step); break;
      case 'ArrowLeft': seek(ui.t - step); break;
      case 'PageDown': stepEvent(1); break;
      case 'PageUp': stepEvent(-1); break;
      case 'Home': seek(0); break;
      case 'End': seek(D.end); break;
      case 'f': case 'F': fit(); setFollow(false); schedule(); break;
      default: return;
    }
    e.preventDefault();
  });
  window.addEventListener('resize', () => { plotImage = null; schedule(); });

  // For tests and measurements: the same actions as the controls, and the time shown.
  window.veskViewer = {
    seek: (ms) => { seek(ms); paint(); },
    time: () => ui.t,
    duration: D.end,
    playing: () => ui.playing,
    calls: D.n,
    fixes: D.fixes.length,
    screen: () => screenAt(ui.k),
    // Where the time of opening and of the last paint went, in ms.
    phases: () => ({ ...phases }),
    lastPaint: () => lastPaint,
  };

  phases.prepared = performance.now();
  applyFilter();
  seek(0);
  paint();
  phases.painted = performance.now();
  // Milliseconds from the start of loading to the first complete picture.
  document.body.dataset.readyMs = String(Math.round(performance.now()));
  document.body.dataset.ready = 'yes';
})();
