#pragma once
// The readers of the four board file forms and the detection of a file's form: ".uzf"
// archives, plain UFIV JSON files, and the two JSON forms of the sibling product R8, which
// are converted on reading.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "txcore/elements/json_convertible.h"

namespace txcore {

enum class Formats {
    NORMAL_R8 = 0,      // R8 JSON document, normal form
    NEW_R8 = 1,         // R8 JSON document, alternative form
    UFIV = 2,           // plain UFIV JSON document
    UFIV_ARCHIVED = 3,  // ".uzf" zip archive
};

// A path ending in ".uzf" is an archive (the file is not opened). Otherwise the JSON file is
// read: with a top-level "version" it is UFIV; else it is told apart by the two R8 schemas,
// and when neither accepts it the alternative schema's ValidationError is raised.
Formats detect_format(const QString& path);

// Reads a plain UFIV JSON file and finds its image.
class FileUFIVFormat {
  public:
    struct JsonAndImage {
        Json document;
        std::optional<QImage> image;
    };

    // With a json_path: json_pth := json_path, then find_img.
    explicit FileUFIVFormat(const std::optional<QString>& json_path = std::nullopt);
    virtual ~FileUFIVFormat() = default;
    FileUFIVFormat(const FileUFIVFormat&) = delete;
    FileUFIVFormat& operator=(const FileUFIVFormat&) = delete;

    void add_img_pth(const QString& img_path) { img_pth = img_path; }

    // Looks beside the JSON file for an image of the same name ending in ".png", ".jpg" or
    // ".bmp" instead of ".json"; the last one the directory listing meets wins.
    virtual void find_img();

    // The parsed document (converted where the form needs it and r8_convert_flag is set).
    virtual Json get_json(bool r8_convert_flag = true);
    // The image at img_pth, upright by its EXIF orientation, when img_pth names a file.
    std::optional<QImage> get_image() const;
    // Both of the above.
    JsonAndImage get_json_and_image(bool r8_convert_flag = true);

    QString json_pth;  // empty when there is none
    QString img_pth;   // empty when none was found

  protected:
    // For derived readers: sets json_pth but leaves the image search to the derived
    // constructor, whose find_img is the one that counts.
    struct DeferImageSearch {};
    FileUFIVFormat(const std::optional<QString>& json_path, DeferImageSearch);
};

// Reads a normal R8 document; its image is "image.png" beside it.
class FileR8NormalFormat : public FileUFIVFormat {
  public:
    using ConvertFunc = std::function<Json(const Json&, const std::string&, bool)>;

    explicit FileR8NormalFormat(const QString& path);

    void find_img() override;
    // With r8_convert_flag the document is converted with version "1.1.2", every lone curve
    // becoming a reference.
    Json get_json(bool r8_convert_flag = true) override;

    ConvertFunc convert_func;

  protected:
    FileR8NormalFormat(const QString& path, DeferImageSearch);
};

// Reads an alternative R8 document.
class FileR8NewFormat : public FileR8NormalFormat {
  public:
    explicit FileR8NewFormat(const QString& path);
};

// Reads a ".uzf" archive: extracts it into a temporary folder that lives as long as the
// reader, then reads the first ".json" member like a plain UFIV file.
class FileArchivedUFIVFormat : public FileUFIVFormat {
  public:
    struct ExtractedArchive {
        std::unique_ptr<QTemporaryDir> dir;
        std::optional<QString> json_path;     // the first ".json" member, absent when none
        std::optional<QByteArray> json_text;  // its bytes, when they are what the file holds
    };

    explicit FileArchivedUFIVFormat(const QString& path);

    // FileNotFoundError when the archive holds no JSON member.
    Json get_json(bool r8_convert_flag = true) override;

    // Extracts the archive at path into a new temporary folder.
    static ExtractedArchive convert_to_ufiv(const QString& path);

  private:
    FileArchivedUFIVFormat(const QString& path, ExtractedArchive extracted);

    QString archive_path_;
    std::unique_ptr<QTemporaryDir> dir_;
    // The document's bytes from the extraction, parsed by get_json in place of reading the
    // file back (which extraction may have left unwritten).
    std::optional<QByteArray> json_text_;
};

// The reader class of each form.
using ReaderFactory = std::function<std::unique_ptr<FileUFIVFormat>(const QString& path)>;
const std::map<Formats, ReaderFactory>& formats_to_file();

}  // namespace txcore
