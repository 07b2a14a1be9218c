#include "txcore/filemanager/json_reader.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace txcore {

namespace {

// The deepest nesting of arrays and objects, counted outside strings. Malformed text is the
// parser's business; this only has to be right for text the parser would accept.
int nesting_depth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

Json parse_json_text(std::string_view text) {
    if (nesting_depth(text) > MAX_JSON_DEPTH) {
        throw JsonSyntaxError("JSON text is nested deeper than " + std::to_string(MAX_JSON_DEPTH) +
                              " levels");
    }
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        throw JsonSyntaxError(e.what());
    }
}

Json read_json_file(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        throw FileNotFoundError("No such file or directory: '" + path.toStdString() + "'");
    }
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        throw OSError(
            "Cannot read '" + path.toStdString() + "': " +
            (info.isDir() ? std::string("it is a directory") : file.errorString().toStdString()));
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw OSError("Cannot read '" + path.toStdString() +
                      "': " + file.errorString().toStdString());
    }
    return parse_json_text(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace txcore
