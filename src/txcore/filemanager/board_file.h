#pragma once
// Loading and saving boards as board files. Boards are saved as ".uzf" archives (the UFIV
// document and the board image as PNG, stored uncompressed); every form that detect_format
// knows can be loaded.

#include <QString>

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
Board load_board_from_ufiv(const QString& path, bool validate_input = true,
                           bool auto_convert_r8 = true);

// Saves the board as a ".uzf" archive (".uzf" is appended to path when missing) and returns
// the path written. The archive is written beside the target under another name and then
// moved over it in one step, so a failed save leaves the previous file as it was.
QString save_board_to_ufiv(const QString& path, const Board& board);

// Makes the image file at path, upright by its EXIF orientation, the board's image and
// returns the same board. Nothing is written.
Board& add_image_to_ufiv(const QString& path, Board& board);

}  // namespace txcore
