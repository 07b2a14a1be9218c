#include "txcore/filemanager/json_reader.h"

#include <rapidjson/error/error.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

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

// The reference reading: nlohmann's parser with the depth bound checked first. Its results
// and its error messages are what the fast reading below must give.
Json parse_with_nlohmann(std::string_view text) {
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

// Builds the document from RapidJSON's events, value for value as nlohmann's own parser
// would. Whatever it is not sure to read alike it refuses (a handler returning false stops
// the parse), and the text is then read by nlohmann's parser: that keeps every error message
// and every corner of its reading, at no cost for the documents that are fine.
class DocumentBuilder {
  public:
    Json take() { return std::move(root_); }

    bool Null() { return add(Json(nullptr)); }
    bool Bool(bool value) { return add(Json(value)); }
    // Not called: numbers come as text (kParseNumbersAsStringsFlag).
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(std::int64_t) { return false; }
    bool Uint64(std::uint64_t) { return false; }
    bool Double(double) { return false; }

    // nlohmann keeps a non-negative integer as unsigned, a negative one as signed, and reads
    // an integer too large for 64 bits, or anything with a fraction or exponent, as a double.
    bool RawNumber(const char* text, rapidjson::SizeType length, bool /*copy*/) {
        const char* const end = text + length;
        const bool is_integer =
            std::find_if(text, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end;
        if (is_integer) {
            if (*text == '-') {
                std::int64_t value = 0;
                const auto [ptr, error] = std::from_chars(text, end, value);
                if (error == std::errc() && ptr == end) {
                    return add(Json(value));
                }
            } else {
                std::uint64_t value = 0;
                const auto [ptr, error] = std::from_chars(text, end, value);
                if (error == std::errc() && ptr == end) {
                    return add(Json(value));
                }
            }
        }
        double value = 0;
        const auto [ptr, error] = std::from_chars(text, end, value);
        // Out of range (nlohmann refuses an overflow, keeps an underflow) goes the slow way.
        if (error != std::errc() || ptr != end) {
            return false;
        }
        return add(Json(value));
    }

    bool String(const char* text, rapidjson::SizeType length, bool /*copy*/) {
        if (!alike_utf8(text, length)) {
            return false;
        }
        return add(Json(std::string(text, length)));
    }

    bool StartObject() { return open(Json::object()); }
    bool Key(const char* text, rapidjson::SizeType length, bool /*copy*/) {
        if (!alike_utf8(text, length)) {
            return false;
        }
        // A repeated key keeps its first place and takes the last value, as in nlohmann.
        slot_ = &(*stack_.back())[std::string(text, length)];
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(Json::array()); }
    bool EndArray(rapidjson::SizeType) { return close(); }

  private:
    // RapidJSON lets an escaped low surrogate without its high one through (as the bytes
    // ED B0..BF); nlohmann refuses it. Raw bytes of that form RapidJSON itself refuses.
    static bool alike_utf8(const char* text, std::size_t length) {
        const char* const end = text + length;
        for (const char* p = text; (p = static_cast<const char*>(std::memchr(
                                        p, '\xED', static_cast<std::size_t>(end - p)))) != nullptr;
             ++p) {
            if (p + 1 < end && static_cast<unsigned char>(p[1]) >= 0xA0) {
                return false;
            }
        }
        return true;
    }

    // Where a value goes: the root, the end of the open array, or the slot of the last key.
    Json* place(Json&& value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            auto& items = parent.get_ref<Json::array_t&>();
            items.push_back(std::move(value));
            return &items.back();
        }
        *slot_ = std::move(value);
        return slot_;
    }
    bool add(Json&& value) {
        place(std::move(value));
        return true;
    }
    bool open(Json&& container) {
        // The bound of nlohmann's reading, kept here too: this parser recurses per level.
        if (stack_.size() >= static_cast<std::size_t>(MAX_JSON_DEPTH)) {
            return false;
        }
        stack_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    Json root_;
    // The open arrays and objects; an element of an array is not moved while it is open,
    // because nothing is added to that array until it is closed.
    std::vector<Json*> stack_;
    Json* slot_ = nullptr;
};

// Empties every array and object from the leaves up. nlohmann's destructor moves each value
// of a tree onto a stack of its own before freeing it, so that deep trees cannot exhaust the
// call stack; for the millions of numbers of a large plan that is most of the cost of freeing
// the document. Here only containers are visited, the numbers are freed where they lie, and
// recursion is bounded by the nesting depth, which reading bounds (MAX_JSON_DEPTH).
void empty_out(Json& value) {
    if (value.is_array()) {
        auto& items = value.get_ref<Json::array_t&>();
        for (Json& item : items) {
            if (item.is_structured()) {
                empty_out(item);
            }
        }
        items.clear();
    } else if (value.is_object()) {
        auto& members = value.get_ref<Json::object_t&>();
        for (auto& member : members) {
            if (member.second.is_structured()) {
                empty_out(member.second);
            }
        }
        members.clear();
    }
}

// The fast reading, or absent when the text needs the reference reading.
std::optional<Json> parse_with_rapidjson(std::string_view text) {
    // MemoryStream, not StringStream: the text need not end in a NUL. A NUL inside it reads
    // as the end of the text, so a parse that stopped early is caught below.
    rapidjson::MemoryStream stream(text.data(), text.size());
    DocumentBuilder builder;
    rapidjson::Reader reader;
    constexpr unsigned FLAGS =
        rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag;
    if (!reader.Parse<FLAGS>(stream, builder) || stream.Tell() != text.size()) {
        return std::nullopt;
    }
    return builder.take();
}

}  // namespace

Json parse_json_text(std::string_view text) {
    if (std::optional<Json> document = parse_with_rapidjson(text)) {
        return std::move(*document);
    }
    return parse_with_nlohmann(text);
}

void discard_json(Json&& document) {
    Json value = std::move(document);
    empty_out(value);
}

Json parse_json_text_reference(std::string_view text) {
    return parse_with_nlohmann(text);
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
