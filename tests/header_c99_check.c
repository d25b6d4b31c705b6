/* Compiled as strict C99: the public header must stay plain C. */
#include "vesk.h"
#include <string.h>

int main(void) {
    const char *v = vesk_version();
    return strcmp(v, "0.2.10") == 0 ? 0 : 1;
}
