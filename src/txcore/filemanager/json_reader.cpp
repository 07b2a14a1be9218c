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
//
// The values of open arrays and objects wait on stacks of the builder's own, and each
// container is made when it closes, at its exact size, in one allocation: growing every
// array in place (and trimming it) had each of the tens of thousands of arrays of a large
// plan allocated and moved several times. Numbers, booleans and nulls wait as plain
// records, so that nothing is made and destroyed twice for them.
class DocumentBuilder {
  public:
    // The document, once the parse has succeeded.
    Json take() {
        return scalars_.back().kind == Scalar::Kind::MADE ? std::move(values_.back())
                                                          : make(scalars_.back());
    }

    bool Null() { return put(Scalar::Kind::NUL); }
    bool Bool(bool value) {
        Scalar scalar{Scalar::Kind::BOOLEAN, {}};
        scalar.value.boolean = value;
        scalars_.push_back(scalar);
        return true;
    }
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
        Scalar scalar{};
        if (is_integer) {
            if (*text == '-') {
                const auto [ptr, error] = std::from_chars(text, end, scalar.value.signed_integer);
                if (error == std::errc() && ptr == end) {
                    scalar.kind = Scalar::Kind::SIGNED;
                    scalars_.push_back(scalar);
                    return true;
                }
            } else {
                const auto [ptr, error] = std::from_chars(text, end, scalar.value.unsigned_integer);
                if (error == std::errc() && ptr == end) {
                    scalar.kind = Scalar::Kind::UNSIGNED;
                    scalars_.push_back(scalar);
                    return true;
                }
            }
        }
        const auto [ptr, error] = std::from_chars(text, end, scalar.value.real);
        // Out of range (nlohmann refuses an overflow, keeps an underflow) goes the slow way.
        if (error != std::errc() || ptr != end) {
            return false;
        }
        scalar.kind = Scalar::Kind::REAL;
        scalars_.push_back(scalar);
        return true;
    }

    bool String(const char* text, rapidjson::SizeType length, bool /*copy*/) {
        if (!alike_utf8(text, length)) {
            return false;
        }
        values_.emplace_back(std::string(text, length));
        return put(Scalar::Kind::MADE);
    }

    bool StartObject() { return open(); }
    bool Key(const char* text, rapidjson::SizeType length, bool /*copy*/) {
        if (!alike_utf8(text, length)) {
            return false;
        }
        keys_.emplace_back(text, length);
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        const Frame frame = frames_.back();
        frames_.pop_back();
        Json object(Json::value_t::object);
        auto& members = object.get_ref<Json::object_t&>();
        const std::size_t count = scalars_.size() - frame.scalars;
        members.reserve(count);
        std::size_t made = frame.values;
        for (std::size_t i = 0; i < count; ++i) {
            const Scalar& scalar = scalars_[frame.scalars + i];
            Json value =
                scalar.kind == Scalar::Kind::MADE ? std::move(values_[made++]) : make(scalar);
            // A repeated key keeps its first place and takes the last value, as in nlohmann.
            auto [member, added] =
                members.emplace(std::move(keys_[frame.keys + i]), std::move(value));
            if (!added) {
                member->second = std::move(value);
            }
        }
        scalars_.resize(frame.scalars);
        values_.resize(frame.values);
        keys_.resize(frame.keys);
        values_.push_back(std::move(object));
        return put(Scalar::Kind::MADE);
    }
    bool StartArray() { return open(); }
    bool EndArray(rapidjson::SizeType) {
        const Frame frame = frames_.back();
        frames_.pop_back();
        Json array(Json::value_t::array);
        auto& items = array.get_ref<Json::array_t&>();
        const std::size_t count = scalars_.size() - frame.scalars;
        items.reserve(count);
        std::size_t made = frame.values;
        for (std::size_t i = 0; i < count; ++i) {
            const Scalar& scalar = scalars_[frame.scalars + i];
            switch (scalar.kind) {
                case Scalar::Kind::REAL:
                    items.emplace_back(scalar.value.real);
                    break;
                case Scalar::Kind::MADE:
                    items.push_back(std::move(values_[made++]));
                    break;
                default:
                    items.push_back(make(scalar));
                    break;
            }
        }
        scalars_.resize(frame.scalars);
        values_.resize(frame.values);
        values_.push_back(std::move(array));
        return put(Scalar::Kind::MADE);
    }

  private:
    // A value of an open container or the root: the value itself, or, for strings, arrays
    // and objects (MADE), the next of values_.
    struct Scalar {
        enum class Kind : std::uint8_t { NUL, BOOLEAN, SIGNED, UNSIGNED, REAL, MADE };
        Kind kind;
        union {
            bool boolean;
            std::int64_t signed_integer;
            std::uint64_t unsigned_integer;
            double real;
        } value;
    };
    // Where an open container's values start on each stack.
    struct Frame {
        std::size_t scalars;
        std::size_t values;
        std::size_t keys;
    };

    static Json make(const Scalar& scalar) {
        switch (scalar.kind) {
            case Scalar::Kind::BOOLEAN:
                return Json(scalar.value.boolean);
            case Scalar::Kind::SIGNED:
                return Json(scalar.value.signed_integer);
            case Scalar::Kind::UNSIGNED:
                return Json(scalar.value.unsigned_integer);
            case Scalar::Kind::REAL:
                return Json(scalar.value.real);
            case Scalar::Kind::NUL:
            case Scalar::Kind::MADE:
                break;
        }
        return Json(nullptr);
    }

    bool put(Scalar::Kind kind) {
        scalars_.push_back(Scalar{kind, {}});
        return true;
    }

    bool open() {
        // The bound of nlohmann's reading, kept here too: this parser recurses per level.
        if (frames_.size() >= static_cast<std::size_t>(MAX_JSON_DEPTH)) {
            return false;
        }
        frames_.push_back(Frame{scalars_.size(), values_.size(), keys_.size()});
        return true;
    }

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

    std::vector<Frame> frames_;
    std::vector<Scalar> scalars_;
    std::vector<Json> values_;
    std::vector<std::string> keys_;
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
