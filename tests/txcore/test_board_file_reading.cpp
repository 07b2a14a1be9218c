// Reading board documents: RapidJSON's reader builds our document type. It must accept what
// nlohmann's parser (the reading before it) accepts and give the same values of the same types; the
// tests hold the two side by side on tables and on many mutated inputs. Schema checks and archive
// reading are held to their own verdicts.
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
#include <regex>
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

// A reading's outcome: "value " and the typed value, or the error's class.
template <typename Parse>
std::string outcome_of(Parse parse, const std::string& text) {
    try {
        return "value " + typed_text(parse(text));
    } catch (const txcore::JsonSyntaxError&) {
        return "JsonSyntaxError";
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
}

int depth_of(const Json& value) {
    int deepest = 0;
    if (value.is_structured()) {
        for (const Json& item : value) {
            deepest = std::max(deepest, depth_of(item));
        }
        ++deepest;
    }
    return deepest;
}

// nlohmann's parser, the reading board documents had before, with the depth bound.
Json nlohmann_reading(const std::string& text) {
    try {
        Json value = Json::parse(text);
        if (depth_of(value) > txcore::MAX_JSON_DEPTH) {
            throw txcore::JsonSyntaxError("too deep");
        }
        return value;
    } catch (const nlohmann::json::exception& e) {
        throw txcore::JsonSyntaxError(e.what());
    }
}

// parse_json_text must accept what nlohmann's parser accepts, refuse the rest as
// JsonSyntaxError, and give the same values of the same types. The one difference:
// RapidJSON refuses a zero written with an exponent past 308 (0e400), which nlohmann reads
// as 0; no writer writes one.
void expect_reads_like_nlohmann(const std::string& text) {
    const std::string ours =
        outcome_of([](const std::string& t) { return txcore::parse_json_text(t); }, text);
    const std::string theirs = outcome_of(nlohmann_reading, text);
    if (ours == "JsonSyntaxError" && theirs != ours) {
        try {
            txcore::parse_json_text(text);
        } catch (const txcore::JsonSyntaxError& e) {
            static const std::regex zero_too_big("(^|[^0-9.])0(\\.0*)?[eE]\\+?0*[0-9]{3,}");
            if (std::string(e.what()).find("Number too big") != std::string::npos &&
                std::regex_search(text, zero_too_big)) {
                return;
            }
        }
    }
    EXPECT_EQ(ours, theirs) << "text: " << Json(text).dump(-1, ' ', true);
}

TEST(BoardDocumentReading, ReadsLikeNlohmannsParser) {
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
    for (const std::string& text : texts) {
        expect_reads_like_nlohmann(text);
    }
    // The difference named above.
    EXPECT_THROW(txcore::parse_json_text("[0e400]"), txcore::JsonSyntaxError);
    EXPECT_EQ(Json::parse("[0e400]")[0], 0.0);
}

// Every byte after a backslash, every code unit around the surrogates in every pairing, and
// every pair of bytes (with up to two more) inside a string.
TEST(BoardDocumentReading, EveryEscapeAndByteSequenceReadsLikeNlohmannsParser) {
    for (int c = 0; c < 256; ++c) {
        expect_reads_like_nlohmann("[\"a\\" + std::string(1, static_cast<char>(c)) + "b\"]");
    }
    const std::vector<std::string> units = {"0000", "001f", "0041", "007F", "0080", "07ff",
                                            "0800", "d7ff", "D800", "dbff", "DC00", "dfff",
                                            "e000", "FFFF", "12",   "12x4", "zzzz"};
    for (const std::string& first : units) {
        expect_reads_like_nlohmann("[\"\\u" + first + "\"]");
        for (const std::string& second : units) {
            expect_reads_like_nlohmann("[\"\\u" + first + "\\u" + second + "\"]");
            expect_reads_like_nlohmann("{\"\\u" + first + "x\\u" + second + "\": 0}");
        }
        expect_reads_like_nlohmann("[\"\\u" + first + "\\n\"]");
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
                expect_reads_like_nlohmann(text);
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

// Text of every kind: escapes, surrogate pairs, raw UTF-8 of two to four bytes, numbers of
// each form.
const std::string TEXTS_AND_NUMBERS =
    R"({"s": ["a\"b\\c\/d\b\f\n\r\t", "\u00e9\u4E2D\ud83d\ude00", ")"
    "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\x7f"
    R"(", ""], "n": [0, -0, 12, -7, 1.5e3, -2.25E-2, 0.1, 18446744073709551615,
-9223372036854775808, 1e308], "t": [true, false, null], "o": {"": {}, "k": [[]]}})";

// Single-byte changes of board documents: each kind of damage the text can take, at every
// place, deterministically.
TEST(BoardDocumentReading, MutatedDocumentsReadLikeNlohmannsParser) {
    const std::string replacements =
        "{}[]\",:0123456789-+.eEtrufalsn \\/u\x01\x7f\x80\xbf\xc2\xe0\xed\xf0\xf4\xff";
    ASSERT_NO_THROW(txcore::parse_json_text(DOCUMENT));
    ASSERT_NO_THROW(txcore::parse_json_text(TEXTS_AND_NUMBERS));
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
        expect_reads_like_nlohmann(text);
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
    EXPECT_EQ(typed_text(back), typed_text(Json::parse(text)));
}

// valijson's verdicts on the board schema in strong type mode: an integer is a number, an
// unknown key is allowed, a missing required key, a wrong type or an empty zone is not.
TEST(BoardDocumentValidation, TheBoardSchemaTakesBoardsAndRefusesTheRest) {
    const Json document = txcore::parse_json_text(DOCUMENT);
    struct Case {
        const char* pointer;
        Json value;  // a discarded value removes the key
        bool fits;
    };
    const std::vector<Case> cases = {
        {"", document, true},
        {"/elements/0/pins/0/x", 3, true},
        {"/elements/0/pins/0/x", 18446744073709551615u, true},
        {"/elements/0/pins/0/x", "3", false},
        {"/elements/0/pins/0/x", true, false},
        {"/elements/0/rotation", nullptr, true},
        {"/elements/0/bounding_zone", Json::array(), false},
        {"/elements/0/unknown", Json::array({1}), true},
        {"/version", Json(Json::value_t::discarded), false},
        {"/elements/0/pins", Json(Json::value_t::discarded), false},
        {"/elements", Json::object(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer);
        Json variant = document;
        const Json::json_pointer pointer(c.pointer);
        if (c.value.is_discarded()) {
            variant[pointer.parent_pointer()].erase(pointer.back());
        } else {
            variant[pointer] = c.value;
        }
        EXPECT_EQ(!txcore::schema_violation(variant, txcore::path_to_ufiv_schema()), c.fits);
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

// An archive written through libzip with each member's own compression method.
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
        // The document is parsed from the kept bytes; its file is not written out.
        EXPECT_FALSE(QFileInfo::exists(out.filePath("plan.json")));
        // Every other member is on disk as it was stored.
        EXPECT_EQ(file_bytes(out.filePath("other.json")), QByteArray("[1]"));
        EXPECT_EQ(file_bytes(out.filePath("notes.txt")), QByteArray("x"));

        const txcore::Board board = txcore::load_board_from_ufiv(path);
        EXPECT_EQ(board.elements, expected.elements);
    }
}

// Damage anywhere in a stored or deflated document is refused with libzip's own account of
// it, never read as a document.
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
    // Each over the bound; 1e-400 is a number that underflows (read by strtod).
    const std::vector<Case> cases = {
        {"numbers", zeros(budget)},
        {"numbers after an underflow", zeros(budget, "1e-400")},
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
