#pragma once
// Loading and saving boards as board files. Boards are saved as ".uzf" archives (the UFIV
// document and the board image as PNG, stored uncompressed); every form that detect_format
// knows can be loaded.

#include <QByteArray>
#include <QString>
#include <optional>

#include "txcore/elements/board.h"

namespace txcore {

// Loads a board from any of the four forms. With validate_input the document (after any R8
// conversion) must fit the UFIV schema. When the document names no image, the image found
// beside the JSON file (inside the archive for ".uzf") is used.
//
// Errors: a missing file, an archive without JSON member, and a missing image named by the
// document are FileNotFoundError (ImageNotFoundError for the image); everything else is
// another kind: InvalidArchiveError, JsonSyntaxError, ValidationError, ValueError of the
// board model, OSError.
//
// With drop_bad_image a board image that is missing, damaged or too large costs only the
// image: the board is loaded without one and a warning is logged.
Board load_board_from_ufiv(const QString& path, bool validate_input = true,
                           bool auto_convert_r8 = true, bool drop_bad_image = false);

// What a board file was when it was read: a save that must not overwrite another writer's
// changes checks that the file is still this one.
struct FileStamp {
    bool exists = false;
    qint64 size = 0;
    qint64 modified_ns = 0;
    QByteArray sha256;
    bool operator==(const FileStamp& other) const {
        return exists == other.exists && size == other.size && modified_ns == other.modified_ns &&
               sha256 == other.sha256;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// The stamp of the file at path now; `exists` false when there is none. OSError when it
// exists but cannot be read.
FileStamp file_stamp(const QString& path);

// The file to be saved over is not the one expected: another program wrote it meanwhile.
TXCORE_ERROR_CLASS(BoardFileChangedError, public OSError);

// Saves the board as a ".uzf" archive (".uzf" is appended to path when missing) and returns
// the path written. The archive is written beside the target under another name and then
// moved over it in one step, so a failed save leaves the previous file as it was.
//
// Saves of one file exclude each other through an advisory lock on a lock file beside it
// (".<name>.lock"), held for the whole save; OSError when another save holds it for long.
// With `expected`, the file found under the lock must have that stamp, else nothing is
// written and BoardFileChangedError is raised.
QString save_board_to_ufiv(const QString& path, const Board& board,
                           const std::optional<FileStamp>& expected = std::nullopt);

// Makes the image file at path, upright by its EXIF orientation, the board's image and
// returns the same board. Nothing is written.
Board& add_image_to_ufiv(const QString& path, Board& board);

}  // namespace txcore
