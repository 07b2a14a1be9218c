#include "txcore/filemanager/board_file.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "txbase/log.h"
#include "txcore/filemanager/file_ufiv_format.h"
#include "txcore/filemanager/json_reader.h"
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

constexpr char STAGING_PREFIX[] = ".board-save-";

// A staging folder younger than this may belong to a save still running elsewhere (another
// instance, tarnix-scan) whose lock this system cannot see, e.g. on another host.
constexpr auto STAGING_LEFTOVER_AGE = std::chrono::minutes(1);
// How long a save waits for another save of the same file to end.
constexpr auto LOCK_WAIT = std::chrono::seconds(5);

// An advisory lock (flock) held for the life of the object. Removable media of the instrument
// are local file systems, where flock works between processes.
class FileLock {
  public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() {
#ifdef Q_OS_UNIX
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
#endif
    }

    // Locks the file or folder at path (a file is created when missing), waiting up to
    // `wait`; false when it stays locked by someone else or cannot be opened.
    bool lock(const QString& path, bool folder, std::chrono::milliseconds wait) {
#ifdef Q_OS_UNIX
        const QByteArray name = QFile::encodeName(path);
        fd_ = folder ? ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                     : ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            return false;
        }
        const auto until = std::chrono::steady_clock::now() + wait;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (std::chrono::steady_clock::now() >= until) {
                ::close(fd_);
                fd_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
#else
        Q_UNUSED(path);
        Q_UNUSED(folder);
        Q_UNUSED(wait);
        return true;
#endif
    }

  private:
    int fd_ = -1;
};

// A save killed half-way (power cut, crash) leaves its staging folder behind, and on a
// removable medium they would pile up with every such save. A staging folder that no save
// holds locked and that is older than a minute is such a leftover; one in use by another
// writer stays. Only folders of exactly our naming go: never a link, nothing of another name.
void remove_stale_staging_folders(const QDir& folder) {
    static const QRegularExpression own_name(QStringLiteral("^\\.board-save-[A-Za-z0-9]{6}$"));
    const QStringList names = folder.entryList({QString::fromLatin1(STAGING_PREFIX) + '*'},
                                               QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    const QDateTime young_after = QDateTime::currentDateTimeUtc().addSecs(
        -std::chrono::duration_cast<std::chrono::seconds>(STAGING_LEFTOVER_AGE).count());
    for (const QString& name : names) {
        if (!own_name.match(name).hasMatch()) {
            continue;
        }
        const QString folder_path = folder.filePath(name);
        const std::filesystem::path path = fs_path(folder_path);
        std::error_code error;
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) {
            continue;
        }
        if (QFileInfo(folder_path).lastModified().toUTC() > young_after) {
            continue;
        }
        FileLock in_use;
        if (!in_use.lock(folder_path, true, std::chrono::milliseconds(0))) {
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

Board load_board_from_ufiv(const QString& path, bool validate_input, bool auto_convert_r8,
                           bool drop_bad_image) {
    const Formats format = detect_format(path);
    // The reader owns the temporary folder of an archive; it goes when the reader does, once
    // the board and its image are in memory.
    const std::unique_ptr<FileUFIVFormat> reader = formats_to_file().at(format)(path);
    Json document = reader->get_json(auto_convert_r8);
    if (validate_input) {
        validate_json(document, path_to_ufiv_schema());
    }
    bool image_dropped = false;
    const auto drop_image = [&path, &image_dropped](const std::exception& error) {
        TXLOG_WARNING("The board image of {} cannot be used and is left out: {}",
                      path.toStdString(), error.what());
        image_dropped = true;
    };
    std::optional<Board> loaded;
    if (drop_bad_image) {
        try {
            loaded = Board::create_from_json(document, false, reader->json_pth);
        } catch (const ImageNotFoundError& error) {
            drop_image(error);
        } catch (const ValueError& error) {
            // Only a fault of the image counts here: the board without its image must read.
            const auto pcb = document.find("PCB");
            if (pcb == document.end() || !pcb->is_object() ||
                pcb->find("pcb_image_path") == pcb->end()) {
                throw;
            }
            pcb->erase("pcb_image_path");
            loaded = Board::create_from_json(document, false, reader->json_pth);
            drop_image(error);
        }
        if (!loaded) {
            loaded = Board::create_from_json(document, true, reader->json_pth);
        }
    } else {
        loaded = Board::create_from_json(document, false, reader->json_pth);
    }
    Board board = std::move(*loaded);
    // The document goes before the image is read, so that the two never take memory together.
    document = Json();
    if (!board.image && !image_dropped) {
        // Read only when needed: in an archive it is usually the very file the document named.
        try {
            board.image = reader->get_image();
        } catch (const std::exception& error) {
            if (!drop_bad_image) {
                throw;
            }
            drop_image(error);
        }
    }
    return board;
}

FileStamp file_stamp(const QString& path) {
    FileStamp stamp;
    const QFileInfo info(path);
    if (!info.exists()) {
        return stamp;
    }
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        throw OSError("Cannot read '" + path.toStdString() + "'");
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError) {
        throw OSError("Cannot read '" + path.toStdString() +
                      "': " + file.errorString().toStdString());
    }
    stamp.exists = true;
    stamp.size = info.size();
    stamp.modified_ns = info.lastModified().toMSecsSinceEpoch() * 1000000;
    stamp.sha256 = hash.result();
    return stamp;
}

QString save_board_to_ufiv(const QString& path_in, const Board& board,
                           const std::optional<FileStamp>& expected) {
    QString path = path_in;
    if (!path.endsWith(QLatin1String(".uzf"))) {
        path += QLatin1String(".uzf");
    }
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    if (!folder.exists()) {
        throw FileNotFoundError("No such directory: '" + folder.path().toStdString() + "'");
    }

    FileLock save_lock;
    if (!save_lock.lock(folder.filePath("." + target.fileName() + ".lock"), false,
                        std::chrono::duration_cast<std::chrono::milliseconds>(LOCK_WAIT))) {
        throw OSError("'" + path.toStdString() +
                      "' is being saved by another program, or its lock file cannot be opened");
    }
    if (expected && file_stamp(target.absoluteFilePath()) != *expected) {
        throw BoardFileChangedError("'" + path.toStdString() +
                                    "' was changed by another program since it was read");
    }

    remove_stale_staging_folders(folder);
    // Beside the target, so that the finished archive can be moved over it in one step.
    QTemporaryDir staging(folder.filePath(QString::fromLatin1(STAGING_PREFIX) + "XXXXXX"));
    if (!staging.isValid()) {
        throw OSError("Cannot create a temporary folder in '" + folder.path().toStdString() +
                      "': " + staging.errorString().toStdString());
    }
    // Held until the save ends, so that a save of another file in this folder leaves it be.
    FileLock staging_lock;
    staging_lock.lock(staging.path(), true, std::chrono::milliseconds(0));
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
