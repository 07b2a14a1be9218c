/*
 * Tells which of four forms a board file has and supplies a reader that delivers its JSON document
 * and its image. The detected format is the key into the table of factories at the end.
 * Constructing a reader fixes the JSON path and searches for the image file; document and image
 * are read later, on request. The R8 readers differ in where they look for the image and in the
 * converter they apply to the document. The archive reader unpacks into a temporary folder it
 * owns, so its paths hold only while it lives.
 */
#include "txcore/filemanager/file_ufiv_format.h"

#include <QDir>
#include <QFileInfo>

#include "txbase/log.h"
#include "txcore/elements/board.h"
#include "txcore/filemanager/json_reader.h"
#include "txcore/filemanager/schema_validation.h"
#include "txcore/filemanager/zip_archive.h"
#include "txcore/utils/r8_conversion.h"

namespace txcore {

namespace {

QString folder_of(const QString& path) {
    const QString folder = QFileInfo(path).path();
    return folder.isEmpty() ? QStringLiteral(".") : folder;
}

}  // namespace

// An archive is told by its ending alone, without being opened. Other files are parsed here to
// look inside, and the reader parses them again.
Formats detect_format(const QString& path) {
    if (path.endsWith(QLatin1String(".uzf"))) {
        return Formats::UFIV_ARCHIVED;
    }
    const Json document = read_json_file(path);
    if (document.is_object() && document.contains("version")) {
        return Formats::UFIV;
    }
    TXLOG_INFO("Key 'version' not found, try to convert board from R8 format...");
    TXLOG_INFO("Check normal R8 format.");
    // The order matters for a document that fits both schemas: it counts as normal R8.
    try {
        validate_json(document, path_to_r8_elements_schema());
        return Formats::NORMAL_R8;
    } catch (const ValidationError&) {
    }
    TXLOG_INFO("Check alternative R8 format.");
    // Not caught here: a document that fits neither R8 form leaves as the ValidationError of this
    // second schema.
    validate_json(document, path_to_r8_elements_2_schema());
    return Formats::NEW_R8;
}

// Searches for an image named like the document. The R8 readers use the deferring constructor
// instead, so that such an image is not picked up when theirs is missing.
FileUFIVFormat::FileUFIVFormat(const std::optional<QString>& json_path)
    : FileUFIVFormat(json_path, DeferImageSearch{}) {
    if (json_path) {
        FileUFIVFormat::find_img();
    }
}

FileUFIVFormat::FileUFIVFormat(const std::optional<QString>& json_path, DeferImageSearch) {
    if (json_path) {
        json_pth = *json_path;
    }
}

void FileUFIVFormat::find_img() {
    const QFileInfo json_info(json_pth);
    QString stem = json_info.fileName();
    // "board.json" looks for "board.png"; a name with another ending keeps it, so "board.txt"
    // looks for "board.txt.png".
    if (stem.endsWith(QLatin1String(".json"))) {
        stem.chop(5);
    }
    const QDir folder(folder_of(json_pth));
    const QStringList candidates = {stem + ".png", stem + ".jpg", stem + ".bmp"};
    // Names are compared exactly as listed, even on a file system that ignores case. Of several
    // matches the last one listed is kept.
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden, QDir::Unsorted)) {
        if (candidates.contains(name)) {
            img_pth = folder.filePath(name);
        }
    }
}

Json FileUFIVFormat::get_json(bool /*r8_convert_flag*/) {
    return read_json_file(json_pth);
}

// A missing image is no error: the result is also empty when the file found at construction has
// gone since.
std::optional<QImage> FileUFIVFormat::get_image() const {
    if (img_pth.isEmpty() || !QFileInfo(img_pth).isFile()) {
        return std::nullopt;
    }
    return read_upright_image(img_pth);
}

FileUFIVFormat::JsonAndImage FileUFIVFormat::get_json_and_image(bool r8_convert_flag) {
    JsonAndImage result;
    // The document goes first, so a bad one throws before the image is decoded.
    result.document = get_json(r8_convert_flag);
    result.image = get_image();
    return result;
}

FileR8NormalFormat::FileR8NormalFormat(const QString& path)
    : FileR8NormalFormat(path, DeferImageSearch{}) {
    FileR8NormalFormat::find_img();
    convert_func = convert_r8;
}

FileR8NormalFormat::FileR8NormalFormat(const QString& path, DeferImageSearch tag)
    : FileUFIVFormat(path, tag) {}

// The name is fixed and does not depend on that of the JSON file; without such a file img_pth
// stays empty.
void FileR8NormalFormat::find_img() {
    const QString image = QDir(folder_of(json_pth)).filePath(QStringLiteral("image.png"));
    if (QFileInfo(image).isFile()) {
        img_pth = image;
    }
}

// Without the flag the R8 document is returned unconverted. The converter is the one set by the
// constructor, so the second R8 reader needs no get_json of its own.
Json FileR8NormalFormat::get_json(bool r8_convert_flag) {
    Json document = FileUFIVFormat::get_json(r8_convert_flag);
    if (r8_convert_flag) {
        document = convert_func(document, version, true);
    }
    return document;
}

// Goes through the deferring constructor, which leaves the image search and the choice of
// converter to be done here.
FileR8NewFormat::FileR8NewFormat(const QString& path)
    : FileR8NormalFormat(path, DeferImageSearch{}) {
    find_img();
    convert_func = convert_r8_2;
}

// The base class needs the JSON path at construction, and that is known only after unpacking, so
// the archive is extracted before delegating.
FileArchivedUFIVFormat::FileArchivedUFIVFormat(const QString& path)
    : FileArchivedUFIVFormat(path, convert_to_ufiv(path)) {}

// The base searches for the image while the folder still belongs to `extracted`; moving the owner
// afterwards leaves the folder and the paths into it unchanged.
FileArchivedUFIVFormat::FileArchivedUFIVFormat(const QString& path, ExtractedArchive extracted)
    : FileUFIVFormat(extracted.json_path),
      archive_path_(path),
      dir_(std::move(extracted.dir)),
      json_text_(std::move(extracted.json_text)) {}

Json FileArchivedUFIVFormat::get_json(bool r8_convert_flag) {
    // An archive without a JSON member can still be constructed; the error comes when the document
    // is asked for.
    if (json_pth.isEmpty()) {
        throw FileNotFoundError("The archive '" + archive_path_.toStdString() +
                                "' holds no JSON board file");
    }
    try {
        if (json_text_) {
            // Kept, not handed over: the extracted file may not hold it.
            return parse_json_text(std::string_view(json_text_->constData(),
                                                    static_cast<std::size_t>(json_text_->size())));
        }
        return FileUFIVFormat::get_json(r8_convert_flag);
    } catch (const JsonTooLargeError& error) {
        // Adds the archive's name, since the text came from memory or from a temporary file.
        throw JsonTooLargeError("The board document of '" + archive_path_.toStdString() +
                                "': " + error.what());
    }
}

FileArchivedUFIVFormat::ExtractedArchive FileArchivedUFIVFormat::convert_to_ufiv(
    const QString& path) {
    ExtractedArchive result;
    result.dir = std::make_unique<QTemporaryDir>();
    if (!result.dir->isValid()) {
        throw OSError("Cannot create a temporary folder: " +
                      result.dir->errorString().toStdString());
    }
    const QDir folder(result.dir->path());
    // The first JSON name returned is the board document and later ones are ignored. Extraction
    // has finished before the loop starts, so leaving early cuts nothing short.
    for (const QString& name : extract_zip_archive(path, folder.path(), result.json_text)) {
        if (name.endsWith(QLatin1String(".json"))) {
            result.json_path = folder.filePath(name);
            break;
        }
    }
    return result;
}

// Built on the first call and shared from then on. Callers look formats up with at(), so a new
// format needs an entry here or loading it throws.
const std::map<Formats, ReaderFactory>& formats_to_file() {
    static const std::map<Formats, ReaderFactory> table = {
        {Formats::NORMAL_R8,
         [](const QString& path) { return std::make_unique<FileR8NormalFormat>(path); }},
        {Formats::NEW_R8,
         [](const QString& path) { return std::make_unique<FileR8NewFormat>(path); }},
        {Formats::UFIV, [](const QString& path) { return std::make_unique<FileUFIVFormat>(path); }},
        {Formats::UFIV_ARCHIVED,
         [](const QString& path) { return std::make_unique<FileArchivedUFIVFormat>(path); }},
    };
    return table;
}

}  // namespace txcore
