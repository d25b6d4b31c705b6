/* vesk: turn-by-turn navigation guidance engine, C interface.
 *
 * Every function that returns char* hands the host a newly allocated,
 * NUL-terminated UTF-8 text (JSON unless stated) that the host gives back
 * with vesk_free_string. The only exception is vesk_version.
 * A handle is used by one thread at a time; different handles share nothing.
 *
 * Events. Most functions return a JSON array of events, compact and with the
 * members of every object in ascending key order, for example
 *   [{"state":"loading","type":"state"},{"id":1,...,"type":"need_route"}]
 * An operation that produces nothing returns "[]", never an empty text.
 * docs/events.md describes every event type.
 *
 * Errors. When an argument cannot be used, the same functions return instead
 * a one-element error array and change nothing:
 *   [{"message":"no controller","type":"error"}]
 * Every function that takes a handle returns "no controller" for a NULL
 * handle (the exceptions are noted). Messages with a prefix ("start
 * parameters: ", "stops: ", ...) continue with the reader's description of
 * the fault and where it is, e.g.
 *   start parameters: invalid length 1, expected struct LngLat with 2
 *   elements at line 1 column 14         (for {"from":[10.4]})
 *
 * Out of memory. When an allocation fails during a call, a function that
 * returns events returns instead the error array
 *   [{"message":"out of memory","type":"error"}]
 * and the session has ended: the call may have been carried out in part and
 * its events are lost, so the engine drops the trip or free drive, as
 * vesk_stop does but without any event: state idle, no route, no request in
 * flight (answers to earlier ids are ignored), no alternatives or faster
 * route offered, no stops (the lists give "[]"), speed probes discarded.
 * Options, the clock, the journal (on or off, and its lines: the failed call
 * may be among them) and the request counter are kept. The handle stays
 * valid: the host starts again with vesk_start or vesk_start_free_drive, or
 * frees it. The other functions say below what they give; none of them
 * changes the session when memory runs out. Any function that returns char*
 * returns NULL when not even its answer to the failure can be allocated.
 *
 * Text arguments. NULL counts as missing. Text that is not valid UTF-8 is
 * refused with the function's prefix and where the first bad byte is, counted
 * from 0 (e.g. "start parameters: not UTF-8 at byte 17", "stop id: not UTF-8
 * at byte 3"); the options of vesk_new and the parameters of
 * vesk_start_free_drive are taken as missing instead. JSON arguments must hold exactly one JSON value; white space may surround
 * it, anything else after it is "trailing characters". Input texts are only
 * read during the call.
 *
 * Times are milliseconds on the host's clock (any epoch, never going back;
 * a time that does go back leaves the engine's clock at the latest one);
 * positions are degrees, speeds metres per second, courses degrees clockwise
 * from north, distances metres. The library reads no clock and starts no
 * thread. */
#ifndef VESK_H
#define VESK_H

#include <stdbool.h>
#include <stdint.h>

/* VESK_VERSION_MAJOR, VESK_VERSION_MINOR, VESK_VERSION_PATCH and the text
 * VESK_VERSION of the library this header belongs to, installed beside it. */
#include "vesk_version.h"

#if defined(__GNUC__)
#define VESK_API __attribute__((visibility("default")))
#else
#define VESK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque engine handle: one navigation session. Made by vesk_new, ended by
 * vesk_free. */
typedef struct VeskController VeskController;

/* Takes the faster route offered by the last "faster_route" event (one
 * whose "take" was false). Only in state guiding; otherwise, or with nothing
 * offered, nothing happens and the offer stays.
 * Returns events: "route" and "reroute" (reason "traffic") when taken.
 * Errors: "no controller". */
VESK_API char *vesk_accept_faster(VeskController *handle);

/* Guides along the alternative at position `index` of the last non-empty
 * "alternatives" event. Allowed while guiding the first leg and the offer is
 * open; the chosen leg and the former first leg trade places, so choosing
 * the same index again goes back. An index out of range, or a closed offer,
 * changes nothing.
 * Returns events: "route", "reroute" (reason "alternative") and a new
 * "alternatives" listing the exchanged offer; an empty "alternatives" when
 * the offer had just expired.
 * Errors: "no controller". */
VESK_API char *vesk_choose_alternative(VeskController *handle, uint32_t index);

/* Checks a text the host means to hand to the engine and lists what it
 * should fix; for development and tests, the engine itself needs no check.
 * `kind` says what `text` is: "options" (for vesk_new), "start" (vesk_start),
 * "stops" (vesk_set_stops), "avoid" (vesk_set_avoid) or "answer" (a routing
 * answer for vesk_route_answer). For an answer, `start` may hold the trip's
 * start parameters: their "from" is taken as the vehicle's position and their
 * "stops" as the stops ahead; NULL when unknown (ignored for other kinds).
 * Reported: texts the engine refuses (with the fault and where it is),
 * unknown members and road kinds (with a "did you mean" where a known name is
 * close), values and positions out of range, a route far from the vehicle or
 * from its stops, one that looks encoded with another precision or with
 * longitude and latitude swapped, fewer or more legs than stops, legs without
 * maneuvers or shape.
 * Returns a JSON object {"accepted":<bool>,"kind":<kind>,"problems":[...]}:
 * "accepted" is false when the engine would refuse the text (or count the
 * answer as a failed request); each problem is {"at":<where>,"engine":<what
 * the engine does with it>,"problem":<what is wrong>,"severity":"error" or
 * "warning"}, "at" a path such as "stops[1].at" or "legs[0].shape", a place
 * such as "line 1 column 12" or "byte 3", or "" for the whole text. An
 * unknown kind gives {"error":<text>}, and {"error":"out of memory"} when
 * memory runs out. The host frees the text. Needs no handle; safe from any
 * thread. */
VESK_API char *vesk_check(const char *kind, const char *text, const char *start);

/* Marks the stop `id` (the plain id text, not JSON) done. When it is the
 * stop being served (continuous mode) the trip moves on to the next leg,
 * with its departure announcement or a reroute; a stop ahead that was not
 * reached yet leaves the trip, and the route is asked for again. Completing
 * the last stop ends the trip (state "arrived"). Ids that are not ahead are
 * ignored. Works in states guiding and rerouting.
 * Returns events.
 * Errors: "no controller", "no stop id". */
VESK_API char *vesk_complete_stop(VeskController *handle, const char *id);

/* As vesk_complete_stop for several stops at once. `ids` is a JSON array of
 * stop ids, e.g. ["a","b"]; they are completed in the order given.
 * Returns events.
 * Errors: "no controller", "no stop ids", "stop ids: " + fault. */
VESK_API char *vesk_complete_stops(VeskController *handle, const char *ids);

/* Destroys the session and everything it owns; the handle must not be used
 * afterwards. Texts returned earlier stay valid and are still freed with
 * vesk_free_string. NULL does nothing. Produces no events and cancels no
 * request towards the host. */
VESK_API void vesk_free(VeskController *handle);

/* Gives back a text returned by any function of this library (except
 * vesk_version). Every such text is freed exactly once; NULL does nothing.
 * The text may outlive its handle. */
VESK_API void vesk_free_string(char *text);

/* Switches the journal on or off. Switching on appends one snapshot line of
 * the state that later calls start from; while on, every call that changes
 * the session is recorded as one JSON line with its arguments (fixes, ticks,
 * motion samples, answers, commands). Switching off keeps the lines. NULL
 * does nothing; setting the current value again does nothing. When memory
 * runs out for the snapshot line, the journal stays off. */
VESK_API void vesk_journal(VeskController *handle, bool on);

/* Moves the journal's lines out: one JSON object per line, each followed by
 * a line feed; an empty text when there are none. The journal is left empty
 * and stays on or off as it was. A NULL handle gives an empty text. The host
 * frees the text. When memory runs out: NULL, and the lines stay in the
 * journal for the next take. */
VESK_API char *vesk_journal_take(VeskController *handle);

/* Maps a locale of the host (e.g. "de_AT", "zh-Hant-HK", "pt-BR") to one of
 * the instruction languages of the routing service, for the "language" of
 * the start parameters: "en-US", "zh-CN", "zh-TW", "de-DE", "es-ES",
 * "fr-FR", "it-IT", "nl-NL", "pt-PT", "sr-Latn", "hu-HU", "pl-PL", "sk-SK"
 * or "cs-CZ". Anything not recognised, NULL included, gives "en-US".
 * Returns plain text, not JSON, which the host frees; NULL when memory runs
 * out. Needs no handle. */
VESK_API char *vesk_language_for(const char *locales);

/* Hands over the map-matching service's answer to the "need_match" request
 * `id`. A usable answer becomes the road followed in free drive (the host
 * sees it in the "progress" events that follow). An answer with an old id
 * is ignored; NULL, text that is not UTF-8 or JSON, or an answer without a
 * road count as a failure of the request, whose "connection" false event
 * carries the reason ("not UTF-8 at byte N", "not JSON: ...", "no road").
 * Returns events ("connection" when the service answers again after a
 * failure).
 * Errors: "no controller". */
VESK_API char *vesk_match_answer(VeskController *handle, uint64_t id, const char *answer);

/* Reports that the "need_match" request `id` failed. The engine reports
 * "connection" false (reason "the host reported a failure") and asks again itself, from vesk_tick, after 5, 10,
 * 20, 40 and then every 60 seconds. An old id is ignored.
 * Returns events.
 * Errors: "no controller". */
VESK_API char *vesk_match_failed(VeskController *handle, uint64_t id);

/* Feeds one motion-sensor sample: `time_ms`, the gyroscope yaw rate
 * (degrees per second) and the two horizontal accelerations of the device
 * (metres per second squared, device frame; not finite counts as 0). The
 * engine learns from these how the device is mounted and when the vehicle
 * turns. Ignored when the option "motion" is false.
 * Returns "[]".
 * Errors: "no controller". */
VESK_API char *vesk_motion(VeskController *handle, int64_t time_ms, double yaw_rate, double acc_x, double acc_y);

/* Creates a session in state idle. `options` is a JSON object of options
 * (docs/options.md), e.g. {"arrive_m":30,"continuous":true}, or an array
 * of them in declaration order; absent keys take their defaults, unknown
 * keys are skipped. NULL, an empty text or white space only give all the
 * defaults.
 * Returns the new handle, which the host ends with vesk_free; NULL when the
 * options text is present but unusable (bad JSON, a wrong type, a repeated
 * key), and when memory runs out. */
VESK_API VeskController *vesk_new(const char *options);

/* Says why vesk_new would refuse `options`: the reader's fault and where it
 * is, e.g. "invalid type: string \"30\", expected f64 at line 1 column 17".
 * Returns plain text, not JSON, which the host frees: empty when vesk_new
 * accepts the options; NULL when memory runs out. A pure check of the text:
 * needs no handle and is safe from any thread. */
VESK_API char *vesk_options_fault(const char *options);

/* Puts a done or skipped stop `id` (plain id text) back on the trip: it
 * becomes the current stop again when it lies behind the vehicle, else the
 * next one. Standing at it in continuous mode makes it awaiting (and
 * "arrived" becomes "guiding" again) without a new route; otherwise the
 * route is asked for again. Works in states guiding, rerouting and arrived.
 * Returns events.
 * Errors: "no controller", "no stop id". */
VESK_API char *vesk_reopen_stop(VeskController *handle, const char *id);

/* Switches the periodic "report" events off for the rest of the trip.
 * Returns "[]".
 * Errors: "no controller". */
VESK_API char *vesk_reports_off(VeskController *handle);

/* Makes a new session holding the state that vesk_snapshot took: the same
 * options, trip, route, request in flight, clock and everything learnt, so
 * that every later call gives byte for byte the events the session the
 * snapshot was taken from gives for the same call. The snapshot may come from
 * another process or machine running a library of the same snapshot format
 * (docs/snapshot.md). The journal is on when it was on, and then starts with
 * its first line as vesk_journal writes it.
 * Returns the new handle, which the host ends with vesk_free; NULL when the
 * text cannot be used (NULL, not UTF-8, not a snapshot, another format, a
 * value out of place) and when memory runs out; vesk_restore_fault says why. */
VESK_API VeskController *vesk_restore(const char *snapshot);

/* Says why vesk_restore would refuse `snapshot`, e.g. "snapshot format 2,
 * this library reads format 1" or "missing field `route` at line 1 column
 * 80". Returns plain text, not JSON, which the host frees: empty when
 * vesk_restore accepts the text; NULL when memory runs out. Needs no handle
 * and is safe from any thread. */
VESK_API char *vesk_restore_fault(const char *snapshot);

/* Hands over the routing service's answer to the "need_route" request `id`
 * (whichever of the three bodies was sent). An installed route gives
 * "route", and by purpose: for a start "alternatives" (when asked for and
 * present), the first "announcement" and "state" guiding; for a reroute
 * "reroute" and "state" guiding; for a traffic check possibly
 * "faster_route"; "connection" true first when the service answers again
 * after a failure. An answer with an old id is ignored. NULL, text that is
 * not UTF-8 or not JSON, an answer from which no route can be read, and
 * one whose route cannot be guided along (no legs, a leg of fewer than two
 * shape points, or fewer legs than stops ahead) count as a failure, as if
 * vesk_route_failed had been called: no "route"; a start ends in "failed",
 * a later request is asked again. The "state" failed or "connection" false
 * event then carries the "reason": "no answer text", "not UTF-8 at byte N",
 * "not JSON: " and the parser's fault, the reader's error ("no legs", ...),
 * "leg 1 has fewer than two shape points", "1 leg for 2 stops ahead".
 * A map-match answer for a "need_match" id is also accepted here.
 * Returns events.
 * Errors: "no controller". */
VESK_API char *vesk_route_answer(VeskController *handle, uint64_t id, const char *answer);

/* Reports that the "need_route" request `id` failed. A failed start ends in
 * state "failed", with "reason" "the host reported a failure"; any other
 * failed request gives "connection" false (with that reason) and is
 * asked again by the engine from vesk_tick after 5, 10, 20, 40 and then
 * every 60 seconds, while guidance continues on the current route. An old
 * id is ignored.
 * Returns events.
 * Errors: "no controller". */
VESK_API char *vesk_route_failed(VeskController *handle, uint64_t id);

/* Reads a routing service's answer without any session, e.g. to show a
 * route before starting.
 * Returns a JSON object (not an array): the route as the "route" event
 * carries it, with one more member "unusable" (the reason) when
 * vesk_route_answer would count it as a failure (no legs, a leg of fewer than
 * two shape points), or {"error":<text>} with "not JSON" (also for NULL or text
 * that is not UTF-8), "no trip", "no legs", "a leg without its shape", "a
 * stop without lat" or "a stop without lng"; {"error":"out of memory"} when
 * memory runs out. The host frees the text. */
VESK_API char *vesk_route_parse(const char *answer);

/* Replaces the list of road kinds to avoid. `avoid` is a JSON array of
 * texts; "tolls", "highways", "ferries" and "unpaved" are known, others are
 * dropped. A changed list while guiding asks for a new route at once
 * ("need_route", reason "options_changed"); otherwise it is used by the
 * next request.
 * Returns events.
 * Errors: "no controller", "no avoid list", "avoid: " + fault. */
VESK_API char *vesk_set_avoid(VeskController *handle, const char *avoid);

/* Replaces the stops still ahead. `stops` is a JSON array of stop objects,
 * e.g. [{"id":"a","at":[13.4,52.5]}]. Stops left out are marked skipped,
 * done or skipped stops that appear again are open again, and while guiding
 * the route is asked for again (reason "stops_changed").
 * Returns events.
 * Errors: "no controller", "no stops", "stops: " + fault. */
VESK_API char *vesk_set_stops(VeskController *handle, const char *stops);

/* Skips the stop `id` (plain id text). In continuous mode the stop being
 * served is finished as skipped and the trip moves on; otherwise the stop
 * is dropped from the stops ahead and the route is asked for again.
 * Returns events.
 * Errors: "no controller", "no stop id". */
VESK_API char *vesk_skip_stop(VeskController *handle, const char *id);

/* Takes the complete state of the session as one JSON text (its form is
 * described in docs/snapshot.md): everything vesk_restore needs to make a
 * session that goes on exactly as this one. The session itself is not
 * changed, and the snapshot is not recorded in the journal. Take it between
 * calls, as often as the host likes; its size is about that of the route in
 * use and grows with it.
 * Returns the text, which the host frees; for a NULL handle an empty text;
 * NULL when memory runs out (the session goes on unchanged). */
VESK_API char *vesk_snapshot(VeskController *handle);

/* Starts a trip, abandoning whatever the session did before. `params` is a
 * JSON object with "from" (position), "heading", "stops", "costing",
 * "language", "units", "extra", "alternatives" and "avoid", all optional.
 * Returns events: "state" loading and "need_route" (purpose "start") with
 * the request id and three request bodies, preceded by a "probe" when the
 * previous trip left speed probes; the host answers the request with
 * vesk_route_answer or vesk_route_failed.
 * Errors: "no controller", "no start parameters", "start parameters: " +
 * fault (an empty text is a fault too). */
VESK_API char *vesk_start(VeskController *handle, const char *params);

/* Starts driving without a destination: the engine asks for map-matches of
 * the recent fixes ("need_match") and reports the road being driven, its
 * speed limit and speeding. `params` is a JSON object with "costing",
 * "language", "units" and "extra", all optional; NULL, an empty text or
 * white space only give the defaults.
 * Returns events: "state" free_drive.
 * Errors: "no controller", "free drive parameters: " + fault. */
VESK_API char *vesk_start_free_drive(VeskController *handle, const char *params);

/* Ends the trip or free drive; the session returns to state idle and can be
 * started again. The stops of the ended trip can still be listed until the
 * next start.
 * Returns events: possibly "probe", then "state" idle.
 * Errors: "no controller". */
VESK_API char *vesk_stop(VeskController *handle);

/* Lists the state of every stop of the trip: the stops already taken out of
 * it first, then the trip's stops, in order.
 * Returns a JSON array [{"id":"a","state":"done"},...]; the states are
 * "pending", "approaching", "awaiting", "done" and "skipped". A NULL handle
 * gives "[]". Never an error array; NULL when memory runs out. */
VESK_API char *vesk_stop_states(VeskController *handle);

/* Lists the stops from the current one to the end of the trip.
 * Returns a JSON array of stop objects, each with one more member "state".
 * A NULL handle gives "[]". Never an error array; NULL when memory runs out. */
VESK_API char *vesk_stops_left(VeskController *handle);

/* Tells the engine the host's clock, `time_ms`. Call it regularly (about
 * once a second) whether or not fixes come: ticks send the retries of
 * failed requests and, when no good fix has come for a while, carry the
 * position on along the route ("progress" with "estimated").
 * Returns events.
 * Errors: "no controller". */
VESK_API char *vesk_tick(VeskController *handle, int64_t time_ms);

/* Feeds one position fix: its `time` (ms), position `lng`, `lat` (degrees),
 * `speed` (m/s), `course` (degrees) and `accuracy` (metres). Pass NAN for a
 * speed, course or accuracy that is not known.
 * A position no vehicle can have (`lng` or `lat` not finite, `lat` beyond
 * +-90 or `lng` beyond +-180) is recorded in the journal as given and
 * otherwise ignored: it returns no events but a due "report", moves no clock
 * and is not taken as the last fix.
 * Returns events: while guiding "progress" first, then as they arise
 * "speeding", "announcement", "approach", "arrive", "return_to_route",
 * "need_route", "probe", ...; in free drive "progress" on the matched road
 * and "need_match"; a "report", when one is due, always comes last.
 * Errors: "no controller". */
VESK_API char *vesk_update(VeskController *handle, int64_t time, double lng, double lat, double speed,
                           double course, double accuracy);

/* Returns the library's version, VESK_VERSION (for example "0.2.10"): a
 * static text that the host must not free; the same pointer on every call.
 * A host built against one header and run with another library can compare
 * the two. */
VESK_API const char *vesk_version(void);

#ifdef __cplusplus
}
#endif

#endif /* VESK_H */
