/* A complete host of the vesk engine, in C99.
 *
 * It plays a whole session against scripted services: a trip to two stops
 * (a bakery and a school) in continuous mode, with fixes, clock ticks and
 * motion samples, a stretch without reception, the stop commands, the
 * journal, and a short free drive afterwards. It prints every event.
 *
 * A real host parses the events with its JSON library. This one only looks
 * at the "type" of each event and at the ids of requests, which the plain
 * text shows: the members of every object are written in ascending key
 * order, so "type" is always the last member of an event, "id" the first
 * member of a "need_route" event and the one before "type" in "need_match".
 *
 * Exit status 0 when the trip was completed and free drive found its road. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vesk.h"

/* ---- The scripted services ------------------------------------------ */

/* The routing service's answer for the trip: two legs, a depot on Quay
 * Street to the bakery on Mill Road, and on to the school on School Lane.
 * Shapes are encoded polylines with six decimal digits. */
static const char *const ROUTE_ANSWER =
    "{\"trip\":{\"units\":\"kilometers\",\"language\":\"en-US\","
    "\"summary\":{\"length\":1.643,\"time\":164.3},"
    "\"legs\":["
    "{\"shape\":\"_}wr`B_owyR?_pRozD?\","
    "\"summary\":{\"length\":1.031,\"time\":103.1},"
    "\"attributes\":{\"speed_limits\":[[0,1,50],[1,2,30]]},"
    "\"maneuvers\":["
    "{\"type\":1,\"instruction\":\"Head east on Quay Street.\","
    "\"verbal_pre_transition_instruction\":\"Head east on Quay Street.\","
    "\"begin_shape_index\":0,\"end_shape_index\":1,\"length\":0.697,\"time\":69.7},"
    "{\"type\":15,\"instruction\":\"Turn left onto Mill Road.\","
    "\"verbal_transition_alert_instruction\":\"Up ahead, turn left onto Mill Road.\","
    "\"verbal_pre_transition_instruction\":\"Turn left onto Mill Road.\","
    "\"begin_shape_index\":1,\"end_shape_index\":2,\"length\":0.334,\"time\":33.4},"
    "{\"type\":4,\"instruction\":\"You have arrived at the bakery.\","
    "\"verbal_pre_transition_instruction\":\"You have arrived at the bakery.\","
    "\"begin_shape_index\":2,\"end_shape_index\":2,\"length\":0,\"time\":0}]},"
    "{\"shape\":\"ox}r`B_`kzRozD??_yF\","
    "\"summary\":{\"length\":0.612,\"time\":61.2},"
    "\"attributes\":{\"speed_limits\":[[0,2,30]],\"tunnels\":[[0,1]]},"
    "\"maneuvers\":["
    "{\"type\":1,\"instruction\":\"Head north on Mill Road.\","
    "\"verbal_pre_transition_instruction\":\"Head north through the Mill Road tunnel.\","
    "\"begin_shape_index\":0,\"end_shape_index\":1,\"length\":0.334,\"time\":33.4},"
    "{\"type\":10,\"instruction\":\"Turn right onto School Lane.\","
    "\"verbal_pre_transition_instruction\":\"Turn right onto School Lane.\","
    "\"begin_shape_index\":1,\"end_shape_index\":2,\"length\":0.279,\"time\":27.9},"
    "{\"type\":4,\"instruction\":\"You have arrived at the school.\","
    "\"verbal_pre_transition_instruction\":\"You have arrived at the school.\","
    "\"begin_shape_index\":2,\"end_shape_index\":2,\"length\":0,\"time\":0}]}]}}";

/* The map-matching service's answer in free drive: School Lane, matched for
 * its first 100 m and known for 500 m more. */
static const char *const MATCH_ANSWER =
    "{\"matched\":{\"shape\":\"_tcs`B_zrzR?ovA\","
    "\"edges\":[{\"begin_shape_index\":0,\"end_shape_index\":1,"
    "\"names\":[\"School Lane\"],\"speed_limit\":30}]},"
    "\"ahead\":{\"shape\":\"_tcs`BoquzR?_aM\",\"names\":[[0,1,\"School Lane\"]],"
    "\"attributes\":{\"speed_limits\":[[0,1,30]]}}}";

static const char *const START_PARAMS =
    "{\"from\":[10.4,51.18],\"heading\":90,\"costing\":\"auto\",\"stops\":["
    "{\"id\":\"bakery\",\"at\":[10.41,51.183],\"order_ids\":[1041]},"
    "{\"id\":\"school\",\"at\":[10.414,51.186],\"order_ids\":[1042],\"is_end\":true}]}";

/* ---- Reading the event arrays ---------------------------------------- */

/* What the session has told the host so far. */
struct Session {
    unsigned long long need_route;  /* id of a route request to answer, 0 when none */
    unsigned long long need_match;  /* id of a match request to answer, 0 when none */
    char arrived_at[32];            /* stop of the last "arrive" not yet handled */
    int progress;                   /* "progress" events seen */
    int estimated;                  /* ... of them carried on by ticks */
    int on_road;                    /* free drive: "progress" with a road name */
    int finished;                   /* "state" arrived seen */
    int events;                     /* events seen */
};

/* The text of the event's "type": the last member of the object. */
static void event_type(const char *event, size_t length, char *type, size_t size) {
    const char *key = "\"type\":\"";
    const char *at = NULL;
    const char *p;
    size_t n = 0;
    for (p = event; p + strlen(key) <= event + length; ++p)
        if (strncmp(p, key, strlen(key)) == 0) at = p + strlen(key);
    type[0] = '\0';
    if (at == NULL) return;
    while (at + n < event + length && at[n] != '"' && n + 1 < size) ++n;
    memcpy(type, at, n);
    type[n] = '\0';
}

static unsigned long long id_after(const char *event, const char *key) {
    const char *p = strstr(event, key);
    return p != NULL ? strtoull(p + strlen(key), NULL, 10) : 0;
}

static void note_event(struct Session *s, const char *event, size_t length) {
    char type[32];
    event_type(event, length, type, sizeof type);
    ++s->events;
    printf("  %-16s %.*s%s\n", type, length > 96 ? 96 : (int)length, event, length > 96 ? "..." : "");
    if (strcmp(type, "need_route") == 0) {
        s->need_route = id_after(event, "{\"id\":");
    } else if (strcmp(type, "need_match") == 0) {
        const char *p = strstr(event, ",\"id\":");
        const char *last = NULL;
        while (p != NULL && p < event + length) { last = p; p = strstr(p + 1, ",\"id\":"); }
        s->need_match = last != NULL ? strtoull(last + 6, NULL, 10) : 0;
    } else if (strcmp(type, "arrive") == 0) {
        const char *id = strstr(event, "\"id\":\"");
        size_t n = 0;
        s->arrived_at[0] = '\0';
        if (id != NULL) {
            id += 6;
            while (id[n] != '"' && n + 1 < sizeof s->arrived_at) ++n;
            memcpy(s->arrived_at, id, n);
            s->arrived_at[n] = '\0';
        }
    } else if (strcmp(type, "progress") == 0) {
        ++s->progress;
        if (strstr(event, "\"estimated\":true") != NULL) ++s->estimated;
        if (strstr(event, "\"road_name\":") != NULL) ++s->on_road;
    } else if (strcmp(type, "state") == 0 && strstr(event, "\"state\":\"arrived\"") != NULL) {
        s->finished = 1;
    }
}

/* Goes through one returned array, event by event, then gives the text back.
 * Calls that returned "[]" are not printed. */
static void handle(struct Session *s, const char *call, char *events) {
    const char *p = events;
    if (events == NULL) return;
    if (strcmp(events, "[]") != 0) printf("%s\n", call);
    if (strncmp(events, "[{\"message\":", 12) == 0) {
        printf("  error: %s\n", events);
    } else {
        /* Split the array at the commas between top-level objects. */
        while (*p != '\0') {
            const char *begin;
            int depth = 0, in_text = 0;
            while (*p != '\0' && *p != '{') ++p;
            if (*p == '\0') break;
            begin = p;
            for (; *p != '\0'; ++p) {
                if (in_text) {
                    if (*p == '\\' && p[1] != '\0') ++p;
                    else if (*p == '"') in_text = 0;
                } else if (*p == '"') {
                    in_text = 1;
                } else if (*p == '{' || *p == '[') {
                    ++depth;
                } else if (*p == '}' || *p == ']') {
                    if (--depth == 0) { ++p; break; }
                }
            }
            note_event(s, begin, (size_t)(p - begin));
        }
    }
    vesk_free_string(events);
}

/* ---- The drive --------------------------------------------------------- */

static const double METRES_PER_DEG_LAT = 111195.0;

/* A straight street from a to b, driven at `speed` m/s, one fix a second.
 * During [quiet_from, quiet_to) metres there is no reception: only ticks. */
static void drive(VeskController *nav, struct Session *s, long long *now, const double a[2], const double b[2],
                  double speed, double quiet_from, double quiet_to) {
    const double k = cos(a[1] * 3.14159265358979323846 / 180.0);
    const double dx = (b[0] - a[0]) * METRES_PER_DEG_LAT * k, dy = (b[1] - a[1]) * METRES_PER_DEG_LAT;
    const double length = sqrt(dx * dx + dy * dy);
    double course = atan2(dx, dy) * 180.0 / 3.14159265358979323846, along;
    char call[64];
    int i;
    if (course < 0.0) course += 360.0;
    for (along = speed; along < length + speed; along += speed) {
        const double f = along < length ? along / length : 1.0;
        const double lng = a[0] + f * (b[0] - a[0]), lat = a[1] + f * (b[1] - a[1]);
        *now += 1000;
        /* Motion samples come many times a second; four are enough here. */
        for (i = 0; i < 4; ++i)
            vesk_free_string(vesk_motion(nav, *now - 1000 + 250 * i, 0.0, 0.0, 0.0));
        if (along < quiet_from || along >= quiet_to) {
            snprintf(call, sizeof call, "vesk_update t=%lld", *now);
            handle(s, call, vesk_update(nav, *now, lng, lat, along < length ? speed : 0.0, course, 5.0));
        }
        snprintf(call, sizeof call, "vesk_tick t=%lld", *now);
        handle(s, call, vesk_tick(nav, *now));
        if (s->arrived_at[0] != '\0') break;
    }
}

/* In continuous mode the host completes each stop; here as soon as it is reached. */
static void complete_arrival(VeskController *nav, struct Session *s) {
    char call[64];
    if (s->arrived_at[0] == '\0') return;
    snprintf(call, sizeof call, "vesk_complete_stop %s", s->arrived_at);
    {
        char id[32];
        memcpy(id, s->arrived_at, sizeof id);
        s->arrived_at[0] = '\0';
        handle(s, call, vesk_complete_stop(nav, id));
    }
}

int main(void) {
    static const double depot[2] = {10.4, 51.18}, quay_mill[2] = {10.41, 51.18}, bakery[2] = {10.41, 51.183},
                        mill_school[2] = {10.41, 51.186}, school[2] = {10.414, 51.186},
                        lane_end[2] = {10.4226, 51.186};
    struct Session s;
    VeskController *nav;
    long long now = 1718000000000LL; /* the host's clock, ms */
    char *text;
    int lines = 0, ok;
    const char *p;

    memset(&s, 0, sizeof s);
    printf("vesk %s\n", vesk_version());

    /* One session, options as JSON; NULL would take all defaults. */
    nav = vesk_new("{\"continuous\":true,\"arrive_m\":30,\"report_every_ms\":30000}");
    if (nav == NULL) {
        fprintf(stderr, "unusable options\n");
        return 1;
    }
    vesk_journal(nav, true);

    /* An argument that cannot be read gives an error array and changes nothing. */
    handle(&s, "vesk_start (a position without latitude)", vesk_start(nav, "{\"from\":[10.4]}"));

    /* Starting asks for the route: "state" loading and "need_route". */
    handle(&s, "vesk_start", vesk_start(nav, START_PARAMS));
    if (s.need_route != 0) {
        /* Any of the three bodies of the event would do; the scripted service
         * answers at once. A failure would be vesk_route_failed(nav, id). */
        unsigned long long id = s.need_route;
        s.need_route = 0;
        handle(&s, "vesk_route_answer", vesk_route_answer(nav, id, ROUTE_ANSWER));
    }

    /* To the bakery, then on to the school, losing reception for 100 m of the
     * Mill Road tunnel: ticks carry the position on ("estimated"). */
    drive(nav, &s, &now, depot, quay_mill, 12.0, 1e9, 1e9);
    drive(nav, &s, &now, quay_mill, bakery, 8.0, 1e9, 1e9);
    complete_arrival(nav, &s);
    drive(nav, &s, &now, bakery, mill_school, 10.0, 120.0, 220.0);
    drive(nav, &s, &now, mill_school, school, 8.0, 1e9, 1e9);
    complete_arrival(nav, &s);

    text = vesk_stop_states(nav);
    printf("vesk_stop_states\n  %s\n", text);
    vesk_free_string(text);

    /* The journal: one JSON line per call, for a problem report or a replay. */
    text = vesk_journal_take(nav);
    for (p = text; *p != '\0'; ++p) lines += *p == '\n';
    printf("vesk_journal_take\n  %d lines, %lu bytes\n", lines, (unsigned long)strlen(text));
    vesk_free_string(text);
    vesk_journal(nav, false);

    handle(&s, "vesk_stop", vesk_stop(nav));

    /* Free drive: the engine asks which road the fixes lie on. */
    handle(&s, "vesk_start_free_drive", vesk_start_free_drive(nav, NULL));
    {
        int i;
        for (i = 1; i <= 8; ++i) {
            const double f = 8.0 * i / 600.0;
            char call[64];
            now += 1000;
            snprintf(call, sizeof call, "vesk_update t=%lld", now);
            handle(&s, call, vesk_update(nav, now, school[0] + f * (lane_end[0] - school[0]), school[1], 8.0, 90.0,
                                         NAN));
            if (s.need_match != 0) {
                unsigned long long id = s.need_match;
                s.need_match = 0;
                handle(&s, "vesk_match_answer", vesk_match_answer(nav, id, MATCH_ANSWER));
            }
        }
    }
    handle(&s, "vesk_stop", vesk_stop(nav));
    vesk_free(nav);

    ok = s.finished && s.estimated > 0 && s.on_road > 0;
    printf("%d events, %d progress (%d estimated, %d on the road in free drive): %s\n", s.events, s.progress,
           s.estimated, s.on_road, ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
