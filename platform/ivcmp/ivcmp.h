#ifndef IVCMP_H
#define IVCMP_H
/* Curve comparison library: a degree of difference between two IV curves.
 *
 * The program loads this library at run time by its full path and calls exactly these two
 * functions, SetMinVarVC before every CompareIVC. Both use the C calling convention so that
 * the maker's library can be dropped in place of ours. */

#include <stddef.h>

#if defined(_WIN32)
#define IVCMP_API __declspec(dllexport)
#else
#define IVCMP_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Noise amplitudes of the measurement: voltage in volts, current in amperes. Differences
 * smaller than these on an axis are not counted. They stay in force for later comparisons.
 * Negative or non-finite values count as 0 (no tolerance), which is also the state before the
 * first call. */
IVCMP_API void SetMinVarVC(double min_var_v, double min_var_c);

/* The difference between curve 1 (voltages v1, currents c1, n1 points) and curve 2: 0 for
 * the same curve, growing towards 1 for unrelated ones. The arrays are only read. A curve
 * without any finite point (or a null array) cannot be compared and scores 1. */
IVCMP_API double CompareIVC(const double* v1, const double* c1, size_t n1, const double* v2,
                            const double* c2, size_t n2);

#ifdef __cplusplus
}
#endif

#endif /* IVCMP_H */
