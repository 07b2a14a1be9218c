/* Curve comparison: how different two IV curves look to the operator.
 *
 * What the score has to be
 * ------------------------
 * An IV curve is one period of a sine probe: a closed loop of (voltage, current) points,
 * sampled evenly in time. The device may start the period anywhere and the two channels may
 * deliver different numbers of points, so the score must depend only on the shape of the two
 * loops on the plot, never on where a loop starts or how densely it was sampled. Noise that the
 * measurement is known to have must not count, and the result must be a fraction: 0 for the
 * same curve, towards 1 for unrelated ones (the window compares it with a threshold such as
 * 0.15).
 *
 * How it is computed
 * ------------------
 * 1. Common scale. Both curves are drawn in one box: each axis is divided by the largest
 *    magnitude on that axis over both curves, but never by less than the noise amplitude of
 *    that axis. Volts and amperes become comparable, the score does not depend on the range
 *    the operator chose, and an axis that carries nothing but noise (the current of an open
 *    circuit) is not blown up into a shape.
 *
 * 2. Distance of a point to the other curve, with noise tolerance. Around every point we put
 *    its noise box: half-widths equal to the noise amplitudes of SetMinVarVC. The distance of
 *    the point to the other curve is the distance from that box to the nearest segment of the
 *    other curve's closed polyline (0 when the polyline passes through the box). So a deviation
 *    smaller than the noise on an axis costs nothing, and a larger one costs only what exceeds
 *    the noise. Using the nearest segment rather than the point measured at the same moment is
 *    what makes the score independent of the start of the loop and of the sampling: it
 *    compares the drawn shapes.
 *
 * 3. Directed difference. The mean of these distances over the points of one curve tells how
 *    far that curve strays from the other. Points are weighted equally because they are even in
 *    time. The difference of the pair is the larger of the two directions, so a curve that only
 *    covers part of the other (a short circuit against a diode) still scores by the part that
 *    is missing.
 *
 * 4. Score. The difference D is a length in the common box, in which a curve spans at most 2
 *    per axis. score = 1 - exp(-D / SCORE_LENGTH) maps it onto [0, 1): it grows linearly for
 *    small differences (D = 0.04 of the half-range gives about 0.15) and saturates for curves
 *    that have nothing in common.
 *
 * Cost: for n and m points, n*m box-to-segment tests at most, each without a division. The
 * curves are cut into about sqrt(n) runs of consecutive segments with their bounding boxes;
 * the search for the nearest segment starts in the run where the previous point found its
 * (consecutive points lie on consecutive segments), skips runs and segments whose bounding box
 * is already farther than the best distance found, and stops at once when the other curve
 * passes through the noise box, which is the common case for similar curves. Two 100-point
 * curves take microseconds.
 *
 * Thread safety: the noise amplitudes are process-wide, as the calling convention demands
 * (set, then compare); the pair is meant to be called from one thread at a time. */

#include "ivcmp.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>

/* Length in the common box (half-range 1) that gives a score of 1 - 1/e, about 0.63. */
#define SCORE_LENGTH 0.25

static double g_min_var_v = 0.0;
static double g_min_var_c = 0.0;

/* Plain comparisons: every value reaching them is finite, and the libm fmin/fmax calls (which
 * must honour NaN) cost more than the rest of the distance test. */
static inline double max2(double a, double b) {
    return a > b ? a : b;
}

static inline double min2(double a, double b) {
    return a < b ? a : b;
}

static double non_negative(double x) {
    return (isfinite(x) && x > 0.0) ? x : 0.0;
}

void SetMinVarVC(double min_var_v, double min_var_c) {
    g_min_var_v = non_negative(min_var_v);
    g_min_var_c = non_negative(min_var_c);
}

static double max_abs(const double* v, const double* c, size_t n, double* max_c) {
    double mv = 0.0;
    double mc = 0.0;
    for (size_t i = 0; i < n; ++i) {
        if (isfinite(v[i]) && isfinite(c[i])) {
            mv = max2(mv, fabs(v[i]));
            mc = max2(mc, fabs(c[i]));
        }
    }
    *max_c = mc;
    return mv;
}

/* The part of |u + w t| that exceeds h, at t. */
static inline double excess(double u, double w, double h, double t) {
    return max2(fabs(u + w * t) - h, 0.0);
}

/* The parameters t where |u + w t| <= h, for w != 0 with r = 1 / w. */
static inline void within(double u, double r, double h, double* lo, double* hi) {
    const double a = (-h - u) * r;
    const double b = (h - u) * r;
    *lo = min2(a, b);
    *hi = max2(a, b);
}

/* Squared distance between the noise box [-hx, hx] x [-hy, hy] and the segment from a to
 * a + w (r: the reciprocals of w's components). At the point a + w t of the segment the distance to
 * the box is the excess on each axis, e(t)^2 = ex(t)^2 + ey(t)^2, which is convex in t. Each excess
 * is zero on an interval of t and grows linearly outside it, so the minimum over all t is where the
 * two intervals meet or, when they do not, at the point between them that balances the two slopes.
 * The minimum over the segment is then at the point of that set nearest to [0, 1]. */
static double box_segment_d2(double ax, double ay, double wx, double wy, double rx, double ry,
                             double hx, double hy) {
    double m0 = 0.0; /* the set of minimising t, [m0, m1] */
    double m1 = 0.0;
    if (wx != 0.0 && wy != 0.0) {
        double x0;
        double x1;
        double y0;
        double y1;
        within(ax, rx, hx, &x0, &x1);
        within(ay, ry, hy, &y0, &y1);
        const double wx2 = wx * wx;
        const double wy2 = wy * wy;
        if (x1 < y0) {
            m0 = m1 = (wx2 * x1 + wy2 * y0) / (wx2 + wy2);
        } else if (y1 < x0) {
            m0 = m1 = (wy2 * y1 + wx2 * x0) / (wx2 + wy2);
        } else {
            m0 = max2(x0, y0);
            m1 = min2(x1, y1);
        }
    } else if (wx != 0.0) {
        within(ax, rx, hx, &m0, &m1);
    } else if (wy != 0.0) {
        within(ay, ry, hy, &m0, &m1);
    } /* else a single point: any t */
    const double t = m1 < 0.0 ? 0.0 : (m0 > 1.0 ? 1.0 : max2(m0, 0.0));
    const double ex = excess(ax, wx, hx, t);
    const double ey = excess(ay, wy, hy, t);
    return ex * ex + ey * ey;
}

/* One curve in the common box: its finite points, and the bounding boxes of runs of consecutive
 * segments, which let the nearest-segment search skip most of the curve at once. */
typedef struct {
    double* x;
    double* y;
    size_t n;    /* points; the closed polyline has the n segments (k, k + 1 mod n) */
    size_t run;  /* segments per run */
    size_t runs; /* number of runs */
    double* seg; /* per segment k: its vector to point k + 1 and that vector's reciprocals */
    double* box; /* per run: min x, max x, min y, max y */
} Curve;

static void free_curve(Curve* k) {
    free(k->x);
    free(k->y);
    free(k->seg);
    free(k->box);
}

/* Copies the finite points, scaled into the common box; false when memory is short. A point
 * with a non-finite coordinate is left out, so the curve bridges the gap with one segment. */
static int make_curve(Curve* k, const double* v, const double* c, size_t n, double kv, double kc) {
    k->x = k->y = k->seg = k->box = NULL;
    k->n = k->run = k->runs = 0;
    if (n > SIZE_MAX / (4 * sizeof(double))) {
        return 0;
    }
    /* About sqrt(n) runs of about sqrt(n) segments balance the two levels of the search. */
    size_t run = 1;
    while (run * run < n) {
        ++run;
    }
    k->run = run;
    k->x = (double*)malloc(n * sizeof(double));
    k->y = (double*)malloc(n * sizeof(double));
    k->seg = (double*)malloc(4 * n * sizeof(double));
    k->box = (double*)malloc(4 * ((n + run - 1) / run) * sizeof(double));
    if (k->x == NULL || k->y == NULL || k->seg == NULL || k->box == NULL) {
        return 0;
    }
    for (size_t i = 0; i < n; ++i) {
        if (isfinite(v[i]) && isfinite(c[i])) {
            k->x[k->n] = v[i] * kv;
            k->y[k->n] = c[i] * kc;
            ++k->n;
        }
    }
    for (size_t i = 0; i < k->n; ++i) {
        const size_t j = i + 1 == k->n ? 0 : i + 1;
        double* sg = k->seg + 4 * i;
        sg[0] = k->x[j] - k->x[i];
        sg[1] = k->y[j] - k->y[i];
        sg[2] = sg[0] != 0.0 ? 1.0 / sg[0] : 0.0;
        sg[3] = sg[1] != 0.0 ? 1.0 / sg[1] : 0.0;
    }
    k->runs = (k->n + run - 1) / run;
    for (size_t r = 0; r < k->runs; ++r) {
        const size_t first = r * run;
        size_t last = first + run; /* the end point of the run's last segment */
        if (last > k->n) {
            last = k->n;
        }
        double* b = k->box + 4 * r;
        b[0] = b[1] = k->x[first];
        b[2] = b[3] = k->y[first];
        for (size_t i = first + 1; i <= last; ++i) {
            const size_t j = i == k->n ? 0 : i;
            b[0] = min2(b[0], k->x[j]);
            b[1] = max2(b[1], k->x[j]);
            b[2] = min2(b[2], k->y[j]);
            b[3] = max2(b[3], k->y[j]);
        }
    }
    return 1;
}

/* Squared gap between the box [x0, x1] x [y0, y1] and the noise box around (x, y). */
static inline double box_gap_d2(double x0, double x1, double y0, double y1, double x, double y,
                                double hx, double hy) {
    const double gx = max2(max2(x0 - x - hx, x - hx - x1), 0.0);
    const double gy = max2(max2(y0 - y - hy, y - hy - y1), 0.0);
    return gx * gx + gy * gy;
}

/* Mean distance from the noise boxes of the points of `from` to the closed polyline of `to`. */
static double directed_difference(const Curve* from, const Curve* to, double hx, double hy) {
    double sum = 0.0;
    size_t start = 0; /* run where the search begins: where the previous point found its best */
    for (size_t i = 0; i < from->n; ++i) {
        const double x = from->x[i];
        const double y = from->y[i];
        double best = INFINITY;
        size_t best_run = start;
        for (size_t step = 0; step < to->runs && best > 0.0; ++step) {
            size_t r = start + step;
            if (r >= to->runs) {
                r -= to->runs;
            }
            const double* b = to->box + 4 * r;
            if (box_gap_d2(b[0], b[1], b[2], b[3], x, y, hx, hy) >= best) {
                continue;
            }
            size_t end = (r + 1) * to->run;
            if (end > to->n) {
                end = to->n;
            }
            for (size_t k = r * to->run; k < end && best > 0.0; ++k) {
                const double* sg = to->seg + 4 * k;
                const double ax = to->x[k] - x;
                const double ay = to->y[k] - y;
                const double bx = ax + sg[0];
                const double by = ay + sg[1];
                if (box_gap_d2(min2(ax, bx), max2(ax, bx), min2(ay, by), max2(ay, by), 0.0, 0.0, hx,
                               hy) >= best) {
                    continue;
                }
                const double d2 = box_segment_d2(ax, ay, sg[0], sg[1], sg[2], sg[3], hx, hy);
                if (d2 < best) {
                    best = d2;
                    best_run = r;
                }
            }
        }
        start = best_run;
        sum += sqrt(best);
    }
    return from->n > 0 ? sum / (double)from->n : 0.0;
}

double CompareIVC(const double* v1, const double* c1, size_t n1, const double* v2, const double* c2,
                  size_t n2) {
    if (v1 == NULL || c1 == NULL || v2 == NULL || c2 == NULL || n1 == 0 || n2 == 0) {
        return 1.0;
    }
    const double noise_v = g_min_var_v;
    const double noise_c = g_min_var_c;

    double c_max1 = 0.0;
    double c_max2 = 0.0;
    double sv = max2(max_abs(v1, c1, n1, &c_max1), max_abs(v2, c2, n2, &c_max2));
    double sc = max2(c_max1, c_max2);
    sv = max2(sv, noise_v);
    sc = max2(sc, noise_c);
    if (!(sv > 0.0)) {
        sv = 1.0; /* every voltage is 0 and no noise is set: any scale compares them */
    }
    if (!(sc > 0.0)) {
        sc = 1.0;
    }

    Curve a;
    Curve b;
    const int made_a = make_curve(&a, v1, c1, n1, 1.0 / sv, 1.0 / sc);
    const int made_b = make_curve(&b, v2, c2, n2, 1.0 / sv, 1.0 / sc);
    double score = 1.0; /* nothing to compare (no finite point, no memory) is never a match */
    if (made_a && made_b && a.n > 0 && b.n > 0) {
        const double hx = noise_v / sv;
        const double hy = noise_c / sc;
        const double d =
            max2(directed_difference(&a, &b, hx, hy), directed_difference(&b, &a, hx, hy));
        score = 1.0 - exp(-d / SCORE_LENGTH);
        score = score < 0.0 ? 0.0 : (score > 1.0 ? 1.0 : score);
    }
    free_curve(&a);
    free_curve(&b);
    return score;
}
