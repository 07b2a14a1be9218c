/*
 * Prepares a curve read from a device for plotting and comparison. Voltages and currents are
 * handled as two separate sequences over the sample index, never as a function of each other.
 * Re-sampling builds one spline per sequence and returns a new curve, while smoothing overwrites
 * the curve it is given. No state is kept between calls, and bad input is reported by exceptions
 * before any result is produced.
 */
#include "txcore/ivmeasurer/curve_processing.h"

#include <cmath>
#include <string>
#include <vector>

#include "txbase/errors.h"
#include "txbase/number_text.h"

namespace txcore {

namespace {

// Cubic spline with not-a-knot ends through (k, y[k]), k = 0 .. n-1 (unit spacing).
// Stored as the second derivatives at the knots.
class NotAKnotSpline {
  public:
    // Needs at least 4 values, which interpolate_curve checks beforehand: below 2 the unsigned n -
    // 2 would wrap around, and with 3 both end conditions would fall on a single row.
    explicit NotAKnotSpline(std::vector<double> y) : y_(std::move(y)), m_(y_.size(), 0.0) {
        const std::size_t n = y_.size();
        // Interior rows: m[i-1] + 4 m[i] + m[i+1] = 6 (y[i+1] - 2 y[i] + y[i-1]).
        // Not-a-knot makes the third derivative continuous at knots 1 and n-2, i.e.
        // m[0] = 2 m[1] - m[2] and m[n-1] = 2 m[n-2] - m[n-3]; substituted into the first
        // and the last interior row they become 6 m[1] = d[1] and 6 m[n-2] = d[n-2], which
        // leaves a tridiagonal system in m[1] .. m[n-2].
        const std::size_t rows = n - 2;
        std::vector<double> lower(rows, 1.0), diag(rows, 4.0), upper(rows, 1.0), rhs(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            const std::size_t i = r + 1;
            rhs[r] = 6.0 * (y_[i + 1] - 2.0 * y_[i] + y_[i - 1]);
        }
        diag.front() = 6.0;
        upper.front() = 0.0;
        diag.back() = 6.0;
        lower.back() = 0.0;
        // Thomas algorithm; the matrix is diagonally dominant, so no pivoting is needed.
        for (std::size_t r = 1; r < rows; ++r) {
            const double w = lower[r] / diag[r - 1];
            diag[r] -= w * upper[r - 1];
            rhs[r] -= w * rhs[r - 1];
        }
        std::vector<double> solution(rows);
        solution[rows - 1] = rhs[rows - 1] / diag[rows - 1];
        // Back substitution from the second-last row up. The test comes before the decrement, so
        // the unsigned r stops after row 0 instead of wrapping.
        for (std::size_t r = rows - 1; r-- > 0;) {
            solution[r] = (rhs[r] - upper[r] * solution[r + 1]) / diag[r];
        }
        for (std::size_t r = 0; r < rows; ++r) {
            m_[r + 1] = solution[r];
        }
        // The end values follow from the inner ones, so they come last. For y = 0, 1, 8, 27 the
        // right sides are 36 and 72, giving m[1] = 6 and m[2] = 12, hence m[0] = 0 and m[3] = 18,
        // the exact second derivatives of a cube.
        m_[0] = 2.0 * m_[1] - m_[2];
        m_[n - 1] = 2.0 * m_[n - 2] - m_[n - 3];
    }

    double operator()(double x) const {
        const std::size_t last_segment = y_.size() - 2;
        double floor_x = std::floor(x);
        // Negative positions are sent to segment 0 before the cast, since converting a negative
        // double to an unsigned type is undefined.
        std::size_t j = floor_x <= 0.0 ? 0 : static_cast<std::size_t>(floor_x);
        // The last knot has no segment to its right. With 5 samples x = 4 gives j = 4, which is
        // lowered to 3, so that u = 1 and the result is y[4] itself.
        if (j > last_segment) {
            j = last_segment;
        }
        const double u = x - static_cast<double>(j);
        const double v = 1.0 - u;
        // A straight line between the two knots plus a cubic correction that vanishes at u = 0 and
        // u = 1, so the curve passes through every sample.
        return v * y_[j] + u * y_[j + 1] +
               ((v * v * v - v) * m_[j] + (u * u * u - u) * m_[j + 1]) / 6.0;
    }

  private:
    std::vector<double> y_;
    std::vector<double> m_;
};

// The samples after the first, rounded to 32-bit precision.
std::vector<double> tail_as_float(const std::vector<double>& values) {
    std::vector<double> out;
    out.reserve(values.size());
    for (std::size_t k = 1; k < values.size(); ++k) {
        out.push_back(static_cast<float>(values[k]));
    }
    return out;
}

void smooth_periodic(std::vector<double>& values, int kernel_size) {
    const long n = static_cast<long>(values.size());
    if (n == 0) {
        return;
    }
    const long half = (kernel_size - 1) / 2;
    // The means are taken from a copy; reading from values would mix already smoothed samples into
    // later ones.
    const std::vector<double> source = values;
    for (long k = 0; k < n; ++k) {
        double sum = 0.0;
        for (long d = -half; d <= half; ++d) {
            // The remainder is negative for a negative index, so n is added and the remainder
            // taken again: with n = 100, k = 0 and d = -2 this reads sample 98.
            sum += source[static_cast<std::size_t>(((k + d) % n + n) % n)];
        }
        values[static_cast<std::size_t>(k)] = sum / kernel_size;
    }
}

}  // namespace

IVCurve interpolate_curve(const IVCurve& curve, int final_num_points) {
    // Checked first because the single n taken below from the voltages serves both sequences.
    if (curve.voltages.size() != curve.currents.size()) {
        throw ValueError(
            "Currents and voltages array lengths should be equal. Got len(currents) = " +
            std::to_string(curve.currents.size()) +
            ", len(voltages) = " + std::to_string(curve.voltages.size()));
    }
    const std::vector<double> voltages = tail_as_float(curve.voltages);
    const std::vector<double> currents = tail_as_float(curve.currents);
    const std::size_t n = voltages.size();
    if (n < 4) {
        throw ValueError("Curve interpolation needs at least 4 points after the first one, got " +
                         std::to_string(n));
    }
    if (final_num_points < 2) {
        throw ValueError("Curve interpolation needs at least 2 final points, got " +
                         std::to_string(final_num_points));
    }
    const NotAKnotSpline voltage_spline(voltages);
    const NotAKnotSpline current_spline(currents);

    IVCurve result = curve;
    result.voltages.assign(static_cast<std::size_t>(final_num_points), 0.0);
    result.currents.assign(static_cast<std::size_t>(final_num_points), 0.0);
    const double last = static_cast<double>(n - 1);
    // At least 2 final points keep the divisor above zero. A curve of 101 samples leaves n = 100,
    // so 100 final points give a step of 1, while 513 samples give 511 / 99, about 5.16.
    const double step = last / (final_num_points - 1);
    for (int k = 0; k < final_num_points; ++k) {
        // Evaluation points in 32-bit precision, the last one exactly at the last sample.
        const double x = static_cast<float>(k == final_num_points - 1 ? last : k * step);
        result.voltages[static_cast<std::size_t>(k)] = voltage_spline(x);
        result.currents[static_cast<std::size_t>(k)] = current_spline(x);
    }
    return result;
}

IVCurve& smooth_curve(IVCurve& curve, int kernel_size) {
    // An odd size makes the window of 2 * half + 1 samples match the divisor; a size of 4 would
    // sum 3 samples and divide by 4.
    if (kernel_size % 2 == 0) {
        throw ValueError("kernel_size should be odd");
    }
    // Catches negative odd sizes, which pass the parity test; zero is already rejected there as
    // even.
    if (kernel_size < 1) {
        throw ValueError("kernel_size should be positive");
    }
    smooth_periodic(curve.voltages, kernel_size);
    smooth_periodic(curve.currents, kernel_size);
    return curve;
}

void check_measured_curve(const IVCurve& curve, std::size_t period_points) {
    if (curve.voltages.size() < period_points) {
        throw RuntimeError("Curve of " + std::to_string(curve.voltages.size()) +
                           " points from the device, fewer than one period of the probe "
                           "signal (" +
                           std::to_string(period_points) + " points)");
    }
    // Stops at the first value that is NaN or infinite and names its index, voltages before
    // currents.
    const auto check = [](const std::vector<double>& values, const char* what) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (!std::isfinite(values[i])) {
                throw RuntimeError(std::string("Curve from the device holds ") + what + " " +
                                   number_text(values[i]) + " at point " + std::to_string(i));
            }
        }
    };
    check(curve.voltages, "the voltage");
    check(curve.currents, "the current");
}

}  // namespace txcore
