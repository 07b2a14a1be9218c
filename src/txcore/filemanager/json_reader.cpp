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

    bool Null() { return add(nullptr); }
    bool Bool(bool value) { return add(value); }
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
                    return add(value);
                }
            } else {
                std::uint64_t value = 0;
                const auto [ptr, error] = std::from_chars(text, end, value);
                if (error == std::errc() && ptr == end) {
                    return add(value);
                }
            }
        }
        double value = 0;
        const auto [ptr, error] = std::from_chars(text, end, value);
        // Out of range (nlohmann refuses an overflow, keeps an underflow) goes the slow way.
        if (error != std::errc() || ptr != end) {
            return false;
        }
        return add(value);
    }

    bool String(const char* text, rapidjson::SizeType length, bool /*copy*/) {
        if (!alike_utf8(text, length)) {
            return false;
        }
        return add(std::string(text, length));
    }

    bool StartObject() { return open(Json::value_t::object); }
    bool Key(const char* text, rapidjson::SizeType length, bool /*copy*/) {
        if (!alike_utf8(text, length)) {
            return false;
        }
        // A repeated key keeps its first place and takes the last value, as in nlohmann.
        slot_ = &(*stack_.back())[std::string(text, length)];
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(Json::value_t::array); }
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

    // Puts a value, made in place, where it goes: the root, the end of the open array, or
    // the slot of the last key.
    template <typename Value>
    Json* place(Value&& value) {
        if (stack_.empty()) {
            root_ = Json(std::forward<Value>(value));
            return &root_;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            auto& items = parent.get_ref<Json::array_t&>();
            items.emplace_back(std::forward<Value>(value));
            return &items.back();
        }
        *slot_ = Json(std::forward<Value>(value));
        return slot_;
    }
    template <typename Value>
    bool add(Value&& value) {
        place(std::forward<Value>(value));
        return true;
    }
    bool open(Json::value_t kind) {
        // The bound of nlohmann's reading, kept here too: this parser recurses per level.
        const std::size_t depth = stack_.size();
        if (depth >= static_cast<std::size_t>(MAX_JSON_DEPTH)) {
            return false;
        }
        Json* container = place(kind);
        if (kind == Json::value_t::array) {
            // Arrays side by side are mostly of one length (the curves of a plan): each
            // starts with the room its predecessor at that depth needed, so that it is not
            // moved as it grows. Capped, and trimmed when closed, so that a document of one
            // long array among many short ones costs no memory.
            if (depth < array_sizes_.size()) {
                container->get_ref<Json::array_t&>().reserve(
                    std::min(array_sizes_[depth], MAX_RESERVED_ITEMS));
            }
        }
        stack_.push_back(container);
        return true;
    }
    bool close() {
        Json& container = *stack_.back();
        stack_.pop_back();
        if (container.is_array()) {
            auto& items = container.get_ref<Json::array_t&>();
            if (items.capacity() > items.size()) {
                items.shrink_to_fit();
            }
            const std::size_t depth = stack_.size();
            if (array_sizes_.size() <= depth) {
                array_sizes_.resize(depth + 1);
            }
            array_sizes_[depth] = items.size();
        }
        return true;
    }

    static constexpr std::size_t MAX_RESERVED_ITEMS = 1024;

    Json root_;
    // The open arrays and objects; an element of an array is not moved while it is open,
    // because nothing is added to that array until it is closed.
    std::vector<Json*> stack_;
    Json* slot_ = nullptr;
    // The length of the last array closed at each depth.
    std::vector<std::size_t> array_sizes_;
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
