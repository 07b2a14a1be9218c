// The comparison library as the program loads it: by full path from the data root.
#include <gtest/gtest.h>

#include <QLibrary>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "simulated_curves.h"
#include "txcore/measurementmanager/ivc_comparator.h"

namespace {

using txtest::Curve;
using txtest::measure;

// Loads the library and calls it through its two C functions. The noise amplitudes are state
// inside the library, which stays loaded when a QLibrary object goes away, so they can carry over
// from one test to the next. Each test that compares curves therefore sets them first.
class Ivcmp : public ::testing::Test {
  protected:
    // A failed assertion here keeps the test body from running, so no test calls through a null
    // pointer.
    void SetUp() override {
        library_.setFileName(txcore::ivcmp_library_path());
        ASSERT_TRUE(library_.load()) << library_.errorString().toStdString();
        // The cast is unchecked: the parameter lists here must match those of the library exactly,
        // or the calls have undefined behaviour.
        set_min_var_ = reinterpret_cast<void (*)(double, double)>(library_.resolve("SetMinVarVC"));
        compare_ =
            reinterpret_cast<double (*)(const double*, const double*, size_t, const double*,
                                        const double*, size_t)>(library_.resolve("CompareIVC"));
        ASSERT_NE(set_min_var_, nullptr);
        ASSERT_NE(compare_, nullptr);
    }

    // One count stands for both lists of a curve, taken from the voltages, so the currents must be
    // at least as long.
    double compare(const Curve& a, const Curve& b) {
        return compare_(a.voltages.data(), a.currents.data(), a.voltages.size(), b.voltages.data(),
                        b.currents.data(), b.voltages.size());
    }

    // Noise amplitudes of a few operating modes (volts, amperes) with their probe amplitude and
    // sense resistor.
    struct Mode {
        double vp;
        double r;
        double min_var_v;
        double min_var_c;
    };
    static constexpr Mode DEFAULT_MODE{5.0, 4750.0, 0.3, 0.0005};  // 5 V, 2.5 mA
    // The amplitudes can be large against the range. With 1.2 V and 47500 Ohm even a short circuit
    // draws only about 25 uA, less than the 50 uA amplitude, so there the voltage alone can tell
    // components apart. With 5 V and 475 Ohm the limit is about 10.5 mA against 8 mA.
    static constexpr Mode MODES[] = {
        {1.2, 47500.0, 0.3, 5e-05}, DEFAULT_MODE,
        {5.0, 475.0, 0.6, 0.008},   {12.0, 4750.0, 0.6, 0.0005},
        {12.0, 475.0, 0.6, 0.008},
    };

    QLibrary library_;
    void (*set_min_var_)(double, double) = nullptr;
    double (*compare_)(const double*, const double*, size_t, const double*, const double*,
                       size_t) = nullptr;
};

TEST_F(Ivcmp, ExportsExactlyTheTwoFunctions) {
    QProcess nm;
    // Needs nm on the search path. It lists the dynamic symbols the library defines itself, so
    // functions it merely imports do not appear.
    nm.start(QStringLiteral("nm"),
             {QStringLiteral("-D"), QStringLiteral("--defined-only"), library_.fileName()});
    ASSERT_TRUE(nm.waitForFinished(30000));
    ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    QStringList exported;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        // Splitting on single spaces works because simplified() has collapsed runs of them; the
        // empty last line yields one field and is skipped.
        const QList<QByteArray> fields = line.simplified().split(' ');
        // "address type name": code and data symbols only.
        if (fields.size() == 3 && QByteArray("TtDdBbRr").contains(fields[1])) {
            exported << QString::fromLatin1(fields[2]);
        }
    }
    // Sorted here so that the comparison does not depend on the order in which nm prints.
    exported.sort();
    EXPECT_EQ(exported, QStringList({"CompareIVC", "SetMinVarVC"}));
}

TEST_F(Ivcmp, IdenticalCurvesScoreZero) {
    // The last curve is a single point given twice: it has no extent in either direction, so a
    // score scaled by the size of the curves would have to cope with zero.
    const std::vector<Curve> curves = {
        measure(txtest::resistor(1000), 5, 4750, 100),
        measure(txtest::diode(), 5, 4750, 100),
        measure(txtest::open_circuit(), 12, 475, 100),
        measure(txtest::short_circuit(), 1.2, 47500, 100),
        txtest::ellipse(3.0, 0.002, 57),
        {{0.0, 0.0}, {0.0, 0.0}},
    };
    // Zero must come out exactly both without any tolerance and with the noise of the default
    // mode.
    for (const double amplitude : {0.0, 1.0}) {
        set_min_var_(0.3 * amplitude, 0.0005 * amplitude);
        for (const Curve& curve : curves) {
            EXPECT_EQ(compare(curve, curve), 0.0);
        }
    }
}

TEST_F(Ivcmp, ScoreIsAFractionAndSymmetric) {
    // The fixed seed makes each run see the same curves.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1e3, 1e3);
    // Starts at 1, so curves of a single point are covered too.
    std::uniform_int_distribution<int> length(1, 150);
    set_min_var_(0.3, 0.0005);
    for (int trial = 0; trial < 200; ++trial) {
        Curve a;
        Curve b;
        for (Curve* c : {&a, &b}) {
            const int n = length(random);
            for (int k = 0; k < n; ++k) {
                // Gives voltages within 10 V and currents within 1 mA, scattered without any loop
                // shape.
                c->voltages.push_back(value(random) * 1e-2);
                c->currents.push_back(value(random) * 1e-6);
            }
        }
        const double ab = compare(a, b);
        EXPECT_GE(ab, 0.0);
        EXPECT_LE(ab, 1.0);
        // Allows a few units in the last place, since swapping the curves may change the order in
        // which terms are added.
        EXPECT_DOUBLE_EQ(ab, compare(b, a));
    }
}

TEST_F(Ivcmp, DoesNotDependOnWhereTheLoopStarts) {
    set_min_var_(0.0, 0.0);
    const Curve curve = measure(txtest::diode(), 5, 4750, 100);
    for (const int shift : {1, 17, 50, 99}) {
        // Both lists turn by the same shift so that each voltage keeps its current. The first and
        // last samples are the same moment of the period, so the turned list still describes the
        // same closed loop and only rounding error may remain.
        Curve rotated = curve;
        std::rotate(rotated.voltages.begin(), rotated.voltages.begin() + shift,
                    rotated.voltages.end());
        std::rotate(rotated.currents.begin(), rotated.currents.begin() + shift,
                    rotated.currents.end());
        EXPECT_LT(compare(curve, rotated), 1e-12) << "shift " << shift;
    }
    // The same loop sampled from another moment of the period.
    for (const double phase : {0.3, 1.234, 3.0}) {
        // Here the samples fall at other places on the loop, so the chords between them differ
        // slightly and the limit is wider than for a mere rotation.
        const Curve later = measure(txtest::diode(), 5, 4750, 100, 0.0, nullptr, phase);
        EXPECT_LT(compare(curve, later), 0.02) << "phase " << phase;
        const Curve loop = txtest::ellipse(3.0, 0.002, 100, phase);
        EXPECT_LT(compare(txtest::ellipse(3.0, 0.002, 100), loop), 0.02) << "phase " << phase;
    }
}

TEST_F(Ivcmp, DoesNotDependOnTheNumberOfPoints) {
    // Without any noise tolerance only the true difference of the drawings is left: the chords
    // of 19 steps cut the loop by up to 1.4 % of its size, and 20 samples of the sine miss its
    // peaks by 0.4 %.
    set_min_var_(0.0, 0.0);
    EXPECT_LT(compare(txtest::ellipse(3.0, 0.002, 100), txtest::ellipse(3.0, 0.002, 20)), 0.05);
    EXPECT_LT(
        compare(measure(txtest::diode(), 5, 4750, 100), measure(txtest::diode(), 5, 4750, 20)),
        0.05);
    // A resistor draws a straight line, which chords follow exactly. Only the missed peaks are
    // left, hence the tighter limit.
    EXPECT_LT(compare(measure(txtest::resistor(1000), 12, 475, 20),
                      measure(txtest::resistor(1000), 12, 475, 100)),
              0.01);
    // With the noise of a mode they are the same curve.
    set_min_var_(0.3, 0.0005);
    EXPECT_EQ(compare(txtest::ellipse(3.0, 0.002, 100), txtest::ellipse(3.0, 0.002, 20)), 0.0);
    EXPECT_EQ(
        compare(measure(txtest::diode(), 5, 4750, 100), measure(txtest::diode(), 5, 4750, 20)),
        0.0);
}

TEST_F(Ivcmp, DifferencesBelowTheNoiseAmplitudesDoNotCount) {
    const Curve curve = measure(txtest::resistor(3000), 5, 4750, 100);
    set_min_var_(0.3, 0.0005);
    // Each shift lies below both amplitudes: voltage alone, current alone, then both together with
    // opposite signs.
    for (const auto& [dv, di] :
         {std::pair{0.29, 0.0}, std::pair{0.0, 0.00049}, std::pair{-0.2, 0.0003}}) {
        Curve shifted = curve;
        for (double& v : shifted.voltages) {
            v += dv;
        }
        for (double& i : shifted.currents) {
            i += di;
        }
        EXPECT_EQ(compare(curve, shifted), 0.0) << dv << " V, " << di << " A";
        // The same shift counts once the amplitudes are smaller than it.
        set_min_var_(0.1, 0.0001);
        EXPECT_GT(compare(curve, shifted), 0.0) << dv << " V, " << di << " A";
        // Restored for the next pair, which would otherwise be compared with the smaller
        // amplitudes.
        set_min_var_(0.3, 0.0005);
    }
}

TEST_F(Ivcmp, NoisyMeasurementsOfOneComponentScoreBelowTheThreshold) {
    std::mt19937 random(11);
    const std::vector<txtest::Component> components = {
        txtest::resistor(100),    txtest::resistor(1000), txtest::resistor(10000),
        txtest::resistor(100000), txtest::open_circuit(), txtest::short_circuit(),
        txtest::diode(),
    };
    for (const Mode& mode : MODES) {
        set_min_var_(mode.min_var_v, mode.min_var_c);
        for (std::size_t c = 0; c < components.size(); ++c) {
            double worst = 0.0;
            for (int trial = 0; trial < 20; ++trial) {
                // Both curves draw from the same generator in turn, so their noise differs. In the
                // default mode each voltage is off by up to 0.25 V and two may differ by 0.5 V,
                // more than the 0.3 V amplitude, which is why the score need not be zero.
                const Curve a = measure(components[c], mode.vp, mode.r, 100, 0.05, &random);
                const Curve b = measure(components[c], mode.vp, mode.r, 100, 0.05, &random);
                // The worst of the 20 trials is kept, so a single pair above the threshold fails
                // the component.
                worst = std::max(worst, compare(a, b));
            }
            EXPECT_LT(worst, 0.15)
                << "component " << c << " at " << mode.vp << " V, " << mode.r << " Ohm";
        }
    }
}

TEST_F(Ivcmp, GrowsWithTheDifferenceOfResistors) {
    const Curve reference = measure(txtest::resistor(1000), 5, 4750, 100);
    // With negligible noise every step counts.
    set_min_var_(1e-6, 1e-9);
    // Below any score, because the first resistor equals the reference and scores 0, which must
    // still pass the strict comparison.
    double previous = -1.0;
    for (const double rn : {1000.0, 1100.0, 1500.0, 3000.0}) {
        const double score = compare(reference, measure(txtest::resistor(rn), 5, 4750, 100));
        EXPECT_GT(score, previous) << rn << " Ohm";
        previous = score;
    }
    EXPECT_GT(previous, 0.5);
    // With the noise of the default mode small steps vanish, but the order stays and 3 kOhm
    // against 1 kOhm is still a bad match.
    set_min_var_(DEFAULT_MODE.min_var_v, DEFAULT_MODE.min_var_c);
    // Starts at 0 and allows equal scores: at the peak, 1000 and 1100 Ohm differ by about 0.07 V,
    // well within 0.3 V, while 1000 and 3000 Ohm differ by about 1.07 V.
    previous = 0.0;
    for (const double rn : {1000.0, 1100.0, 1500.0, 3000.0}) {
        const double score = compare(reference, measure(txtest::resistor(rn), 5, 4750, 100));
        EXPECT_GE(score, previous) << rn << " Ohm";
        previous = score;
    }
    EXPECT_GT(previous, 0.15);
}

TEST_F(Ivcmp, UnrelatedComponentsScoreHigh) {
    for (const Mode& mode : MODES) {
        set_min_var_(mode.min_var_v, mode.min_var_c);
        // An open circuit is a line along the voltage axis and a short circuit one along the
        // current axis, so they share only the origin.
        EXPECT_GT(compare(measure(txtest::open_circuit(), mode.vp, mode.r, 100),
                          measure(txtest::short_circuit(), mode.vp, mode.r, 100)),
                  0.5)
            << mode.vp << " V, " << mode.r << " Ohm";
    }
    // A diode against a resistor, where the range shows the resistor's current above the noise.
    for (const Mode& mode : {DEFAULT_MODE, Mode{12.0, 4750.0, 0.6, 0.0005}}) {
        set_min_var_(mode.min_var_v, mode.min_var_c);
        // At 5 V, 1000 Ohm draws about 0.87 mA at the peak, above the 0.5 mA amplitude. In the
        // negative half the diode blocks and takes the full 5 V, where the resistor takes only
        // about 0.87 V.
        for (const double rn : {470.0, 1000.0}) {
            EXPECT_GT(compare(measure(txtest::diode(), mode.vp, mode.r, 100),
                              measure(txtest::resistor(rn), mode.vp, mode.r, 100)),
                      0.5)
                << rn << " Ohm at " << mode.vp << " V";
        }
        // A resistor as large as the sense resistor draws little more current than the noise;
        // its voltage alone still tells it from the diode.
        EXPECT_GT(compare(measure(txtest::diode(), mode.vp, mode.r, 100),
                          measure(txtest::resistor(4700), mode.vp, mode.r, 100)),
                  0.15)
            << mode.vp << " V";
    }
}

TEST_F(Ivcmp, NoiseAmplitudesStayUntilSetAgain) {
    const Curve a = measure(txtest::resistor(1000), 5, 4750, 100);
    const Curve b = measure(txtest::resistor(1500), 5, 4750, 100);
    set_min_var_(1e-6, 1e-9);
    const double strict = compare(a, b);
    // Comparing leaves the amplitudes alone: the same call gives the same score again.
    EXPECT_EQ(compare(a, b), strict);
    set_min_var_(0.3, 0.0005);
    const double tolerant = compare(a, b);
    // Larger amplitudes forgive more of the same difference, so the score must fall.
    EXPECT_LT(tolerant, strict);
    EXPECT_EQ(compare(a, b), tolerant);
    // Amplitudes that mean nothing count as none.
    set_min_var_(-1.0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(compare(a, b), [&] {
        set_min_var_(0.0, 0.0);
        return compare(a, b);
    }());
}

TEST_F(Ivcmp, CurvesThatCannotBeComparedScoreOne) {
    const Curve curve = measure(txtest::resistor(1000), 5, 4750, 100);
    set_min_var_(0.3, 0.0005);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 1.0 is the top of the score range, so a curve without points counts as a complete mismatch.
    // The null pointers go with a count of 0; the next call has valid pointers and only the count
    // is 0.
    EXPECT_EQ(compare_(nullptr, nullptr, 0, curve.voltages.data(), curve.currents.data(), 100),
              1.0);
    EXPECT_EQ(compare_(curve.voltages.data(), curve.currents.data(), 100, curve.voltages.data(),
                       curve.currents.data(), 0),
              1.0);
    // Both samples have a NaN voltage, so not one usable point is left although the count is 2.
    EXPECT_EQ(compare(curve, Curve{{nan, nan}, {0.0, nan}}), 1.0);
    // A single bad sample is left out, not the whole curve.
    Curve glitch = curve;
    // The NaN and the infinity hit different samples and different lists, so two of the 100 points
    // are lost. The rest still trace the resistor's straight line, which keeps the score close to
    // 0.
    glitch.voltages[40] = nan;
    glitch.currents[70] = std::numeric_limits<double>::infinity();
    EXPECT_LT(compare(curve, glitch), 0.01);
}

}  // namespace
