#!/usr/bin/env python3
"""Writes the sample trip used by `vesk demo`.

Larkmoor is a made-up town laid out as a grid of streets. The trip leaves the
depot, calls at a bakery and a school and ends at a warehouse; its second leg
runs through the Ridge Tunnel. The script writes, next to itself:

  sample-start.json  start parameters a host would pass to vesk_start
  sample-route.json  the routing service's answer for that trip
  sample-match.json  a map-match answer for driving on from the warehouse

Run it again after changing the town; the files are committed.
"""

import json
import math
import os

ORIGIN_LNG = 10.4021
ORIGIN_LAT = 51.1874
METRES_PER_DEG_LAT = 111195.0
METRES_PER_DEG_LNG = METRES_PER_DEG_LAT * math.cos(math.radians(ORIGIN_LAT))
SPACING_M = 50.0  # shape points along a street
GRID_TURN = math.radians(7.0)  # the street grid is turned clockwise from north


def rotate(x, y):
    c, s = math.cos(GRID_TURN), math.sin(GRID_TURN)
    return (x * c + y * s, -x * s + y * c)


def lnglat(x, y):
    """Town metres (x along the streets, y along the roads, from the depot) to rounded degrees."""
    e, n = rotate(x, y)
    return (round(ORIGIN_LNG + e / METRES_PER_DEG_LNG, 6), round(ORIGIN_LAT + n / METRES_PER_DEG_LAT, 6))


def encode_value(v, out):
    v = ~(v << 1) if v < 0 else v << 1
    while v >= 0x20:
        out.append(chr((0x20 | (v & 0x1F)) + 63))
        v >>= 5
    out.append(chr(v + 63))


def encode_polyline(points):
    """Precision 6, latitude first."""
    out, plat, plng = [], 0, 0
    for lng, lat in points:
        ilat, ilng = round(lat * 1e6), round(lng * 1e6)
        encode_value(ilat - plat, out)
        encode_value(ilng - plng, out)
        plat, plng = ilat, ilng
    return "".join(out)


def bearing(a, b):
    (ax, ay), (bx, by) = rotate(*a), rotate(*b)
    return math.degrees(math.atan2(bx - ax, by - ay)) % 360.0


COMPASS = ["north", "northeast", "east", "southeast", "south", "southwest", "west", "northwest"]

# Maneuver type numbers of our routing service.
DEPART, CONTINUE, SLIGHT_RIGHT, RIGHT, SHARP_RIGHT, U_TURN, SHARP_LEFT, LEFT, SLIGHT_LEFT, ARRIVE = range(1, 11)


def turn_of(angle):
    """Maneuver type and verb for a change of direction in degrees (-180, 180]."""
    a = abs(angle)
    side = "right" if angle > 0 else "left"
    if a < 20:
        return CONTINUE, "Continue"
    if a < 60:
        return (SLIGHT_RIGHT if angle > 0 else SLIGHT_LEFT), "Bear " + side
    if a < 135:
        return (RIGHT if angle > 0 else LEFT), "Turn " + side
    if a < 170:
        return (SHARP_RIGHT if angle > 0 else SHARP_LEFT), "Turn sharp " + side
    return U_TURN, "Make a U-turn"


def distance_text(m):
    if m >= 1000:
        return "%.1f kilometres" % (m / 1000.0)
    return "%d metres" % (int(round(m / 50.0)) * 50)


# Streets: name and speed limit in km/h.
STREETS = {
    "Quay Street": 50, "Mill Road": 50, "Linden Street": 50, "Station Road": 50,
    "Ridge Way": 60, "Chapel Lane": 30, "Orchard Street": 50, "Brook Avenue": 50,
    "Canal Street": 40, "Weir Road": 60,
}

STOPS = [
    {"id": "bakery", "name": "Lindholm Bakery", "side": "right", "order_ids": [1041], "at": (1508, 1050)},
    {"id": "school", "name": "Larkmoor Primary School", "side": "left", "order_ids": [1042, 1043], "at": (3092, 1850)},
    {"id": "warehouse", "name": "Canal Street Warehouse", "side": "right", "order_ids": [1044], "at": (1300, 2608)},
]

# Each leg: its start, then (street, corner) pieces driven in turn; the tunnel is on Ridge Way.
LEGS = [
    ((0, 0), [("Quay Street", (600, 0)), ("Mill Road", (600, 750)), ("Linden Street", (1500, 750)),
              ("Station Road", (1500, 1050))]),
    ((1500, 1050), [("Station Road", (1500, 1500)), ("Ridge Way", (3100, 1500)), ("Chapel Lane", (3100, 1850))]),
    ((3100, 1850), [("Chapel Lane", (3100, 2100)), ("Orchard Street", (2100, 2100)), ("Brook Avenue", (2100, 2600)),
                    ("Canal Street", (1300, 2600))]),
]
TUNNEL = ("Ridge Way", 2000, 2700)  # from and to x on that street


def build_leg(start, pieces, stop):
    points = [start]     # town metres
    streets = []         # (street, first index, last index)
    for street, corner in pieces:
        a = points[-1]
        length = math.hypot(corner[0] - a[0], corner[1] - a[1])
        n = max(1, int(round(length / SPACING_M)))
        first = len(points) - 1
        for k in range(1, n + 1):
            points.append((a[0] + (corner[0] - a[0]) * k / n, a[1] + (corner[1] - a[1]) * k / n))
        streets.append((street, first, len(points) - 1))

    cum = [0.0]
    for p, q in zip(points, points[1:]):
        cum.append(cum[-1] + math.hypot(q[0] - p[0], q[1] - p[1]))

    def piece_time(street, metres):
        return metres / (STREETS[street] * 0.85 / 3.6)

    maneuvers = []
    for k, (street, b, e) in enumerate(streets):
        length = cum[e] - cum[b]
        out_bearing = bearing(points[b], points[b + 1])
        post = "Continue on %s for %s." % (street, distance_text(length))
        if k == 0:
            heading = COMPASS[int((out_bearing + 22.5) // 45) % 8]
            m = {"type": DEPART, "instruction": "Head %s on %s." % (heading, street),
                 "verbal_pre_transition_instruction": "Head %s on %s." % (heading, street),
                 "verbal_succinct_transition_instruction": "Head %s." % heading}
        else:
            angle = (out_bearing - bearing(points[b - 1], points[b]) + 540.0) % 360.0 - 180.0
            kind, verb = turn_of(angle)
            onto = "%s onto %s." % (verb, street)
            m = {"type": kind, "instruction": onto,
                 "verbal_transition_alert_instruction": "Up ahead, " + onto[0].lower() + onto[1:],
                 "verbal_pre_transition_instruction": onto,
                 "verbal_succinct_transition_instruction": verb + "."}
        m.update({"verbal_post_transition_instruction": post, "street_names": [street],
                  "begin_shape_index": b, "end_shape_index": e, "length": round(length / 1000.0, 3),
                  "time": round(piece_time(street, length), 1), "bearing_after": round(out_bearing)})
        if street == "Ridge Way":
            m["lanes"] = [{"directions": ["left"], "valid": False}, {"directions": ["right"], "valid": True}]
            m["sign"] = {"exit_toward": ["Ridge Tunnel", "Chapel Lane"]}
        maneuvers.append(m)
    last = len(points) - 1
    maneuvers.append({
        "type": ARRIVE, "instruction": "You have arrived at %s." % stop["name"],
        "verbal_transition_alert_instruction": "You will arrive at %s." % stop["name"],
        "verbal_pre_transition_instruction": "%s is ahead on your %s." % (stop["name"], stop["side"]),
        "begin_shape_index": last, "end_shape_index": last, "length": 0.0, "time": 0.0,
        "street_names": [], "bearing_after": 0})

    limits = [[b, e, STREETS[street]] for street, b, e in streets]
    tunnels = []
    for street, b, e in streets:
        if street == TUNNEL[0]:
            inside = [i for i in range(b, e + 1) if TUNNEL[1] <= points[i][0] <= TUNNEL[2]]
            tunnels.append([inside[0], inside[-1]])
    length_km = round(cum[-1] / 1000.0, 3)
    time_s = round(sum(m["time"] for m in maneuvers), 1)
    leg = {
        "shape": encode_polyline([lnglat(*p) for p in points]),
        "maneuvers": maneuvers,
        "summary": {"length": length_km, "time": time_s, "has_toll": False, "has_highway": False,
                    "has_ferry": False},
        "attributes": {"speed_limits": limits, "tunnels": tunnels} if tunnels else {"speed_limits": limits},
    }
    return leg, length_km, time_s


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    legs, total_km, total_s = [], 0.0, 0.0
    for (start, pieces), stop in zip(LEGS, STOPS):
        leg, km, s = build_leg(start, pieces, stop)
        legs.append(leg)
        total_km += km
        total_s += s

    host_stops, returned = [], []
    for n, stop in enumerate(STOPS, 1):
        lng, lat = lnglat(*stop["at"])
        end = n == len(STOPS)
        host_stops.append({"id": stop["id"], "at": [lng, lat], "order_ids": stop["order_ids"], "stop_number": n,
                           "is_end": end, "extra": {"name": stop["name"]}})
        returned.append({"lat": lat, "lng": lng, "order_ids": stop["order_ids"], "stop_number": n, "end": end,
                         "extra": {"name": stop["name"]}})

    start = {"from": list(lnglat(0, 0)), "heading": float(round(bearing((0, 0), (1, 0)))), "stops": host_stops, "costing": "auto",
             "language": "en-GB", "units": "kilometers"}
    answer = {
        "trip": {
            "language": "en-GB", "units": "kilometers", "status": 0,
            "summary": {"length": round(total_km, 3), "time": round(total_s, 1), "has_toll": False,
                        "has_highway": False, "has_ferry": False},
            "traffic": {"snapshot": "larkmoor-0915", "source": "sample"},
            "legs": legs,
        },
        "stops": returned,
    }

    # Driving on from the warehouse without a destination: the last 150 m of
    # Canal Street matched, the road ahead continuing west and bending into
    # Weir Road.
    matched = [lnglat(x, 2600) for x in (1450, 1400, 1350, 1300)]
    ahead_m = [(1300, 2600), (1250, 2600), (1200, 2600), (1150, 2600), (1100, 2600), (1050, 2600), (1000, 2600),
               (960, 2615), (930, 2640), (915, 2680), (910, 2730), (910, 2780), (910, 2830), (910, 2880),
               (910, 2930), (910, 2980), (910, 3030)]
    match = {
        "matched": {"shape": encode_polyline(matched), "edges": [
            {"begin_shape_index": 0, "end_shape_index": 3, "names": ["Canal Street"],
             "speed_limit": STREETS["Canal Street"], "tunnel": False}]},
        "ahead": {"shape": encode_polyline([lnglat(*p) for p in ahead_m]),
                  "names": [[0, 7, "Canal Street"], [7, 16, "Weir Road"]],
                  "attributes": {"speed_limits": [[0, 7, STREETS["Canal Street"]], [7, 16, STREETS["Weir Road"]]]}},
        "probes": False,
    }

    for name, value in (("sample-start.json", start), ("sample-route.json", answer), ("sample-match.json", match)):
        with open(os.path.join(here, name), "w") as f:
            json.dump(value, f, indent=1)
            f.write("\n")


if __name__ == "__main__":
    main()
