/*
 * Tests saving a board to a .uzf archive, telling input formats apart, and loading boards from
 * archives, plain JSON and R8 documents. Tests work in their own QTemporaryDir, so they share no
 * files, only the document constants and the helpers below. Saved archives are read back in two
 * ways: through libzip directly, to check member order, compression and bytes, and through
 * load_board_from_ufiv, to check what a user gets back. Broken inputs are written by hand or with
 * write_zip_archive, and the tests then check which error class comes out. Two tests redirect
 * TMPDIR to watch the extraction folder and put the old value back at their end.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <limits>

#include "board_test_support.h"
#include "txcore/filemanager/board_file.h"
#include "txcore/filemanager/file_ufiv_format.h"
#include "txcore/filemanager/json_reader.h"
#include "txcore/filemanager/json_text_writer.h"
#include "txcore/filemanager/schema_validation.h"
#include "txcore/filemanager/zip_archive.h"

using namespace txcore;
using board_test::read_file;
using board_test::write_file;

namespace {

// Holds copies rather than pointers into libzip, so the entries stay valid after the archive is
// closed. The compression field keeps libzip's method number, to be compared with constants such
// as ZIP_CM_STORE.
struct MemberInfo {
    std::string name;
    int compression;
    QByteArray data;
};

// The members of an archive as libzip sees them.
std::vector<MemberInfo> archive_members(const QString& path) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (archive == nullptr) {
        ADD_FAILURE() << "not an archive: " << path.toStdString();
        return {};
    }
    std::vector<MemberInfo> members;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        // stat.size is the uncompressed size and zip_fread delivers unpacked bytes, so the buffer
        // fits for stored and compressed members alike.
        QByteArray data(static_cast<int>(stat.size), '\0');
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        zip_fread(file, data.data(), stat.size);
        zip_fclose(file);
        // stat.name points into memory owned by the open archive. Building the std::string here,
        // before zip_discard, is what keeps the name usable by the caller.
        members.push_back({stat.name, stat.comp_method, data});
    }
    // Closes the handle without writing anything back, which suits an archive that was only read.
    zip_discard(archive);
    return members;
}

QStringList entries(const QString& folder) {
    // Hidden entries are included so that the lock files, whose names begin with a dot, show up
    // along with any leftover. Sorting by name lets callers compare with a fixed list, and folders
    // count as entries too.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// The smallest board document the tests load: one element, one pin, one curve of two samples. It
// has no "PCB" key, so tests that need an image name add that object themselves.
const char* const MINIMAL_DOCUMENT = R"({"version": "1.1.2", "elements": [{"pins": [{"x": 1, "y": 2,
    "iv_curves": [{"measurement_settings": {"sampling_rate": 1, "internal_resistance": 2,
    "max_voltage": 3, "probe_signal_frequency": 4}, "voltages": [0, 1], "currents": [0, 1]}]}]}]})";

// A normal R8 document: one element found automatically with an empty zone, one pin with a
// lone measured curve.
const char* const R8_DOCUMENT = R"({"elements": [{"is_manual": false, "bounding_zone": [],
    "probability": 0.5, "pins": [{"x": 3, "y": 4, "score": 0.1, "ivc": {"measure_settings":
    {"flags": 3, "desc_frequency": 100000, "max_voltage": 5.0, "probe_signal_frequency": 1000,
    "n_points": 100}, "current": [0.0, 0.001], "voltage": [0.0, 5.0]}}]}]})";

TEST(SaveBoard, WritesTheArchiveWithJsonFirstAndPngStored) {
    QTemporaryDir dir;
    const Board board = board_test::full_board();
    // The name is passed without a suffix, so the returned path is the one to open. The members
    // take their names from its stem: "board" gives board.json and board.png.
    const QString written = save_board_to_ufiv(dir.filePath("board"), board);
    EXPECT_EQ(written, dir.filePath("board.uzf"));
    // Beside the plan only the lock file that saves of it share.
    EXPECT_EQ(entries(dir.path()), (QStringList{".board.uzf.lock", "board.uzf"}))
        << "staging files were left behind";

    // Members are listed in archive index order, so the checks on [0] and [1] also fix that the
    // document comes before the image. The size is asserted first because the lines below index
    // into the vector.
    const auto members = archive_members(written);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].name, "board.json");
    EXPECT_EQ(members[1].name, "board.png");
    for (const auto& member : members) {
        EXPECT_EQ(member.compression, ZIP_CM_STORE) << member.name;
    }
    // The JSON member is exactly the board document with the image member's name, empty
    // zones left out.
    Json expected = board.to_json();
    expected["PCB"]["pcb_image_path"] = "board.png";
    expected["elements"][1].erase("bounding_zone");
    // Compares text rather than parsed values, so number formatting and layout count as well.
    EXPECT_EQ(members[0].data.toStdString(), to_json_text(expected));
    QImage png;
    ASSERT_TRUE(png.loadFromData(members[1].data, "PNG"));
    EXPECT_TRUE(board_test::same_pixels(png, *board.image));

    // A path that already ends in .uzf is kept.
    EXPECT_EQ(save_board_to_ufiv(dir.filePath("x.uzf"), board), dir.filePath("x.uzf"));
}

TEST(SaveBoard, WithoutImageWritesOnlyTheDocument) {
    QTemporaryDir dir;
    Board board = board_test::full_board();
    board.image.reset();
    // The stem is now "plan", which shows that the member name follows the target file and is not
    // a fixed word.
    const auto members = archive_members(save_board_to_ufiv(dir.filePath("plan.uzf"), board));
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].name, "plan.json");
    const Json document = parse_json_text(members[0].data.toStdString());
    EXPECT_FALSE(document["PCB"].contains("pcb_image_path"));
}

// The curve values stress the text form of a double. For instance nextafter(1.0, 2.0) is about
// 1.0000000000000002, so a writer that kept only 15 digits would give back 1.0. The values go
// through both the JSON writer and the reader.
TEST(SaveBoard, RoundTripKeepsEverythingBitExact) {
    QTemporaryDir dir;
    Board board = board_test::full_board();
    // Values whose text is easy to get wrong.
    board.elements[0].pins[0].measurements[0].ivc = IVCurve(
        {-0.0, 1e-300, std::numeric_limits<double>::denorm_min(), 0.1, 1.0 / 3.0, 1e16,
         123456789.125},
        {std::nextafter(1.0, 2.0), -1e-05, 0.0001, 9.999999999999999e-05, 2.5e15, -7.0, 1e308});
    // A name with Cyrillic letters and a space exercises the file path and also the member names,
    // since those are built from the same stem.
    const QString path = save_board_to_ufiv(dir.filePath("Плата 1"), board);
    const Board loaded = load_board_from_ufiv(path);

    ASSERT_EQ(loaded.elements.size(), board.elements.size());
    // Only the first element can be compared whole. The second starts with an empty zone and
    // returns with none, so its pins are compared on their own further down.
    EXPECT_EQ(loaded.elements[0], board.elements[0]);
    EXPECT_EQ(loaded.pcb, board.pcb);
    // An empty zone comes back as no zone.
    EXPECT_FALSE(loaded.elements[1].bounding_zone);
    EXPECT_EQ(loaded.elements[1].pins, board.elements[1].pins);
    // Bit-exact curves: -0.0 == 0.0 would hide a lost sign.
    const auto& a = board.elements[0].pins[0].measurements[0].ivc;
    const auto& b = loaded.elements[0].pins[0].measurements[0].ivc;
    // Equal sizes must hold before memcmp, which takes its length from a alone and would otherwise
    // read past the end of a shorter b.
    ASSERT_EQ(a.currents.size(), b.currents.size());
    EXPECT_EQ(std::memcmp(a.currents.data(), b.currents.data(), a.currents.size() * sizeof(double)),
              0);
    EXPECT_EQ(std::memcmp(a.voltages.data(), b.voltages.data(), a.voltages.size() * sizeof(double)),
              0);
    ASSERT_TRUE(loaded.image);
    EXPECT_TRUE(board_test::same_pixels(*loaded.image, *board.image));
    // Comments with quotes, line breaks, Cyrillic and an emoji survive.
    EXPECT_EQ(loaded.elements[0].pins[0].comment, board.elements[0].pins[0].comment);
}

TEST(SaveBoard, FailedSaveLeavesThePreviousFileIntact) {
    QTemporaryDir dir;
    const QString path = save_board_to_ufiv(dir.filePath("board.uzf"), board_test::full_board());
    const QByteArray before = read_file(path);

    Board broken = board_test::full_board();
    // JSON has no way to write NaN, so this board cannot become a document and the save has to
    // fail with ValueError. The target already exists, which lets the next lines check that its
    // bytes were not touched.
    broken.elements[0].pins[0].measurements[0].ivc.currents[1] = std::nan("");
    EXPECT_THROW(save_board_to_ufiv(path, broken), ValueError);
    EXPECT_EQ(read_file(path), before);
    // The lock file stays after a failed save just as after a good one. Any other extra name would
    // be a staging file that the failure left behind.
    EXPECT_EQ(entries(dir.path()), (QStringList{".board.uzf.lock", "board.uzf"}));

    // The image cannot be written where a folder stands in its way.
    QDir().mkpath(dir.filePath("blocked.uzf"));
    // Here the target name itself belongs to a folder, so the finished archive cannot take its
    // place. The folder survives and a lock file for that name appears, as the listing below
    // expects.
    EXPECT_THROW(save_board_to_ufiv(dir.filePath("blocked.uzf"), board_test::full_board()),
                 OSError);
    EXPECT_EQ(entries(dir.path()),
              (QStringList{".blocked.uzf.lock", ".board.uzf.lock", "blocked.uzf", "board.uzf"}));
    EXPECT_EQ(read_file(path), before);

    // Parent folders are not created on demand: a save into a missing folder is reported as
    // FileNotFoundError.
    EXPECT_THROW(save_board_to_ufiv(dir.filePath("no/such/folder/board"), board_test::full_board()),
                 FileNotFoundError);
}

TEST(SaveBoard, AnotherSaveReplacesTheFile) {
    QTemporaryDir dir;
    Board board = board_test::full_board();
    const QString path = save_board_to_ufiv(dir.filePath("board"), board);
    board.elements.pop_back();
    board.image.reset();
    // The path already ends in .uzf, so this goes to the same file. The second board has one
    // element fewer and no image, so a leftover from the first save, such as the old PNG member,
    // would show in the checks below.
    save_board_to_ufiv(path, board);
    const Board loaded = load_board_from_ufiv(path);
    EXPECT_EQ(loaded.elements.size(), 1u);
    EXPECT_FALSE(loaded.image);
}

TEST(DetectFormat, TellsTheFourFormsApart) {
    QTemporaryDir dir;
    write_file(dir.filePath("plan.json"), std::string(MINIMAL_DOCUMENT));
    // Plain JSON under an archive suffix, in capitals: an existing file is judged by its content,
    // so UFIV is expected below and not UFIV_ARCHIVED.
    write_file(dir.filePath("plan.UZF"), std::string(MINIMAL_DOCUMENT));
    write_file(dir.filePath("invalid.json"), std::string(R"({"version": 7, "elements": "no"})"));
    write_file(dir.filePath("r8.json"), std::string(R8_DOCUMENT));
    std::string alternative = R8_DOCUMENT;
    // The 8 is the length of "n_points". Renaming that single key is all that turns the normal R8
    // document into the second form.
    alternative.replace(alternative.find("n_points"), 8, "number_points");
    write_file(dir.filePath("r8_2.json"), alternative);

    // This file does not exist, so the suffix alone decides. A missing .json file gets no such
    // answer and throws FileNotFoundError, as the last check of this test shows.
    EXPECT_EQ(detect_format(dir.filePath("never-written.uzf")), Formats::UFIV_ARCHIVED);
    EXPECT_EQ(detect_format(dir.filePath("plan.UZF")), Formats::UFIV);
    EXPECT_EQ(detect_format(dir.filePath("plan.json")), Formats::UFIV);
    // The version is a number and the elements are a string, yet the answer is UFIV. Detection
    // does not require a valid document; refusing it is left to validation on load.
    EXPECT_EQ(detect_format(dir.filePath("invalid.json")), Formats::UFIV);
    EXPECT_EQ(detect_format(dir.filePath("r8.json")), Formats::NORMAL_R8);
    EXPECT_EQ(detect_format(dir.filePath("r8_2.json")), Formats::NEW_R8);

    // Neither R8 form: the alternative schema's error, prefixed and cut.
    write_file(dir.filePath("other.json"), std::string(R"({"elements": [{"pins": 5}]})"));
    try {
        detect_format(dir.filePath("other.json"));
        FAIL() << "accepted";
    } catch (const ValidationError& e) {
        const std::string prefix = "The input file has invalid format: ";
        const std::string message = e.what();
        // rfind with position 0 can match only at the start, so this is a starts-with test. The
        // length bound below applies to the part after the prefix, not to the whole message.
        EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
        EXPECT_GT(message.size(), prefix.size());
        EXPECT_LE(message.size() - prefix.size(), MAX_ERR_MSG_LEN);
    }
    EXPECT_THROW(detect_format(dir.filePath("missing.json")), FileNotFoundError);
}

TEST(DetectFormat, TheTwoR8SchemasNeverBothAccept) {
    std::string alternative = R8_DOCUMENT;
    alternative.replace(alternative.find("n_points"), 8, "number_points");
    // The last two documents have no point count key at all, the one feature that separates the
    // forms in the test above. They show that the schemas stay exclusive even when a document
    // offers nothing to tell them apart by.
    const char* documents[] = {R8_DOCUMENT, R"({"elements": []})",
                               R"({"elements": [{"is_manual": true, "pins": [{"ivc": null}]}]})"};
    for (const std::string& text : {std::string(documents[0]), std::string(documents[1]),
                                    std::string(documents[2]), alternative}) {
        const Json document = parse_json_text(text);
        int accepted = 0;
        for (const QString& schema :
             {path_to_r8_elements_schema(), path_to_r8_elements_2_schema()}) {
            try {
                validate_json(document, schema);
                ++accepted;
            } catch (const ValidationError&) {
            }
        }
        // Exactly one, so a document that neither schema accepts fails here as well. With two
        // acceptances the detected format would depend on which schema is tried first.
        EXPECT_EQ(accepted, 1) << text;
    }
}

TEST(LoadBoard, MissingFilesAreOneFamilyAndEverythingElseAnother) {
    QTemporaryDir dir;
    // An archive whose document names an image it does not hold.
    Json names_missing_image = parse_json_text(MINIMAL_DOCUMENT);
    names_missing_image["PCB"] = {{"pcb_image_path", "gone.png"}};
    const std::string missing_image_text = to_json_text(names_missing_image);
    // The same document goes into an archive and into a plain file, because both ways of loading
    // must report the absent image as a missing file.
    write_zip_archive(dir.filePath("missing_image.uzf"),
                      {{"missing_image.json", QByteArray::fromStdString(missing_image_text), {}}});
    write_file(dir.filePath("missing_image.json"), missing_image_text);
    // An archive without any JSON member counts as a missing file, not as a damaged archive.
    write_zip_archive(dir.filePath("no_json.uzf"), {{"board.png", "png?", {}}});
    // Begins with the signature of a zip entry, so a look at the first bytes is not enough to
    // refuse it. Opening it as an archive has to fail.
    write_file(dir.filePath("not_zip.uzf"), std::string("PK\x03\x04 but not really a zip file"));
    write_file(dir.filePath("not_json.json"), std::string("{\"version\": "));
    write_zip_archive(dir.filePath("bad_json.uzf"), {{"bad_json.json", "{[}", {}}});
    write_file(dir.filePath("schema.json"),
               std::string(R"({"version": "1.1.2", "elements": [{"pins": [{"x": 1}]}]})"));
    Json bad_curve = parse_json_text(MINIMAL_DOCUMENT);
    // One voltage against two currents. A JSON schema cannot compare the lengths of two arrays, so
    // it is the model that must refuse this curve, with the message checked at the end of the
    // test.
    bad_curve["elements"][0]["pins"][0]["iv_curves"][0]["voltages"] = {1.0};
    write_file(dir.filePath("model.json"), to_json_text(bad_curve));

    // With file_not_found true the load must throw FileNotFoundError; with false it must throw
    // another Error. A load that succeeds fails the test in both cases.
    struct Case {
        const char* file;
        bool file_not_found;
    };
    const Case cases[] = {
        {"missing.uzf", true},        {"missing.json", true},  {"missing_image.uzf", true},
        {"missing_image.json", true}, {"no_json.uzf", true},   {"not_zip.uzf", false},
        {"not_json.json", false},     {"bad_json.uzf", false}, {"schema.json", false},
        {"model.json", false},
    };
    for (const Case& c : cases) {
        try {
            load_board_from_ufiv(dir.filePath(c.file));
            ADD_FAILURE() << c.file << " loaded";
        } catch (const FileNotFoundError& e) {
            // Handlers are tried in order, so this one has to stand before the handler for Error,
            // which would also catch every class derived from it.
            EXPECT_TRUE(c.file_not_found) << c.file << ": " << e.what();
        } catch (const Error& e) {
            EXPECT_FALSE(c.file_not_found) << c.file << ": " << e.what();
        }
    }
    // The same file passes the loop above as a FileNotFoundError, so ImageNotFoundError has to
    // remain a kind of FileNotFoundError. Callers that catch the family rely on that.
    EXPECT_THROW(load_board_from_ufiv(dir.filePath("missing_image.uzf")), ImageNotFoundError);
    EXPECT_THROW(load_board_from_ufiv(dir.filePath("not_zip.uzf")), InvalidArchiveError);
    EXPECT_THROW(load_board_from_ufiv(dir.filePath("not_json.json")), JsonSyntaxError);
    EXPECT_THROW(load_board_from_ufiv(dir.filePath("schema.json")), ValidationError);
    // Without validation the model's own check speaks.
    EXPECT_THROW(load_board_from_ufiv(dir.filePath("schema.json"), false), ValueError);
    try {
        load_board_from_ufiv(dir.filePath("model.json"));
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("len(voltages) = 1"), std::string::npos) << e.what();
    }
}

TEST(LoadBoard, PlainJsonTakesItsImageFromTheDocumentElseBesideIt) {
    QTemporaryDir dir;
    const QImage beside = board_test::sample_image();
    // Differs from the sample image in size and colour, so the pixel comparison tells which of the
    // two files was loaded.
    QImage named(5, 5, QImage::Format_ARGB32);
    named.fill(Qt::green);
    ASSERT_TRUE(beside.save(dir.filePath("plan.png")));
    ASSERT_TRUE(named.save(dir.filePath("photo.bmp")));
    write_file(dir.filePath("plan.json"), std::string(MINIMAL_DOCUMENT));

    Board board = load_board_from_ufiv(dir.filePath("plan.json"));
    ASSERT_TRUE(board.image);
    EXPECT_TRUE(board_test::same_pixels(*board.image, beside));

    Json document = parse_json_text(MINIMAL_DOCUMENT);
    // plan.png still lies beside the document, so this also checks precedence: an image named in
    // the document wins over one that merely shares its stem. The name is relative to the folder
    // of the JSON file.
    document["PCB"] = {{"pcb_image_path", "photo.bmp"}};
    write_file(dir.filePath("plan.json"), to_json_text(document));
    board = load_board_from_ufiv(dir.filePath("plan.json"));
    ASSERT_TRUE(board.image);
    EXPECT_TRUE(board_test::same_pixels(*board.image, named));

    // Same stem only: other.png does not belong to plan2.json.
    write_file(dir.filePath("plan2.json"), std::string(MINIMAL_DOCUMENT));
    // The folder holds plan.png and photo.bmp by now, and neither has the stem plan2. The reader
    // leaves img_pth empty and the load succeeds without an image instead of throwing.
    FileUFIVFormat reader(dir.filePath("plan2.json"));
    EXPECT_TRUE(reader.img_pth.isEmpty());
    EXPECT_FALSE(load_board_from_ufiv(dir.filePath("plan2.json")).image);
}

TEST(LoadBoard, ConvertsR8DocumentsAndTakesImagePng) {
    QTemporaryDir dir;
    write_file(dir.filePath("elements.json"), std::string(R8_DOCUMENT));
    // For R8 documents the image has the fixed name image.png; it does not follow the stem of
    // elements.json.
    ASSERT_TRUE(board_test::sample_image().save(dir.filePath("image.png")));

    const Board board = load_board_from_ufiv(dir.filePath("elements.json"));
    ASSERT_EQ(board.elements.size(), 1u);
    // The flag is turned round in conversion: is_manual false becomes set_automatically true.
    EXPECT_EQ(board.elements[0].set_automatically, true);
    EXPECT_FALSE(board.elements[0].bounding_zone);
    const Pin& pin = board.elements[0].pins[0];
    ASSERT_EQ(pin.measurements.size(), 1u);
    // Loading turns a lone measured curve into the reference.
    EXPECT_EQ(pin.measurements[0].is_reference, true);
    // 100000, 5.0 and 1000 come straight from desc_frequency, max_voltage and
    // probe_signal_frequency. The document contains no 475.0; the conversion supplies it.
    EXPECT_EQ(pin.measurements[0].settings, MeasurementSettings(100000, 475.0, 5.0, 1000));
    ASSERT_TRUE(board.image);

    FileR8NormalFormat reader(dir.filePath("elements.json"));
    // By default get_json returns the converted document, which carries a version. With false it
    // returns the R8 document as it was read, without one.
    EXPECT_EQ(reader.get_json()["version"], "1.1.2");
    EXPECT_FALSE(reader.get_json(false).contains("version"));
    // Unconverted, the document does not fit the board schema.
    EXPECT_THROW(load_board_from_ufiv(dir.filePath("elements.json"), true, false), ValidationError);
}

TEST(LoadBoard, ArchiveMembersThatWouldLeaveTheFolderAreRefused) {
    QTemporaryDir dir;
    QTemporaryDir tmp;
    const QByteArray tmp_before = qgetenv("TMPDIR");
    // Set only after dir and tmp exist, so tmp starts out empty and whatever appears in it later
    // comes from the loader.
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    // Covers a step up, an absolute path, a climb hidden behind a subfolder, a backslash and a
    // drive letter. The third goes down into a and then up twice, which ends at ../escaped.json.
    const char* names[] = {"../escaped.json", "/abs/escaped.json", "a/../../escaped.json",
                           "..\\escaped.json", "C:/escaped.json"};
    for (const char* name : names) {
        // The content is a valid document, so the member's name is the only reason for refusal,
        // and the "leads outside" text confirms it.
        write_zip_archive(dir.filePath("evil.uzf"),
                          {{QString::fromUtf8(name), MINIMAL_DOCUMENT, {}}});
        try {
            load_board_from_ufiv(dir.filePath("evil.uzf"));
            ADD_FAILURE() << name << " extracted";
        } catch (const InvalidArchiveError& e) {
            EXPECT_NE(std::string(e.what()).find("leads outside"), std::string::npos) << e.what();
        }
        QFile::remove(dir.filePath("evil.uzf"));
    }
    // An extraction folder made directly in tmp would let ../escaped.json land exactly here. The
    // emptiness check further down also proves that the extraction folder is removed when a load
    // fails.
    EXPECT_FALSE(QFile::exists(QDir(tmp.path()).filePath("escaped.json")));
    EXPECT_FALSE(QFile::exists(dir.filePath("escaped.json")));
    EXPECT_TRUE(entries(tmp.path()).isEmpty()) << entries(tmp.path()).join(", ").toStdString();
    qputenv("TMPDIR", tmp_before);
}

TEST(LoadBoard, TemporaryFolderIsGoneOnceTheBoardIsLoaded) {
    QTemporaryDir dir;
    const QString path = save_board_to_ufiv(dir.filePath("board"), board_test::full_board());
    QTemporaryDir tmp;
    const QByteArray tmp_before = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const Board board = load_board_from_ufiv(path);
    EXPECT_TRUE(board.image);
    // The reader extracted into TMPDIR (a failing load proves the folder was used) and
    // removed its folder afterwards.
    EXPECT_TRUE(entries(tmp.path()).isEmpty()) << entries(tmp.path()).join(", ").toStdString();
    {
        // Building the reader directly keeps the extracted files alive long enough to look at
        // them. Its json_pth and img_pth are usable only while the reader exists.
        FileArchivedUFIVFormat reader(path);
        EXPECT_TRUE(reader.json_pth.startsWith(tmp.path())) << reader.json_pth.toStdString();
        EXPECT_TRUE(reader.img_pth.endsWith("/board.png"));
        EXPECT_EQ(entries(tmp.path()).size(), 1);
    }
    // Leaving the block destroyed the reader, and its folder went with it.
    EXPECT_TRUE(entries(tmp.path()).isEmpty());
    qputenv("TMPDIR", tmp_before);
}

TEST(LoadBoard, ArchivesThatExpandTooFarAreRefused) {
    QTemporaryDir dir;
    QTemporaryDir out;
    write_zip_archive(dir.filePath("big.uzf"), {{"a.json", QByteArray(3000, ' '), {}},
                                                {"b.png", QByteArray(3000, 'x'), {}}});
    ExtractionLimits limits;
    // Each member has 3000 bytes and fits on its own; only the sum of 6000 goes over. The limit
    // therefore has to be applied to the running total and not to single members.
    limits.max_total_bytes = 5000;
    try {
        extract_zip_archive(dir.filePath("big.uzf"), out.path(), limits);
        FAIL() << "limit not applied";
    } catch (const InvalidArchiveError& e) {
        EXPECT_NE(std::string(e.what()).find("more than 5000 bytes"), std::string::npos)
            << e.what();
    }
    // The bound is inclusive: a total of exactly 6000 bytes is still extracted, and both members
    // are returned.
    limits.max_total_bytes = 6000;
    EXPECT_EQ(extract_zip_archive(dir.filePath("big.uzf"), out.path(), limits).size(), 2u);
    limits.max_members = 1;
    EXPECT_THROW(extract_zip_archive(dir.filePath("big.uzf"), out.path(), limits),
                 InvalidArchiveError);

    // The default member bound applies to loading.
    std::vector<ZipMember> many;
    // The <= makes one member more than the default allows, the smallest archive that must be
    // refused. It holds no JSON, which alone would give FileNotFoundError, so InvalidArchiveError
    // shows that the count is checked first.
    for (int i = 0; i <= ExtractionLimits().max_members; ++i) {
        many.push_back({QString("m%1.txt").arg(i), "x", {}});
    }
    write_zip_archive(dir.filePath("many.uzf"), many);
    EXPECT_THROW(load_board_from_ufiv(dir.filePath("many.uzf")), InvalidArchiveError);
}

TEST(LoadBoard, DamagedArchivesAreInvalidArchives) {
    QTemporaryDir dir;
    const QString path = save_board_to_ufiv(dir.filePath("board"), board_test::full_board());
    const QByteArray good = read_file(path);

    QByteArray flipped = good;
    // A zip entry starts with a 30-byte header and its name, here the 10 bytes of board.json, so
    // the document begins at offset 40 or a little later if there are extra fields. XOR with a
    // nonzero value is certain to change the byte.
    flipped[60] = static_cast<char>(flipped[60] ^ 0x5a);  // inside the stored JSON: CRC mismatch
    write_file(dir.filePath("flipped.uzf"), flipped);
    // The central directory, which lists the members, stands at the end of a zip file, so cutting
    // off the second half removes it.
    write_file(dir.filePath("cut.uzf"), good.left(good.size() / 2));
    write_file(dir.filePath("empty.uzf"), QByteArray());
    for (const char* name : {"flipped.uzf", "cut.uzf", "empty.uzf"}) {
        try {
            load_board_from_ufiv(dir.filePath(name));
            // The exact class is left open for the cut and empty files; they only must not be
            // reported as missing. The flipped one is pinned to InvalidArchiveError after the
            // loop.
            ADD_FAILURE() << name << " loaded";
        } catch (const FileNotFoundError& e) {
            ADD_FAILURE() << name << " reported as missing: " << e.what();
        } catch (const Error&) {
        }
    }
    EXPECT_THROW(load_board_from_ufiv(dir.filePath("flipped.uzf")), InvalidArchiveError);
}

TEST(LoadBoard, ArchiveFromAnotherWriterWithSubfolderLoads) {
    QTemporaryDir dir;
    Board board = board_test::full_board();
    // Called with paths, to_json also writes the image to the first one, since the archive below
    // takes its b.png member from there. The archive keeps pics/b.png beside b.json under plans/,
    // so the link between them still holds.
    Json document = board.to_json(dir.filePath("stage/pics/b.png"), dir.filePath("stage/b.json"));
    document["elements"][1].erase("bounding_zone");
    // The reader has to pass over the text file and the folder entry and take the first JSON
    // member. If it chose plans/later.json, the load would fail, as that is not JSON. The document
    // text comes from dump() here, not from to_json_text.
    write_zip_archive(dir.filePath("other.uzf"),
                      {{"readme.txt", "hello", {}},
                       {"plans/", {}, {}},
                       {"plans/pics/b.png", {}, dir.filePath("stage/pics/b.png")},
                       {"plans/b.json", QByteArray::fromStdString(document.dump()), {}},
                       {"plans/later.json", "not even json", {}}});
    const Board loaded = load_board_from_ufiv(dir.filePath("other.uzf"));
    EXPECT_EQ(loaded.elements[0], board.elements[0]);
    EXPECT_EQ(loaded.elements[1].pins, board.elements[1].pins);
    ASSERT_TRUE(loaded.image);
    EXPECT_TRUE(board_test::same_pixels(*loaded.image, *board.image));
}

TEST(AddImage, ReadsTheImageIntoTheBoard) {
    QTemporaryDir dir;
    ASSERT_TRUE(board_test::sample_image().save(dir.filePath("photo.png")));
    Board board;
    Board& same = add_image_to_ufiv(dir.filePath("photo.png"), board);
    // Comparing addresses shows that the board passed in is changed and returned, not a copy of
    // it.
    EXPECT_EQ(&same, &board);
    ASSERT_TRUE(board.image);
    EXPECT_TRUE(board_test::same_pixels(*board.image, board_test::sample_image()));
    EXPECT_THROW(add_image_to_ufiv(dir.filePath("none.png"), board), FileNotFoundError);
    EXPECT_EQ(entries(dir.path()), QStringList{"photo.png"});
}

}  // namespace

namespace {

// Returns the bytes as stored in the archive, not decoded pixels, so callers can tell a copied
// image from one encoded again. Without a PNG member it records a failure and returns an empty
// array.
QByteArray image_member(const QString& archive) {
    for (const MemberInfo& member : archive_members(archive)) {
        if (QString::fromStdString(member.name).endsWith(".png")) {
            return member.data;
        }
    }
    ADD_FAILURE() << "no image in " << archive.toStdString();
    return {};
}

}  // namespace

// A plan is written whole after each change of a pin: its photo goes back as it was stored
// rather than being encoded again (seconds for a camera's photo), until its pixels change.
TEST(SaveBoard, AnUnchangedPngPhotoGoesBackAsStored) {
    QTemporaryDir dir;
    // Stored by another program, uncompressed: nothing our encoder would write.
    QImage photo(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x) {
            // For 64 by 48 pixels the channels reach at most 63 * 4 = 252 and 47 * 5 = 235, and
            // the third is taken modulo 256, so each stays a valid colour value.
            photo.setPixelColor(x, y, QColor(x * 4, y * 5, (x * y) % 256));
        }
    }
    QImageWriter writer(dir.filePath("photo.png"), "png");
    writer.setQuality(100);
    ASSERT_TRUE(writer.write(photo));
    const QByteArray stored = read_file(dir.filePath("photo.png"));

    Board board = board_test::full_board();
    add_image_to_ufiv(dir.filePath("photo.png"), board);
    save_board_to_ufiv(dir.filePath("first.uzf"), board);
    // Equality of bytes, not of pixels: encoding again would keep the pixels but change the bytes.
    EXPECT_EQ(image_member(dir.filePath("first.uzf")), stored);

    // Read back from the plan file and written again, as the operator window does.
    Board loaded = load_board_from_ufiv(dir.filePath("first.uzf"));
    // Changes the board but not its photo, so the stored bytes must survive a load followed by a
    // save, not just the first save.
    loaded.elements.front().pins.front().x = 10;
    save_board_to_ufiv(dir.filePath("second.uzf"), loaded);
    EXPECT_EQ(image_member(dir.filePath("second.uzf")), stored);

    // A changed photo is encoded anew.
    loaded.image->setPixelColor(0, 0, QColor(255, 0, 255));
    save_board_to_ufiv(dir.filePath("third.uzf"), loaded);
    const QByteArray changed = image_member(dir.filePath("third.uzf"));
    // Different bytes show that the stored copy was dropped once a pixel changed. Pixel (5, 5),
    // which is (20, 25, 25), must still match, so the new encoding carries the rest of the photo
    // too.
    EXPECT_NE(changed, stored);
    const QImage reread = QImage::fromData(changed, "PNG");
    EXPECT_EQ(reread.pixelColor(0, 0), QColor(255, 0, 255));
    EXPECT_EQ(reread.pixelColor(5, 5), photo.pixelColor(5, 5));
}
