/* The JNI layer of the Kotlin package: one native method of vesk.Native per
 * function of vesk.h, and nothing else. Texts cross as byte arrays of UTF-8
 * (the JVM's own string functions speak a modified UTF-8 that differs for
 * characters beyond the first plane); every text the library returns is
 * copied into a new byte array and freed at once. A NULL from the library
 * (memory ran out) comes back as null, and so does a byte array the JVM
 * could not allocate, with its OutOfMemoryError pending. All decisions about
 * the texts are left to the Kotlin side and to the engine. */
#include <jni.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "vesk.h"

#define HANDLE(h) ((VeskController *)(intptr_t)(h))

/* A Java byte array as a NUL-terminated text for the duration of a call:
 * NULL for null, and NULL (with an OutOfMemoryError pending) when no copy
 * could be made. */
typedef struct {
    char *text;
    char small[256];
    int failed;
} Text;

static void text_open(JNIEnv *env, jbyteArray bytes, Text *t) {
    t->text = NULL;
    t->failed = 0;
    if (bytes == NULL) return;
    const jsize n = (*env)->GetArrayLength(env, bytes);
    char *buf = (size_t)n < sizeof t->small ? t->small : malloc((size_t)n + 1);
    if (buf == NULL) {
        jclass oom = (*env)->FindClass(env, "java/lang/OutOfMemoryError");
        if (oom != NULL) (*env)->ThrowNew(env, oom, "vesk: no memory for an argument");
        t->failed = 1;
        return;
    }
    (*env)->GetByteArrayRegion(env, bytes, 0, n, (jbyte *)buf);
    buf[n] = '\0';
    t->text = buf;
}

static void text_close(Text *t) {
    if (t->text != NULL && t->text != t->small) free(t->text);
}

/* The library's text as a new byte array; the text is freed either way. */
static jbyteArray take(JNIEnv *env, char *text) {
    if (text == NULL) return NULL;
    const size_t n = strlen(text);
    jbyteArray out = n <= INT32_MAX ? (*env)->NewByteArray(env, (jsize)n) : NULL;
    if (out != NULL) (*env)->SetByteArrayRegion(env, out, 0, (jsize)n, (const jbyte *)text);
    vesk_free_string(text);
    return out;
}

#define NATIVE(name) JNICALL Java_vesk_Native_##name

/* handle only */
#define PLAIN(name, fn)                                                         \
    JNIEXPORT jbyteArray NATIVE(name)(JNIEnv * env, jclass cls, jlong handle) { \
        (void)cls;                                                              \
        return take(env, fn(HANDLE(handle)));                                   \
    }

/* handle and one text */
#define WITH_TEXT(name, fn)                                                                       \
    JNIEXPORT jbyteArray NATIVE(name)(JNIEnv * env, jclass cls, jlong handle, jbyteArray bytes) { \
        (void)cls;                                                                                \
        Text t;                                                                                   \
        text_open(env, bytes, &t);                                                                \
        if (t.failed) return NULL;                                                                \
        jbyteArray out = take(env, fn(HANDLE(handle), t.text));                                   \
        text_close(&t);                                                                           \
        return out;                                                                               \
    }

/* handle and a request id */
#define WITH_ID(name, fn)                                                                \
    JNIEXPORT jbyteArray NATIVE(name)(JNIEnv * env, jclass cls, jlong handle, jlong id) { \
        (void)cls;                                                                       \
        return take(env, fn(HANDLE(handle), (uint64_t)id));                             \
    }

/* handle, a request id and a text */
#define WITH_ID_TEXT(name, fn)                                                                             \
    JNIEXPORT jbyteArray NATIVE(name)(JNIEnv * env, jclass cls, jlong handle, jlong id, jbyteArray bytes) { \
        (void)cls;                                                                                         \
        Text t;                                                                                            \
        text_open(env, bytes, &t);                                                                         \
        if (t.failed) return NULL;                                                                         \
        jbyteArray out = take(env, fn(HANDLE(handle), (uint64_t)id, t.text));                              \
        text_close(&t);                                                                                    \
        return out;                                                                                        \
    }

/* one text, no handle */
#define TEXT_ONLY(name, fn)                                                      \
    JNIEXPORT jbyteArray NATIVE(name)(JNIEnv * env, jclass cls, jbyteArray bytes) { \
        (void)cls;                                                               \
        Text t;                                                                  \
        text_open(env, bytes, &t);                                               \
        if (t.failed) return NULL;                                               \
        jbyteArray out = take(env, fn(t.text));                                  \
        text_close(&t);                                                          \
        return out;                                                              \
    }

PLAIN(acceptFaster, vesk_accept_faster)
PLAIN(journalTake, vesk_journal_take)
PLAIN(reportsOff, vesk_reports_off)
PLAIN(snapshot, vesk_snapshot)
PLAIN(stop, vesk_stop)
PLAIN(stopStates, vesk_stop_states)
PLAIN(stopsLeft, vesk_stops_left)
WITH_TEXT(completeStop, vesk_complete_stop)
WITH_TEXT(completeStops, vesk_complete_stops)
WITH_TEXT(reopenStop, vesk_reopen_stop)
WITH_TEXT(setAvoid, vesk_set_avoid)
WITH_TEXT(setStops, vesk_set_stops)
WITH_TEXT(skipStop, vesk_skip_stop)
WITH_TEXT(start, vesk_start)
WITH_TEXT(startFreeDrive, vesk_start_free_drive)
WITH_ID(matchFailed, vesk_match_failed)
WITH_ID(routeFailed, vesk_route_failed)
WITH_ID_TEXT(matchAnswer, vesk_match_answer)
WITH_ID_TEXT(routeAnswer, vesk_route_answer)
TEXT_ONLY(languageFor, vesk_language_for)
TEXT_ONLY(routeParse, vesk_route_parse)
TEXT_ONLY(optionsFault, vesk_options_fault)
TEXT_ONLY(restoreFault, vesk_restore_fault)

JNIEXPORT jbyteArray NATIVE(check)(JNIEnv *env, jclass cls, jbyteArray kind, jbyteArray text, jbyteArray start) {
    (void)cls;
    Text k, t, s;
    text_open(env, kind, &k);
    if (k.failed) return NULL;
    text_open(env, text, &t);
    if (t.failed) {
        text_close(&k);
        return NULL;
    }
    text_open(env, start, &s);
    jbyteArray out = s.failed ? NULL : take(env, vesk_check(k.text, t.text, s.text));
    text_close(&s);
    text_close(&t);
    text_close(&k);
    return out;
}

JNIEXPORT jbyteArray NATIVE(chooseAlternative)(JNIEnv *env, jclass cls, jlong handle, jint index) {
    (void)cls;
    return take(env, vesk_choose_alternative(HANDLE(handle), (uint32_t)index));
}

JNIEXPORT jbyteArray NATIVE(tick)(JNIEnv *env, jclass cls, jlong handle, jlong time_ms) {
    (void)cls;
    return take(env, vesk_tick(HANDLE(handle), (int64_t)time_ms));
}

JNIEXPORT jbyteArray NATIVE(update)(JNIEnv *env, jclass cls, jlong handle, jlong time, jdouble lng, jdouble lat,
                                    jdouble speed, jdouble course, jdouble accuracy) {
    (void)cls;
    return take(env, vesk_update(HANDLE(handle), (int64_t)time, lng, lat, speed, course, accuracy));
}

JNIEXPORT jbyteArray NATIVE(motion)(JNIEnv *env, jclass cls, jlong handle, jlong time_ms, jdouble yaw_rate,
                                    jdouble acc_x, jdouble acc_y) {
    (void)cls;
    return take(env, vesk_motion(HANDLE(handle), (int64_t)time_ms, yaw_rate, acc_x, acc_y));
}

JNIEXPORT jlong NATIVE(newEngine)(JNIEnv *env, jclass cls, jbyteArray options) {
    (void)cls;
    Text t;
    text_open(env, options, &t);
    if (t.failed) return 0;
    VeskController *h = vesk_new(t.text);
    text_close(&t);
    return (jlong)(intptr_t)h;
}

JNIEXPORT jlong NATIVE(restore)(JNIEnv *env, jclass cls, jbyteArray snapshot) {
    (void)cls;
    Text t;
    text_open(env, snapshot, &t);
    if (t.failed) return 0;
    VeskController *h = vesk_restore(t.text);
    text_close(&t);
    return (jlong)(intptr_t)h;
}

JNIEXPORT void NATIVE(free)(JNIEnv *env, jclass cls, jlong handle) {
    (void)env;
    (void)cls;
    vesk_free(HANDLE(handle));
}

JNIEXPORT void NATIVE(journal)(JNIEnv *env, jclass cls, jlong handle, jboolean on) {
    (void)env;
    (void)cls;
    vesk_journal(HANDLE(handle), on == JNI_TRUE);
}

JNIEXPORT jbyteArray NATIVE(version)(JNIEnv *env, jclass cls) {
    (void)cls;
    /* A static text: copied, never freed. */
    const char *v = vesk_version();
    const jsize n = (jsize)strlen(v);
    jbyteArray out = (*env)->NewByteArray(env, n);
    if (out != NULL) (*env)->SetByteArrayRegion(env, out, 0, n, (const jbyte *)v);
    return out;
}
