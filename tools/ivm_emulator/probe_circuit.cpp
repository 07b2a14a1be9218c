/*
 * Turns a component and the probe settings into the two sampled curves. Component::parse() reads
 * the component from text, and measure() then works out each sample from its phase and the
 * component's kind. The diode has to be solved numerically for each sample, while the other kinds
 * use a direct formula. The random generator belongs to the caller, so repeated calls continue its
 * sequence and a fixed seed repeats the same series of curves.
 */
#include "probe_circuit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace txemu {

namespace {

constexpr double PI = 3.14159265358979323846;
// A silicon diode: 1 mA at about 0.66 V.
constexpr double DIODE_SATURATION_CURRENT = 1e-14;  // A
constexpr double DIODE_THERMAL_VOLTAGE = 0.02585;   // V

// The cap on the exponent takes effect at 5.17 V (200 × 0.02585) and keeps the exponential finite.
// The current there is still enormous, so the bisection turns the right way.
double diode_current(double v) {
    return DIODE_SATURATION_CURRENT * std::expm1(std::min(v / DIODE_THERMAL_VOLTAGE, 200.0));
}

// The diode voltage v with v + R·I(v) = source. The left side grows with v, so bisection
// between 0 and the source voltage finds it.
double diode_voltage(double source, double sense_resistance) {
    double low = std::min(0.0, source);
    double high = std::max(0.0, source);
    // The bracket holds for either sign of the source because the diode current has the sign of v.
    // Eighty halvings shrink 12 V to about 1e-23 V, so no tolerance test is needed.
    for (int i = 0; i < 80; ++i) {
        const double mid = 0.5 * (low + high);
        if (mid + sense_resistance * diode_current(mid) > source) {
            high = mid;
        } else {
            low = mid;
        }
    }
    return 0.5 * (low + high);
}

}  // namespace

std::optional<Component> Component::parse(const std::string& text) {
    const auto colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    if (colon == std::string::npos) {
        if (kind == "diode")
            return Component{Kind::DIODE, 0.0};
        if (kind == "open")
            return Component{Kind::OPEN, 0.0};
        if (kind == "short")
            return Component{Kind::SHORT, 0.0};
        return std::nullopt;
    }
    const std::string number = text.substr(colon + 1);
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    // strtod() accepts "inf" and "nan" and stops at trailing text as in "10x", hence these checks.
    // Zero is refused because measure() divides by a capacitor's value.
    if (number.empty() || *end != '\0' || !std::isfinite(value) || value <= 0.0) {
        return std::nullopt;
    }
    if (kind == "resistor")
        return Component{Kind::RESISTOR, value};
    if (kind == "capacitor")
        return Component{Kind::CAPACITOR, value};
    return std::nullopt;
}

Samples measure(const Component& component, const ProbeSettings& s, double noise,
                std::mt19937& random) {
    const double amplitude = std::clamp(s.amplitude, 0.0, MAX_SOURCE_VOLTAGE);
    const double rs = s.sense_resistance;
    const double omega = 2.0 * PI * s.frequency;
    // A capacitor in steady state: the current leads the source by phi and the capacitor
    // voltage lags the current by 90 degrees.
    double cap_current = 0.0;
    double cap_phase = 0.0;
    double cap_reactance = 0.0;
    if (component.kind == Component::Kind::CAPACITOR) {
        // Example: 1e-6 F at 100 Hz has about 1592 ohms; 5 V with 4750 ohms in series then gives
        // 0.998 mA, leading by 18.5 degrees.
        cap_reactance = 1.0 / (omega * component.value);
        cap_current = amplitude / std::hypot(rs, cap_reactance);
        cap_phase = std::atan2(cap_reactance, rs);
    }
    // Scaling a unit distribution afterwards also works at amplitude 0, where a standard deviation
    // of 0 would not be allowed.
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double volt_noise = noise * amplitude;
    const double amp_noise = noise * amplitude / rs;
    const double volt_range = MAX_SOURCE_VOLTAGE * 1.05;
    const double amp_range = MAX_SOURCE_VOLTAGE / rs * 1.05;

    Samples out;
    out.voltage.reserve(s.points);
    out.current.reserve(s.points);
    for (unsigned k = 0; k < s.points; ++k) {
        const double phase = omega * k / s.sampling_rate;
        const double source = amplitude * std::sin(phase);
        double v = 0.0;
        double i = 0.0;
        switch (component.kind) {
            case Component::Kind::RESISTOR:
                i = source / (component.value + rs);
                v = i * component.value;
                break;
            case Component::Kind::CAPACITOR:
                i = cap_current * std::sin(phase + cap_phase);
                v = cap_current * cap_reactance * std::sin(phase + cap_phase - PI / 2);
                break;
            case Component::Kind::DIODE:
                // Example: a 5 V source and 4750 ohms give about 0.65 V and 0.92 mA.
                v = diode_voltage(source, rs);
                i = (source - v) / rs;
                break;
            case Component::Kind::OPEN:
                v = source;
                break;
            case Component::Kind::SHORT:
                i = source / rs;
                break;
        }
        if (noise > 0.0) {
            v += volt_noise * gauss(random);
            i += amp_noise * gauss(random);
        }
        out.voltage.push_back(static_cast<float>(std::clamp(v, -volt_range, volt_range)));
        // The current is clipped in amperes, the unit of amp_range, and only then converted to mA.
        out.current.push_back(static_cast<float>(std::clamp(i, -amp_range, amp_range) * 1000.0));
    }
    return out;
}

}  // namespace txemu
