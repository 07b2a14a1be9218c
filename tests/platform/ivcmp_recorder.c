/* A comparison library for tests of the callers: it records every call it gets, in order, and
 * answers a result made of the point counts (n1 / 1000 + n2 / 1e6), so a test sees what was
 * passed and that the result comes back unchanged. Same functions as the real library, plus
 * RecorderLog (the calls so far, one per line) and RecorderClear. Built with
 * WITHOUT_SET_MIN_VAR it lacks SetMinVarVC, for the callers' handling of an incomplete library. */

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

static char g_log[1 << 16];

static void record(const char* line) {
    const size_t used = strlen(g_log);
    if (used + strlen(line) + 1 < sizeof g_log) {
        strcat(g_log, line);
    }
}

#ifndef WITHOUT_SET_MIN_VAR
EXPORT void SetMinVarVC(double min_var_v, double min_var_c) {
    char line[128];
    snprintf(line, sizeof line, "SetMinVarVC %.17g %.17g\n", min_var_v, min_var_c);
    record(line);
}
#endif

EXPORT double CompareIVC(const double* v1, const double* c1, size_t n1, const double* v2,
                         const double* c2, size_t n2) {
    char line[256];
    snprintf(line, sizeof line, "CompareIVC %zu %.17g %.17g %zu %.17g %.17g\n", n1,
             n1 > 0 ? v1[n1 - 1] : 0.0, n1 > 0 ? c1[n1 - 1] : 0.0, n2, n2 > 0 ? v2[n2 - 1] : 0.0,
             n2 > 0 ? c2[n2 - 1] : 0.0);
    record(line);
    return (double)n1 / 1000.0 + (double)n2 / 1e6;
}

EXPORT const char* RecorderLog(void) {
    return g_log;
}

EXPORT void RecorderClear(void) {
    g_log[0] = '\0';
}
