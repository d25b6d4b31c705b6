/* vesk: turn-by-turn navigation guidance engine, C interface.
 *
 * Every function that returns char* hands the host a newly allocated,
 * NUL-terminated UTF-8 text (JSON unless stated) that the host gives back
 * with vesk_free_string. The only exception is vesk_version.
 * A handle is used by one thread at a time; different handles share nothing. */
#ifndef VESK_H
#define VESK_H

#include <stdbool.h>
#include <stdint.h>

#if defined(__GNUC__)
#define VESK_API __attribute__((visibility("default")))
#else
#define VESK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque engine handle: one navigation session. */
typedef struct VeskController VeskController;

VESK_API char *vesk_accept_faster(VeskController *handle);
VESK_API char *vesk_choose_alternative(VeskController *handle, uint32_t index);
VESK_API char *vesk_complete_stop(VeskController *handle, const char *id);
VESK_API char *vesk_complete_stops(VeskController *handle, const char *ids);
VESK_API void vesk_free(VeskController *handle);
VESK_API void vesk_free_string(char *text);
VESK_API void vesk_journal(VeskController *handle, bool on);
VESK_API char *vesk_journal_take(VeskController *handle);
VESK_API char *vesk_language_for(const char *locales);
VESK_API char *vesk_match_answer(VeskController *handle, uint64_t id, const char *answer);
VESK_API char *vesk_match_failed(VeskController *handle, uint64_t id);
VESK_API char *vesk_motion(VeskController *handle, int64_t time_ms, double yaw_rate, double acc_x, double acc_y);
VESK_API VeskController *vesk_new(const char *options);
VESK_API char *vesk_reopen_stop(VeskController *handle, const char *id);
VESK_API char *vesk_reports_off(VeskController *handle);
VESK_API char *vesk_route_answer(VeskController *handle, uint64_t id, const char *answer);
VESK_API char *vesk_route_failed(VeskController *handle, uint64_t id);
VESK_API char *vesk_route_parse(const char *answer);
VESK_API char *vesk_set_avoid(VeskController *handle, const char *avoid);
VESK_API char *vesk_set_stops(VeskController *handle, const char *stops);
VESK_API char *vesk_skip_stop(VeskController *handle, const char *id);
VESK_API char *vesk_start(VeskController *handle, const char *params);
VESK_API char *vesk_start_free_drive(VeskController *handle, const char *params);
VESK_API char *vesk_stop(VeskController *handle);
VESK_API char *vesk_stop_states(VeskController *handle);
VESK_API char *vesk_stops_left(VeskController *handle);
VESK_API char *vesk_tick(VeskController *handle, int64_t time_ms);
VESK_API char *vesk_update(VeskController *handle, int64_t time, double lng, double lat, double speed,
                           double course, double accuracy);
VESK_API const char *vesk_version(void);

#ifdef __cplusplus
}
#endif

#endif /* VESK_H */
