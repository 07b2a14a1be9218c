/*
 * Looks for measurement settings that suit the connected component by repeated trial: apply
 * settings, measure a curve, and let three rules choose the next resistance, voltage and
 * frequency. The choices are indexes into ascending lists read from the parameters, and a voltage
 * above the ceiling is never chosen. create_settings stores the indexes that judge reads back, so
 * it must run before the curve is judged. The frequency rule also needs the loop areas of earlier
 * trials, kept in integral_ and emptied when a search starts. At the end the measurer gets its
 * former settings back if the ceiling allows them, and the result is returned without being
 * applied.
 */
#include "txcore/measurementmanager/searcher.h"

#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "txbase/log.h"
#include "txbase/number_text.h"

namespace txcore {

namespace {

// Thresholds of the rules: below 15 % of full scale a curve uses too little of the window;
// a first loop area under 0.3 % (0.5 % without maximize_square) of the window is no loop.
constexpr double SMALL_RATIO = 0.15;
constexpr double NO_LOOP_AREA = 0.003;
constexpr double NO_LOOP_AREA_MINIMIZING = 0.005;
// Growth is the ratio of two successive areas. From 1 to 1.2 the frequency is kept: 0.010 followed
// by 0.011 gives 1.1 and no step.
constexpr double AREA_GROWTH = 1.2;

// The search logs apart from the program: its own lines, to standard error, not handed on.
std::shared_ptr<spdlog::logger> searcher_logger() {
    // The lock makes lookup and registration one step. Without it two threads could both find no
    // logger, and the second registration would throw because the name is taken.
    static std::mutex creation;
    std::lock_guard<std::mutex> lock(creation);
    if (auto logger = spdlog::get(SEARCHER_LOGGER_NAME)) {
        return logger;
    }
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    sink->set_formatter(make_log_formatter("[%Y-%m-%d %H:%M:%S,%e %J] [Searcher] %v"));
    auto logger = std::make_shared<spdlog::logger>(SEARCHER_LOGGER_NAME, std::move(sink));
    logger->set_level(spdlog::level::err);
    spdlog::register_logger(logger);
    return logger;
}

#define SEARCHER_LOG_INFO(...) SPDLOG_LOGGER_INFO(searcher_logger(), __VA_ARGS__)
#define SEARCHER_LOG_WARNING(...) SPDLOG_LOGGER_WARN(searcher_logger(), __VA_ARGS__)

std::string list_text(const std::vector<double>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += (i > 0 ? ", " : "") + number_text(values[i]);
    }
    return text + "]";
}

// The result refers into the map, so it must not outlive the map.
const MeasurementParameter& parameter_of(const ParameterMap& parameters, Parameter parameter) {
    const auto it = parameters.find(parameter);
    if (it == parameters.end()) {
        throw ValueError(std::string("The parameters to search lack ") + parameter_key(parameter));
    }
    return it->second;
}

double number_of(const Json& value, Parameter parameter, const std::string& option) {
    if (!value.is_number()) {
        throw ValueError(std::string("The ") + parameter_key(parameter) + " option \"" + option +
                         "\" has no number for its value: " + value.dump());
    }
    return value.get<double>();
}

// The rules step by index and take a higher index for a higher value.
void check_list(const std::vector<double>& values, Parameter parameter) {
    // An empty list has to be refused here, since its last index would be -1 and the search would
    // start from there. Equal neighbours pass the order check below.
    if (values.empty()) {
        throw ValueError(std::string("No ") + parameter_key(parameter) + " options to search");
    }
    if (!std::is_sorted(values.begin(), values.end())) {
        throw ValueError(std::string("The ") + parameter_key(parameter) +
                         " options must run from the lowest to the highest value, got " +
                         list_text(values));
    }
}

std::string settings_log_text(const MeasurementSettings& settings) {
    return settings.to_json().dump();
}

NoVoltageUnderCeilingError no_voltage_error(double max_voltage,
                                            const std::vector<double>& voltages) {
    return NoVoltageUnderCeilingError("No voltage at or under the ceiling of " +
                                      number_text(max_voltage) + " V among " + list_text(voltages));
}

int last_index(const std::vector<double>& values) {
    // The cast comes before the subtraction, so an empty list gives -1 instead of a wrapped
    // unsigned number, and loops up to this index do not run.
    return static_cast<int>(values.size()) - 1;
}

}  // namespace

Searcher::Lists Searcher::read_lists(const ParameterMap& parameters) {
    Lists lists;
    for (const auto& option : parameter_of(parameters, Parameter::frequency).options) {
        const Json& pair = option.value;
        if (!pair.is_array() || pair.size() != 2) {
            throw ValueError("The frequency option \"" + option.name +
                             "\" has no [frequency, sampling rate] pair: " + pair.dump());
        }
        // Frequency and sampling rate go into parallel lists under one index. Only the frequencies
        // are checked for order, because a rate is just looked up by its frequency's index.
        lists.frequencies.push_back(number_of(pair[0], Parameter::frequency, option.name));
        lists.rates.push_back(number_of(pair[1], Parameter::frequency, option.name));
    }
    for (const auto& option : parameter_of(parameters, Parameter::sensitive).options) {
        lists.resistances.push_back(number_of(option.value, Parameter::sensitive, option.name));
    }
    for (const auto& option : parameter_of(parameters, Parameter::voltage).options) {
        lists.voltages.push_back(number_of(option.value, Parameter::voltage, option.name));
    }
    check_list(lists.frequencies, Parameter::frequency);
    check_list(lists.resistances, Parameter::sensitive);
    check_list(lists.voltages, Parameter::voltage);
    return lists;
}

// Makes the checks a search depends on without needing a measurer. The constructor checks the
// lists but not the ceiling, which search_optimal_settings tests again for itself.
void Searcher::check_inputs(const ParameterMap& parameters, double max_voltage) {
    const Lists lists = read_lists(parameters);
    if (!max_available_voltage_index(lists.voltages, max_voltage)) {
        throw no_voltage_error(max_voltage, lists.voltages);
    }
}

Searcher::Searcher(IVMeasurerBase& measurer, const ParameterMap& parameters, double max_voltage,
                   bool log)
    : measurer_(measurer), max_voltage_(max_voltage) {
    Lists lists = read_lists(parameters);
    frequencies_ = std::move(lists.frequencies);
    rates_ = std::move(lists.rates);
    resistances_ = std::move(lists.resistances);
    voltages_ = std::move(lists.voltages);

    // The logger is shared by name, so the Searcher constructed last decides the level for all of
    // them.
    searcher_logger()->set_level(log ? spdlog::level::info : spdlog::level::err);
    SEARCHER_LOG_INFO("Available frequency values: {}", list_text(frequencies_));
    SEARCHER_LOG_INFO("Available sampling rate values: {}", list_text(rates_));
    SEARCHER_LOG_INFO("Available internal resistance values: {}", list_text(resistances_));
    SEARCHER_LOG_INFO("Available max voltage values: {}", list_text(voltages_));
}

std::optional<int> Searcher::max_available_voltage_index(const std::vector<double>& voltages,
                                                         double max_voltage) {
    // The list ascends, so the allowed voltages are a prefix of it. "Not at or under" rather
    // than "above", so that a NaN ceiling allows nothing.
    std::optional<int> allowed;
    // With voltages 1, 3, 5, 12 and a ceiling of 5 the loop stops at 12 and returns index 2. With
    // a ceiling of 0.5 it stops at once and the result stays absent.
    for (int i = 0; i <= last_index(voltages); ++i) {
        if (!(voltages[static_cast<std::size_t>(i)] <= max_voltage)) {
            break;
        }
        allowed = i;
    }
    return allowed;
}

std::optional<int> Searcher::max_available_voltage_index() const {
    return max_available_voltage_index(voltages_, max_voltage_);
}

// Remembers the indexes as well as building the settings, because judge needs to know which list
// entries the curve was measured with. The indexes must be within their lists, as nothing is
// checked here.
MeasurementSettings Searcher::create_settings(int i_frequency, int i_resistance, int i_voltage) {
    i_frequency_ = i_frequency;
    i_resistance_ = i_resistance;
    i_voltage_ = i_voltage;
    const auto f = static_cast<std::size_t>(i_frequency);
    return MeasurementSettings(rates_[f], resistances_[static_cast<std::size_t>(i_resistance)],
                               voltages_[static_cast<std::size_t>(i_voltage)], frequencies_[f]);
}

MeasurementSettings Searcher::search_optimal_settings() {
    // Tested before the measurer is touched, so a ceiling that allows nothing leaves its settings
    // as they were.
    const std::optional<int> top_voltage = max_available_voltage_index();
    if (!top_voltage) {
        throw no_voltage_error(max_voltage_, voltages_);
    }
    const MeasurementSettings present = measurer_.get_settings();
    // Every search judges its own curves only.
    integral_.clear();

    // The start indexes are cut to the list length: a list of two entries starts at index 1 at the
    // highest.
    int i_frequency = std::min(START_FREQUENCY_INDEX, last_index(frequencies_));
    int i_resistance = std::min(START_RESISTANCE_INDEX, last_index(resistances_));
    // The first trial uses the highest allowed voltage. Later ones either keep their index or take
    // one within the ceiling, so no trial exceeds it.
    int i_voltage = *top_voltage;
    for (int iteration = 0; iteration < ITERATIONS; ++iteration) {
        SEARCHER_LOG_INFO("Iteration #{}", iteration);
        const MeasurementSettings settings = create_settings(i_frequency, i_resistance, i_voltage);
        SEARCHER_LOG_INFO("Settings installed: {}", settings_log_text(settings));
        measurer_.set_settings(settings);
        const IVCurve curve = measurer_.measure_iv_curve();

        SearchTrial trial = judge(curve);
        trial.iteration = iteration;
        trial.settings = settings;
        // Called before the next settings are applied, so the search waits for the callback. An
        // empty callback is skipped.
        if (on_trial) {
            on_trial(trial);
        }
        i_frequency = trial.next_frequency;
        i_resistance = trial.next_resistance;
        i_voltage = trial.next_voltage;
    }

    // The settings found beforehand may lie above the ceiling (another program, another
    // component); the ceiling holds for everything this search applies.
    if (present.max_voltage <= max_voltage_) {
        measurer_.set_settings(present);
    } else {
        SEARCHER_LOG_WARNING(
            "Settings not restored, their voltage is above the ceiling of {} V: {}",
            number_text(max_voltage_), settings_log_text(present));
    }

    // These indexes come from the verdict on the last curve, so this exact combination may not
    // have been measured itself.
    const MeasurementSettings optimal = create_settings(i_frequency, i_resistance, i_voltage);
    SEARCHER_LOG_INFO("Optimal settings: {}", settings_log_text(optimal));
    return optimal;
}

SearchTrial Searcher::judge(const IVCurve& curve) {
    SearchTrial trial;
    trial.i_frequency = *i_frequency_;
    trial.i_resistance = *i_resistance_;
    trial.i_voltage = *i_voltage_;
    // Must be set before the rules run, as the resistance and frequency rules divide by it. For
    // example, 5 V over a resistance of 1000 gives 0.005. Each rule starts from the present
    // indexes in the trial, not from another rule's choice.
    trial.full_scale_current = voltages_[static_cast<std::size_t>(trial.i_voltage)] /
                               resistances_[static_cast<std::size_t>(trial.i_resistance)];
    define_resistance(curve, trial);
    define_voltage(curve, trial);
    define_frequency(curve, trial);
    return trial;
}

void Searcher::define_resistance(const IVCurve& curve, SearchTrial& trial) const {
    const auto mean_abs = [](const std::vector<double>& values) {
        double sum = 0;
        for (const double value : values) {
            sum += std::fabs(value);
        }
        // A curve without samples gives 0 instead of 0 / 0, so it counts as using too little of
        // the scale.
        return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
    };
    trial.current_ratio = mean_abs(curve.currents) / trial.full_scale_current;
    trial.voltage_ratio =
        mean_abs(curve.voltages) / voltages_[static_cast<std::size_t>(trial.i_voltage)];
    trial.next_resistance = trial.i_resistance;
    // With a full scale of 0.005 and a mean current of 0.0005 the ratio is 0.1, so the resistance
    // goes up, which lowers the full scale for the next trial. The current is tested first: when
    // both ratios are small, the voltage matters only if no higher resistance is left.
    if (trial.current_ratio < SMALL_RATIO && trial.i_resistance < last_index(resistances_)) {
        trial.next_resistance = trial.i_resistance + 1;
        trial.resistance_rule = "current below 0.15 of full scale: one resistance up";
    } else if (trial.voltage_ratio < SMALL_RATIO && trial.i_resistance > 0) {
        trial.next_resistance = trial.i_resistance - 1;
        trial.resistance_rule = "voltage below 0.15 of full scale: one resistance down";
    } else {
        trial.resistance_rule = "current and voltage use the scale (or no step left): kept";
    }
}

void Searcher::define_voltage(const IVCurve& curve, SearchTrial& trial) const {
    trial.peak_voltage = 0;
    for (const double v : curve.voltages) {
        trial.peak_voltage = std::max(trial.peak_voltage, std::fabs(v));
    }
    trial.next_voltage = trial.i_voltage;
    trial.voltage_rule = "no voltage above the peak within the ceiling: kept";
    // The list ascends, so the first match is the lowest. With voltages 1, 3, 5, 12 and a ceiling
    // of 5, a peak of 2.8 chooses 3, a peak of exactly 3 chooses 5 because the comparison is
    // strict, and a peak of 5 finds nothing and keeps the index.
    for (int i = 0; i <= last_index(voltages_); ++i) {
        const double v = voltages_[static_cast<std::size_t>(i)];
        if (trial.peak_voltage < v && v <= max_voltage_) {
            trial.next_voltage = i;
            trial.voltage_rule = "lowest voltage above the peak within the ceiling";
            break;
        }
    }
}

void Searcher::define_frequency(const IVCurve& curve, SearchTrial& trial) {
    // The window is the rectangle from minus to plus full scale on both axes, hence 2 x 2 = 4. At
    // 5 V and 0.005 it is 0.1, so a loop of 0.0002 has a relative area of 0.002.
    const double window =
        4.0 * voltages_[static_cast<std::size_t>(trial.i_voltage)] * trial.full_scale_current;
    trial.area = std::fabs(integrate(curve)) / window;
    // Appended before the size is tested below, so a size of 1 means the first trial of this
    // search.
    integral_.push_back(trial.area);

    const int i = trial.i_frequency;
    trial.next_frequency = i;
    if (!maximize_square) {
        // In this mode the frequency can only fall or stay, and earlier areas play no part.
        if (trial.area < NO_LOOP_AREA_MINIMIZING && i > 0) {
            trial.next_frequency = i - 1;
            trial.frequency_rule = "area below 0.005: one frequency down";
        } else {
            trial.frequency_rule = "area not below 0.005 (or lowest frequency): kept";
        }
        return;
    }
    if (integral_.size() == 1) {
        // The step is two entries, so index 1 is kept rather than taken below the list.
        if (trial.area < NO_LOOP_AREA && i > 1) {
            trial.next_frequency = i - 2;
            trial.frequency_rule = "first area below 0.003: two frequencies down";
        } else {
            trial.frequency_rule = "first area: kept";
        }
        return;
    }
    // Floating point on purpose: after a zero area any growth is infinite (one step down),
    // and 0 / 0 matches no case.
    const double growth = integral_.back() / integral_[integral_.size() - 2];
    // Areas of 0.010 and then 0.013 give 1.3 and one step down.
    if (growth > AREA_GROWTH && i > 0) {
        trial.next_frequency = i - 1;
        trial.frequency_rule = "area grew more than 1.2 times: one frequency down";
    } else if (growth < 1 && i < last_index(frequencies_) - 1) {
        // Areas of 0.010 and then 0.008 give 0.8 and two steps up. The condition keeps the step
        // inside the list: of five frequencies, index 2 may go to 4, while index 3 stays.
        trial.next_frequency = i + 2;
        trial.frequency_rule = "area shrank: two frequencies up";
    } else {
        trial.frequency_rule = "area about the same (or no step left): kept";
    }
}

// Sums current times voltage step around the curve. The sign depends on the direction of travel,
// which is why the caller takes the absolute value. Voltages 0, 1, 1, 0 with currents 0, 0, 1, 1
// give -1, the unit square.
double Searcher::integrate(const IVCurve& curve) {
    const std::size_t n = std::min(curve.voltages.size(), curve.currents.size());
    double area = 0;
    for (std::size_t k = 0; k < n; ++k) {
        // The modulo joins the last sample to the first and so closes the loop. With no samples
        // the body never runs, so there is no division by zero and the area is 0.
        const double next_voltage = curve.voltages[(k + 1) % n];
        area += curve.currents[k] * (next_voltage - curve.voltages[k]);
    }
    return area;
}

}  // namespace txcore
