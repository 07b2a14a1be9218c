// compare_ivc: what reaches the comparison library and in which order (with a library that
// records its calls), and the score of the real library for the operating modes.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "../platform/recorder_data_root.h"
#include "../platform/simulated_curves.h"
#include "tarnix_q/oscilloscope/compare_ivc.h"
#include "tarnix_q/product/operating_modes.h"
#include "txbase/errors.h"
#include "txcore/ivmeasurer/iv_measurer_virtual.h"

namespace {

using tarnixq::compare_ivc;
using tarnixq::Current;
using tarnixq::Voltage;

// The constructor takes currents before voltages, the reverse of the order in which the recorded
// CompareIVC lines show the last point.
txcore::IVCurve to_iv_curve(const txtest::Curve& curve) {
    return txcore::IVCurve(curve.currents, curve.voltages);
}

// Builds the line the recording library writes when the noise is set. Seventeen significant digits
// identify a double exactly, so comparing the text compares the values; 0.003, for instance,
// appears as 0.0030000000000000001.
std::string set_min_var_line(double v, double c) {
    char line[128];
    std::snprintf(line, sizeof line, "SetMinVarVC %.17g %.17g\n", v, c);
    return line;
}

// An operating mode and the noise expected for it. In the table below the current noise depends on
// the current range alone, while the voltage noise is 0.6 for every 12 V mode and for 5 V with 25
// mA, and 0.3 otherwise.
struct ModeCase {
    Voltage voltage;
    Current current;
    double min_var_v;
    double min_var_c;
};

// The noise amplitudes each mode hands to the library.
constexpr ModeCase MODES[] = {
    {Voltage::VOLTAGE_12V, Current::CURRENT_25MA, 0.6, 0.008},
    {Voltage::VOLTAGE_12V, Current::CURRENT_2_5MA, 0.6, 0.0005},
    {Voltage::VOLTAGE_12V, Current::CURRENT_250UA, 0.6, 5e-05},
    {Voltage::VOLTAGE_5V, Current::CURRENT_25MA, 0.6, 0.008},
    {Voltage::VOLTAGE_5V, Current::CURRENT_2_5MA, 0.3, 0.0005},
    {Voltage::VOLTAGE_5V, Current::CURRENT_250UA, 0.3, 5e-05},
    {Voltage::VOLTAGE_3_3V, Current::CURRENT_25MA, 0.3, 0.008},
    {Voltage::VOLTAGE_3_3V, Current::CURRENT_2_5MA, 0.3, 0.0005},
    {Voltage::VOLTAGE_3_3V, Current::CURRENT_250UA, 0.3, 5e-05},
    {Voltage::VOLTAGE_1_2V, Current::CURRENT_25MA, 0.3, 0.008},
    {Voltage::VOLTAGE_1_2V, Current::CURRENT_2_5MA, 0.3, 0.0005},
    {Voltage::VOLTAGE_1_2V, Current::CURRENT_250UA, 0.3, 5e-05},
};

// Compares the complete log, so a missing, additional or reordered library call fails the test.
// The noise has to be set again for each comparison, even when a value equals that of the mode
// before.
TEST(CompareIvc, SetsTheNoiseOfTheModeBeforeEveryComparison) {
    txtest::RecorderDataRoot root;
    // The curves differ in length and values, so swapped curves or a shared point count would
    // change the log: 3 points ending at 3 V and 0.003 A, then 2 points ending at 5 V and 0.005 A.
    const txcore::IVCurve reference({0.001, 0.002, 0.003}, {1.0, 2.0, 3.0});
    const txcore::IVCurve test({0.004, 0.005}, {4.0, 5.0});
    std::string expected;
    for (const ModeCase& mode : MODES) {
        compare_ivc(reference, test, mode.voltage, mode.current);
        expected += set_min_var_line(mode.min_var_v, mode.min_var_c) +
                    "CompareIVC 3 3 0.0030000000000000001 2 5 0.0050000000000000001\n";
    }
    EXPECT_EQ(root.log(), expected);
}

TEST(CompareIvc, PassesReferenceFirstWithTheirOwnCountsAndAnswersTheLibrary) {
    txtest::RecorderDataRoot root;
    // The arguments after the component are the probe amplitude, the resistance and the number of
    // points. The counts 100 and 20 are chosen unequal so that they can be told apart in the log
    // and in the score.
    const txtest::Curve reference = txtest::measure(txtest::resistor(1000), 5, 4750, 100);
    const txtest::Curve test = txtest::measure(txtest::diode(), 5, 4750, 20);
    const double score =
        compare_ivc(std::optional(to_iv_curve(reference)), std::optional(to_iv_curve(test)),
                    Voltage::VOLTAGE_5V, Current::CURRENT_2_5MA);
    std::ostringstream expected;
    char line[256];
    std::snprintf(line, sizeof line, "CompareIVC 100 %.17g %.17g 20 %.17g %.17g\n",
                  reference.voltages.back(), reference.currents.back(), test.voltages.back(),
                  test.currents.back());
    EXPECT_EQ(root.log(), set_min_var_line(0.3, 0.0005) + line);
    // The recording library derives its score from the two counts: 100 / 1000 + 20 / 1e6 =
    // 0.10002. Exchanged curves would give 0.0201, so this shows both the order and that the
    // library's answer is returned unchanged.
    EXPECT_DOUBLE_EQ(score, 100 / 1000.0 + 20 / 1e6);
}

// Tries a missing curve on either side. The mode's noise still reaches the library before the
// ValueError, and no CompareIVC line follows.
TEST(CompareIvc, AnAbsentCurveFailsAfterTheNoiseIsSetAndBeforeComparing) {
    txtest::RecorderDataRoot root;
    const std::optional<txcore::IVCurve> curve = txcore::IVCurve({0.001, 0.002}, {1.0, 2.0});
    EXPECT_THROW(compare_ivc(curve, std::nullopt, Voltage::VOLTAGE_5V, Current::CURRENT_25MA),
                 txcore::ValueError);
    EXPECT_EQ(root.log(), set_min_var_line(0.6, 0.008));
    EXPECT_THROW(compare_ivc(std::nullopt, curve, Voltage::VOLTAGE_12V, Current::CURRENT_250UA),
                 txcore::ValueError);
    // The log accumulates over both calls, so the expected text is the first line followed by the
    // one of the second mode.
    EXPECT_EQ(root.log(), set_min_var_line(0.6, 0.008) + set_min_var_line(0.6, 5e-05));
}

// The library stays loaded between frames, but only while it is the library of the data root:
// another root's library gets the next calls, and a root without one fails as before.
TEST(CompareIvc, ComparesWithTheLibraryOfTheCurrentDataRoot) {
    const txcore::IVCurve curve({0.001, 0.002}, {1.0, 2.0});
    // Only the noise line of a call; it is enough to recognise which library received it.
    const std::string one_call = set_min_var_line(0.6, 0.008);
    auto root = std::make_unique<txtest::RecorderDataRoot>();
    compare_ivc(curve, curve, Voltage::VOLTAGE_5V, Current::CURRENT_25MA);
    compare_ivc(curve, curve, Voltage::VOLTAGE_5V, Current::CURRENT_25MA);
    const std::string first_log = root->log();
    EXPECT_EQ(first_log.find(one_call), 0u);
    // Searching from behind the first match finds only a second occurrence, which shows that both
    // calls reached the same log.
    EXPECT_NE(first_log.find(one_call, one_call.size()), std::string::npos) << first_log;

    txtest::RecorderDataRoot other;
    compare_ivc(curve, curve, Voltage::VOLTAGE_12V, Current::CURRENT_250UA);
    // An unchanged first log proves that the call went to the new root alone.
    EXPECT_EQ(root->log(), first_log);
    EXPECT_EQ(other.log().find(set_min_var_line(0.6, 5e-05)), 0u) << other.log();

    {
        // An empty folder stands for a data root without a library. The library loaded earlier
        // must not be used in its place, hence the expected OSError.
        QTemporaryDir empty;
        const QByteArray previous = qgetenv("TARNIXQ_DATA_ROOT");
        qputenv("TARNIXQ_DATA_ROOT", QFile::encodeName(empty.path()));
        EXPECT_THROW(compare_ivc(curve, curve, Voltage::VOLTAGE_5V, Current::CURRENT_25MA),
                     txcore::OSError);
        // Puts the second root back, because the calls below rely on it.
        qputenv("TARNIXQ_DATA_ROOT", previous);
    }
    EXPECT_NO_THROW(compare_ivc(curve, curve, Voltage::VOLTAGE_5V, Current::CURRENT_25MA));
    // Until now this log held only the 12 V call with 5e-05, so finding the 5 V line shows that
    // comparing works again after the failed load.
    EXPECT_NE(other.log().find(one_call), std::string::npos) << other.log();
}

// The sense resistor and probe amplitude of a mode, as the simulated measurer uses them.
double resistance(Current current) {
    return tarnixq::CURRENT_TO_RESISTANCE.at(current);
}

double amplitude(Voltage voltage) {
    return tarnixq::VOLTAGE_TO_MAX_VOLTAGE.at(voltage);
}

TEST(CompareIvc, NoisyMeasurementsOfOneComponentAreGoodInEveryMode) {
    // A fixed seed makes the noise, and with it the scores, repeatable from run to run.
    std::mt19937 random(3);
    const txtest::Component components[] = {
        txtest::resistor(47),   txtest::resistor(1000),  txtest::resistor(47000),
        txtest::open_circuit(), txtest::short_circuit(), txtest::diode(),
    };
    for (const ModeCase& mode : MODES) {
        const double vp = amplitude(mode.voltage);
        const double r = resistance(mode.current);
        for (const txtest::Component& component : components) {
            for (int trial = 0; trial < 10; ++trial) {
                // Both curves draw from the same generator one after the other, so they show the
                // same component with different noise. The score must stay below 0.15 in all 12
                // modes, for 6 components and 10 trials each.
                const auto a = to_iv_curve(txtest::measure(component, vp, r, 100, 0.05, &random));
                const auto b = to_iv_curve(txtest::measure(component, vp, r, 100, 0.05, &random));
                ASSERT_LT(compare_ivc(a, b, mode.voltage, mode.current), 0.15)
                    << tarnixq::name(mode.voltage) << " " << tarnixq::name(mode.current);
            }
        }
    }
}

TEST(CompareIvc, TwoFramesOfTheSimulatedMeasurerAreGoodInEveryMode) {
    for (const ModeCase& mode : MODES) {
        const txcore::MeasurementSettings settings = tarnixq::measurement_settings_for(
            tarnixq::Frequency::FREQUENCY_10KHZ, mode.voltage, mode.current);
        for (const auto& [model, nominal] :
             {std::pair<const char*, double>{"resistor", 1000.0}, {"capacitor", 1e-7}}) {
            // New measurers for each mode and model, so no state carries over. Both get the same
            // model, nominal and settings and should therefore agree.
            txcore::IVMeasurerVirtual reference;
            txcore::IVMeasurerVirtual test;
            for (txcore::IVMeasurerVirtual* measurer : {&reference, &test}) {
                measurer->model = model;
                measurer->nominal = nominal;
                measurer->set_settings(settings);
            }
            for (int frame = 0; frame < 2; ++frame) {
                EXPECT_LT(compare_ivc(reference.measure_iv_curve(), test.measure_iv_curve(),
                                      mode.voltage, mode.current),
                          0.15)
                    << model << " " << tarnixq::name(mode.voltage) << " "
                    << tarnixq::name(mode.current);
            }
        }
    }
}

// The counterpart of the tests above: the two extreme components must score above 0.5, well clear
// of the 0.15 limit for matching ones.
TEST(CompareIvc, OpenAgainstShortIsBadInEveryMode) {
    for (const ModeCase& mode : MODES) {
        const double vp = amplitude(mode.voltage);
        const double r = resistance(mode.current);
        EXPECT_GT(compare_ivc(to_iv_curve(txtest::measure(txtest::open_circuit(), vp, r, 100)),
                              to_iv_curve(txtest::measure(txtest::short_circuit(), vp, r, 100)),
                              mode.voltage, mode.current),
                  0.5)
            << tarnixq::name(mode.voltage) << " " << tarnixq::name(mode.current);
    }
}

}  // namespace
