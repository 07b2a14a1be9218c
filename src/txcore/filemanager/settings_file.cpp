#include "txcore/filemanager/settings_file.h"

#include "txcore/filemanager/json_reader.h"
#include "txcore/filemanager/json_text_writer.h"

namespace txcore {

std::string settings_text(const MeasurementSettings& settings) {
    return to_json_text(settings.to_json()) + "\n";
}

MeasurementSettings read_settings_file(const QString& path) {
    const Json document = read_json_file(path);
    try {
        return MeasurementSettings::create_from_json(document);
    } catch (const ValueError& e) {
        throw ValueError("'" + path.toStdString() + "' holds no measurement settings: " + e.what());
    }
}

}  // namespace txcore
