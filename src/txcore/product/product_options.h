#pragma once
// What a product of the family can measure: a tree of named options for the probe frequency
// (with its sampling rate), the maximum voltage and the sensitivity (the sense resistor), and
// the lookup tables that scale plots and predict noise for given settings. The tree comes
// from the product's options file; TarnixProduct builds it and asks the questions.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "txcore/elements/json_convertible.h"
#include "txcore/elements/measurement_settings.h"

namespace txcore {

// The three parameters of the tree; the order of the values is the order in which
// dependents are stored and visited.
enum class Parameter { frequency = 1, voltage = 2, sensitive = 3 };

// "frequency", "voltage", "sensitive": the keys of the options file.
const char* parameter_key(Parameter parameter);

// One option, plain. `value` is, for frequency, the pair [probe signal frequency, sampling
// rate] in hertz; for voltage the maximum voltage in volts; for sensitive the internal
// resistance in ohms.
struct MeasurementParameterOption {
    std::string name;
    Json value;
    std::string label_ru;
    std::string label_en;
};

// One parameter with its options.
struct MeasurementParameter {
    Parameter name;
    std::vector<MeasurementParameterOption> options;
};

// An option of the tree: what else becomes available (and which values the other parameters
// then take) when it is chosen. A parameter is present only when the option's file object
// holds its key.
struct MeasurementParameterOptionLumetra : MeasurementParameterOption {
    std::map<Parameter, std::vector<MeasurementParameterOptionLumetra>> dependent_params;

    // From one option object of a validated options file.
    static MeasurementParameterOptionLumetra create_from_json(const Json& object);

    // The plain option, without its dependents.
    MeasurementParameterOption plain() const;
};

// Colours of the reference and the test curve.
struct PlotParameters {
    std::string ref_color;
    std::string test_color;
};

// Option names per parameter: what settings_to_options answers and options_to_settings reads.
using OptionNames = std::map<Parameter, std::string>;
// Options per parameter that may be chosen with the present settings.
using AvailableOptions = std::map<Parameter, std::vector<MeasurementParameterOptionLumetra>>;
// The plain options of every parameter.
using ParameterMap = std::map<Parameter, MeasurementParameter>;

// Device values differ from the option values by rounding (calibration, float conversion):
// a value a of the model and a value b of the settings are close when
// |a - b| <= precision + 0.00001 * |b|.
bool is_close(double model_value, double settings_value, double precision);

// The top of the option tree and the questions asked of it.
class Parameters {
  public:
    Parameters() = default;
    // From the "options" object of a validated options file; a missing array gives an empty
    // list.
    explicit Parameters(const Json& options, double precision = 0.01);

    const std::vector<MeasurementParameterOptionLumetra>& options(Parameter parameter) const;
    double precision() const { return precision_; }

    // The options of each parameter that may be chosen with these settings: the top-level
    // lists, narrowed by the dependents of the top-level options that the settings match.
    AvailableOptions get_available_options(const MeasurementSettings& settings) const;

    // The option names the settings correspond to. Parameters the settings match nothing
    // for are left out, with a warning in the program log.
    OptionNames get_options(const MeasurementSettings& settings) const;

    // Writes the values of the named options into `settings`. ValueError, with `settings`
    // unchanged, when frequency has no name or when a named option (or a parameter without
    // name) leaves a field unset.
    void write_to_settings(const OptionNames& names, MeasurementSettings& settings) const;

  private:
    std::vector<MeasurementParameterOptionLumetra> frequencies_;
    std::vector<MeasurementParameterOptionLumetra> voltages_;
    std::vector<MeasurementParameterOptionLumetra> sensitives_;
    double precision_ = 0.01;
};

// A table of (voltage, sensitive) -> (horizontal, vertical): plot scales or noise
// amplitudes that differ from the computed defaults.
class Adjuster {
  public:
    struct Entry {
        double voltage;
        double sensitive;
        double horizontal;
        double vertical;
    };

    Adjuster() = default;
    // From the array of a validated options file; null or absent gives an empty table.
    explicit Adjuster(const Json& entries, double precision = 0.01);

    // The (horizontal, vertical) of the first entry whose voltage and sensitive are close to
    // the settings' max_voltage and internal_resistance; absent when none is.
    std::optional<std::pair<double, double>> get_values(const MeasurementSettings& settings) const;

    const std::vector<Entry>& entries() const { return entries_; }

  private:
    std::vector<Entry> entries_;
    double precision_ = 0.01;
};

}  // namespace txcore
