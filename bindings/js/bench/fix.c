/* One fix through the C interface, for the package's benchmark: the same
 * trip and fixes as bench/fix.mjs feeds through WebAssembly. Prints the
 * median time of one fix (vesk_update, reading its text once and giving it
 * back) over every fix of every round: a median stays true on a machine
 * whose other work preempts a few calls.
 *   fix PARAMS.json ANSWER.json FIXES.txt ROUNDS
 * FIXES.txt: one fix a line, "time lng lat speed course accuracy". */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "vesk.h"

static char *slurp(const char *path) {
    FILE *f = fopen(path, "rb");
    if (!f) return NULL;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    char *text = malloc((size_t)n + 1);
    if (text && fread(text, 1, (size_t)n, f) != (size_t)n) {
        free(text);
        text = NULL;
    }
    if (text) text[n] = 0;
    fclose(f);
    return text;
}

struct fix {
    long long time;
    double lng, lat, speed, course, accuracy;
};

static double now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

static int by_value(const void *a, const void *b) {
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: fix PARAMS.json ANSWER.json FIXES.txt ROUNDS\n");
        return 2;
    }
    char *params = slurp(argv[1]);
    char *answer = slurp(argv[2]);
    FILE *list = fopen(argv[3], "r");
    int rounds = atoi(argv[4]);
    if (!params || !answer || !list || rounds < 1) {
        fprintf(stderr, "fix: cannot read the inputs\n");
        return 2;
    }
    struct fix *fixes = NULL;
    size_t count = 0, room = 0;
    struct fix f;
    while (fscanf(list, "%lld %lf %lf %lf %lf %lf", &f.time, &f.lng, &f.lat, &f.speed, &f.course, &f.accuracy) == 6) {
        if (count == room) {
            room = room ? room * 2 : 1024;
            fixes = realloc(fixes, room * sizeof *fixes);
            if (!fixes) return 2;
        }
        fixes[count++] = f;
    }
    fclose(list);

    double *times = malloc((size_t)rounds * count * sizeof *times);
    if (!times) return 2;
    size_t timed = 0, bytes = 0;
    for (int r = 0; r < rounds; ++r) {
        VeskController *nav = vesk_new("{\"continuous\":true}");
        vesk_free_string(vesk_start(nav, params));
        vesk_free_string(vesk_route_answer(nav, 1, answer));
        for (size_t i = 0; i < count; ++i) {
            const double start = now_ns();
            char *events = vesk_update(nav, fixes[i].time, fixes[i].lng, fixes[i].lat, fixes[i].speed, fixes[i].course,
                                       fixes[i].accuracy);
            for (const char *c = events; *c; ++c) ++bytes; /* the host reads the text once */
            vesk_free_string(events);
            times[timed++] = now_ns() - start;
        }
        vesk_free(nav);
    }
    qsort(times, timed, sizeof *times, by_value);
    printf("{\"median_ns\":%.1f,\"fixes\":%zu,\"bytes\":%zu}\n", times[timed / 2], count, bytes);
    free(times);
    free(fixes);
    free(params);
    free(answer);
    return 0;
}
