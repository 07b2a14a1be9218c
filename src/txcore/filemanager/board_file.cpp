#include "txcore/filemanager/board_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

#include "txcore/filemanager/file_ufiv_format.h"
#include "txcore/filemanager/json_text_writer.h"
#include "txcore/filemanager/schema_validation.h"
#include "txcore/filemanager/zip_archive.h"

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

}  // namespace

Board load_board_from_ufiv(const QString& path, bool validate_input, bool auto_convert_r8) {
    const Formats format = detect_format(path);
    // The reader owns the temporary folder of an archive; it goes when the reader does, once
    // the board and its image are in memory.
    const std::unique_ptr<FileUFIVFormat> reader = formats_to_file().at(format)(path);
    const Json document = reader->get_json(auto_convert_r8);
    if (validate_input) {
        validate_json(document, path_to_ufiv_schema());
    }
    Board board = Board::create_from_json(document, false, reader->json_pth);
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

    // Beside the target, so that the finished archive can be moved over it in one step.
    QTemporaryDir staging(folder.filePath(QStringLiteral(".board-save-XXXXXX")));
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
