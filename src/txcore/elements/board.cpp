#include "txcore/elements/board.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>

#include "txbase/log.h"
#include "txcore/elements/json_fields.h"

namespace txcore {

namespace {

// A board photo of 20 megapixels takes seconds to encode as PNG, and a plan file is written
// whole after every change of a pin. So the PNG form of the photo read or written last on this
// thread is kept, keyed by the image's cache key (which changes with any change of its
// pixels), and written again as it is while the photo stays the same. Only one photo is kept:
// its file is at most a few tens of megabytes.
struct KeptPng {
    qint64 image_key = 0;
    QByteArray bytes;
};
thread_local KeptPng kept_png;

// Larger PNG files are not kept (a plan archive holds at most 256 MiB in all).
constexpr qint64 MAX_KEPT_PNG_BYTES = qint64{256} * 1024 * 1024;

void write_png(const QImage& image, const QString& path) {
    if (kept_png.image_key != image.cacheKey() || kept_png.bytes.isEmpty()) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) {
            throw OSError("Cannot encode the board image for '" + path.toStdString() + "'");
        }
        kept_png = {image.cacheKey(), std::move(bytes)};
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(kept_png.bytes) != kept_png.bytes.size() || !file.flush()) {
        throw OSError("Cannot write board image file '" + path.toStdString() + "'");
    }
}

}  // namespace

QImage read_upright_image(const QString& path) {
    // Only regular files: a device or a pipe named by a document would block the reader.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        throw ImageNotFoundError("No board image file '" + path.toStdString() + "'");
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ValueError("Cannot read board image file '" + path.toStdString() +
                         "': " + file.errorString().toStdString());
    }
    // A file small enough to be kept is read once and decoded from memory, so that a PNG shown
    // as stored can go back into a plan as it is without being read again.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QImageReader reader;
    if (file.size() <= MAX_KEPT_PNG_BYTES) {
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            throw ValueError("Cannot read board image file '" + path.toStdString() +
                             "': " + file.errorString().toStdString());
        }
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
    } else {
        reader.setDevice(&file);
    }
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() &&
        static_cast<long long>(size.width()) * static_cast<long long>(size.height()) >
            MAX_IMAGE_PIXELS) {
        throw ValueError("Board image file '" + path.toStdString() +
                         "' is too large: " + std::to_string(size.width()) + "x" +
                         std::to_string(size.height()) + " pixels");
    }
    // Known only until the image is read.
    const bool png_as_stored =
        reader.format() == "png" && reader.transformation() == QImageIOHandler::TransformationNone;
    QImage image = reader.read();
    if (image.isNull()) {
        throw ValueError("Cannot read board image file '" + path.toStdString() +
                         "': " + reader.errorString().toStdString());
    }
    // A PNG shown as stored is what a plan file holds: it can go back into one as it is.
    if (png_as_stored && !bytes.isEmpty()) {
        buffer.close();
        kept_png = {image.cacheKey(), std::move(bytes)};
    }
    return image;
}

bool has_pin_thresholds(const Json& document) {
    if (!document.is_object()) {
        return false;
    }
    const auto found = document.find("version");
    return found != document.end() && *found == Json(version_with_references);
}

Board Board::create_from_json(const Json& document, bool ignore_absent_image,
                              const std::optional<QString>& board_path) {
    json_fields::expect_object(document, "A board document");
    const Json& file_version = required(document, "version");
    const bool pin_thresholds = has_pin_thresholds(document);
    if (file_version != Json(version) && !pin_thresholds) {
        const std::string text =
            file_version.is_string() ? file_version.get<std::string>() : file_version.dump();
        TXLOG_WARNING("Module version {} does not match version of file {}", version, text);
    }

    const Json& element_objects = json_fields::required_array(document, "elements");
    Board board;
    board.elements.reserve(element_objects.size());
    for (const Json& element : element_objects) {
        board.elements.push_back(Element::create_from_json(element, pin_thresholds));
    }

    const Json* pcb_object = json_fields::find(document, "PCB");
    board.pcb = pcb_object ? PCBInfo::create_from_json(*pcb_object) : PCBInfo();

    const std::optional<std::string> image_value =
        pcb_object ? json_fields::optional_string(*pcb_object, "pcb_image_path") : std::nullopt;
    if (image_value && !image_value->empty()) {
        QString image_path = QString::fromStdString(*image_value);
        if (board_path) {
            // QDir::filePath leaves an absolute path unchanged.
            image_path = QDir(QFileInfo(*board_path).path()).filePath(image_path);
        }
        try {
            board.image = read_upright_image(image_path);
        } catch (const ImageNotFoundError&) {
            if (!ignore_absent_image) {
                throw;
            }
        }
    }
    return board;
}

const char* Board::format_version() const {
    for (const Element& element : elements) {
        for (const Pin& pin : element.pins) {
            const auto references =
                std::count_if(pin.measurements.begin(), pin.measurements.end(),
                              [](const Measurement& m) { return m.reference(); });
            if (pin.threshold || references > 2) {
                return version_with_references;
            }
        }
    }
    return version;
}

Json Board::to_json() const {
    return to_json(std::nullopt, std::nullopt);
}

Json Board::to_json(const std::optional<QString>& save_image_if_needed_to,
                    const std::optional<QString>& board_path) const {
    Json pcb_object = pcb ? pcb->to_json() : Json::object();

    if (save_image_if_needed_to && image) {
        const QString& image_path = *save_image_if_needed_to;
        const QFileInfo image_info(image_path);
        if (!QDir().mkpath(image_info.absolutePath())) {
            throw OSError("Cannot create the folder " + image_info.absolutePath().toStdString());
        }
        if (image_info.suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0) {
            write_png(*image, image_path);
        } else if (!image->save(image_path)) {
            throw OSError("Cannot write board image file '" + image_path.toStdString() + "'");
        }
        QString stored = image_path;
        if (board_path) {
            stored = QDir(QFileInfo(*board_path).absolutePath())
                         .relativeFilePath(image_info.absoluteFilePath());
        }
        pcb_object["pcb_image_path"] = stored.toStdString();
    }

    Json document = Json::object();
    Json element_objects = Json::array();
    for (const Element& element : elements) {
        element_objects.push_back(element.to_json());
    }
    document["elements"] = std::move(element_objects);
    document["version"] = format_version();
    if (!pcb_object.empty()) {
        document["PCB"] = std::move(pcb_object);
    }
    return document;
}

}  // namespace txcore
