/*
 * Tests two value records, IVCurve and MeasurementSettings, and the null-dropping helper of
 * JsonConvertible. The records are built directly or from Json, written with to_json and read
 * back, and the result must equal the original. Bad input must surface as ValueError whichever way
 * the record is built.
 */
#include <gtest/gtest.h>

#include "txbase/errors.h"
#include "txcore/elements/iv_curve.h"
#include "txcore/elements/measurement_settings.h"

using txcore::IVCurve;
using txcore::Json;
using txcore::MeasurementSettings;

namespace {

// A default curve already meets the two-point minimum that the constructor enforces.
TEST(IVCurve, DefaultsToTwoZeroPoints) {
    const IVCurve curve;
    EXPECT_EQ(curve.currents, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(curve.voltages, (std::vector<double>{0.0, 0.0}));
}

// The lengths 3 and 2 trip the equality check. One current with one voltage passes that check and
// fails on the minimum of two points instead.
TEST(IVCurve, RejectsBadShapesWithExactMessages) {
    try {
        IVCurve::create_from_json(Json::parse(R"({"currents": [1, 2, 3], "voltages": [1, 2]})"));
        FAIL() << "no error";
    } catch (const txcore::ValueError& e) {
        EXPECT_STREQ(e.what(),
                     "Currents and voltages array lengths should be equal. Got len(currents) = 3, "
                     "len(voltages) = 2");
    }
    try {
        IVCurve({1.0}, {2.0});
        FAIL() << "no error";
    } catch (const txcore::ValueError& e) {
        EXPECT_STREQ(e.what(),
                     "IV curve should contain at least 2 points for correct operation, got 1");
    }
    // A missing key and a non-numeric entry must both arrive as ValueError, so callers need to
    // catch only one type.
    EXPECT_THROW(IVCurve::create_from_json(Json::parse(R"({"currents": [1, 2]})")),
                 txcore::ValueError);
    EXPECT_THROW(
        IVCurve::create_from_json(Json::parse(R"({"currents": [1, "a"], "voltages": [1, 2]})")),
        txcore::ValueError);
}

TEST(IVCurve, JsonRoundTripIsExact) {
    // 1.0 / 3.0 has no finite decimal form, so the trip through text works only because dump
    // writes enough digits to restore the same double.
    const IVCurve curve({0.1, -2.5e-7, 0.3}, {1.0 / 3.0, 5.0, -12.0});
    const Json json = curve.to_json();
    EXPECT_EQ(json.begin().key(), "currents");
    EXPECT_EQ(IVCurve::create_from_json(Json::parse(json.dump())), curve);
}

TEST(MeasurementSettings, TruncatesIntegersAndLeavesOutAbsentDelay) {
    // The fraction is cut off, not rounded: 10000.7 gives 10000 and 100.9 gives 100, where
    // rounding would give 10001 and 101.
    const MeasurementSettings s(10000.7, 4750, 5, 100.9);
    EXPECT_EQ(s.sampling_rate, 10000);
    EXPECT_EQ(s.probe_signal_frequency, 100);

    const Json json = s.to_json();
    // Without a precharge delay the key is left out altogether, not written as null, which leaves
    // four keys.
    ASSERT_EQ(json.size(), 4u);
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"sampling_rate", "internal_resistance", "max_voltage",
                                              "probe_signal_frequency"}));
    EXPECT_EQ(MeasurementSettings::create_from_json(Json::parse(json.dump())), s);
}

// The two settings differ only in the delay, so they must compare unequal. The delay also adds a
// fifth key and has to survive the way back from Json.
TEST(MeasurementSettings, EqualityIncludesPrechargeDelay) {
    const MeasurementSettings a(10000, 4750, 5, 100, 0.5);
    const MeasurementSettings b(10000, 4750, 5, 100);
    EXPECT_NE(a, b);
    const Json json = a.to_json();
    EXPECT_EQ(json.size(), 5u);
    EXPECT_EQ(MeasurementSettings::create_from_json(json), a);
    EXPECT_THROW(MeasurementSettings::create_from_json(Json::parse(R"({"sampling_rate": 1})")),
                 txcore::ValueError);
}

// Only null counts as unused: of the three keys "b" goes, while the empty array in "c" stays.
TEST(JsonConvertible, RemoveUnusedDropsOnlyNulls) {
    Json o = Json::object();
    o["a"] = 1;
    o["b"] = nullptr;
    o["c"] = Json::array();
    const Json cleaned = txcore::JsonConvertible::remove_unused(o);
    EXPECT_EQ(cleaned.size(), 2u);
    EXPECT_FALSE(cleaned.contains("b"));
}

}  // namespace
