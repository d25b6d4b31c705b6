/* The smallest host: one engine, a trip started, a route answer read. */
#include <stdio.h>
#include <string.h>
#include <vesk.h>

int main(void) {
    /* vesk_new takes the options as JSON text and gives null when it cannot make a controller, so
       the host exits 1 before making any other call. */
    VeskController *nav = vesk_new("{\"arrive_m\":30}");
    if (!nav) return 1;
    char *events = vesk_start(nav, "{\"from\":[13.4,52.5],\"stops\":[{\"id\":\"home\",\"at\":[13.41,52.5]}]}");
    int ok = events != NULL && strstr(events, "\"type\":\"need_route\"") != NULL;
    printf("vesk %s: %s\n", vesk_version(), events ? events : "(null)");
    vesk_free_string(events);

    char *route = vesk_route_parse("{\"trip\":{\"legs\":[{\"shape\":\"\"}]}}");
    /* vesk_route_parse runs without any controller; the check passes only when its result holds a
       legs array. */
    ok = ok && route != NULL && strstr(route, "\"legs\":[") != NULL;
    printf("%s\n", route ? route : "(null)");
    vesk_free_string(route);

    vesk_free(nav);
    return ok ? 0 : 1;
}
