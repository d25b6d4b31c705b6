/* Compiled as strict C99: the public header must stay plain C. */
#include "vesk.h"
#include <string.h>

/* The version parts are integer constants a host can test in #if. */
#if !(VESK_VERSION_MAJOR >= 0 && VESK_VERSION_MINOR >= 0 && VESK_VERSION_PATCH >= 0)
#error "vesk version parts are not integer constants"
#endif

#define TEXT_OF(x) #x
#define NUMBER_TEXT(x) TEXT_OF(x)

int main(void) {
    const char *parts = NUMBER_TEXT(VESK_VERSION_MAJOR) "." NUMBER_TEXT(VESK_VERSION_MINOR) "." NUMBER_TEXT(
        VESK_VERSION_PATCH);
    const char *v = vesk_version();
    return strcmp(v, VESK_VERSION) == 0 && strcmp(parts, VESK_VERSION) == 0 ? 0 : 1;
}
