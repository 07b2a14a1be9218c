// The two board format versions: plans of the old one (at most two references a pin, no pin
// thresholds) load and are written byte for byte as before; plans that hold more are written in
// the new one, with its own schema, and come back as they were.
#include <gtest/gtest.h>
#include <zip.h>

#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "board_test_support.h"
#include "txcore/filemanager/board_file.h"
#include "txcore/filemanager/json_reader.h"
#include "txcore/filemanager/schema_validation.h"

using namespace txcore;
using board_test::read_file;
using board_test::write_file;

namespace {

// The document member of a board archive, as written.
QByteArray document_member(const QString& archive_path) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(archive_path).constData(), ZIP_RDONLY, &error);
    if (archive == nullptr) {
        ADD_FAILURE() << "not an archive: " << archive_path.toStdString();
        return {};
    }
    zip_stat_t stat;
    zip_stat_index(archive, 0, 0, &stat);
    QByteArray data(static_cast<int>(stat.size), '\0');
    zip_file_t* file = zip_fopen_index(archive, 0, 0);
    zip_fread(file, data.data(), stat.size);
    zip_fclose(file);
    zip_discard(archive);
    return data;
}

QString old_plan(const char* name) {
    return QString(OLD_PLANS_DIR) + "/" + name;
}

Measurement reference(double scale, double resistance = 4750.0) {
    return board_test::measurement(true, resistance, scale);
}

// Plans written by the program before pins could hold more references: three pins with a
// reference and a test curve each, and the same with a second reference on the second pin
// (which the old format tolerates).
TEST(BoardVersions, OldPlansLoadAndAreWrittenByteForByte) {
    struct Case {
        const char* file;
        std::size_t references_of_second_pin;
    };
    for (const Case& c : {Case{"plan-1.1.2.json", 1}, Case{"plan-1.1.2-two-references.json", 2}}) {
        SCOPED_TRACE(c.file);
        const QByteArray original = read_file(old_plan(c.file));
        const Board board = load_board_from_ufiv(old_plan(c.file));
        ASSERT_EQ(board.elements.size(), 1u);
        ASSERT_EQ(board.elements[0].pins.size(), 3u);
        EXPECT_EQ(board.elements[0].pins[1].get_reference_measurements().size(),
                  c.references_of_second_pin);
        EXPECT_STREQ(board.format_version(), "1.1.2");
        QTemporaryDir dir;
        const QString written = save_board_to_ufiv(dir.filePath("plan.uzf"), board);
        EXPECT_TRUE(document_member(written) == original) << "the document changed";
    }
}

// A "threshold" means something only in documents of the new version: in an old one it is an
// unknown key, which the old program let through whatever it held, and so does this one.
TEST(BoardVersions, AThresholdInAnOldPlanIsAnUnknownKey) {
    QTemporaryDir dir;
    Json document = parse_json_text(read_file(old_plan("plan-1.1.2.json")).toStdString());
    for (const Json& value : {Json(0.05), Json("abc"), Json(-3)}) {
        SCOPED_TRACE(value.dump());
        document["elements"][0]["pins"][0]["threshold"] = value;
        const QString path = dir.filePath("plan.json");
        write_file(path, QByteArray::fromStdString(document.dump()));
        const Board board = load_board_from_ufiv(path);
        EXPECT_FALSE(board.elements[0].pins[0].threshold);
        EXPECT_STREQ(board.format_version(), "1.1.2");
    }
}

TEST(BoardVersions, PlansWithMoreReferencesOrPinThresholdsRoundTripInTheNewVersion) {
    struct Case {
        const char* what;
        std::vector<Measurement> measurements;
        std::optional<double> threshold;
    };
    const Case cases[] = {
        {"three references", {reference(1.0), reference(1.1), reference(0.9)}, std::nullopt},
        {"learned threshold",
         {reference(1.0), reference(1.1), board_test::measurement(false)},
         0.0625},
        {"sixteen references and a threshold",
         std::vector<Measurement>(MAX_REFERENCES, reference(1.0)), 1.0 / 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board board = board_test::full_board();
        board.elements[0].pins[1].measurements = c.measurements;
        board.elements[0].pins[1].threshold = c.threshold;
        QTemporaryDir dir;
        const QString path = save_board_to_ufiv(dir.filePath("plan.uzf"), board);
        const QByteArray written = document_member(path);
        EXPECT_EQ(parse_json_text(written.toStdString())["version"], "1.2.0");
        EXPECT_FALSE(
            schema_violation(parse_json_text(written.toStdString()), path_to_ufiv_1_2_0_schema()));

        const Board loaded = load_board_from_ufiv(path);
        EXPECT_EQ(loaded.elements[0].pins, board.elements[0].pins);
        EXPECT_EQ(loaded.elements[0].pins[1].get_reference_measurements().size(),
                  std::count_if(c.measurements.begin(), c.measurements.end(),
                                [](const Measurement& m) { return m.reference(); }));
        // Written again, byte for byte the same.
        QTemporaryDir other;
        const QString again = save_board_to_ufiv(other.filePath("plan.uzf"), loaded);
        EXPECT_TRUE(document_member(again) == written) << "the document changed";
    }
}

// The new version's schema takes every document the old one takes, and checks the thresholds.
TEST(BoardVersions, TheNewSchemaRefusesNothingTheOldTakesButABadThreshold) {
    const Json document =
        parse_json_text(read_file(old_plan("plan-1.1.2-two-references.json")).toStdString());
    struct Case {
        const char* pointer;
        Json value;
        bool old_fits;
        bool new_fits;
    };
    const std::vector<Case> cases = {
        {"", document, true, true},
        {"/elements/0/pins/0/x", "3", false, false},
        {"/elements/0/pins/0/iv_curves/0/is_reference", 1, false, false},
        {"/elements/0/pins/0/unknown", Json::array({1}), true, true},
        {"/elements/0/pins/0/multiplexer_output", nullptr, true, true},
        {"/elements/0/pins/0/threshold", 0.1, true, true},
        {"/elements/0/pins/0/threshold", 0, true, true},
        {"/elements/0/pins/0/threshold", 1, true, true},
        {"/elements/0/pins/0/threshold", nullptr, true, true},
        {"/elements/0/pins/0/threshold", "0.1", true, false},
        {"/elements/0/pins/0/threshold", -0.01, true, false},
        {"/elements/0/pins/0/threshold", 1.01, true, false},
        {"/elements/0/pins/0/threshold", Json::array({0.1}), true, false},
        {"/elements/0/pins/0/threshold", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pointer) + " = " + c.value.dump().substr(0, 40));
        Json variant = document;
        variant[Json::json_pointer(c.pointer)] = c.value;
        EXPECT_EQ(!schema_violation(variant, path_to_ufiv_schema()), c.old_fits);
        EXPECT_EQ(!schema_violation(variant, path_to_ufiv_1_2_0_schema()), c.new_fits);
    }
}

// A malformed threshold in a document of the new version is refused on loading, by the schema
// and, without validation, by the model.
TEST(BoardVersions, AMalformedThresholdIsRefusedOnLoading) {
    QTemporaryDir dir;
    Json document = parse_json_text(read_file(old_plan("plan-1.1.2.json")).toStdString());
    document["version"] = "1.2.0";
    for (const Json& value : {Json("0.1"), Json(2.0), Json(-1), Json::object()}) {
        SCOPED_TRACE(value.dump());
        document["elements"][0]["pins"][2]["threshold"] = value;
        const QString path = dir.filePath("plan.json");
        write_file(path, QByteArray::fromStdString(document.dump()));
        EXPECT_THROW(load_board_from_ufiv(path), ValidationError);
        EXPECT_THROW(load_board_from_ufiv(path, false), ValueError);
    }
    document["elements"][0]["pins"][2]["threshold"] = 0.25;
    const QString path = dir.filePath("plan.json");
    write_file(path, QByteArray::fromStdString(document.dump()));
    EXPECT_EQ(load_board_from_ufiv(path).elements[0].pins[2].threshold, 0.25);
}

}  // namespace
