#include "txcore/elements/board.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include "txbase/log.h"
#include "txcore/elements/json_fields.h"

namespace txcore {

QImage read_upright_image(const QString& path) {
    // Only regular files: a device or a pipe named by a document would block the reader.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        throw ImageNotFoundError("No board image file '" + path.toStdString() + "'");
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() &&
        static_cast<long long>(size.width()) * static_cast<long long>(size.height()) >
            MAX_IMAGE_PIXELS) {
        throw ValueError("Board image file '" + path.toStdString() +
                         "' is too large: " + std::to_string(size.width()) + "x" +
                         std::to_string(size.height()) + " pixels");
    }
    QImage image = reader.read();
    if (image.isNull()) {
        throw ValueError("Cannot read board image file '" + path.toStdString() +
                         "': " + reader.errorString().toStdString());
    }
    return image;
}

Board Board::create_from_json(const Json& document, bool ignore_absent_image,
                              const std::optional<QString>& board_path) {
    json_fields::expect_object(document, "A board document");
    const Json& file_version = required(document, "version");
    if (file_version != Json(version)) {
        const std::string text =
            file_version.is_string() ? file_version.get<std::string>() : file_version.dump();
        TXLOG_WARNING("Module version {} does not match version of file {}", version, text);
    }

    const Json& element_objects = json_fields::required_array(document, "elements");
    Board board;
    board.elements.reserve(element_objects.size());
    for (const Json& element : element_objects) {
        board.elements.push_back(Element::create_from_json(element));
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
        if (!image->save(image_path)) {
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
    document["version"] = version;
    if (!pcb_object.empty()) {
        document["PCB"] = std::move(pcb_object);
    }
    return document;
}

}  // namespace txcore
