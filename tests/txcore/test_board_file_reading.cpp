// Reading board documents takes a fast road (a strict reader of our own building our document type;
// a quick schema check before valijson). What it gives must be what the plain road gives: the same
// values of the same types, the same errors with the same messages, the same schema verdicts. These
// tests hold the two roads side by side on tables and on many mutated inputs.
#include <gtest/gtest.h>

#include <zip.h>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <variant>

#include "txcore/elements/board.h"
#include "txcore/filemanager/board_file.h"
#include "txcore/filemanager/json_reader.h"
#include "txcore/filemanager/json_text_writer.h"
#include "txcore/filemanager/schema_validation.h"
#include "txcore/filemanager/zip_archive.h"

using txcore::Json;

namespace {

// The value with the kind of every number: 1, 1u and 1.0 are equal to nlohmann's ==, but
// not to a board (integer fields, the number text of the writer).
std::string typed_text(const Json& value) {
    switch (value.type()) {
        case Json::value_t::number_integer:
            return "i" + std::to_string(value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return "u" + std::to_string(value.get<std::uint64_t>());
        case Json::value_t::number_float: {
            char text[64];
            std::snprintf(text, sizeof text, "f%a", value.get<double>());
            return text;
        }
        case Json::value_t::array: {
            std::string text = "[";
            for (const Json& item : value) {
                text += typed_text(item) + ",";
            }
            return text + "]";
        }
        case Json::value_t::object: {
            std::string text = "{";
            for (auto it = value.begin(); it != value.end(); ++it) {
                text += Json(it.key()).dump() + ":" + typed_text(it.value()) + ",";
            }
            return text + "}";
        }
        default:
            return value.dump();
    }
}

// A parse's outcome: the typed value, or the error's class and message.
using Outcome = std::variant<std::string, std::pair<std::string, std::string>>;

template <typename Parse>
Outcome outcome_of(Parse parse, const std::string& text) {
    try {
        return typed_text(parse(text));
    } catch (const txcore::JsonSyntaxError& e) {
        return std::make_pair(std::string("JsonSyntaxError"), std::string(e.what()));
    } catch (const std::exception& e) {
        return std::make_pair(std::string("other"), std::string(e.what()));
    }
}

std::string shown(const Outcome& outcome) {
    if (const auto* value = std::get_if<std::string>(&outcome)) {
        return "value " + *value;
    }
    const auto& error = std::get<1>(outcome);
    return error.first + ": " + error.second;
}

// The reading of parse_json_text must be the reference reading; so must the fast reading's
// alone whenever it does not give up. Returns whether it gave up.
bool expect_same_reading(const std::string& text) {
    const Outcome fast =
        outcome_of([](const std::string& t) { return txcore::parse_json_text(t); }, text);
    const Outcome reference =
        outcome_of([](const std::string& t) { return txcore::parse_json_text_reference(t); }, text);
    EXPECT_EQ(shown(fast), shown(reference)) << "text: " << Json(text).dump(-1, ' ', true);
    const std::optional<Json> alone = txcore::parse_json_text_fast(text);
    if (alone) {
        EXPECT_EQ("value " + typed_text(*alone), shown(reference))
            << "text: " << Json(text).dump(-1, ' ', true);
    }
    return !alone;
}

// The same, and the fast reading must give up exactly where the text is not JSON.
void expect_same_reading_taken(const std::string& text) {
    const bool gave_up = expect_same_reading(text);
    const bool is_json = std::holds_alternative<std::string>(outcome_of(
        [](const std::string& t) { return txcore::parse_json_text_reference(t); }, text));
    EXPECT_EQ(gave_up, !is_json) << "text: " << Json(text).dump(-1, ' ', true);
}

TEST(BoardDocumentReading, ReadsLikeTheReferenceParser) {
    const std::string deep =
        std::string(txcore::MAX_JSON_DEPTH, '[') + std::string(txcore::MAX_JSON_DEPTH, ']');
    const std::vector<std::string> texts = {
        // Numbers: the kind and the exact double of each.
        "[0, -0, 1, -1, 0.0, -0.0, 1.5, 1e2, 1E2, 1e-2, 2.5E+3, 100, 1.0]",
        "[18446744073709551615, 18446744073709551616, 9223372036854775807]",
        "[-9223372036854775808, -9223372036854775809, 123456789012345678901234567890]",
        "[5e-324, 2.2250738585072011e-308, 1.7976931348623157e308, 0.1, 0.30000000000000004]",
        "[0.0010526315789473684, 4.999999999999999, 1e-05, 9007199254740993]",
        "[1e-400, -1e-400, 2.4703282292062328e-324]",
        "[1e400]",
        "[-1e400]",
        "[1" + std::string(400, '0') + "]",
        // Text: escapes, surrogates, bytes that are not UTF-8.
        R"(["a\"b\\c\/d\b\f\n\r\t", "\u00e9\u4e2d", "\ud83d\ude00", "\u0000x"])",
        R"(["\ud800"])",
        R"(["\udc00"])",
        R"(["\ud800\u0041"])",
        R"(["\udfff\ud800"])",
        R"({"\udc00": 1})",
        "[\"\xed\xa0\x80\"]",
        "[\"\xed\x9f\xbf\"]",
        "[\"\xc0\x80\"]",
        "[\"\xf4\x90\x80\x80\"]",
        "[\"\xf0\x9f\x98\x80\"]",
        "[\"\xff\"]",
        "[\"\x80\"]",
        "[\"a\x01\"]",
        "[\"a\tb\"]",
        "[\"\\x\"]",
        "[\"\\u12\"]",
        // Structure: duplicate keys, empty containers, whitespace, what surrounds the value.
        R"({"a": 1, "b": 2, "a": 3})",
        R"({"a": {"x": 1}, "a": [2]})",
        "{}",
        "[]",
        " \t\r\n{ \"a\" : [ ] } \n",
        "\xef\xbb\xbf{\"a\": 1}",
        "{\"a\": 1} x",
        "{\"a\": 1}{}",
        std::string("{\"a\": 1}\0 junk", 14),
        std::string("[1,\0 2]", 7),
        std::string("\0", 1),
        "",
        "   ",
        "[1,]",
        "{\"a\":1,}",
        "[01]",
        "[1.]",
        "[.5]",
        "[-]",
        "[+1]",
        "[1e]",
        "[NaN]",
        "[Infinity]",
        "[nul]",
        "[truex]",
        "{'a': 1}",
        "{\"a\" 1}",
        "[1 2]",
        "// c\n[1]",
        "[\"unterminated",
        "{\"a\": }",
        "\"just text\"",
        "42",
        "true",
        deep,
        "[" + deep + "]",
        "[\"" + std::string(1000, '[') + "\"]",
        "[" + std::string(300, '{') + "]",
        // Values of every kind side by side in arrays and objects, nested, with repeated keys
        // whose first value is a container and whose last is not, and the other way round.
        R"([1, "a", [2, {"k": [true, null, "s", -0.5], "j": -3}], {}, [], "b", false, -1])",
        R"({"a": [1, "x"], "b": "y", "a": null, "c": {"d": 1, "d": ["z", {"e": "w"}]}, "f": 2})",
        R"({"a": 1, "a": {"b": [1, "z"]}, "c": "w", "c": [[], [[]], {}]})",
        R"([[1.5, 2.5], [], ["s"], [[1], [true]], [{"a": [null]}], [18446744073709551615]])",
    };
    // What the fast reading leaves to the reference although the reference reads it: a
    // byte-order mark, numbers that underflow, a NUL after the document (the reference's end).
    const std::vector<std::string> left_over = {"\xef\xbb\xbf{\"a\": 1}",
                                                "[1e-400, -1e-400, 2.4703282292062328e-324]",
                                                std::string("{\"a\": 1}\0 junk", 14)};
    for (const std::string& text : texts) {
        if (std::find(left_over.begin(), left_over.end(), text) != left_over.end()) {
            EXPECT_TRUE(expect_same_reading(text));
        } else {
            expect_same_reading_taken(text);
        }
    }
}

// Every byte after a backslash, every code unit around the surrogates in every pairing, and
// every pair of bytes (with up to two more) inside a string: the fast reading decodes escapes
// and checks UTF-8 itself, and must accept and give exactly what the reference does.
TEST(BoardDocumentReading, EveryEscapeAndByteSequenceReadsLikeTheReferenceParser) {
    for (int c = 0; c < 256; ++c) {
        expect_same_reading_taken("[\"a\\" + std::string(1, static_cast<char>(c)) + "b\"]");
    }
    const std::vector<std::string> units = {"0000", "001f", "0041", "007F", "0080", "07ff",
                                            "0800", "d7ff", "D800", "dbff", "DC00", "dfff",
                                            "e000", "FFFF", "12",   "12x4", "zzzz"};
    for (const std::string& first : units) {
        expect_same_reading_taken("[\"\\u" + first + "\"]");
        for (const std::string& second : units) {
            expect_same_reading_taken("[\"\\u" + first + "\\u" + second + "\"]");
            expect_same_reading_taken("{\"\\u" + first + "x\\u" + second + "\": 0}");
        }
        expect_same_reading_taken("[\"\\u" + first + "\\n\"]");
    }
    // The second byte at every edge of the ranges of the UTF-8 table, and around what ends or
    // escapes a string.
    const std::vector<int> edges = {0x00, 0x1f, 0x20, 0x22, 0x41, 0x5c, 0x7f, 0x80,
                                    0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xc2,
                                    0xdf, 0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
    for (int lead = 0; lead < 256; ++lead) {
        for (const int next : edges) {
            for (const char* rest : {"", "\x80", "\xbf\xbf", "\x8f\x90\xa0", "\x7f", "\xc0"}) {
                const std::string text = std::string("[\"") + static_cast<char>(lead) +
                                         static_cast<char>(next) + rest + "\"]";
                expect_same_reading_taken(text);
                if (HasFailure()) {
                    return;
                }
            }
        }
    }
}

const char* const DOCUMENT = R"({"version": "1.1.2", "PCB": {"pcb_name": "b\u00e9", "comment":
null}, "elements": [{"name": "R1", "set_automatically": false, "bounding_zone": [[0.5, 1],
[2, -3.25e-5]], "rotation": 90, "pins": [{"x": 1.5, "y": -2, "comment": "", "iv_curves": [
{"measurement_settings": {"sampling_rate": 10000, "internal_resistance": 4750.0, "max_voltage":
5, "probe_signal_frequency": 100, "precharge_delay": null}, "voltages": [0.0, 1.25, -5e-07],
"currents": [0, 0.0010526315789473684, 1e16], "is_reference": true}], "multiplexer_output":
{"channel_number": 1, "module_number": 2}}]}]})";

// Text of every kind the fast reading handles itself: escapes, surrogate pairs, raw UTF-8 of
// two to four bytes, numbers of each form.
const std::string TEXTS_AND_NUMBERS =
    R"({"s": ["a\"b\\c\/d\b\f\n\r\t", "\u00e9\u4E2D\ud83d\ude00", ")"
    "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\x7f"
    R"(", ""], "n": [0, -0, 12, -7, 1.5e3, -2.25E-2, 0.1, 18446744073709551615,
-9223372036854775808, 1e308], "t": [true, false, null], "o": {"": {}, "k": [[]]}})";

// Single-byte changes of board documents: each kind of damage the text can take, at every
// place, deterministically.
TEST(BoardDocumentReading, MutatedDocumentsReadLikeTheReferenceParser) {
    const std::string replacements =
        "{}[]\",:0123456789-+.eEtrufalsn \\/u\x01\x7f\x80\xbf\xc2\xe0\xed\xf0\xf4\xff";
    ASSERT_FALSE(expect_same_reading(DOCUMENT));
    ASSERT_FALSE(expect_same_reading(TEXTS_AND_NUMBERS));
    std::mt19937 random(20261215);
    for (int round = 0; round < 8000; ++round) {
        std::string text = round % 2 == 0 ? DOCUMENT : TEXTS_AND_NUMBERS;
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int c = 0; c < changes; ++c) {
            const std::size_t at = random() % text.size();
            switch (random() % 3) {
                case 0:
                    text[at] = replacements[random() % replacements.size()];
                    break;
                case 1:
                    text.erase(at, 1);
                    break;
                default:
                    text.insert(at, 1, replacements[random() % replacements.size()]);
                    break;
            }
        }
        expect_same_reading(text);
        if (HasFailure()) {
            return;
        }
    }
}

TEST(BoardDocumentReading, WrittenNumbersComeBackExactly) {
    // Doubles of every size the writer meets, through the writer's own text.
    std::mt19937_64 random(7);
    Json numbers = Json::array();
    for (int i = 0; i < 20000; ++i) {
        double value = 0;
        do {
            const std::uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof value);
        } while (!std::isfinite(value));
        numbers.push_back(value);
    }
    const std::string text = txcore::to_json_text(numbers);
    const Json back = txcore::parse_json_text(text);
    ASSERT_EQ(back.size(), numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        ASSERT_TRUE(back[i].is_number_float()) << i;
        const double expected = numbers[i].get<double>();
        const double got = back[i].get<double>();
        ASSERT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << i << ": " << expected;
    }
    EXPECT_EQ(typed_text(back), typed_text(txcore::parse_json_text_reference(text)));
}

// Every value of the document in turn replaced by each of these, every key removed, a key
// added to every object: the quick check must never let through what valijson refuses.
std::vector<Json> variants_of(const Json& document) {
    const std::vector<Json> replacements = {nullptr,
                                            true,
                                            1,
                                            -1,
                                            1.5,
                                            "s",
                                            Json::array(),
                                            Json::object(),
                                            Json::array({1}),
                                            Json::array({"x"}),
                                            Json::object({{"x", 1}}),
                                            Json::array({1, 2, 3})};
    std::vector<Json> variants;
    const Json flat = document.flatten();
    std::vector<std::string> pointers;
    for (auto it = flat.begin(); it != flat.end(); ++it) {
        // Every prefix of every leaf's pointer: the containers too.
        std::string pointer = it.key();
        while (true) {
            if (std::find(pointers.begin(), pointers.end(), pointer) == pointers.end()) {
                pointers.push_back(pointer);
            }
            const auto slash = pointer.rfind('/');
            if (slash == std::string::npos || pointer.empty()) {
                break;
            }
            pointer.erase(slash);
        }
    }
    for (const std::string& text : pointers) {
        const Json::json_pointer pointer(text);
        for (const Json& replacement : replacements) {
            Json variant = document;
            variant[pointer] = replacement;
            variants.push_back(std::move(variant));
        }
        if (!text.empty()) {
            Json variant = document;
            Json& parent = variant[pointer.parent_pointer()];
            if (parent.is_object()) {
                parent.erase(pointer.back());
            } else {
                parent.erase(static_cast<std::size_t>(std::stoul(pointer.back())));
            }
            variants.push_back(std::move(variant));
        }
        Json variant = document;
        if (variant[pointer].is_object()) {
            variant[pointer]["unknown_key"] = 1;
            variants.push_back(std::move(variant));
        }
    }
    return variants;
}

void expect_same_verdicts(const Json& document, const QString& schema) {
    int rejected = 0;
    const std::vector<Json> variants = variants_of(document);
    for (const Json& variant : variants) {
        const auto quick = txcore::schema_violation(variant, schema);
        const auto reference = txcore::schema_violation_reference(variant, schema);
        ASSERT_EQ(quick, reference) << variant.dump();
        rejected += reference ? 1 : 0;
    }
    // The variants must test both verdicts, or the comparison proves little.
    EXPECT_GT(rejected, 10);
    EXPECT_LT(rejected, static_cast<int>(variants.size()));
}

TEST(BoardDocumentValidation, QuickCheckGivesValijsonsVerdictOnTheBoardSchema) {
    const Json document = txcore::parse_json_text(DOCUMENT);
    ASSERT_FALSE(txcore::schema_violation(document, txcore::path_to_ufiv_schema()));
    expect_same_verdicts(document, txcore::path_to_ufiv_schema());
}

TEST(BoardDocumentValidation, QuickCheckGivesValijsonsVerdictOnOtherSchemas) {
    // The constraints of the quick check in forms the board schema does not use: integer,
    // additionalProperties false and as a schema, several types, references to itself, an
    // always-false schema; and a schema with a constraint it leaves to valijson.
    const std::vector<std::string> schemas = {
        R"({"type": "object", "required": ["a", "n"], "additionalProperties": false,
            "properties": {"a": {"type": ["integer", "string"]}, "n": {"$ref": "#/definitions/n"},
                           "z": false, "b": {"type": "boolean"}},
            "definitions": {"n": {"type": ["object", "null"], "additionalProperties":
                {"type": "array", "maxItems": 2, "minItems": 1, "items": {"$ref": "#/definitions/n"}}}}})",
        R"({"type": "object", "properties": {"a": {"type": "integer", "minimum": 0},
            "n": {"anyOf": [{"type": "null"}, {"type": "object"}]}}})",
    };
    const Json document = Json::parse(
        R"({"a": 5, "n": {"k": [null, {"m": [null]}], "j": [{}]}, "b": true, "extra": [1]})");
    QTemporaryDir dir;
    for (std::size_t i = 0; i < schemas.size(); ++i) {
        const QString path = dir.filePath(QString("schema_%1.json").arg(i));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(schemas[i].data(), static_cast<qint64>(schemas[i].size()));
        file.close();
        SCOPED_TRACE(schemas[i]);
        expect_same_verdicts(document, path);
    }
}

TEST(BoardDocumentValidation, RejectionsKeepValijsonsMessage) {
    Json document = txcore::parse_json_text(DOCUMENT);
    document["elements"][0]["pins"][0]["iv_curves"][0]["currents"][1] = "x";
    try {
        txcore::validate_json(document, txcore::path_to_ufiv_schema());
        FAIL() << "a text among the currents was let through";
    } catch (const txcore::ValidationError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The input file has invalid format: Value type not permitted by 'type' "
                  "constraint. (at <root>[elements][0][pins][0][iv_curves][0][currents][1])");
    }
}

// A load parses the document from the bytes kept while extracting; those must be what the
// extracted file holds, also when a later member of the same name was written over it.
TEST(BoardArchiveReading, ALaterMemberOfTheSameNameIsTheDocument) {
    QTemporaryDir dir;
    Json first = txcore::parse_json_text(DOCUMENT);
    Json second = first;
    second["elements"][0]["pins"][0]["x"] = 42.0;
    // libzip refuses two members of one name: written under a name of the same length, which
    // is then changed in the archive's bytes (the checksums cover the data only).
    const QString staged = dir.filePath("staged.uzf");
    txcore::write_zip_archive(staged,
                              {{"plan.json", QByteArray::fromStdString(first.dump()), {}},
                               {"plaX.json", QByteArray::fromStdString(second.dump()), {}}});
    QFile in(staged);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    ASSERT_EQ(bytes.count("plaX.json"), 2);  // the local and the central header
    bytes.replace("plaX.json", "plan.json");
    const QString path = dir.filePath("twice.uzf");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();

    const txcore::Board board = txcore::load_board_from_ufiv(path);
    ASSERT_EQ(board.elements.size(), 1u);
    EXPECT_EQ(board.elements[0].pins[0].x, 42.0);
}

// An archive written through libzip with each member's own compression method; the load
// reads plain stored and deflated documents itself, anything else through libzip.
void write_archive(const QString& path,
                   const std::vector<std::tuple<std::string, QByteArray, zip_int32_t>>& members,
                   const std::string& comment = {}) {
    int code = 0;
    zip_t* archive = zip_open(path.toLocal8Bit().constData(), ZIP_CREATE | ZIP_EXCL, &code);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, bytes, method] : members) {
        zip_source_t* source = zip_source_buffer(archive, bytes.constData(),
                                                 static_cast<zip_uint64_t>(bytes.size()), 0);
        ASSERT_NE(source, nullptr);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0);
        ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 9),
                  0);
    }
    if (!comment.empty()) {
        ASSERT_EQ(zip_set_archive_comment(archive, comment.data(),
                                          static_cast<zip_uint16_t>(comment.size())),
                  0);
    }
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A document of many pins, so that the deflated member spans many blocks.
std::string large_document() {
    Json document = txcore::parse_json_text(DOCUMENT);
    Json& pins = document["elements"][0]["pins"];
    const Json pin = pins[0];
    for (int i = 1; i < 400; ++i) {
        Json copy = pin;
        copy["x"] = i * 0.37;
        copy["iv_curves"][0]["voltages"][1] = std::sin(i);
        pins.push_back(copy);
    }
    return txcore::to_json_text(document);
}

TEST(BoardArchiveReading, StoredDeflatedAndBzippedDocumentsReadAlike) {
    const std::string text = large_document();
    const QByteArray bytes = QByteArray::fromStdString(text);
    QTemporaryDir dir;
    const txcore::Board expected =
        txcore::Board::create_from_json(txcore::parse_json_text(text), false, std::nullopt);
    for (const zip_int32_t method : {ZIP_CM_STORE, ZIP_CM_DEFLATE, ZIP_CM_BZIP2}) {
        if (zip_compression_method_supported(method, 1) == 0) {
            continue;
        }
        SCOPED_TRACE(method);
        const QString path = dir.filePath(QString("plan_%1.uzf").arg(method));
        // The archive's comment looks like the start of an end record: the directory is
        // still found by the one that ends the file.
        write_archive(path,
                      {{"notes.txt", "x", ZIP_CM_DEFLATE},
                       {"plan.json", bytes, method},
                       {"other.json", "[1]", method}},
                      "PKxy" + std::string(30, 'z'));
        {
            // libzip takes only text for a comment; the bytes are put in afterwards.
            QByteArray archive = file_bytes(path);
            ASSERT_TRUE(archive.endsWith("PKxy" + QByteArray(30, 'z')));
            archive.chop(34);
            archive += QByteArray("PK\x05\x06", 4) + QByteArray(30, '\0');
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(archive);
        }
        QTemporaryDir out;
        std::optional<QByteArray> kept;
        const std::vector<QString> names = txcore::extract_zip_archive(path, out.path(), kept);
        EXPECT_EQ(names, (std::vector<QString>{"notes.txt", "plan.json", "other.json"}));
        ASSERT_TRUE(kept);
        EXPECT_TRUE(*kept == bytes);
        // Stored and deflated documents are read in one piece and not written out; libzip
        // reads (and writes) the others.
        EXPECT_EQ(QFileInfo::exists(out.filePath("plan.json")), method == ZIP_CM_BZIP2);
        // Every other member is on disk as it was stored.
        EXPECT_EQ(file_bytes(out.filePath("other.json")), QByteArray("[1]"));
        EXPECT_EQ(file_bytes(out.filePath("notes.txt")), QByteArray("x"));

        const txcore::Board board = txcore::load_board_from_ufiv(path);
        EXPECT_EQ(board.elements, expected.elements);
    }
}

// The bytes of the member are checked as libzip checks them: damage anywhere in a stored or
// deflated document is refused with libzip's own account of it, never read as a document.
TEST(BoardArchiveReading, DamagedDocumentsAreRefused) {
    const QByteArray bytes = QByteArray::fromStdString(large_document());
    QTemporaryDir dir;
    for (const zip_int32_t method : {ZIP_CM_STORE, ZIP_CM_DEFLATE}) {
        SCOPED_TRACE(method);
        const QString good = dir.filePath(QString("good_%1.uzf").arg(method));
        write_archive(good, {{"plan.json", bytes, method}});
        const QByteArray archive = file_bytes(good);
        // Past the local header (30 bytes, the name and the extra field), inside the data.
        const auto u16 = [&archive](int at) {
            return static_cast<unsigned char>(archive[at]) |
                   static_cast<unsigned char>(archive[at + 1]) << 8;
        };
        const int data_start = 30 + u16(26) + u16(28);
        const int data_end = archive.indexOf("PK\x01\x02");
        ASSERT_GT(data_end, data_start + 100);
        for (const int at : {data_start + 5, (data_start + data_end) / 2, data_end - 3}) {
            QByteArray damaged = archive;
            damaged[at] = static_cast<char>(damaged[at] ^ 0x21);
            const QString path = dir.filePath(QString("damaged_%1_%2.uzf").arg(method).arg(at));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(damaged);
            file.close();
            SCOPED_TRACE(at);
            QTemporaryDir out;
            std::optional<QByteArray> kept;
            try {
                txcore::extract_zip_archive(path, out.path(), kept);
                ADD_FAILURE() << "damaged data read";
            } catch (const txcore::InvalidArchiveError& e) {
                EXPECT_NE(std::string(e.what()).find("' of the archive '" + path.toStdString() +
                                                     "' is damaged: "),
                          std::string::npos)
                    << e.what();
            }
            EXPECT_THROW(txcore::load_board_from_ufiv(path), txcore::InvalidArchiveError);
        }
    }
}

// The kept document's file is written only when it is needed: a later member whose name
// differs only in case is another file here, and the load reads the first one from it.
TEST(BoardArchiveReading, ALaterMemberOfANameDifferingInCaseLeavesBothFiles) {
    Json first = txcore::parse_json_text(DOCUMENT);
    Json second = first;
    second["elements"][0]["pins"][0]["x"] = 42.0;
    const QByteArray first_text = QByteArray::fromStdString(first.dump());
    const QByteArray second_text = QByteArray::fromStdString(second.dump());
    QTemporaryDir dir;
    const QString path = dir.filePath("cases.uzf");
    write_archive(
        path, {{"plan.json", first_text, ZIP_CM_STORE}, {"PLAN.json", second_text, ZIP_CM_STORE}});

    QTemporaryDir out;
    std::optional<QByteArray> kept;
    txcore::extract_zip_archive(path, out.path(), kept);
    EXPECT_FALSE(kept);
    EXPECT_EQ(file_bytes(out.filePath("plan.json")), first_text);
    EXPECT_EQ(file_bytes(out.filePath("PLAN.json")), second_text);

    const txcore::Board board = txcore::load_board_from_ufiv(path);
    ASSERT_EQ(board.elements.size(), 1u);
    EXPECT_EQ(board.elements[0].pins[0].x, 1.5);
}

}  // namespace

namespace {

// A JSON array of `count` zeros after `first` (the first item).
std::string zeros(std::int64_t count, const std::string& first = "0") {
    std::string text;
    text.reserve(static_cast<std::size_t>(count) * 2 + first.size() + 2);
    text += "[" + first;
    for (std::int64_t i = 0; i < count; ++i) {
        text += ",0";
    }
    return text + "]";
}

// An object of `count` members.
std::string members(std::int64_t count) {
    std::string text = "{";
    for (std::int64_t i = 0; i < count; ++i) {
        text += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
    }
    return text + "}";
}

}  // namespace

TEST(BoardDocumentReading, DocumentsBeyondTheMemoryBoundsAreRefused) {
    const std::int64_t budget = txcore::MAX_JSON_VALUE_COST;
    const std::int64_t heap = txcore::JSON_HEAP_VALUE_COST;
    struct Case {
        const char* what;
        std::string text;
    };
    // Each over the bound; 1e-400 is a number the fast reading leaves to nlohmann's parser.
    const std::vector<Case> cases = {
        {"numbers", zeros(budget)},
        {"numbers read by nlohmann's parser", zeros(budget, "1e-400")},
        {"members", members(budget / (heap + 1) + 1)},
        {"empty arrays", "[" + std::string("[]") + [&] {
             std::string more;
             for (std::int64_t i = 0; i < budget / heap; ++i) {
                 more += ",[]";
             }
             return more;
         }() + "]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(txcore::parse_json_text(c.text), txcore::JsonTooLargeError);
    }
    // Just inside the bound everything reads.
    // Just inside the bound everything reads: the items and their array.
    const std::int64_t items = budget - heap;
    EXPECT_EQ(txcore::parse_json_text(zeros(items - 1)).size(), static_cast<std::size_t>(items));
    EXPECT_EQ(txcore::parse_json_text(zeros(items - 1, "1e-400")).size(),
              static_cast<std::size_t>(items));

    // Text longer than the bound is refused before it is read, whatever it holds.
    std::string padded(static_cast<std::size_t>(txcore::MAX_JSON_DOCUMENT_BYTES) + 1, ' ');
    padded[0] = '1';
    EXPECT_THROW(txcore::parse_json_text(padded), txcore::JsonTooLargeError);
}

TEST(BoardArchiveReading, CraftedDocumentsAreRefusedByNameAndRealPlansStillLoad) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 16 MiB of zeros and one more byte than the document bound, in archives of a few
    // hundred kilobytes.
    struct Case {
        const char* what;
        std::int64_t bytes;
    };
    for (const Case& c : {Case{"16 MiB of zeros", std::int64_t{16} << 20},
                          Case{"past the document bound", txcore::MAX_JSON_DOCUMENT_BYTES + 1}}) {
        SCOPED_TRACE(c.what);
        QByteArray text(static_cast<int>(c.bytes), '0');
        text[0] = '[';
        for (int i = 2; i < text.size() - 1; i += 2) {
            text[i] = ',';
        }
        text[text.size() - 1] = ']';
        if (text.size() % 2 == 0) {
            text[text.size() - 2] = ' ';
        }
        const QString path = dir.filePath(QString("crafted-%1.uzf").arg(c.bytes));
        write_archive(path, {{"board.json", text, ZIP_CM_DEFLATE}});
        text.clear();
        ASSERT_LT(QFileInfo(path).size(), 1 << 20);
        try {
            txcore::load_board_from_ufiv(path);
            ADD_FAILURE() << "loaded";
        } catch (const txcore::ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos)
                << e.what();
        }
    }

    // The largest plan of the benchmarks: 10,000 pins with a 100-point curve each.
    std::vector<txcore::Pin> pins;
    for (int p = 0; p < 10000; ++p) {
        std::vector<double> currents(100);
        std::vector<double> voltages(100);
        for (int k = 0; k < 100; ++k) {
            voltages[static_cast<std::size_t>(k)] = 5.0 * std::sin(k * 0.0628 + p * 0.001);
            currents[static_cast<std::size_t>(k)] = 0.00105 * std::sin(k * 0.0628 + 0.3);
        }
        pins.emplace_back(p * 1.5, p * 0.25, std::nullopt,
                          std::vector<txcore::Measurement>{txcore::Measurement(
                              txcore::MeasurementSettings(10000, 4750, 5, 100),
                              txcore::IVCurve(currents, voltages), std::nullopt, std::nullopt,
                              true)});
    }
    const txcore::Board plan({txcore::Element(pins)});
    const QString path = txcore::save_board_to_ufiv(dir.filePath("real.uzf"), plan);
    const txcore::Board loaded = txcore::load_board_from_ufiv(path);
    ASSERT_EQ(loaded.elements.at(0).pins.size(), 10000u);
    EXPECT_EQ(loaded.elements.at(0).pins.back(), plan.elements.at(0).pins.back());
}
