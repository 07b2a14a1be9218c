/*
 * Checks convert_r8 and convert_r8_2, which turn documents holding "ivc" and "reference_ivc" pin
 * curves into ones holding an "iv_curves" list. Two helpers build the input: curve makes one
 * old-style curve and document_with_pin wraps a pin in a one-element board. The tests then follow
 * the conversion from pins to curve objects, settings, elements and errors, and end with the
 * variant that renames keys first. Json keeps keys in insertion order, so several checks pin down
 * the order of the output as well as its content.
 */
#include <gtest/gtest.h>

#include "txbase/errors.h"
#include "txcore/filemanager/json_reader.h"
#include "txcore/utils/r8_conversion.h"

using txcore::convert_r8;
using txcore::convert_r8_2;
using txcore::Json;

namespace {

// The first current works as a tag: a test gives each curve its own value and can later tell which
// source curve an output entry came from. The settings hold more keys than the output keeps, so
// that dropping them can be checked.
Json curve(int flags, double first_current) {
    Json c = Json::parse(R"({"measure_settings": {"max_voltage": 5.0, "desc_frequency": 100000,
        "probe_signal_frequency": 100, "n_points": 1000, "reserved": 0, "max_current": 1,
        "n_charge_points": 3}, "current": [0.0, 0.5], "voltage": [0.0, 5.0], "extra": 1})");
    c["measure_settings"]["flags"] = flags;
    c["current"][0] = first_current;
    return c;
}

// The element is manual, so its output gets no "set_automatically" key. The pin is always found at
// /elements/0/pins/0, which the tests below index directly.
Json document_with_pin(const Json& pin) {
    Json document = Json::parse(R"({"elements": [{"is_manual": true, "pins": []}], "board": "x"})");
    document["elements"][0]["pins"].push_back(pin);
    return document;
}

TEST(ConvertR8, PinCurvesBecomeMeasurements) {
    struct Case {
        const char* what;
        bool reference, ivc, force;
        std::vector<std::pair<bool, double>> expected;  // (is reference, first current)
    };
    // Force matters only when "ivc" stands alone: the curve tagged 2.0 then becomes the reference.
    // With both curves present it stays a plain measurement, and the reference comes first in
    // either case.
    const Case cases[] = {
        {"both", true, true, false, {{true, 1.0}, {false, 2.0}}},
        {"both, forced", true, true, true, {{true, 1.0}, {false, 2.0}}},
        {"only ivc", false, true, false, {{false, 2.0}}},
        {"only ivc, forced", false, true, true, {{true, 2.0}}},
        {"only reference", true, false, false, {{true, 1.0}}},
        {"neither", false, false, true, {}},
    };
    for (const Case& c : cases) {
        Json pin =
            Json::parse(R"({"x": 1, "y": 2, "comment": "c", "score": 0.5, "cluster_id": 3})");
        if (c.reference) {
            pin["reference_ivc"] = curve(1, 1.0);
        }
        if (c.ivc) {
            pin["ivc"] = curve(1, 2.0);
        }
        // The result must be copied into a value. The indexing returns a reference into the
        // temporary document, which is gone at the end of this statement.
        const Json out =
            convert_r8(document_with_pin(pin), "1.1.2", c.force)["elements"][0]["pins"][0];
        // Known pin keys stay, dropped ones go, "iv_curves" comes last.
        std::vector<std::string> keys;
        for (const auto& item : out.items()) {
            keys.push_back(item.key());
        }
        EXPECT_EQ(keys, (std::vector<std::string>{"x", "y", "comment", "iv_curves"})) << c.what;
        // This has to stop the test on a mismatch, because the loop below indexes "iv_curves" up
        // to the expected size. In the "neither" case the key must still exist, holding an empty
        // array.
        ASSERT_EQ(out["iv_curves"].size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const Json& m = out["iv_curves"][i];
            // The default makes a missing key count as false, so a plain measurement may leave
            // "is_reference" out.
            EXPECT_EQ(m.value("is_reference", false), c.expected[i].first) << c.what;
            EXPECT_EQ(m["currents"][0], c.expected[i].second) << c.what;
            EXPECT_FALSE(m.contains("is_dynamic")) << c.what;
        }
    }
}

// "is_dynamic" starts on the pin and must end up inside the measurement.
TEST(ConvertR8, MeasurementObjectHasItsKeysInOrder) {
    Json pin = Json::parse(R"({"x": 1, "y": 2, "is_dynamic": true})");
    pin["reference_ivc"] = curve(2, 1.0);
    pin["ivc"] = Json::object();  // empty: no curve
    const Json out = convert_r8(document_with_pin(pin), "1.1.2")["elements"][0]["pins"][0];
    ASSERT_EQ(out["iv_curves"].size(), 1u);
    // Comparing the dumped text is stricter than comparing values: it fails when keys change
    // places, and it tells 4750.0 from 4750, which compare equal as Json numbers.
    EXPECT_EQ(
        out["iv_curves"][0].dump(),
        Json::parse(R"({"measurement_settings": {"max_voltage": 5.0, "probe_signal_frequency": 100,
                  "internal_resistance": 4750.0, "sampling_rate": 100000},
                  "is_reference": true, "is_dynamic": true, "currents": [1.0, 0.5], "voltages": [0.0, 5.0]})")
            .dump());
}

TEST(ConvertR8, SettingsGetResistanceFromFlags) {
    // Flags 1, 2 and 3 select 47500, 4750 and 475. Values outside that range, here 0 and 7, do not
    // raise an error but give a resistance of 0.
    const std::pair<int, Json> cases[] = {{1, 47500.0}, {2, 4750.0}, {3, 475.0}, {0, 0}, {7, 0}};
    for (const auto& [flags, resistance] : cases) {
        Json pin = Json::parse(R"({"x": 1, "y": 2})");
        pin["ivc"] = curve(flags, 0.0);
        const Json settings =
            convert_r8(document_with_pin(pin),
                       "v")["elements"][0]["pins"][0]["iv_curves"][0]["measurement_settings"];
        EXPECT_EQ(settings["internal_resistance"], resistance) << flags;
        EXPECT_EQ(settings["sampling_rate"], 100000);
        for (const char* gone : {"flags", "desc_frequency", "n_points", "n_charge_points",
                                 "reserved", "max_current"}) {
            EXPECT_FALSE(settings.contains(gone)) << gone;
        }
        EXPECT_EQ(settings["max_voltage"], 5.0);
    }
}

// "is_manual" is inverted on the way: false becomes "set_automatically": true, while true leaves
// no key at all. An empty or null "bounding_zone" disappears, and one with points is kept as it
// is.
TEST(ConvertR8, ElementsDropR8KeysAndEmptyZones) {
    const Json source = Json::parse(R"({"elements": [
        {"is_manual": false, "bounding_zone": [], "pins": [], "side_indexes": [1], "probability": 0.9,
         "manual_name": "m", "w_pins": 1, "h_pins": 2, "width": 3, "height": 4, "name": "U1"},
        {"is_manual": true, "bounding_zone": null, "pins": []},
        {"is_manual": true, "bounding_zone": [[1, 2]], "pins": []}]})");
    // A separate copy taken before the call, so that a conversion working in place on its argument
    // would show up as a difference.
    const Json before = source;
    const Json out = convert_r8(source, "1.1.2");
    EXPECT_EQ(source, before) << "the source was changed";
    EXPECT_EQ(out["elements"][0],
              Json::parse(R"({"pins": [], "name": "U1", "set_automatically": true})"));
    EXPECT_EQ(out["elements"][1], Json::parse(R"({"pins": []})"));
    EXPECT_EQ(out["elements"][2], Json::parse(R"({"bounding_zone": [[1, 2]], "pins": []})"));
    EXPECT_EQ(out["version"], "1.1.2");
    // A version already there stays.
    EXPECT_EQ(convert_r8(Json::parse(R"({"elements": [], "version": "0.9"})"), "1.1.2")["version"],
              "0.9");
}

TEST(ConvertR8, MissingRequiredKeysAreNamed) {
    Json pin = Json::parse(R"({"x": 1, "y": 2})");
    pin["ivc"] = curve(1, 0.0);
    const Json good = document_with_pin(pin);
    // Proves that the complete document converts, so each error below can only come from the key
    // that was erased.
    ASSERT_NO_THROW(convert_r8(good, "1"));
    // The first part is a JSON pointer to the object that loses the key. The empty pointer means
    // the document itself.
    const std::pair<const char*, const char*> cases[] = {
        {"", "elements"},
        {"/elements/0", "pins"},
        {"/elements/0", "is_manual"},
        {"/elements/0/pins/0/ivc", "measure_settings"},
        {"/elements/0/pins/0/ivc", "current"},
        {"/elements/0/pins/0/ivc", "voltage"},
        {"/elements/0/pins/0/ivc/measure_settings", "flags"},
        {"/elements/0/pins/0/ivc/measure_settings", "desc_frequency"},
    };
    for (const auto& [parent, key] : cases) {
        // Each case starts from a fresh copy, so exactly one key is missing at a time.
        Json document = good;
        document[Json::json_pointer(parent)].erase(key);
        try {
            convert_r8(document, "1");
            ADD_FAILURE() << "converted without " << key;
        } catch (const txcore::ValueError& e) {
            // The quotes are part of the search: 'current' must appear as a whole name and is not
            // satisfied by a longer word such as "currents".
            EXPECT_NE(std::string(e.what()).find(std::string("'") + key + "'"), std::string::npos)
                << e.what();
        }
    }
}

// The renaming goes down through nested objects but stops at arrays, so the entry in "list" keeps
// "number_points". A renamed key moves to the end of its object: "n_points" lands after
// "elements", and "version" is added after it.
TEST(ConvertR8Alternative, RenamesPointCountsOutsideArraysFirst) {
    Json source = Json::parse(R"({"number_points": 1, "meta": {"number_charge_points": 2, "a": 0,
        "deeper": {"number_points": 3}}, "list": [{"number_points": 4}], "elements": []})");
    const Json out = convert_r8_2(source, "1.1.2");
    EXPECT_EQ(out.dump(),
              Json::parse(R"({"meta": {"a": 0, "deeper": {"n_points": 3}, "n_charge_points": 2},
                  "list": [{"number_points": 4}], "elements": [], "n_points": 1, "version": "1.1.2"})")
                  .dump());
    // Inside elements both names are dropped by the settings conversion.
    Json pin = Json::parse(R"({"x": 1, "y": 2})");
    // Swaps "n_points" for the other spelling inside "elements", an array the renaming does not
    // enter. The settings must still come out without it.
    pin["ivc"] = curve(3, 0.0);
    pin["ivc"]["measure_settings"].erase("n_points");
    pin["ivc"]["measure_settings"]["number_points"] = 10;
    const Json converted = convert_r8_2(document_with_pin(pin), "1.1.2", true);
    const Json& m = converted["elements"][0]["pins"][0]["iv_curves"][0];
    EXPECT_FALSE(m["measurement_settings"].contains("number_points"));
    EXPECT_EQ(m["is_reference"], true);
}

}  // namespace
