#pragma once
// The search for the measurement settings under which the IV curve of one component shows
// its shape best. It measures the component with trial settings, judges each curve by how
// much current flows, how far the voltage swings and how much area the loop encloses, and
// steps the probe frequency, the sense resistor and the probe voltage along the product's
// option lists, never above a voltage ceiling: every trial setting reaches the component.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "txbase/errors.h"
#include "txcore/elements/iv_curve.h"
#include "txcore/elements/measurement_settings.h"
#include "txcore/ivmeasurer/iv_measurer_base.h"
#include "txcore/product/product_options.h"

namespace txcore {

// None of the voltages is at or under the ceiling: nothing may be applied to the component.
TXCORE_ERROR_CLASS(NoVoltageUnderCeilingError, public ValueError);

// Name of the search's own logger.
inline constexpr const char* SEARCHER_LOGGER_NAME = "searcher";

// One measured trial and what the rules made of it.
struct SearchTrial {
    int iteration = 0;
    MeasurementSettings settings{0, 0, 0, 0};  // as applied and measured
    int i_frequency = 0;
    int i_resistance = 0;
    int i_voltage = 0;
    double full_scale_current = 0;  // amperes: voltage / resistance
    double current_ratio = 0;       // mean |current| / full scale
    double voltage_ratio = 0;       // mean |voltage| / voltage
    double peak_voltage = 0;        // largest |voltage|
    double area = 0;                // loop area / full-scale window area
    int next_frequency = 0;
    int next_resistance = 0;
    int next_voltage = 0;
    // Which case of each rule decided, in words.
    std::string resistance_rule;
    std::string voltage_rule;
    std::string frequency_rule;
};

class Searcher {
  public:
    static constexpr int ITERATIONS = 2;
    // Where the search starts on the frequency and the resistance lists (clamped to their
    // lengths); the voltage starts at the highest one allowed.
    static constexpr int START_FREQUENCY_INDEX = 4;
    static constexpr int START_RESISTANCE_INDEX = 1;

    // The lists come from the options of the three parameters (as TarnixProduct's
    // get_parameters gives them) and must each run from the lowest to the highest value.
    // ValueError for a missing parameter, an empty or unsorted list, or a value that is not
    // a number (a pair of numbers for frequency). `log` sets the searcher logger's level to
    // INFO, else ERROR; the last searcher made decides for all. The measurer is not owned.
    Searcher(IVMeasurerBase& measurer, const ParameterMap& parameters, double max_voltage = 12.0,
             bool log = false);

    // What the constructor and the search would refuse, found without a measurer, so that a
    // program can check its input before it opens a device: the ValueErrors of the
    // constructor, then NoVoltageUnderCeilingError when no voltage is at or under the ceiling.
    static void check_inputs(const ParameterMap& parameters, double max_voltage);

    // Measures ITERATIONS trials and returns the settings the last one points to (they are
    // not measured themselves). The settings the measurer had are applied again at the end
    // when they are within the ceiling. NoVoltageUnderCeilingError, without touching the
    // measurer, when no voltage is allowed. A measurer error ends the search with that error
    // and leaves the last trial applied.
    MeasurementSettings search_optimal_settings();

    // Selects the frequency rule: keep the loop area growing (true) or only step down while
    // it is negligible.
    bool maximize_square = true;

    // Called after every trial; --explain of tarnix-search prints these.
    std::function<void(const SearchTrial&)> on_trial;

    const std::vector<double>& frequencies() const { return frequencies_; }
    const std::vector<double>& rates() const { return rates_; }
    const std::vector<double>& resistances() const { return resistances_; }
    const std::vector<double>& voltages() const { return voltages_; }
    double max_voltage() const { return max_voltage_; }
    // Normalised loop areas of the curves of the current (or last) search.
    const std::vector<double>& integral() const { return integral_; }

    // The loop area of a curve, sum of I_k (V_(k+1) - V_k) with V_n = V_0; its sign is the
    // direction of travel.
    static double integrate(const IVCurve& curve);

  private:
    struct Lists {
        std::vector<double> frequencies;
        std::vector<double> rates;
        std::vector<double> resistances;
        std::vector<double> voltages;
    };
    static Lists read_lists(const ParameterMap& parameters);
    static std::optional<int> max_available_voltage_index(const std::vector<double>& voltages,
                                                          double max_voltage);
    std::optional<int> max_available_voltage_index() const;
    MeasurementSettings create_settings(int i_frequency, int i_resistance, int i_voltage);
    SearchTrial judge(const IVCurve& curve);
    void define_resistance(const IVCurve& curve, SearchTrial& trial) const;
    void define_voltage(const IVCurve& curve, SearchTrial& trial) const;
    void define_frequency(const IVCurve& curve, SearchTrial& trial);

    IVMeasurerBase& measurer_;
    std::vector<double> frequencies_;
    std::vector<double> rates_;
    std::vector<double> resistances_;
    std::vector<double> voltages_;
    std::optional<int> i_frequency_;
    std::optional<int> i_resistance_;
    std::optional<int> i_voltage_;
    std::vector<double> integral_;
    double max_voltage_;
};

}  // namespace txcore
