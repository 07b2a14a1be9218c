// The verdict at a pin with several references and its own threshold, and the threshold learned
// from the spread of the references.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "txcore/measurementmanager/compare_ivc.h"
#include "txcore/measurementmanager/pin_score.h"

using namespace txcore;

namespace {

const MeasurementSettings SETTINGS(10000, 4750.0, 5.0, 100);

// The curve of a resistor of `ohms` behind the 4750 Ohm sense resistor at 5 V: one period.
IVCurve resistor(double ohms) {
    std::vector<double> voltages;
    std::vector<double> currents;
    for (int k = 0; k < 100; ++k) {
        const double source = 5.0 * std::sin(2 * M_PI * k / 100.0);
        currents.push_back(source / (ohms + 4750.0));
        voltages.push_back(currents.back() * ohms);
    }
    return IVCurve(currents, voltages);
}

// A curve standing for a number, for comparisons that just tell numbers apart.
IVCurve level(double value) {
    return IVCurve({value, value}, {0.0, 1.0});
}

double level_distance(const IVCurve& reference, const IVCurve& test) {
    return std::fabs(reference.currents[0] - test.currents[0]);
}

Pin pin_of(const std::vector<IVCurve>& references, std::optional<double> threshold = {}) {
    Pin pin(0, 0);
    for (const IVCurve& curve : references) {
        pin.measurements.emplace_back(SETTINGS, curve, std::nullopt, std::nullopt, true);
    }
    pin.measurements.emplace_back(SETTINGS, level(0.5));  // a test curve, never a reference
    pin.threshold = threshold;
    return pin;
}

TEST(PinScore, TheClosestReferenceAndThePinsThresholdDecide) {
    struct Case {
        const char* what;
        std::vector<double> references;
        std::optional<double> pin_threshold;
        double test;
        double score;
        std::size_t reference;
        double threshold;
        bool passed;
    };
    const Case cases[] = {
        {"one reference, board threshold", {0.0}, std::nullopt, 0.1, 0.1, 0, 0.15, true},
        {"one reference, over the board threshold",
         {0.0},
         std::nullopt,
         0.15,
         0.15,
         0,
         0.15,
         false},
        {"closest is the second", {0.0, 0.3, 0.6}, std::nullopt, 0.32, 0.02, 1, 0.15, true},
        {"closest is the last", {0.0, 0.3, 0.6}, std::nullopt, 0.9, 0.3, 2, 0.15, false},
        {"pin threshold tighter than the board's", {0.0, 0.01}, 0.05, 0.07, 0.06, 1, 0.05, false},
        {"pin threshold wider than the board's", {0.0, 0.01}, 0.4, 0.3, 0.29, 1, 0.4, true},
        {"a tie goes to the first", {0.25, 0.75}, std::nullopt, 0.5, 0.25, 0, 0.15, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<IVCurve> references;
        for (double value : c.references) {
            references.push_back(level(value));
        }
        const PinScore result =
            score_pin(pin_of(references, c.pin_threshold), level(c.test), 0.15, level_distance);
        EXPECT_NEAR(result.score, c.score, 1e-12);
        EXPECT_EQ(result.reference, c.reference);
        EXPECT_EQ(result.reference_count, c.references.size());
        EXPECT_EQ(result.threshold, c.threshold);
        EXPECT_EQ(result.own_threshold, c.pin_threshold.has_value());
        EXPECT_EQ(result.passed(), c.passed);
    }
    EXPECT_THROW(score_pin(pin_of({}), level(0), 0.15, level_distance), ValueError);
}

// With the comparison library: a 1 kOhm test curve against references of 600 Ohm, 1 kOhm and
// 3 kOhm matches the second, whose score is that of the curve against itself.
TEST(PinScore, WithTheComparisonLibraryTheSamePartMatches) {
    const auto compare = [](const IVCurve& reference, const IVCurve& test) {
        return compare_ivc(reference, test, Voltage::VOLTAGE_5V, Current::CURRENT_2_5MA);
    };
    const Pin pin = pin_of({resistor(100), resistor(1000), resistor(30000)});
    const PinScore result = score_pin(pin, resistor(1000), 0.15, compare);
    EXPECT_EQ(result.reference, 1u);
    EXPECT_EQ(result.score, compare(resistor(1000), resistor(1000)));
    EXPECT_TRUE(result.passed());
}

TEST(PinScore, SpreadIsTheLargestScoreBetweenTwoReferencesEitherWayRound) {
    // Scores only one way round: a - b when a is the larger, else 0.
    const auto one_way = [](const IVCurve& a, const IVCurve& b) {
        return std::max(0.0, a.currents[0] - b.currents[0]);
    };
    EXPECT_FALSE(reference_spread(pin_of({}), one_way));
    EXPECT_FALSE(reference_spread(pin_of({level(0.1)}), one_way));
    EXPECT_NEAR(*reference_spread(pin_of({level(0.1), level(0.4), level(0.2)}), one_way), 0.3,
                1e-12);
    EXPECT_NEAR(*reference_spread(pin_of({level(0.4), level(0.1)}), one_way), 0.3, 1e-12);
}

TEST(PinScore, LearnedThresholdIsTheSpreadTimesTheMarginWithinTheBounds) {
    const ToleranceRule rule{2.0, 0.04, 0.5};
    struct Case {
        std::vector<double> references;
        std::optional<double> threshold;
    };
    const Case cases[] = {
        {{0.1}, std::nullopt},    // one board: no spread, the board's threshold stays
        {{0.1, 0.1}, 0.04},       // no spread: the lower bound
        {{0.1, 0.11}, 0.04},      // 0.02 is under the lower bound
        {{0.1, 0.2, 0.15}, 0.2},  // 0.1 x 2
        {{0.0, 0.9}, 0.5},        // the upper bound
    };
    for (const Case& c : cases) {
        std::vector<IVCurve> references;
        for (double value : c.references) {
            references.push_back(level(value));
        }
        const auto threshold = learned_threshold(pin_of(references), level_distance, rule);
        ASSERT_EQ(threshold.has_value(), c.threshold.has_value()) << c.references.size();
        if (threshold) {
            EXPECT_NEAR(*threshold, *c.threshold, 1e-12);
        }
    }
    // The rule in use keeps a learned threshold a score: positive, at most 1, bounds in order.
    EXPECT_GT(LEARNED_TOLERANCE.lowest, 0.0);
    EXPECT_LE(LEARNED_TOLERANCE.lowest, LEARNED_TOLERANCE.highest);
    EXPECT_LE(LEARNED_TOLERANCE.highest, 1.0);
    EXPECT_GE(LEARNED_TOLERANCE.margin, 1.0);
}

}  // namespace
