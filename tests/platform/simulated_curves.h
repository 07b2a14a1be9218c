#pragma once
// Curves as the simulated measurer makes them, for tests of the comparison: one period of a
// sine probe of amplitude vp through the sense resistor r, sampled evenly from t = 0 to one
// period inclusive, with the measurer's uniform noise (a = vp * noise on voltages, b = vp /
// (r + 100) * noise on currents).

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace txtest {

struct Curve {
    std::vector<double> voltages;
    std::vector<double> currents;
};

// The component: for a probe voltage u and the sense resistor r, the voltage across the
// component and the current through it.
using Component = std::function<std::pair<double, double>(double u, double r)>;

inline Component resistor(double rn) {
    return [rn](double u, double r) {
        const double v = u * rn / (rn + r);
        return std::make_pair(v, v / rn);
    };
}

inline Component open_circuit() {
    return [](double u, double) { return std::make_pair(u, 0.0); };
}

inline Component short_circuit() {
    return [](double u, double r) { return std::make_pair(0.0, u / r); };
}

// A silicon diode, piecewise linear: blocks below 0.6 V, above it 10 ohms.
inline Component diode() {
    return [](double u, double r) {
        constexpr double forward = 0.6;
        constexpr double on_resistance = 10.0;
        if (u < forward) {
            return std::make_pair(u, 0.0);
        }
        const double v = forward + (u - forward) * on_resistance / (on_resistance + r);
        return std::make_pair(v, (u - v) / r);
    };
}

// n points over one period starting at `phase` (radians); noise as the simulated measurer's.
inline Curve measure(const Component& component, double vp, double r, int n, double noise = 0.0,
                     std::mt19937* random = nullptr, double phase = 0.0) {
    constexpr double pi = 3.14159265358979323846;
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    Curve curve;
    for (int k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) / (n - 1);
        auto [v, i] = component(vp * std::sin(phase + 2.0 * pi * t), r);
        if (noise > 0.0 && random != nullptr) {
            v += unit(*random) * vp * noise;
            i += unit(*random) * vp / (r + 100.0) * noise;
        }
        curve.voltages.push_back(v);
        curve.currents.push_back(i);
    }
    return curve;
}

// A capacitor-like loop: an ellipse whose current leads the voltage by 90 degrees.
inline Curve ellipse(double v_amplitude, double i_amplitude, int n, double phase = 0.0) {
    constexpr double pi = 3.14159265358979323846;
    Curve curve;
    for (int k = 0; k < n; ++k) {
        const double a = phase + 2.0 * pi * static_cast<double>(k) / (n - 1);
        curve.voltages.push_back(v_amplitude * std::sin(a));
        curve.currents.push_back(i_amplitude * std::cos(a));
    }
    return curve;
}

}  // namespace txtest
