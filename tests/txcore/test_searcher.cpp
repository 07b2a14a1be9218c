// The optimal settings search on the simulated measurer without noise, so that every curve,
// and with it every decision of the rules, is the same on every run.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "txbase/log.h"
#include "txbase/number_text.h"
#include "txcore/ivmeasurer/iv_measurer_virtual.h"
#include "txcore/measurementmanager/searcher.h"
#include "txcore/product/tarnix_product.h"

using txcore::IVMeasurerVirtual;
using txcore::MeasurementSettings;
using txcore::Parameter;
using txcore::ParameterMap;
using txcore::Searcher;
using txcore::SearchTrial;

namespace {

// The default product's lists, ascending:
//   frequency  0: 1 Hz, 1: 10 Hz, 2: 100 Hz, 3: 1 kHz, 4: 10 kHz, 5: 100 kHz
//   resistance 0: 475, 1: 4750, 2: 47500 ohms
//   voltage    0: 1.2, 1: 3.3, 2: 5, 3: 12 V
ParameterMap default_parameters() {
    return txcore::TarnixProduct().get_parameters();
}

// A simulated measurer that remembers every setting applied to it.
class RecordingMeasurer : public IVMeasurerVirtual {
  public:
    RecordingMeasurer(const std::string& model, double nominal_value) {
        this->model = model;
        nominal = nominal_value;
        // Without noise the same settings give the same curve on each run, which the exact indexes
        // expected below depend on.
        noise_factor = 0;
    }
    void set_settings(const std::optional<MeasurementSettings>& settings) override {
        // An empty optional is passed on to the base class but not recorded, as it holds no
        // settings to compare.
        if (settings) {
            applied.push_back(*settings);
        }
        IVMeasurerVirtual::set_settings(settings);
    }
    std::vector<MeasurementSettings> applied;
};

struct SearchRun {
    MeasurementSettings result{0, 0, 0, 0};
    std::vector<SearchTrial> trials;
};

// Runs one search and collects its trials. The callback refers to the local run and stays
// installed afterwards, so a later search on the same searcher has to come through here again or
// set its own on_trial.
SearchRun search(Searcher& searcher) {
    SearchRun run;
    searcher.on_trial = [&](const SearchTrial& trial) { run.trials.push_back(trial); };
    run.result = searcher.search_optimal_settings();
    return run;
}

// (frequency, resistance, voltage) indexes.
struct Indexes {
    int f, r, v;
    bool operator==(const Indexes& o) const { return f == o.f && r == o.r && v == o.v; }
};
std::ostream& operator<<(std::ostream& out, const Indexes& i) {
    return out << "(f " << i.f << ", r " << i.r << ", v " << i.v << ")";
}

Indexes applied(const SearchTrial& t) {
    return {t.i_frequency, t.i_resistance, t.i_voltage};
}
Indexes next(const SearchTrial& t) {
    return {t.next_frequency, t.next_resistance, t.next_voltage};
}

// Turns indexes into the settings the searcher should apply. The constructor takes sampling rate,
// resistance, voltage and frequency in that order. One index serves rates and frequencies, because
// each frequency comes paired with its own rate.
MeasurementSettings settings_at(const Searcher& s, Indexes i) {
    return MeasurementSettings(s.rates()[i.f], s.resistances()[i.r], s.voltages()[i.v],
                               s.frequencies()[i.f]);
}

// Writes the measured figures and the rules chosen for each trial into the failure message, so
// that a wrong index can be traced to the ratio, peak or area that led to it.
std::string describe(const std::vector<SearchTrial>& trials) {
    std::ostringstream out;
    for (const auto& t : trials) {
        out << "\n  trial " << t.iteration << " " << applied(t) << ": k_i " << t.current_ratio
            << ", k_u " << t.voltage_ratio << ", peak " << t.peak_voltage << ", area " << t.area
            << " -> " << next(t) << " [" << t.resistance_rule << "; " << t.voltage_rule << "; "
            << t.frequency_rule << "]";
    }
    return out.str();
}

// Expected indexes per component, worked out from the rules with the simulated models
// (mean |sin| = 2/pi; smoothing and re-sampling take about 1 % off an amplitude). Start:
// frequency 4 (10 kHz), resistance 1 (4750), voltage 3 (12 V, the ceiling). Every index of
// both trials and of the result is asserted.
//
// For a resistor Rn in series with R, k_i = 0.64 R/(Rn+R), k_u = 0.64 Rn/(Rn+R), peak
// = V Rn/(Rn+R); a straight line still encloses the area the polygon of 100 samples cuts off,
// about 0.024 Rn R/(Rn+R)^2 of the window. For a capacitor with X = 1/(2 pi f C):
// k_i = 0.64 R/Z, k_u = 0.64 X/Z, peak = V X/Z, area = (pi/4) R X/Z^2, Z^2 = R^2 + X^2.
struct ComponentCase {
    const char* model;
    double nominal;
    Indexes trial2;  // = what trial 1 decided
    Indexes result;  // = what trial 2 decided
    const char* why;
};

// The voltage chosen is the lowest listed one that reaches the measured peak. For 1000 ohms, trial
// 1 applies 12 V through 4750 ohms: 12 * 1000 / 5750 = 2.09 V, so 3.3 V is next. Trial 2 applies
// 3.3 V through 475 ohms: 3.3 * 1000 / 1475 = 2.24 V, and 3.3 V stays.
const std::vector<ComponentCase> COMPONENTS = {
    {"resistor",
     10.0,
     {2, 0, 0},
     {1, 0, 0},
     "trial 1: k_u 0.0013 -> r down; peak 0.025 V -> 1.2 V; area 5e-5 < 0.003 -> f two down. "
     "trial 2 (100 Hz, 475, 1.2 V): k_u 0.013 but r is lowest -> kept; peak 0.025 -> 1.2 V; "
     "area 4.9e-4, 9.6 times the first -> f one down"},
    {"resistor",
     1000.0,
     {4, 0, 1},
     {3, 0, 1},
     "trial 1: k_i 0.53, k_u 0.11 -> r down; peak 2.09 V -> 3.3 V; area 0.0035 >= 0.003 -> f "
     "kept. trial 2 (10 kHz, 475, 3.3 V): k_i 0.20, k_u 0.43 -> kept; peak 2.24 -> 3.3 V; "
     "area 0.0052, 1.5 times the first -> f one down"},
    {"resistor",
     100000.0,
     {2, 2, 3},
     {1, 2, 3},
     "trial 1: k_i 0.029 -> r up; peak 11.46 V -> 12 V; area 0.0010 -> f two down. trial 2 "
     "(100 Hz, 47500, 12 V): k_i 0.20, k_u 0.43 -> kept; peak 8.1 -> 12 V; area 0.0052, "
     "5 times the first -> f one down"},
    {"capacitor",
     1e-8,
     {4, 1, 2},
     {4, 1, 1},
     "X = 1592 at 10 kHz. trial 1: k_i 0.60, k_u 0.20 -> kept; peak 3.8 V -> 5 V; area 0.24 "
     "-> f kept. trial 2 (same, 5 V): ratios and area the same as before (quotient about 1), "
     "and two up is past the list -> f kept; peak 1.6 V -> 3.3 V"},
    {"capacitor",
     1e-6,
     {2, 0, 0},
     {1, 0, 0},
     "X = 16 at 10 kHz. trial 1: k_u 0.002 -> r down; peak 0.04 V -> 1.2 V; area 0.0026 < "
     "0.003 -> f two down. trial 2 (100 Hz: X = 1592, 475, 1.2 V): k_i 0.18, k_u 0.61 -> kept; "
     "peak 1.15 V -> 1.2 V; area 0.21, 80 times the first -> f one down"},
};

TEST(Searcher, FindsTheSettingsTheRulesGiveForEachComponent) {
    const ParameterMap parameters = default_parameters();
    for (const auto& c : COMPONENTS) {
        // A new measurer and searcher for each row, so neither the settings nor the areas of one
        // component can influence the next.
        RecordingMeasurer measurer(c.model, c.nominal);
        Searcher searcher(measurer, parameters);
        const SearchRun run = search(searcher);
        const std::string context = std::string(c.model) + " " + txcore::number_text(c.nominal) +
                                    ": " + c.why + describe(run.trials);
        // The search makes two trials whatever the component. The ASSERT protects the indexing
        // that follows.
        ASSERT_EQ(run.trials.size(), 2u) << context;
        EXPECT_EQ(applied(run.trials[0]), (Indexes{4, 1, 3})) << context;
        EXPECT_EQ(next(run.trials[0]), c.trial2) << context;
        // Links the two trials: what the first one decided is what the second one applied. The
        // decision of the second becomes the result and is not measured again.
        EXPECT_EQ(applied(run.trials[1]), c.trial2) << context;
        EXPECT_EQ(next(run.trials[1]), c.result) << context;
        EXPECT_EQ(run.result, settings_at(searcher, c.result)) << context;
        // The trials were applied as reported, then the settings found beforehand again.
        ASSERT_EQ(measurer.applied.size(), 3u) << context;
        EXPECT_EQ(measurer.applied[0], settings_at(searcher, {4, 1, 3})) << context;
        EXPECT_EQ(measurer.applied[1], settings_at(searcher, c.trial2)) << context;
        // The search hands its result back without leaving it on the device. The measurer ends
        // with the settings it had before, so using the result is up to the caller.
        EXPECT_EQ(measurer.applied[2], IVMeasurerVirtual::default_settings()) << context;
        EXPECT_EQ(measurer.get_settings(), IVMeasurerVirtual::default_settings()) << context;
    }
}

TEST(Searcher, NeverAppliesMoreThanTheCeiling) {
    const ParameterMap parameters = default_parameters();
    // Covers ceilings equal to a listed voltage, between two of them (4.0 and 7.5) and above the
    // whole list (100).
    for (const double ceiling : {1.2, 3.3, 4.0, 5.0, 7.5, 12.0, 100.0}) {
        for (const auto& c : COMPONENTS) {
            RecordingMeasurer measurer(c.model, c.nominal);
            // Found beforehand at 12 V: above every ceiling but the last two.
            measurer.set_settings(MeasurementSettings(10000, 4750, 12.0, 100));
            // The 12 V just set is preparation. Left in the history, it would break the comparison
            // with the lower ceilings.
            measurer.applied.clear();
            Searcher searcher(measurer, parameters, ceiling);
            const SearchRun run = search(searcher);
            const std::string context = std::string(c.model) + " " +
                                        txcore::number_text(c.nominal) + ", ceiling " +
                                        std::to_string(ceiling);
            ASSERT_FALSE(measurer.applied.empty()) << context;
            // Looks at each setting that reached the device, including the one put back at the
            // end, and not merely at the trials.
            for (const auto& settings : measurer.applied) {
                EXPECT_LE(settings.max_voltage, ceiling) << context;
            }
            EXPECT_LE(run.result.max_voltage, ceiling) << context;
            // The first trial starts at the highest allowed voltage.
            const double start = ceiling >= 12.0  ? 12.0
                                 : ceiling >= 5.0 ? 5.0
                                 : ceiling >= 3.3 ? 3.3
                                                  : 1.2;
            EXPECT_EQ(run.trials.at(0).settings.max_voltage, start) << context;
            // Put back only when within the ceiling; otherwise the last trial stays.
            if (ceiling >= 12.0) {
                // Two trials and the earlier 12 V put back, which these ceilings allow.
                EXPECT_EQ(measurer.applied.size(), 3u) << context;
                EXPECT_EQ(measurer.get_settings().max_voltage, 12.0) << context;
            } else {
                // Putting back 12 V would exceed the ceiling, so the history ends with the second
                // trial.
                EXPECT_EQ(measurer.applied.size(), 2u) << context;
                EXPECT_EQ(measurer.get_settings(), run.trials.at(1).settings) << context;
            }
        }
    }
}

TEST(Searcher, NoVoltageUnderTheCeilingIsAnErrorBeforeAnythingIsApplied) {
    const ParameterMap parameters = default_parameters();
    // The first three lie under the lowest voltage, 1.2 V. NaN compares false with every number,
    // so no voltage counts as being at or under it either.
    for (const double ceiling : {1.0, 0.0, -5.0, std::nan("")}) {
        RecordingMeasurer measurer("resistor", 1000.0);
        measurer.applied.clear();
        // The constructor accepts such a ceiling; the error comes from the search, before the
        // first setting is applied or a trial reported.
        Searcher searcher(measurer, parameters, ceiling);
        int trials = 0;
        searcher.on_trial = [&](const SearchTrial&) { ++trials; };
        EXPECT_THROW(searcher.search_optimal_settings(), txcore::NoVoltageUnderCeilingError)
            << ceiling;
        EXPECT_TRUE(measurer.applied.empty()) << ceiling;
        EXPECT_EQ(trials, 0) << ceiling;
        EXPECT_EQ(measurer.get_settings(), IVMeasurerVirtual::default_settings());
    }
    RecordingMeasurer measurer("resistor", 1000.0);
    try {
        Searcher(measurer, parameters, 1.0).search_optimal_settings();
        ADD_FAILURE() << "no error";
    } catch (const txcore::NoVoltageUnderCeilingError& e) {
        // The whole text is compared: it names the ceiling and the available voltages, with whole
        // numbers written with one decimal, as in 5.0.
        EXPECT_EQ(std::string(e.what()),
                  "No voltage at or under the ceiling of 1.0 V among [1.2, 3.3, 5.0, 12.0]");
    }
}

// A parameter map of plain options from value lists.
ParameterMap parameters_of(const std::vector<std::pair<int, int>>& frequencies,
                           const std::vector<double>& resistances,
                           const std::vector<double>& voltages) {
    // Builds the map in the form the searcher reads: a frequency option holds an array of
    // frequency and sampling rate, while resistance and voltage options hold one number. The
    // values are taken as given, without sorting or checking, so that unusable lists can be made
    // too.
    ParameterMap map;
    map[Parameter::frequency] = {Parameter::frequency, {}};
    for (const auto& [f, rate] : frequencies) {
        map[Parameter::frequency].options.push_back(
            {"f" + std::to_string(f), txcore::Json::array({f, rate}), "", ""});
    }
    map[Parameter::sensitive] = {Parameter::sensitive, {}};
    for (const double r : resistances) {
        map[Parameter::sensitive].options.push_back({"r", r, "", ""});
    }
    map[Parameter::voltage] = {Parameter::voltage, {}};
    for (const double v : voltages) {
        map[Parameter::voltage].options.push_back({"v", v, "", ""});
    }
    return map;
}

TEST(Searcher, ShortListsStartAtTheirLastIndexes) {
    struct Case {
        std::vector<std::pair<int, int>> frequencies;
        std::vector<double> resistances;
        Indexes start;
    };
    // The usual start is frequency index 4 and resistance index 1, each lowered to the last index
    // when the list is shorter. Two frequencies and one resistance give 1 and 0; one frequency and
    // two resistances give 0 and 1. The third row is just long enough to keep 4 and 1.
    const std::vector<Case> cases = {
        {{{100, 10000}, {1000, 100000}}, {4750.0}, {1, 0, 0}},
        {{{1000, 100000}}, {475.0, 4750.0}, {0, 1, 0}},
        {{{10, 1000}, {100, 10000}, {1000, 100000}, {10000, 1000000}, {100000, 2000000}},
         {475.0, 4750.0, 47500.0},
         {4, 1, 0}},
    };
    for (const auto& c : cases) {
        RecordingMeasurer measurer("capacitor", 1e-7);
        Searcher searcher(measurer, parameters_of(c.frequencies, c.resistances, {5.0}), 5.0);
        const SearchRun run = search(searcher);
        ASSERT_EQ(run.trials.size(), 2u);
        EXPECT_EQ(applied(run.trials[0]), c.start);
        // Short lists leave little room for stepping, so each decision has to stay inside them at
        // both ends; an index outside would read past the list in the following trial.
        for (const auto& trial : run.trials) {
            EXPECT_LT(trial.next_frequency, static_cast<int>(c.frequencies.size()));
            EXPECT_LT(trial.next_resistance, static_cast<int>(c.resistances.size()));
            EXPECT_GE(trial.next_frequency, 0);
            EXPECT_GE(trial.next_resistance, 0);
        }
    }
}

TEST(Searcher, UnusableParameterListsAreRejectedAtConstruction) {
    const std::vector<std::pair<int, int>> f = {{100, 10000}, {1000, 100000}};
    struct Case {
        const char* what;
        ParameterMap parameters;
    };
    // Each of these three starts from a usable map and has one thing spoiled, so the rejection can
    // have no other cause.
    ParameterMap no_voltage = parameters_of(f, {475.0}, {5.0});
    no_voltage.erase(Parameter::voltage);
    ParameterMap bad_pair = parameters_of(f, {475.0}, {5.0});
    bad_pair[Parameter::frequency].options[0].value = txcore::Json::array({100});
    ParameterMap text_voltage = parameters_of(f, {475.0}, {5.0});
    // Text that looks like a number is still refused: the type of the value decides.
    text_voltage[Parameter::voltage].options[0].value = "5";
    const std::vector<Case> cases = {
        {"no voltage parameter", no_voltage},
        {"no frequencies", parameters_of({}, {475.0}, {5.0})},
        {"no resistances", parameters_of(f, {}, {5.0})},
        {"no voltages", parameters_of(f, {475.0}, {})},
        {"frequencies descending", parameters_of({{1000, 100000}, {100, 10000}}, {475.0}, {5.0})},
        {"resistances unsorted", parameters_of(f, {475.0, 47500.0, 4750.0}, {5.0})},
        {"voltages descending", parameters_of(f, {475.0}, {12.0, 5.0})},
        {"a frequency without its sampling rate", bad_pair},
        {"a voltage that is text", text_voltage},
    };
    // One measurer serves all rows, because a rejected constructor must not touch it; the empty
    // history at the end confirms that.
    RecordingMeasurer measurer("resistor", 1000.0);
    for (const auto& c : cases) {
        EXPECT_THROW(Searcher(measurer, c.parameters), txcore::ValueError) << c.what;
    }
    EXPECT_TRUE(measurer.applied.empty());
}

TEST(Searcher, EverySearchJudgesItsOwnCurvesOnly) {
    // The 10 nF capacitor keeps the frequency on its first curve ("first area: kept"); judged
    // against the last area of an earlier search it would take the quotient rules instead.
    RecordingMeasurer measurer("capacitor", 1e-8);
    Searcher searcher(measurer, default_parameters());
    const SearchRun first = search(searcher);
    // Holds the areas of the latest search, one per trial. It is still 2 after the second search,
    // where areas carried over would make it 4.
    EXPECT_EQ(searcher.integral().size(), 2u);
    const SearchRun second = search(searcher);
    EXPECT_EQ(searcher.integral().size(), 2u);
    ASSERT_EQ(second.trials.size(), 2u);
    // The first trial of a search has no earlier area to form a quotient with, so it is judged by
    // its size alone.
    EXPECT_EQ(second.trials[0].frequency_rule, "first area: kept");
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(applied(second.trials[i]), applied(first.trials[i]));
        EXPECT_EQ(next(second.trials[i]), next(first.trials[i]));
    }
    EXPECT_EQ(second.result, first.result);

    // A different component after a resistor search: as if the searcher were new.
    RecordingMeasurer other("resistor", 10.0);
    Searcher reused(other, default_parameters());
    search(reused);
    // The searcher refers to the measurer, so changing the component here takes effect in its next
    // search. An area kept from the 10 ohm resistor would be thousands of times smaller than the
    // 0.24 of the capacitor and would lead to another frequency.
    other.nominal = 1e-8;
    other.model = "capacitor";
    const SearchRun after = search(reused);
    EXPECT_EQ(after.result, first.result);
}

TEST(Searcher, TheOtherFrequencyRuleStepsDownWhileTheAreaIsNegligible) {
    RecordingMeasurer measurer("resistor", 10.0);
    Searcher searcher(measurer, default_parameters());
    // Selects the rule that compares the area with a fixed limit instead of with the previous
    // area. It has to be set before the search starts.
    searcher.maximize_square = false;
    const SearchRun run = search(searcher);
    ASSERT_EQ(run.trials.size(), 2u);
    // The resistor's area stays far below 0.005: one frequency down per trial.
    EXPECT_EQ(run.trials[0].next_frequency, 3) << describe(run.trials);
    EXPECT_EQ(run.trials[1].next_frequency, 2) << describe(run.trials);
    // The 10 nF capacitor's area of 0.24 keeps it.
    RecordingMeasurer capacitor("capacitor", 1e-8);
    Searcher keeping(capacitor, default_parameters());
    keeping.maximize_square = false;
    // 10 kHz is the starting frequency, so neither of the two trials moved it.
    EXPECT_EQ(search(keeping).result.probe_signal_frequency, 10000);
}

// A simulated measurer whose curves stop after the first one.
class FailingMeasurer : public RecordingMeasurer {
  public:
    FailingMeasurer() : RecordingMeasurer("resistor", 1000.0) {}
    void trigger_measurement() override {
        // Counts before comparing: the first call makes it 1 and goes through, the second makes it
        // 2 and throws.
        if (++triggers > 1) {
            throw txcore::RuntimeError("lost");
        }
        RecordingMeasurer::trigger_measurement();
    }
    int triggers = 0;
};

TEST(Searcher, ADeviceErrorEndsTheSearchWithTheLastTrialApplied) {
    FailingMeasurer measurer;
    Searcher searcher(measurer, default_parameters());
    std::vector<SearchTrial> trials;
    searcher.on_trial = [&](const SearchTrial& t) { trials.push_back(t); };
    EXPECT_THROW(searcher.search_optimal_settings(), txcore::RuntimeError);
    // A trial is reported after it has been measured, so the broken second one does not appear.
    ASSERT_EQ(trials.size(), 1u);
    // The settings of both trials and nothing after them: on an error the earlier settings are not
    // put back, and a caller that needs them has to apply them itself.
    ASSERT_EQ(measurer.applied.size(), 2u);
    EXPECT_EQ(measurer.get_settings(), measurer.applied.back());
    EXPECT_EQ(measurer.applied.back(), settings_at(searcher, next(trials[0])));
}

TEST(Searcher, LoopAreaOfASquareTraversedBothWays) {
    // The unit square (0,0) (1,0) (1,1) (0,1) as (V, I) points: area 1, sign by direction.
    const txcore::IVCurve counter_clockwise({0, 0, 1, 1}, {0, 1, 1, 0});
    const txcore::IVCurve clockwise({0, 1, 1, 0}, {0, 0, 1, 1});
    // The magnitude is checked here and the change of sign below; which direction counts as
    // positive is left open.
    EXPECT_DOUBLE_EQ(std::fabs(Searcher::integrate(counter_clockwise)), 1.0);
    EXPECT_DOUBLE_EQ(Searcher::integrate(counter_clockwise), -Searcher::integrate(clockwise));
    // Zero current over the whole voltage range is a line without an inside, so there is no area
    // to find.
    const txcore::IVCurve flat({0, 0, 0}, {-1, 0, 1});
    EXPECT_DOUBLE_EQ(Searcher::integrate(flat), 0.0);
}

// Standard error of this process, caught in a file while it lives.
class StderrCapture {
  public:
    StderrCapture() {
        // Text still buffered from before belongs to the real standard error and would otherwise
        // land in the capture.
        std::fflush(stderr);
        // A second descriptor for the original target; without it finish() could not find the way
        // back.
        saved_ = dup(STDERR_FILENO);
        file_ = std::tmpfile();
        dup2(fileno(file_), STDERR_FILENO);
    }
    // Ends the capture and returns its text. It closes both the saved descriptor and the file, so
    // it is to be called once for each object.
    std::string finish() {
        // Has to come before the descriptor is switched back, or the last buffered lines would go
        // to the real standard error and be missing from the result.
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        std::string text;
        // The duplicated descriptor shares its position with file_, which therefore stands behind
        // the last text written. Reading has to start again from the beginning.
        std::rewind(file_);
        // c is an int so that EOF stays different from a byte of value 0xFF.
        for (int c; (c = std::fgetc(file_)) != EOF;) {
            text.push_back(static_cast<char>(c));
        }
        std::fclose(file_);
        return text;
    }

  private:
    int saved_;
    std::FILE* file_;
};

TEST(Searcher, LogsToItsOwnLoggerOnStandardErrorWhenAsked) {
    // The program log must not see the search's lines.
    std::ostringstream program_log;
    txcore::install_logger(txcore::APP_LOGGER_NAME,
                           std::make_shared<spdlog::sinks::ostream_sink_mt>(program_log),
                           spdlog::level::debug);
    const ParameterMap parameters = default_parameters();
    RecordingMeasurer measurer("resistor", 1000.0);

    StderrCapture quiet_capture;
    // Without logging the search has to leave standard error untouched. The capture begins before
    // the constructor, so output from there would show as well.
    Searcher(measurer, parameters, 12.0, /*log=*/false).search_optimal_settings();
    const std::string quiet = quiet_capture.finish();

    StderrCapture loud_capture;
    // Kept as a named object because it searches once more at the end, after another searcher has
    // changed the level.
    Searcher loud(measurer, parameters, 12.0, /*log=*/true);
    loud.search_optimal_settings();
    const std::string text = loud_capture.finish();
    // The sink writes into the local program_log, so the logger must be gone before that goes out
    // of scope. Doing it ahead of the assertions covers the case of an ASSERT that leaves the test
    // early.
    spdlog::drop(txcore::APP_LOGGER_NAME);

    EXPECT_EQ(quiet, "");
    EXPECT_EQ(program_log.str(), "");
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // Four lines for the lists of values, two for each of the two iterations and one for the
    // result.
    ASSERT_EQ(lines.size(), 9u) << text;
    // "[2026-12-15 10:11:12,345 INFO] [Searcher] message"
    for (const auto& line : lines) {
        // The opening bracket and a time stamp of 23 characters make 24, and the level with the
        // logger name adds 18, so the message begins at 42. The length is asserted first because
        // substr throws when it starts past the end.
        ASSERT_GE(line.size(), 42u) << line;
        EXPECT_EQ(line[0], '[') << line;
        EXPECT_EQ(line.substr(24, 18), " INFO] [Searcher] ") << line;
    }
    const auto message = [&](std::size_t i) { return lines[i].substr(42); };
    EXPECT_EQ(message(0),
              "Available frequency values: [1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0]");
    EXPECT_EQ(message(1),
              "Available sampling rate values: [100.0, 1000.0, 10000.0, 100000.0, "
              "1000000.0, 2000000.0]");
    EXPECT_EQ(message(2), "Available internal resistance values: [475.0, 4750.0, 47500.0]");
    EXPECT_EQ(message(3), "Available max voltage values: [1.2, 3.3, 5.0, 12.0]");
    EXPECT_EQ(message(4), "Iteration #0");
    // The prefix alone is compared, which leaves the wording of the settings themselves free to
    // change.
    EXPECT_EQ(message(5).rfind("Settings installed: ", 0), 0u);
    EXPECT_EQ(message(6), "Iteration #1");
    EXPECT_EQ(message(7).rfind("Settings installed: ", 0), 0u);
    EXPECT_EQ(message(8).rfind("Optimal settings: ", 0), 0u);
    // The last searcher made decides the level for all.
    Searcher(measurer, parameters, 12.0, /*log=*/false);
    StderrCapture after_capture;
    // This searcher was made with logging on and is silent now.
    loud.search_optimal_settings();
    EXPECT_EQ(after_capture.finish(), "");
}

}  // namespace
