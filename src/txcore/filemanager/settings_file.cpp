#include "txcore/filemanager/settings_file.h"

#include "txcore/filemanager/json_reader.h"
#include "txcore/filemanager/json_text_writer.h"

namespace txcore {

std::string settings_text(const MeasurementSettings& settings) {
    return to_json_text(settings.to_json()) + "\n";
}

MeasurementSettings read_settings_file(const QString& path) {
    const std::string name = "'" + path.toStdString() + "'";
    Json document;
    try {
        document = read_json_file(path);
    } catch (const JsonSyntaxError& e) {
        // The reader's own messages name the file when it cannot be read, not when it is
        // no JSON.
        throw JsonSyntaxError(name + " is not JSON: " + e.what());
    }
    try {
        return MeasurementSettings::create_from_json(document);
    } catch (const ValueError& e) {
        throw ValueError(name + " holds no measurement settings: " + e.what());
    }
}

}  // namespace txcore
