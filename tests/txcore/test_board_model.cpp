/*
 * Checks the board plan in memory and in its JSON form: which curves of a pin count as reference
 * and test, what is written and read back, and how board images are found, saved and turned
 * upright. Many tests walk a local table of cases, building a fresh pin, board or JSON document
 * for each row so that no row affects the next. The pin tests build curves with named() or
 * board_reference() and compare their order through names(), while equality of the settings
 * decides which curves belong together. Bad input is expected as a ValueError, and a missing image
 * as a FileNotFoundError. The tests share no state, and those that need files work in their own
 * temporary directory.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>
#include <cstring>
#include <limits>

#include "board_test_support.h"
#include "txcore/elements/board.h"
#include "txcore/filemanager/json_text_writer.h"

using namespace txcore;
using board_test::measurement;
using board_test::settings;

namespace {

// Measurements told apart by their resistance, named as in the cases below.
Measurement named(const std::string& name) {
    // The first letter picks the kind: 'R' sets the reference flag, while other letters leave it
    // unset rather than false, so a plain test curve here is one without the flag.
    const bool reference = name[0] == 'R';
    // The character code of the second letter is added, so "T1" gets 100 + 49 = 149 and "T2" gets
    // 150. Later characters do not count: "R9" and "R99" have the same settings, as do "R1" and
    // "T1".
    const double resistance = 100.0 + name[1];
    Measurement m(settings(resistance), IVCurve(), name, std::nullopt,
                  reference ? std::optional<bool>(true) : std::nullopt);
    return m;
}

std::vector<std::string> names(const std::vector<Measurement>& measurements) {
    std::vector<std::string> out;
    for (const auto& m : measurements) {
        // Reads the comment without a check, so the measurements passed in must have one; those
        // from named() and board_reference() do.
        out.push_back(*m.comment);
    }
    return out;
}

TEST(Pin, PairsReferenceWithTestOfTheSameSettings) {
    Measurement a = named("TA");
    Measurement r = named("RR");
    Measurement b = named("TB");
    // TA has resistance 165, RR 182 and TB 166 until this line gives TB the settings of RR. TA
    // stands first in the pin, so picking TB shows that equal settings decide, not position.
    b.settings = r.settings;
    Pin pin(0, 0, std::nullopt, {a, r, b});
    auto result = pin.get_reference_and_test_measurements();
    ASSERT_TRUE(result.reference && result.test && result.settings);
    EXPECT_EQ(*result.reference->comment, "RR");
    EXPECT_EQ(*result.test->comment, "TB");
    EXPECT_EQ(*result.settings, b.settings);

    // With no reference to match, the first test in the list is returned together with its own
    // settings, although TB is there too.
    pin.measurements = {a, b};
    result = pin.get_reference_and_test_measurements();
    EXPECT_FALSE(result.reference);
    ASSERT_TRUE(result.test);
    EXPECT_EQ(*result.test->comment, "TA");
    EXPECT_EQ(*result.settings, a.settings);

    // A reference without a matching test keeps its settings.
    pin.measurements = {a, r};
    // TA at 165 does not match RR at 182, so no test is offered, not even as a fallback; the
    // settings returned are those of the reference.
    result = pin.get_reference_and_test_measurements();
    EXPECT_FALSE(result.test);
    EXPECT_EQ(*result.settings, r.settings);
}

TEST(Pin, ReferenceAndTestRulesKeepOrder) {
    // The lambdas in the table capture nothing, so they convert to the plain function pointer held
    // in change.
    struct Case {
        const char* what;
        std::vector<std::string> before;
        void (*change)(Pin&);
        std::vector<std::string> after;
    };
    // A new reference or test replaces the old ones of its kind and goes to the end, while the
    // rest keep their order: R1 T1 T2 becomes T1 T2 R2. Appending a test removes nothing. The last
    // two rows pass an element of the pin's own list, so the setter must still store the right
    // curve while that list is being rewritten.
    const Case cases[] = {
        {"new reference",
         {"R1", "T1", "T2"},
         [](Pin& p) { p.set_reference_measurement(named("R2")); },
         {"T1", "T2", "R2"}},
        {"new reference, tests invalidated",
         {"R1", "T1", "T2"},
         [](Pin& p) { p.set_reference_measurement(named("R2"), true); },
         {"R2"}},
        {"new test",
         {"T1", "R1", "T2"},
         [](Pin& p) { p.set_test_measurement(named("T3")); },
         {"R1", "T3"}},
        {"appended test",
         {"T1", "R1"},
         [](Pin& p) { p.append_test_measurement(named("T2")); },
         {"T1", "R1", "T2"}},
        {"own measurement as the new test",
         {"T1", "R1", "T2"},
         [](Pin& p) { p.set_test_measurement(p.measurements[2]); },
         {"R1", "T2"}},
        {"own reference again",
         {"R1", "T1"},
         [](Pin& p) { p.set_reference_measurement(p.measurements[0]); },
         {"T1", "R1"}},
    };
    for (const Case& c : cases) {
        Pin pin(0, 0);
        for (const auto& n : c.before) {
            pin.measurements.push_back(named(n));
        }
        // The whole list is compared afterwards, so a lost, doubled or reordered curve fails the
        // row as well as a wrong one.
        c.change(pin);
        EXPECT_EQ(names(pin.measurements), c.after) << c.what;
    }
}

TEST(Pin, RejectedMeasurementLeavesPinUnchanged) {
    Pin pin(0, 0, std::nullopt, {named("R1"), named("T1")});
    // A full copy, so the check after each refused call covers settings and curves and not just
    // names. One pin serves all rows, which works because a refused call must leave it as it was.
    const auto before = pin.measurements;
    struct Case {
        void (*call)(Pin&);
        const char* message;
    };
    const Case cases[] = {
        {[](Pin& p) { p.set_reference_measurement(named("T2")); },
         "It must be reference measurement"},
        {[](Pin& p) { p.set_reference_measurement(named("T2"), true); },
         "It must be reference measurement"},
        {[](Pin& p) { p.set_test_measurement(named("R2")); }, "It must be test measurement"},
        {[](Pin& p) { p.append_test_measurement(named("R2")); },
         "It must be non reference measurement"},
    };
    for (const Case& c : cases) {
        try {
            c.call(pin);
            // ADD_FAILURE records the failure and goes on, so the pin is still compared below and
            // the remaining rows still run.
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(pin.measurements, before);
    }
}

// A further reference: another good board measured with the settings of the pin's first
// reference.
Measurement board_reference(const std::string& name) {
    // The settings come from the fixed name "R1", resistance 149, and the given name goes into the
    // comment alone. named("R2") would have resistance 150 and would not count as a further
    // reference beside R1.
    Measurement m = named("R1");
    m.comment = name;
    return m;
}

TEST(Pin, HoldsOneReferencePerGoodBoardUpToTheBound) {
    // Resistance 157 against the 149 of the others. It sits between R1 and R2 in the list, so it
    // has to be skipped without ending the search.
    Measurement other_mode = named("R9");
    other_mode.comment = "R9 other settings";
    Pin pin(0, 0, std::nullopt,
            {named("T1"), board_reference("R1"), other_mode, board_reference("R2"),
             board_reference("R3")});
    // A reference of other settings cannot be compared with a curve of the first one's mode.
    EXPECT_EQ(names(pin.get_reference_measurements()),
              (std::vector<std::string>{"R1", "R2", "R3"}));
    EXPECT_EQ(*pin.get_reference_measurement()->comment, "R1");
    EXPECT_EQ(names(pin.get_non_reference_measurements()), std::vector<std::string>{"T1"});
    EXPECT_EQ(*pin.get_main_measurement()->comment, "T1");
    EXPECT_TRUE(pin.has_reference());

    pin.measurements.clear();
    // Fills the pin exactly to the bound, which is still accepted; the one curve pushed afterwards
    // is what makes the lookup throw.
    for (std::size_t i = 0; i < MAX_REFERENCES; ++i) {
        pin.measurements.push_back(board_reference("R" + std::to_string(i)));
    }
    EXPECT_EQ(pin.get_reference_measurements().size(), MAX_REFERENCES);
    // Pushing straight into measurements goes round the check in add_reference_measurement, so the
    // lookups have to enforce the bound themselves.
    pin.measurements.push_back(board_reference("one too many"));
    try {
        pin.get_reference_measurements();
        FAIL() << "more than " << MAX_REFERENCES << " references accepted";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Too many reference curves; can't choose");
    }
    // The single-reference lookups refuse an overfull pin too instead of quietly returning its
    // first reference. has_reference() still answers true without throwing, so it can be asked
    // before the bound is known to hold.
    EXPECT_THROW(pin.get_reference_measurement(), ValueError);
    EXPECT_THROW(pin.get_reference_and_test_measurements(), ValueError);
    EXPECT_TRUE(pin.has_reference());
    // An empty pin is not an error: the lookups give an empty optional, so callers must test the
    // result before using it.
    EXPECT_FALSE(Pin(0, 0).get_main_measurement());
    EXPECT_FALSE(Pin(0, 0).get_reference_measurement());
    EXPECT_FALSE(Pin(0, 0, std::nullopt, {named("T1")}).has_reference());
}

TEST(Pin, AFurtherReferenceKeepsEverythingElse) {
    struct Case {
        const char* what;
        std::vector<Measurement> before;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"first reference", {}, {"added"}},
        {"another board", {board_reference("R1"), named("T1")}, {"R1", "T1", "added"}},
        {"third board", {board_reference("R1"), board_reference("R2")}, {"R1", "R2", "added"}},
    };
    for (const Case& c : cases) {
        // The last argument is the learned threshold. Adding a reference must keep it, whereas
        // replacing the references drops it, as a later test checks.
        Pin pin(0, 0, std::nullopt, c.before, std::nullopt, 0.07);
        pin.add_reference_measurement(board_reference("added"));
        EXPECT_EQ(names(pin.measurements), c.after) << c.what;
        EXPECT_EQ(pin.threshold, 0.07) << c.what;
    }
}

TEST(Pin, ARefusedFurtherReferenceLeavesThePinUnchanged) {
    // These references share one set of settings, so the pin is full but otherwise valid, and
    // adding R99 can fail on the count alone.
    std::vector<Measurement> full;
    for (std::size_t i = 0; i < MAX_REFERENCES; ++i) {
        full.push_back(board_reference("R" + std::to_string(i)));
    }
    struct Case {
        std::vector<Measurement> before;
        Measurement added;
        std::string message;
    };
    // T2 breaks two rules, having no reference flag and resistance 150 instead of 149, and the
    // expected message shows that the flag is checked first. R2 is a proper reference, so its
    // different settings are what refuse it.
    const Case cases[] = {
        {{board_reference("R1")}, named("T2"), "It must be reference measurement"},
        {{board_reference("R1")},
         named("R2"),
         "A further reference must be measured with the settings of the first"},
        {full, board_reference("R99"),
         "A pin holds at most " + std::to_string(MAX_REFERENCES) + " references"},
    };
    for (const Case& c : cases) {
        Pin pin(0, 0, std::nullopt, c.before);
        try {
            pin.add_reference_measurement(c.added);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const ValueError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        // The check has to come before the curve is stored: a pin that had already taken it would
        // differ from the row's starting list here.
        EXPECT_EQ(pin.measurements, c.before);
    }
}

TEST(Pin, ReplacedReferencesTakeTheirLearnedThresholdWithThem) {
    // Both forms of the call are tried, since the threshold must go whether or not the tests are
    // removed as well.
    for (bool invalidate_test : {false, true}) {
        Pin pin(0, 0, std::nullopt, {board_reference("R1"), board_reference("R2")}, std::nullopt,
                0.08);
        pin.set_reference_measurement(board_reference("R3"), invalidate_test);
        EXPECT_FALSE(pin.threshold) << invalidate_test;
        EXPECT_EQ(names(pin.get_reference_measurements()), std::vector<std::string>{"R3"});
    }
}

TEST(Pin, ThresholdIsReadOnlyWhereTheFormatHasOneAndOnlyAsAScore) {
    const Json base = Json::parse(R"({"x": 1, "y": 2, "iv_curves": []})");
    // The read flag stands for the caller saying whether the file's format has thresholds at all;
    // refused means that a ValueError is expected and expected is not looked at.
    struct Case {
        const char* threshold;  // JSON text; nullptr: no key
        bool read;
        std::optional<double> expected;
        bool refused;
    };
    // A missing key and null both mean no threshold. Both ends of the range 0 to 1 are accepted,
    // and anything outside it or not a number is refused. With reading turned off the value is not
    // even checked, so "abc" passes and leaves the threshold unset.
    const Case cases[] = {
        {nullptr, true, std::nullopt, false},
        {"null", true, std::nullopt, false},
        {"0.07", true, 0.07, false},
        {"0", true, 0.0, false},
        {"1", true, 1.0, false},
        {"1.5", true, std::nullopt, true},
        {"-0.1", true, std::nullopt, true},
        {"\"0.1\"", true, std::nullopt, true},
        {"[0.1]", true, std::nullopt, true},
        {"1e400", true, std::nullopt, true},
        {"0.07", false, std::nullopt, false},
        {"\"abc\"", false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.threshold ? c.threshold : "no key") +
                     (c.read ? " read" : " not read"));
        Json object = base;
        if (c.threshold) {
            try {
                object["threshold"] = Json::parse(c.threshold);
            } catch (const std::exception&) {
                // 1e400 is out of range for nlohmann: a huge number, as a reader could meet it.
                object["threshold"] = std::numeric_limits<double>::infinity();
            }
        }
        if (c.refused) {
            EXPECT_THROW(Pin::create_from_json(object, c.read), ValueError);
            continue;
        }
        // The threshold is compared as an optional, so a stored 0 is told apart from none; testing
        // it for being non-zero would lose a valid score.
        const Pin pin = Pin::create_from_json(object, c.read);
        EXPECT_EQ(pin.threshold, c.expected);
        // Written only when set; a pin without one is written as it always was.
        EXPECT_EQ(pin.to_json().contains("threshold"), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(Pin::create_from_json(pin.to_json()), pin);
        }
    }
}

TEST(Board, FormatVersionIsTheOldOneUnlessThePlanNeedsTheNew) {
    struct Case {
        const char* what;
        std::vector<Measurement> measurements;
        std::optional<double> threshold;
        const char* version;
    };
    // The newer version is written just when a pin has a threshold or more than two references.
    // Two references stay at 1.1.2, so plans that older readers can take keep the old number.
    const Case cases[] = {
        {"no curves", {}, std::nullopt, "1.1.2"},
        {"one reference and a test", {board_reference("R1"), named("T1")}, std::nullopt, "1.1.2"},
        {"two references, as the old format tolerates",
         {board_reference("R1"), board_reference("R2")},
         std::nullopt,
         "1.1.2"},
        {"three references",
         {board_reference("R1"), board_reference("R2"), board_reference("R3")},
         std::nullopt,
         "1.2.0"},
        {"a pin threshold", {board_reference("R1")}, 0.2, "1.2.0"},
    };
    for (const Case& c : cases) {
        // The pin under test comes second, behind an empty one, so a version chosen from the first
        // pin alone would fail the last two rows.
        Board board({Element(
            {Pin(0, 0), Pin(1, 0, std::nullopt, c.measurements, std::nullopt, c.threshold)})});
        EXPECT_STREQ(board.format_version(), c.version) << c.what;
        EXPECT_EQ(board.to_json()["version"], c.version) << c.what;
    }
}

TEST(Pin, MultiplexerOutputCountsOnlyWithBothNumbers) {
    struct Case {
        const char* json;
        std::optional<MultiplexerOutput> expected;
    };
    // Zero counts as no number for the channel as well as the module, so 0 and 2 give no output at
    // all, just like a missing key, a null or an empty object.
    const Case cases[] = {
        {R"({"channel_number": 0, "module_number": 2})", std::nullopt},
        {R"({"channel_number": 5, "module_number": 0})", std::nullopt},
        {R"({"channel_number": 5})", std::nullopt},
        {R"({"channel_number": 5, "module_number": null})", std::nullopt},
        {R"({})", std::nullopt},
        {R"(null)", std::nullopt},
        {R"({"channel_number": 5, "module_number": 2})", MultiplexerOutput(5, 2)},
    };
    for (const Case& c : cases) {
        Json pin = Json::parse(R"({"x": 1, "y": 2, "iv_curves": []})");
        pin["multiplexer_output"] = Json::parse(c.json);
        EXPECT_EQ(Pin::create_from_json(pin).multiplexer_output, c.expected) << c.json;
    }
    // Written only when it holds a number.
    Pin pin(0, 0);
    pin.multiplexer_output = MultiplexerOutput();
    EXPECT_FALSE(pin.to_json().contains("multiplexer_output"));
    // Writing is looser than reading: a half-filled output is written with the number it has,
    // while the table above shows a half-filled object being read as none.
    pin.multiplexer_output = MultiplexerOutput(std::nullopt, 4);
    EXPECT_EQ(pin.to_json()["multiplexer_output"], Json::parse(R"({"module_number": 4})"));
}

TEST(Element, CenterFromZoneElsePinsElseNone) {
    Element element({Pin(0, 0), Pin(2, 4)});
    // A new element starts with an empty zone rather than none, so it is reset first to test the
    // case without a zone; the empty zone follows as a case of its own. Both fall back to the
    // pins: (0 + 2) / 2 = 1 and (0 + 4) / 2 = 2.
    element.bounding_zone.reset();
    EXPECT_EQ(element.center(), (Element::Point{1.0, 2.0}));
    element.bounding_zone = std::vector<Element::Point>{};
    EXPECT_EQ(element.center(), (Element::Point{1.0, 2.0}));
    // The corners average to 60 / 4 = 15 and 100 / 4 = 25. The pins would give 1 and 2, so a
    // filled zone takes precedence over them.
    element.bounding_zone = std::vector<Element::Point>{{10, 10}, {20, 10}, {20, 40}, {10, 40}};
    EXPECT_EQ(element.center(), (Element::Point{15.0, 25.0}));
    EXPECT_FALSE(Element({}).center());
}

TEST(Element, ZoneIsWrittenAsDoublesAndReadBackAbsentWhenMissing) {
    Element element({});
    element.bounding_zone = std::vector<Element::Point>{{1, 2}};
    // Whole numbers must keep their decimal point, so the coordinates 1 and 2 come out as 1.0 and
    // 2.0.
    EXPECT_EQ(to_json_text(element.to_json()["bounding_zone"]), "[\n [\n  1.0,\n  2.0\n ]\n]");
    element.bounding_zone = std::vector<Element::Point>{};
    EXPECT_EQ(element.to_json()["bounding_zone"], Json::array());
    // No zone and an empty zone are different states: a missing key is read as none, while an
    // empty zone is written as an empty array.
    EXPECT_FALSE(Element::create_from_json(Json::parse(R"({"pins": []})")).bounding_zone);
    EXPECT_EQ(Element({}).bounding_zone, std::vector<Element::Point>{});
}

TEST(Board, DocumentHasTheStatedKeyOrderAndLeavesOutAbsentFields) {
    // The text is compared character by character, so key order, indentation and number form all
    // count: the sampling rate stays an integer, the resistance gets a decimal point and a small
    // current is written as -2e-05. The second pin and the second element show what is left when
    // the optional fields are absent.
    const std::string expected = R"({
 "elements": [
  {
   "name": "R1",
   "set_automatically": true,
   "pins": [
    {
     "comment": "c",
     "x": 1.5,
     "y": 2.0,
     "iv_curves": [
      {
       "measurement_settings": {
        "sampling_rate": 10000,
        "internal_resistance": 4750.0,
        "max_voltage": 5.0,
        "probe_signal_frequency": 100,
        "precharge_delay": 0.5
       },
       "voltages": [
        1.0,
        2.0
       ],
       "currents": [
        0.001,
        -2e-05
       ],
       "comment": "m",
       "is_dynamic": false,
       "is_reference": true
      }
     ],
     "multiplexer_output": {
      "channel_number": 3,
      "module_number": 1
     }
    },
    {
     "x": 0.0,
     "y": 0.0,
     "iv_curves": []
    }
   ],
   "package": "SOT-23",
   "bounding_zone": [
    [
     0.0,
     1.0
    ]
   ],
   "rotation": 45.0,
   "width": 3.0,
   "height": 4.0
  },
  {
   "pins": []
  }
 ],
 "version": "1.1.2",
 "PCB": {
  "pcb_name": "board",
  "image_resolution_ppcm": 10.5,
  "comment": "pcb"
 }
})";
    // IVCurve takes the currents first and the voltages second, the reverse of their order in the
    // document.
    Measurement m(MeasurementSettings(10000, 4750, 5, 100, 0.5), IVCurve({0.001, -2e-05}, {1, 2}),
                  "m", false, true);
    Element element({Pin(1.5, 2, "c", {m}, MultiplexerOutput(3, 1)), Pin(0, 0)});
    element.name = "R1";
    element.set_automatically = true;
    element.package = "SOT-23";
    element.bounding_zone = std::vector<Element::Point>{{0, 1}};
    element.rotation = 45;
    element.width = 3;
    element.height = 4;
    Element bare({});
    // Without this the element would write an empty bounding_zone array instead of leaving the key
    // out.
    bare.bounding_zone.reset();
    const Board board({element, bare}, std::nullopt, PCBInfo("board", 10.5, "pcb"));
    EXPECT_EQ(to_json_text(board.to_json()), expected);
    // Reading it back gives the same records.
    const Board back = Board::create_from_json(Json::parse(expected));
    EXPECT_EQ(back.elements, board.elements);
    EXPECT_EQ(back.pcb, board.pcb);
}

TEST(Board, WritesNoPcbObjectWhenItWouldBeEmpty) {
    Board board({Element({})});
    EXPECT_FALSE(board.to_json().contains("PCB"));
    board.pcb = PCBInfo();
    EXPECT_FALSE(board.to_json().contains("PCB"));
    // An image alone is not written without a place to save it.
    board.image = board_test::sample_image();
    EXPECT_FALSE(board.to_json().contains("PCB"));
    // Read boards always have a pcb.
    const Board read = Board::create_from_json(board.to_json());
    // A document without a PCB object is read as an empty PCBInfo, not as none, so code working on
    // a read board can use pcb directly.
    ASSERT_TRUE(read.pcb);
    EXPECT_EQ(*read.pcb, PCBInfo());
}

TEST(Board, OtherVersionOnlyWarns) {
    board_test::LogCapture log;
    const Board board = Board::create_from_json(Json::parse(
        R"({"version": "1.1.1", "elements": [{"pins": [{"x": 1, "y": 2, "iv_curves": []}]}]})"));
    // The element is there in full, so the version difference is logged and does not stop or
    // shorten the reading.
    EXPECT_EQ(board.elements.size(), 1u);
    EXPECT_NE(log.text().find("Module version 1.1.2 does not match version of file 1.1.1"),
              std::string::npos)
        << log.text();
    // The log keeps growing during the test, so the second read is judged by whether the text
    // changed, not by whether it is empty.
    const std::string before = log.text();
    Board::create_from_json(Json::parse(R"({"version": "1.1.2", "elements": []})"));
    EXPECT_EQ(log.text(), before);
}

TEST(Board, MissingRequiredKeysAreNamed) {
    const Json good = Json::parse(R"({"version": "1.1.2", "elements": [{"pins": [{"x": 1, "y": 2,
        "iv_curves": [{"measurement_settings": {"sampling_rate": 1, "internal_resistance": 2,
        "max_voltage": 3, "probe_signal_frequency": 4}, "voltages": [0, 1], "currents": [0, 1]}]}]}]})");
    // The complete document must load first; otherwise the refusals below could come from
    // something other than the erased key. It has no precharge_delay, so that key is optional.
    ASSERT_NO_THROW(Board::create_from_json(good));
    struct Case {
        Json::json_pointer parent;
        const char* key;
    };
    const Case cases[] = {
        {Json::json_pointer(""), "version"},
        {Json::json_pointer(""), "elements"},
        {Json::json_pointer("/elements/0"), "pins"},
        {Json::json_pointer("/elements/0/pins/0"), "x"},
        {Json::json_pointer("/elements/0/pins/0"), "y"},
        {Json::json_pointer("/elements/0/pins/0"), "iv_curves"},
        {Json::json_pointer("/elements/0/pins/0/iv_curves/0"), "measurement_settings"},
        {Json::json_pointer("/elements/0/pins/0/iv_curves/0"), "voltages"},
        {Json::json_pointer("/elements/0/pins/0/iv_curves/0"), "currents"},
        {Json::json_pointer("/elements/0/pins/0/iv_curves/0/measurement_settings"), "max_voltage"},
    };
    for (const Case& c : cases) {
        Json document = good;
        // An empty pointer addresses the whole document, which lets the same line erase top-level
        // keys and deeply nested ones.
        document[c.parent].erase(c.key);
        try {
            Board::create_from_json(document);
            ADD_FAILURE() << "accepted without " << c.key;
        } catch (const ValueError& e) {
            // The key is looked for with its quotes, so a short name such as x cannot be matched
            // by a letter elsewhere in the message.
            EXPECT_NE(std::string(e.what()).find(std::string("'") + c.key + "'"), std::string::npos)
                << e.what();
        }
    }
}

TEST(Board, WrongTypesAreValueErrors) {
    // Besides plain type errors, the rows cover a fractional channel number, integers too large
    // for their field such as 1e12 and 1e30, a zone point with one coordinate, and three voltages
    // against two currents.
    const char* documents[] = {
        R"([])",
        R"({"version": "1.1.2", "elements": {}})",
        R"({"version": "1.1.2", "elements": [1]})",
        R"({"version": "1.1.2", "elements": [{"pins": [{"x": "1", "y": 2, "iv_curves": []}]}]})",
        R"({"version": "1.1.2", "elements": [{"pins": [], "name": 5}]})",
        R"({"version": "1.1.2", "elements": [{"pins": [], "bounding_zone": [[1]]}]})",
        R"({"version": "1.1.2", "elements": [{"pins": [], "bounding_zone": [[1, "a"]]}]})",
        R"({"version": "1.1.2", "elements": [{"pins": [], "set_automatically": 1}]})",
        R"({"version": "1.1.2", "elements": [{"pins": [{"x": 1, "y": 2, "iv_curves": [],
            "multiplexer_output": {"channel_number": 1.5, "module_number": 1}}]}]})",
        R"({"version": "1.1.2", "elements": [{"pins": [{"x": 1, "y": 2, "iv_curves": [],
            "multiplexer_output": {"channel_number": 1e12, "module_number": 1}}]}]})",
        R"({"version": "1.1.2", "elements": [{"pins": [{"x": 1, "y": 2, "iv_curves": [
            {"measurement_settings": {"sampling_rate": 1e30, "internal_resistance": 2,
             "max_voltage": 3, "probe_signal_frequency": 4}, "voltages": [0, 1], "currents": [0, 1]}]}]}]})",
        R"({"version": "1.1.2", "elements": [{"pins": [{"x": 1, "y": 2, "iv_curves": [
            {"measurement_settings": {"sampling_rate": 1, "internal_resistance": 2,
             "max_voltage": 3, "probe_signal_frequency": 4}, "voltages": [0, 1, 2], "currents": [0, 1]}]}]}]})",
        R"({"version": "1.1.2", "elements": [], "PCB": {"pcb_image_path": 7}})",
        R"({"version": "1.1.2", "elements": [], "PCB": []})",
    };
    for (const char* text : documents) {
        // The texts are valid JSON; a syntax error would throw the parser's own exception and fail
        // the row instead of passing as a ValueError.
        EXPECT_THROW(Board::create_from_json(Json::parse(text)), ValueError) << text;
    }
}

TEST(Board, ImagePathIsResolvedBesideTheDocument) {
    QTemporaryDir dir;
    const QImage image = board_test::sample_image();
    ASSERT_TRUE(QDir().mkpath(dir.filePath("pics")));
    ASSERT_TRUE(image.save(dir.filePath("pics/board.png")));
    const QString board_path = dir.filePath("plan.json");

    Json document = Json::parse(
        R"({"version": "1.1.2", "elements": [], "PCB": {"pcb_image_path": "pics/board.png"}})");
    // The second argument says whether a missing image is tolerated, and the third is the
    // document's path, whose folder is the base for relative image paths.
    Board board = Board::create_from_json(document, false, board_path);
    ASSERT_TRUE(board.image);
    EXPECT_TRUE(board_test::same_pixels(*board.image, image));

    // An absolute path is taken as it is.
    document["PCB"]["pcb_image_path"] = dir.filePath("pics/board.png").toStdString();
    // The document's folder does not exist here, so the image can be found through its absolute
    // path alone.
    board = Board::create_from_json(document, false, QString("/nowhere/plan.json"));
    EXPECT_TRUE(board.image);

    // Missing: the file-not-found family, with the path in the message.
    document["PCB"]["pcb_image_path"] = "pics/missing.png";
    try {
        Board::create_from_json(document, false, board_path);
        FAIL() << "missing image accepted";
    } catch (const FileNotFoundError& e) {
        // Caught as the general type and then checked for the specific one, so callers may handle
        // either.
        EXPECT_NE(dynamic_cast<const ImageNotFoundError*>(&e), nullptr);
        EXPECT_EQ(std::string(e.what()),
                  "No board image file '" + dir.filePath("pics/missing.png").toStdString() + "'");
    }
    // With missing images tolerated the board loads without a picture, and its pcb is still
    // present.
    board = Board::create_from_json(document, true, board_path);
    EXPECT_FALSE(board.image);
    EXPECT_EQ(board.pcb->pcb_name, std::nullopt);

    // A file that is not an image is a broken file, not a missing one.
    board_test::write_file(dir.filePath("pics/text.png"), std::string("not an image"));
    document["PCB"]["pcb_image_path"] = "pics/text.png";
    // A ValueError is the expected result, so its handler is empty. A missing-file error is failed
    // by name, and any other exception type would escape and fail the test too.
    try {
        Board::create_from_json(document, false, board_path);
        FAIL() << "broken image accepted";
    } catch (const FileNotFoundError&) {
        FAIL() << "broken image reported as missing";
    } catch (const ValueError&) {
    }
}

TEST(Board, SavesItsImageWhereAskedAndNamesItRelativeToTheDocument) {
    QTemporaryDir dir;
    Board board({Element({})}, board_test::sample_image(),
                PCBInfo("x", std::nullopt, std::nullopt));
    // Besides building the document, this call writes the image file and creates the folders out
    // and images, which a fresh temporary directory lacks. Seen from out/board.json, the image
    // lies at images/board.png, and that is the path stored.
    const Json document =
        board.to_json(dir.filePath("out/images/board.png"), dir.filePath("out/board.json"));
    EXPECT_EQ(document["PCB"],
              Json::parse(R"({"pcb_name": "x", "pcb_image_path": "images/board.png"})"));
    QImage written(dir.filePath("out/images/board.png"));
    EXPECT_TRUE(board_test::same_pixels(written, *board.image));
    // Without a board path the image path is kept as given.
    const Json plain = board.to_json(dir.filePath("other.png"));
    EXPECT_EQ(plain["PCB"]["pcb_image_path"], dir.filePath("other.png").toStdString());
}

// A 16x8 JPEG, left half red and right half blue, whose EXIF orientation 6 says "turn 90
// degrees clockwise to show".
QByteArray jpeg_with_orientation_6() {
    QImage image(16, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            image.setPixelColor(x, y, x < 8 ? QColor(255, 0, 0) : QColor(0, 0, 255));
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 100);
    // The length 34 counts itself but not the marker: 2 bytes of length, 6 of "Exif" with its two
    // zeros, 8 of TIFF header, 2 of entry count, 12 of entry and 4 of next offset. The offset 8 is
    // counted from the "MM". Adding or removing an entry means changing the length as well.
    const unsigned char exif[] = {
        0xFF, 0xE1, 0x00, 0x22, 'E',  'x',  'i',  'f',  0, 0,  // APP1, length 34
        'M',  'M',  0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,        // big-endian TIFF, IFD at 8
        0x00, 0x01,                                            // one entry
        0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01,        // Orientation, SHORT, count 1
        0x00, 0x06, 0x00, 0x00,                                // value 6
        0x00, 0x00, 0x00, 0x00,                                // no next IFD
    };
    // A JPEG begins with a two-byte start marker, and the EXIF segment has to follow it, hence the
    // insertion at offset 2.
    jpeg.insert(2, reinterpret_cast<const char*>(exif), sizeof(exif));
    return jpeg;
}

TEST(Board, ImagesAreTurnedUprightByTheirExifOrientation) {
    QTemporaryDir dir;
    board_test::write_file(dir.filePath("photo.jpg"), jpeg_with_orientation_6());
    // Loading through QImage leaves the orientation unapplied, so this confirms the stored size
    // before read_upright_image() is asked to turn it.
    const QImage plain(dir.filePath("photo.jpg"));
    ASSERT_EQ(plain.size(), QSize(16, 8)) << "the fixture is not a 16x8 JPEG";

    const QImage upright = read_upright_image(dir.filePath("photo.jpg"));
    // Width and height swap in a quarter turn. A stored pixel (x, y) lands at (7 - y, x), so (4,
    // 2) comes from the red (2, 3) and (4, 13) from the blue (13, 3). JPEG is lossy, so the
    // colours are checked against limits rather than exact values.
    ASSERT_EQ(upright.size(), QSize(8, 16));
    // Clockwise: the stored left half (red) is now on top.
    EXPECT_GT(upright.pixelColor(4, 2).red(), 200);
    EXPECT_LT(upright.pixelColor(4, 2).blue(), 60);
    EXPECT_GT(upright.pixelColor(4, 13).blue(), 200);
    EXPECT_LT(upright.pixelColor(4, 13).red(), 60);

    // The same photo loaded through a board document must be turned as well, so the board's image
    // has the upright size.
    const Board board = Board::create_from_json(
        Json::parse(
            R"({"version": "1.1.2", "elements": [], "PCB": {"pcb_image_path": "photo.jpg"}})"),
        false, dir.filePath("b.json"));
    ASSERT_TRUE(board.image);
    EXPECT_EQ(board.image->size(), QSize(8, 16));
}

TEST(MeasurementSettings, OutOfRangeIntegersAreValueErrors) {
    // The integer fields are given as doubles and must be range-checked before conversion, since
    // converting a double that does not fit an int is undefined in C++. NaN needs its own care
    // because ordinary comparisons with it are false.
    EXPECT_THROW(MeasurementSettings(1e30, 1, 1, 1), ValueError);
    EXPECT_THROW(MeasurementSettings(1, 1, 1, -1e10), ValueError);
    EXPECT_THROW(MeasurementSettings(std::nan(""), 1, 1, 1), ValueError);
    // The fraction is cut off before the limits apply: 2147483647.9 becomes the largest 32-bit
    // integer and -2147483648.5 the smallest, so both are accepted. Comparing the raw doubles with
    // the limits would refuse them.
    EXPECT_EQ(MeasurementSettings(2147483647.9, 1, 1, -2147483648.5).sampling_rate, 2147483647);
}

}  // namespace
