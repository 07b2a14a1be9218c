#pragma once
// The analog front end of a board with a component between its probes: a sine source drives
// the sense resistor and the component in series; the board measures the voltage across the
// component and the current through both.

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace txemu {

struct Component {
    enum class Kind { RESISTOR, CAPACITOR, DIODE, OPEN, SHORT };
    Kind kind = Kind::RESISTOR;
    double value = 1000.0;  // ohms for a resistor, farads for a capacitor

    // "resistor:1000", "capacitor:1e-6", "diode", "open", "short"; nullopt for anything else.
    static std::optional<Component> parse(const std::string& text);
};

struct ProbeSettings {
    double sampling_rate = 10000.0;  // Hz
    double frequency = 100.0;        // Hz
    unsigned points = 100;
    double amplitude = 5.0;            // V
    double sense_resistance = 4750.0;  // ohms
};

struct Samples {
    std::vector<float> voltage;  // V
    std::vector<float> current;  // mA
};

// The largest amplitude the source can give and, per sense resistor, the current range is
// what this voltage drives through the resistor alone.
constexpr double MAX_SOURCE_VOLTAGE = 12.0;

// One period (settings.points samples at settings.sampling_rate, starting at phase 0) in steady
// state, with gaussian noise of noise × full scale on each axis (full scale: the amplitude for
// volts, amplitude / sense resistance for amperes), clipped to the converter ranges.
Samples measure(const Component& component, const ProbeSettings& settings, double noise,
                std::mt19937& random);

}  // namespace txemu
