#pragma once
// A test plan: the board's components with their test points and stored curves, its image
// and information about the bare board. Its JSON form is the content of a board file.

#include <QImage>
#include <QString>
#include <optional>
#include <vector>

#include "txbase/errors.h"
#include "txcore/elements/element.h"
#include "txcore/elements/json_convertible.h"
#include "txcore/elements/pcb_info.h"

namespace txcore {

// The format version written into every board document.
inline constexpr char version[] = "1.1.2";

// A board document names an image file that does not exist. A kind of file-not-found error,
// so a caller that treats a missing file alike catches it too.
TXCORE_ERROR_CLASS(ImageNotFoundError, public FileNotFoundError);

// Images larger than this are refused rather than decoded: a few bytes of a crafted file can
// otherwise ask for gigabytes. 2^26 pixels (67 megapixels) take a 50-megapixel board
// photograph and decode to at most 256 MiB at 4 bytes a pixel, which the instrument's memory
// (often 1-2 GB) can hold.
inline constexpr long long MAX_IMAGE_PIXELS = 1LL << 26;

// Reads an image file (PNG, JPEG, BMP, ...) turned upright by its EXIF orientation.
// ImageNotFoundError "No board image file '<path>'" when path is not an existing file;
// ValueError when it cannot be read as an image.
QImage read_upright_image(const QString& path);

class Board : public JsonConvertible {
  public:
    Board() = default;
    explicit Board(std::vector<Element> elements_, std::optional<QImage> image_ = std::nullopt,
                   std::optional<PCBInfo> pcb_ = std::nullopt)
        : elements(std::move(elements_)), image(std::move(image_)), pcb(std::move(pcb_)) {}

    // Builds a board from a board document. A version other than ours is only a warning. A
    // "PCB"/"pcb_image_path" is resolved against the folder of board_path (the JSON file the
    // document came from) and read; when that file is missing the result is
    // ImageNotFoundError, unless ignore_absent_image. The board always gets a pcb.
    static Board create_from_json(const Json& document, bool ignore_absent_image = false,
                                  const std::optional<QString>& board_path = std::nullopt);

    // The document without image path.
    Json to_json() const override;
    // The document; with save_image_if_needed_to and an image, the image is also written there
    // (format by extension, folders created) and "pcb_image_path" names it, relative to the
    // folder of board_path when that is given. OSError when the image cannot be written.
    Json to_json(const std::optional<QString>& save_image_if_needed_to,
                 const std::optional<QString>& board_path = std::nullopt) const;

    std::vector<Element> elements;
    std::optional<QImage> image;
    std::optional<PCBInfo> pcb;
};

}  // namespace txcore
