#!/usr/bin/env python3
"""Writes the journal of a made-up three-hour drive, for measuring the viewer.

    long_drive.py OUT.jsonl [--hours H] [--seed N]

The journal holds only what a host would hand the engine: the snapshot line,
the start, the routing service's answer (three legs over winding country roads,
towns and a motorway, with street names, speed limits and a tunnel) and then a
fix and a clock tick every second of the drive: the vehicle keeps about the
limit, speeds for a while on the motorway, waits two minutes at each stop and
has no GPS in the tunnel. `vesk view` replays it through the engine, so every
event shown is the engine's own.
"""

import argparse
import json
import math
import random

EARTH_RADIUS_M = 6371008.8
ORIGIN = (12.35, 49.62)  # (lng, lat): open country of no town in particular
NAMES = ["Birch", "Mill", "Quarry", "Heath", "Orchard", "Ferry", "Chapel", "Marsh", "Kiln", "Warren",
         "Linden", "Furnace", "Beacon", "Tannery", "Willow", "Granary", "Copse", "Weir", "Sheaf", "Harrow"]
KINDS = [("Road", 80), ("Street", 50), ("Lane", 60), ("Way", 100), ("Motorway", 120)]


def offset(p, bearing_deg, metres):
    lng, lat = p
    b = math.radians(bearing_deg)
    dn, de = metres * math.cos(b), metres * math.sin(b)
    lat2 = lat + math.degrees(dn / EARTH_RADIUS_M)
    lng2 = lng + math.degrees(de / (EARTH_RADIUS_M * math.cos(math.radians(lat))))
    return (lng2, lat2)


def metres(a, b):
    k = math.cos(math.radians((a[1] + b[1]) / 2))
    return math.hypot((b[0] - a[0]) * k, b[1] - a[1]) * math.radians(1) * EARTH_RADIUS_M


def encode_polyline(points):
    out, plat, plng = [], 0, 0

    def value(v):
        v = ~(v << 1) if v < 0 else v << 1
        while v >= 0x20:
            out.append(chr((0x20 | (v & 0x1F)) + 63))
            v >>= 5
        out.append(chr(v + 63))

    for lng, lat in points:
        ilat, ilng = round(lat * 1e6), round(lng * 1e6)
        value(ilat - plat)
        value(ilng - plng)
        plat, plng = ilat, ilng
    return "".join(out)


def build_trip(rng, seconds):
    """Stretches of road, each (name, limit, length, bearing), long enough for the drive."""
    stretches, total_s, bearing = [], 0.0, 60.0
    i = 0
    while total_s < seconds:
        kind, limit = KINDS[0] if i == 0 else rng.choice(KINDS)
        length = rng.uniform(600, 2500) if limit <= 60 else rng.uniform(2000, 9000)
        name = kind if kind == "Motorway" else "%s %s" % (NAMES[i % len(NAMES)], kind)
        if kind == "Motorway":
            name = "A%d" % (3 + i)
        stretches.append((name, limit, length, bearing))
        total_s += length / (limit / 3.6 * 0.93)
        bearing = (bearing + rng.choice([-1, 1]) * rng.uniform(35, 100)) % 360
        # Drift back towards the first bearing so the drive does not wind onto itself.
        bearing = (bearing + 0.35 * (((60 - bearing + 180) % 360) - 180)) % 360
        i += 1
    return stretches


def turn_words(change):
    a = abs(change)
    side = "right" if change > 0 else "left"
    if a < 20:
        return 7, "Continue"
    if a < 60:
        return (9 if change > 0 else 16), "Bear " + side
    return (10 if change > 0 else 15), "Turn " + side


def legs_of(stretches, stops_at):
    """Shape points every 100 m; one leg ends after each stretch index in stops_at."""
    legs, point, current = [], ORIGIN, None
    for i, (name, limit, length, bearing) in enumerate(stretches):
        if current is None:
            current = {"shape": [point], "maneuvers": [], "limits": [], "tunnels": [], "metres": 0.0}
        begin = len(current["shape"]) - 1
        steps = max(1, round(length / 100))
        for _ in range(steps):
            point = offset(point, bearing, length / steps)
            current["shape"].append(point)
        end = len(current["shape"]) - 1
        first = not current["maneuvers"]
        if first:
            compass = ["north", "northeast", "east", "southeast", "south", "southwest", "west", "northwest"]
            mtype, verb = 1, "Head %s on" % compass[round(bearing / 45) % 8]
        else:
            change = ((bearing - stretches[i - 1][3] + 180) % 360) - 180
            mtype, verb = turn_words(change)
            verb += " onto"
        text = "%s %s." % (verb, name)
        km = length / 1000
        current["maneuvers"].append({
            "type": mtype, "instruction": text,
            "verbal_transition_alert_instruction": None if first else "In %s, %s" % (
                "1 kilometre" if limit > 60 else "500 metres", text[0].lower() + text[1:]),
            "verbal_pre_transition_instruction": text,
            "verbal_post_transition_instruction": "Continue for %.0f kilometres." % km if km >= 2 else None,
            "street_names": [name], "begin_shape_index": begin, "end_shape_index": end,
            "length": round(km, 3), "time": round(length / (limit / 3.6), 1), "bearing_after": round(bearing),
        })
        current["limits"].append([begin, end, limit])
        if name.startswith("A") and (end - begin) > 30 and not any(leg["tunnels"] for leg in legs):
            current["tunnels"].append([begin + 10, begin + 22])
        current["metres"] += length
        if i in stops_at:
            last = len(current["shape"]) - 1
            current["maneuvers"].append({
                "type": 4, "instruction": "You have arrived at your stop.",
                "verbal_pre_transition_instruction": "You have arrived at your stop.",
                "street_names": [], "begin_shape_index": last, "end_shape_index": last,
                "length": 0.0, "time": 0.0, "bearing_after": None,
            })
            legs.append(current)
            current = None
    return legs


def answer_of(legs):
    out = []
    for leg in legs:
        time_s = sum(m["time"] for m in leg["maneuvers"])
        attributes = {"speed_limits": leg["limits"]}
        if leg["tunnels"]:
            attributes["tunnels"] = leg["tunnels"]
        out.append({
            "shape": encode_polyline(leg["shape"]), "maneuvers": leg["maneuvers"],
            "summary": {"length": round(leg["metres"] / 1000, 3), "time": round(time_s, 1)},
            "attributes": attributes,
        })
    return {"trip": {"language": "en-GB", "units": "kilometers", "status": 0, "legs": out,
                     "summary": {"length": round(sum(l["metres"] for l in legs) / 1000, 3),
                                 "time": round(sum(m["time"] for l in legs for m in l["maneuvers"]), 1)}}}


def drive(legs, rng, start_ms, journal):
    """A fix and a tick every second along the legs, as the vehicle drives them."""
    t = start_ms
    speeding_done = False
    for li, leg in enumerate(legs):
        shape = leg["shape"]
        cum = [0.0]
        for a, b in zip(shape, shape[1:]):
            cum.append(cum[-1] + metres(a, b))
        limit_at = [0] * len(shape)
        for b, e, v in leg["limits"]:
            for k in range(b, e + 1):
                limit_at[k] = v
        tunnel = [False] * len(shape)
        for b, e in leg["tunnels"]:
            for k in range(b, e + 1):
                tunnel[k] = True
        along, seg, speed = 0.0, 0, 8.0
        speeding_left = 0
        while True:
            while seg + 2 < len(shape) and cum[seg + 1] < along:
                seg += 1
            a, b = shape[seg], shape[seg + 1]
            span = cum[seg + 1] - cum[seg]
            f = 0.0 if span <= 0 else min(max((along - cum[seg]) / span, 0.0), 1.0)
            here = (a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f)
            limit = limit_at[seg + 1]
            if not speeding_done and limit >= 120 and speeding_left == 0 and rng.random() < 0.02:
                speeding_left, speeding_done = 70, True
            target = limit / 3.6 * (1.12 if speeding_left else rng.uniform(0.86, 0.98))
            speeding_left = max(0, speeding_left - 1)
            # Slow down before the end of the leg, and before turns.
            to_end = cum[-1] - along
            target = min(target, max(3.0, to_end / 6))
            speed += max(-2.5, min(1.5, target - speed))
            course = math.degrees(math.atan2(
                (b[0] - a[0]) * math.cos(math.radians(a[1])), b[1] - a[1])) % 360
            if not tunnel[seg]:
                noise = rng.gauss(0, 3.0), rng.gauss(0, 3.0)
                fix = offset(offset(here, 0, noise[0]), 90, noise[1])
                journal.append({"call": "fix", "at": {"lat": round(fix[1], 7), "lng": round(fix[0], 7)},
                                "speed": round(speed, 2), "course": round(course, 1), "accuracy": 5.0, "time": t})
            journal.append({"call": "tick", "time_ms": t})
            if to_end <= 1.0:
                break
            along = min(along + speed, cum[-1])
            t += 1000
        # Two minutes at the stop.
        for _ in range(120 if li + 1 < len(legs) else 20):
            t += 1000
            fix = offset(shape[-1], rng.uniform(0, 360), abs(rng.gauss(0, 2.0)))
            journal.append({"call": "fix", "at": {"lat": round(fix[1], 7), "lng": round(fix[0], 7)},
                            "speed": 0.0, "course": None, "accuracy": 6.0, "time": t})
            journal.append({"call": "tick", "time_ms": t})
        t += 1000
    return t


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("out")
    ap.add_argument("--hours", type=float, default=3.0)
    ap.add_argument("--seed", type=int, default=11)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    stretches = build_trip(rng, args.hours * 3600 * 0.985)
    n = len(stretches)
    stops_at = {n // 3, (2 * n) // 3, n - 1}
    legs = legs_of(stretches, stops_at)
    names = ["Depot North", "Orchard Farm Shop", "Harrow Cross Garage"]
    stops = []
    for i, leg in enumerate(legs):
        end = leg["shape"][-1]
        stops.append({"id": "stop-%d" % (i + 1), "at": [round(end[0], 7), round(end[1], 7)],
                      "stop_number": i + 1, "order_ids": [500 + i], "is_end": i + 1 == len(legs),
                      "extra": {"name": names[i % len(names)]}})
    # The answer's shape is rounded to 6 decimals; the stops sit on its last points.
    start_ms = 1750000000000
    journal = [{"journal": 1, "options": {"traffic_check_ms": 36000000}, "state": "idle"}]
    journal.append({"call": "start", "t": None, "params": {
        "from": [ORIGIN[0], ORIGIN[1]], "stops": stops, "costing": "auto", "language": "en-GB",
        "units": "kilometers", "extra": {}, "alternatives": 0, "avoid": []}})
    journal.append({"call": "route_answer", "t": None, "id": 1, "answer": answer_of(legs)})
    drive(legs, rng, start_ms, journal)
    with open(args.out, "w", encoding="utf-8") as f:
        for line in journal:
            f.write(json.dumps(line, separators=(",", ":")) + "\n")
    fixes = sum(1 for line in journal if line.get("call") == "fix")
    print("%s: %d lines, %d fixes, %.0f km" % (args.out, len(journal), fixes,
                                              sum(l["metres"] for l in legs) / 1000))


if __name__ == "__main__":
    main()
