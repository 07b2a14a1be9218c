/*
 * Pins down the exact text to_json_text gives for a Json value, comparing layout, key order,
 * escapes and number format as whole strings, so one space or digit out of place fails. Where the
 * escape and number tables apply, the text also goes back through parse_json_text and must yield
 * an equal value, which ties writer and reader together. Values that cannot be expressed raise
 * ValueError in the writer, while broken or too deeply nested text raises JsonSyntaxError in the
 * reader. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "txbase/errors.h"
#include "txcore/filemanager/json_reader.h"
#include "txcore/filemanager/json_text_writer.h"

using txcore::Json;
using txcore::to_json_text;

namespace {

TEST(JsonTextWriter, IndentsOneSpacePerLevelAndKeepsEmptyContainersOnOneLine) {
    const Json value = Json::parse(
        R"({"a": [1, [], {}, [2, {"b": null}]], "c": {"d": true, "e": false}, "f": {}})");
    EXPECT_EQ(to_json_text(value),
              "{\n"
              " \"a\": [\n"
              "  1,\n"
              "  [],\n"
              "  {},\n"
              "  [\n"
              "   2,\n"
              "   {\n"
              "    \"b\": null\n"
              "   }\n"
              "  ]\n"
              " ],\n"
              " \"c\": {\n"
              "  \"d\": true,\n"
              "  \"e\": false\n"
              " },\n"
              " \"f\": {}\n"
              "}");
    EXPECT_EQ(to_json_text(Json::array()), "[]");
    EXPECT_EQ(to_json_text(Json::object()), "{}");
    EXPECT_EQ(to_json_text(Json("x")), "\"x\"");
}

TEST(JsonTextWriter, KeepsInsertionOrderOrSortsKeys) {
    const Json value = Json::parse(R"({"b": 1, "a": {"z": 1, "y": 2}, "\u00e9": 0, "B": 3})");
    EXPECT_EQ(
        to_json_text(value),
        "{\n \"b\": 1,\n \"a\": {\n  \"z\": 1,\n  \"y\": 2\n },\n \"\\u00e9\": 0,\n \"B\": 3\n}");
    EXPECT_EQ(
        to_json_text(value, true),
        "{\n \"B\": 3,\n \"a\": {\n  \"y\": 2,\n  \"z\": 1\n },\n \"b\": 1,\n \"\\u00e9\": 0\n}");
}

TEST(JsonTextWriter, EscapesToPureAscii) {
    struct Case {
        const char* utf8;
        const char* written;
    };
    // Above U+FFFF a character needs two escapes. For U+1F600, subtracting 0x10000 leaves 0xF600;
    // its upper ten bits, 0x3D, give d83d and its lower ten, 0x200, give de00.
    const Case cases[] = {
        {"plain / text ~", "\"plain / text ~\""},
        {"\"quote\" \\back\\", "\"\\\"quote\\\" \\\\back\\\\\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
        {"\xc3\xa9", "\"\\u00e9\""},  // é, two bytes
        {"\xd0\x9f\xd0\xbb\xd0\xb0\xd1\x82\xd0\xb0",
         "\"\\u041f\\u043b\\u0430\\u0442\\u0430\""},  // Плата
        {"\xe2\x82\xac", "\"\\u20ac\""},              // €, three bytes
        {"\xef\xbf\xbf", "\"\\uffff\""},              // last of the BMP
        {"\xf0\x9f\x98\x80", "\"\\ud83d\\ude00\""},   // U+1F600: a surrogate pair
        {"\xf4\x8f\xbf\xbf", "\"\\udbff\\udfff\""},   // U+10FFFF
        {"\xf0\x90\x80\x80", "\"\\ud800\\udc00\""},   // U+10000
    };
    for (const Case& c : cases) {
        Json value(std::string(c.utf8));
        const std::string text = to_json_text(value);
        EXPECT_EQ(text, c.written) << c.utf8;
        for (const char ch : text) {
            // Together the two bounds admit only 0x20 to 0x7e, which shuts out raw control bytes,
            // DEL and every byte of a multi-byte character.
            EXPECT_GE(static_cast<unsigned char>(ch), 0x20);
            EXPECT_LT(static_cast<unsigned char>(ch), 0x7f);
        }
        EXPECT_EQ(txcore::parse_json_text(text), value) << c.written;
    }
    // NUL inside a string.
    EXPECT_EQ(to_json_text(Json(std::string("a\0b", 3))), "\"a\\u0000b\"");
    // Keys are escaped the same way.
    EXPECT_EQ(to_json_text(Json{{"\xd1\x8f", 1}}), "{\n \"\\u044f\": 1\n}");
}

TEST(JsonTextWriter, RefusesTextThatIsNotUtf8) {
    const char* bad[] = {
        "\xff",              // never a UTF-8 byte
        "\xc3",              // cut short
        "\xc3\x28",          // bad continuation
        "\xc0\xaf",          // overlong "/"
        "\xed\xa0\x80",      // a surrogate
        "\xf4\x90\x80\x80",  // above U+10FFFF
        "\x80",              // lone continuation
    };
    for (const char* text : bad) {
        EXPECT_THROW(to_json_text(Json(std::string(text))), txcore::ValueError) << text;
    }
}

TEST(JsonTextWriter, WritesIntegersAsIntegersAndDoublesByTheNumberRule) {
    struct Case {
        Json value;
        const char* written;
    };
    // Integers carry no decimal point and doubles keep one in fixed form, so 0 and 0.0 stay
    // distinct. The cases sit on both sides of each switch of notation: 0.0001 against 0.00009,
    // and 9999999999999998.0 against 1e+16.
    const Case cases[] = {
        {Json(0), "0"},
        {Json(-42), "-42"},
        {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {Json(2.0), "2.0"},
        {Json(-0.0), "-0.0"},
        {Json(0.0), "0.0"},
        {Json(0.3), "0.3"},
        {Json(0.1 + 0.2), "0.30000000000000004"},
        {Json(0.0001), "0.0001"},  // smallest fixed
        {Json(0.00009), "9e-05"},  // below it: exponent, two digits, signed
        {Json(1e-05), "1e-05"},
        {Json(-1.5e-300), "-1.5e-300"},
        {Json(5e-324), "5e-324"},
        {Json(1e+16), "1e+16"},  // from 1e16 up: exponent
        {Json(9999999999999998.0), "9999999999999998.0"},
        {Json(1.7976931348623157e308), "1.7976931348623157e+308"},
        {Json(47500.0), "47500.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_json_text(c.value), c.written);
        // Reads the expected literal, not the writer's output, so the reader is checked on its
        // own. The digits must be enough to recover the same double, hence 0.30000000000000004 for
        // 0.1 + 0.2.
        const Json back = txcore::parse_json_text(c.written);
        EXPECT_EQ(back, c.value) << c.written;
    }
}

TEST(JsonTextWriter, RefusesNumbersNoReaderTakesBack) {
    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        // The bad number sits behind a good one inside an array, so the refusal must also work for
        // nested values.
        EXPECT_THROW(to_json_text(Json::array({1.0, bad})), txcore::ValueError);
    }
}

TEST(JsonReader, RefusesBrokenAndTooDeepText) {
    EXPECT_THROW(txcore::parse_json_text("{\"a\": }"), txcore::JsonSyntaxError);
    EXPECT_THROW(txcore::parse_json_text(""), txcore::JsonSyntaxError);
    EXPECT_THROW(txcore::parse_json_text("[NaN]"), txcore::JsonSyntaxError);
    // Exactly MAX_JSON_DEPTH open brackets is still accepted; the extra pair added below makes the
    // depth one more, the first that is refused.
    const std::string deep_ok =
        std::string(txcore::MAX_JSON_DEPTH, '[') + std::string(txcore::MAX_JSON_DEPTH, ']');
    EXPECT_NO_THROW(txcore::parse_json_text(deep_ok));
    const std::string too_deep = "[" + deep_ok + "]";
    EXPECT_THROW(txcore::parse_json_text(too_deep), txcore::JsonSyntaxError);
    // Brackets inside strings do not count.
    EXPECT_NO_THROW(txcore::parse_json_text("[\"" + std::string(1000, '[') + "\\\"\"]"));
}

}  // namespace
