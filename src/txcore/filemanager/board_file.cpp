#include "txcore/filemanager/board_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

#include "txcore/filemanager/file_ufiv_format.h"
#include "txcore/filemanager/json_reader.h"
#include "txcore/filemanager/json_text_writer.h"
#include "txcore/filemanager/schema_validation.h"
#include "txcore/filemanager/zip_archive.h"
#include "txcore/log.h"

namespace txcore {

namespace {

// Pushes a file's data, or a folder's entries, to the storage device: plans are saved to
// removable media that may be pulled right after saving.
void flush_to_disk(const QString& path) {
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(path);
#endif
}

std::filesystem::path fs_path(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

constexpr char STAGING_PREFIX[] = ".board-save-";

// A save killed half-way (power cut, crash) leaves its staging folder behind, and on a
// removable medium they would pile up with every such save. Plans in one folder are saved
// by one program, one at a time, so a staging folder found when a save begins is a leftover.
// Only folders of exactly our naming go: never a link, nothing of another name.
void remove_stale_staging_folders(const QDir& folder) {
    static const QRegularExpression own_name(QStringLiteral("^\\.board-save-[A-Za-z0-9]{6}$"));
    const QStringList names = folder.entryList({QString::fromLatin1(STAGING_PREFIX) + '*'},
                                               QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!own_name.match(name).hasMatch()) {
            continue;
        }
        const std::filesystem::path path = fs_path(folder.filePath(name));
        std::error_code error;
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) {
            continue;
        }
        // remove_all removes links found inside as links; it never follows them.
        std::filesystem::remove_all(path, error);
        if (error) {
            TXLOG_WARNING("Cannot remove the leftover folder {} of an interrupted save: {}",
                          path.string(), error.message());
        } else {
            TXLOG_INFO("Removed the leftover folder {} of an interrupted save", path.string());
        }
    }
}

}  // namespace

Board load_board_from_ufiv(const QString& path, bool validate_input, bool auto_convert_r8) {
    const Formats format = detect_format(path);
    // The reader owns the temporary folder of an archive; it goes when the reader does, once
    // the board and its image are in memory.
    const std::unique_ptr<FileUFIVFormat> reader = formats_to_file().at(format)(path);
    Json document = reader->get_json(auto_convert_r8);
    if (validate_input) {
        validate_json(document, path_to_ufiv_schema());
    }
    Board board = Board::create_from_json(document, false, reader->json_pth);
    discard_json(std::move(document));
    if (!board.image) {
        // Read only when needed: in an archive it is usually the very file the document named.
        board.image = reader->get_image();
    }
    return board;
}

QString save_board_to_ufiv(const QString& path_in, const Board& board) {
    QString path = path_in;
    if (!path.endsWith(QLatin1String(".uzf"))) {
        path += QLatin1String(".uzf");
    }
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    if (!folder.exists()) {
        throw FileNotFoundError("No such directory: '" + folder.path().toStdString() + "'");
    }

    remove_stale_staging_folders(folder);
    // Beside the target, so that the finished archive can be moved over it in one step.
    QTemporaryDir staging(folder.filePath(QString::fromLatin1(STAGING_PREFIX) + "XXXXXX"));
    if (!staging.isValid()) {
        throw OSError("Cannot create a temporary folder in '" + folder.path().toStdString() +
                      "': " + staging.errorString().toStdString());
    }
    const QString base = target.fileName().chopped(4);
    const QString json_name = base + QLatin1String(".json");
    const QString image_name = base + QLatin1String(".png");
    const QString staged_json = staging.filePath(json_name);
    const QString staged_image = staging.filePath(image_name);

    Json document = board.to_json(staged_image, staged_json);
    for (Json& element : document["elements"]) {
        const auto zone = element.find("bounding_zone");
        if (zone != element.end() && zone->is_array() && zone->empty()) {
            element.erase(zone);
        }
    }
    const std::string text = to_json_text(document);

    std::vector<ZipMember> members;
    members.push_back(
        {json_name, QByteArray::fromRawData(text.data(), static_cast<int>(text.size())), {}});
    if (board.image) {
        members.push_back({image_name, {}, staged_image});
    }
    const QString staged_archive = staging.filePath(target.fileName());
    write_zip_archive(staged_archive, members);
    flush_to_disk(staged_archive);

    std::error_code error;
    std::filesystem::rename(fs_path(staged_archive), fs_path(target.absoluteFilePath()), error);
    if (error) {
        throw OSError("Cannot replace '" + path.toStdString() + "': " + error.message());
    }
    flush_to_disk(folder.path());
    return path;
}

Board& add_image_to_ufiv(const QString& path, Board& board) {
    board.image = read_upright_image(path);
    return board;
}

}  // namespace txcore
