#include "txcore/filemanager/json_reader.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace txcore {

namespace {

JsonTooLargeError too_many_values() {
    return JsonTooLargeError("JSON text holds more values than the limit of " +
                             std::to_string(MAX_JSON_VALUE_COST) + " units");
}

// Builds the document value for value as nlohmann's own parser would, from the events of
// RapidJSON's reader.
//
// The values of open arrays and objects wait on stacks of the builder's own, and each
// container is made when it closes, at its exact size, in one allocation: growing every
// array in place (and trimming it) had each of the tens of thousands of arrays of a large
// plan allocated and moved several times. Numbers, booleans and nulls wait as plain
// records, so that nothing is made and destroyed twice for them.
class DocumentBuilder {
  public:
    // The document, once the whole text has been read.
    Json take() {
        return scalars_.back().kind == Scalar::Kind::MADE ? std::move(values_.back())
                                                          : make(scalars_.back());
    }

    void null() { put(Scalar::Kind::NUL).value.boolean = false; }
    void boolean(bool value) { put(Scalar::Kind::BOOLEAN).value.boolean = value; }

    // The text of a number, already found to be one by the JSON grammar. Like nlohmann's
    // parser, a non-negative integer is kept as unsigned, a negative one as signed, and an
    // integer too large for 64 bits, or anything with a fraction or exponent, as a double
    // (the nearest one, which the writer's shortest text gives back exactly). False for a
    // number beyond the range of a double.
    bool number(const char* text, const char* end, bool is_integer) {
        if (is_integer) {
            if (*text == '-') {
                std::int64_t value = 0;
                const auto [ptr, error] = std::from_chars(text, end, value);
                if (error == std::errc() && ptr == end) {
                    put(Scalar::Kind::SIGNED).value.signed_integer = value;
                    return true;
                }
            } else {
                std::uint64_t value = 0;
                const auto [ptr, error] = std::from_chars(text, end, value);
                if (error == std::errc() && ptr == end) {
                    put(Scalar::Kind::UNSIGNED).value.unsigned_integer = value;
                    return true;
                }
            }
        }
        double value = 0;
        const auto [ptr, error] = std::from_chars(text, end, value);
        if (error != std::errc() || ptr != end) {
            // Out of range: an underflow keeps strtod's value (zero or a subnormal), as in
            // nlohmann's parser; an overflow is refused.
            value = std::strtod(std::string(text, end).c_str(), nullptr);
            if (!std::isfinite(value)) {
                return false;
            }
        }
        put(Scalar::Kind::REAL).value.real = value;
        return true;
    }

    void string(std::string&& text) {
        values_.emplace_back(std::move(text));
        put(Scalar::Kind::MADE);
    }
    void key(std::string&& text) {
        // A member's key takes a heap block of its own, like a string value.
        add_cost(JSON_HEAP_VALUE_COST);
        keys_.push_back(std::move(text));
    }

    // False when nesting would go deeper than MAX_JSON_DEPTH.
    bool open() {
        if (frames_.size() >= static_cast<std::size_t>(MAX_JSON_DEPTH)) {
            return false;
        }
        frames_.push_back(Frame{scalars_.size(), values_.size(), keys_.size()});
        return true;
    }

    void close_object() {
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
        put(Scalar::Kind::MADE);
    }

    void close_array() {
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
        put(Scalar::Kind::MADE);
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

    // The kind is stored here and the value by the caller, each in place: a record built
    // whole and then copied would be read back before its parts are written.
    Scalar& put(Scalar::Kind kind) {
        add_cost(kind == Scalar::Kind::MADE ? JSON_HEAP_VALUE_COST : 1);
        Scalar& scalar = scalars_.emplace_back();
        scalar.kind = kind;
        return scalar;
    }

    // The document's memory is bounded as it grows: nothing is left for nlohmann's parser to
    // read again without bound.
    void add_cost(std::int64_t cost) {
        cost_ += cost;
        if (cost_ > MAX_JSON_VALUE_COST) {
            throw too_many_values();
        }
    }

    std::int64_t cost_ = 0;
    std::vector<Frame> frames_;
    std::vector<Scalar> scalars_;
    std::vector<Json> values_;
    std::vector<std::string> keys_;
};

// RapidJSON's reader checks the grammar, the escapes and the UTF-8 of strings; its events go
// to the builder. Numbers come as their text, so that each is read by the standard library
// exactly as the builder has always read it.
class BuilderHandler {
  public:
    enum class Stop { NONE, TOO_DEEP, NUMBER_OUT_OF_RANGE, LONE_SURROGATE };

    explicit BuilderHandler(DocumentBuilder& builder) : builder_(builder) {}

    Stop stop() const { return stop_; }

    bool Null() {
        builder_.null();
        return true;
    }
    bool Bool(bool value) {
        builder_.boolean(value);
        return true;
    }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        const char* const end = text + length;
        const bool is_integer =
            std::find_if(text, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end;
        return builder_.number(text, end, is_integer) || stopped(Stop::NUMBER_OUT_OF_RANGE);
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        if (!is_unicode(text, length)) {
            return stopped(Stop::LONE_SURROGATE);
        }
        builder_.string(std::string(text, length));
        return true;
    }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (!is_unicode(text, length)) {
            return stopped(Stop::LONE_SURROGATE);
        }
        builder_.key(std::string(text, length));
        return true;
    }
    bool StartObject() { return builder_.open() || stopped(Stop::TOO_DEEP); }
    bool EndObject(rapidjson::SizeType) {
        builder_.close_object();
        return true;
    }
    bool StartArray() { return builder_.open() || stopped(Stop::TOO_DEEP); }
    bool EndArray(rapidjson::SizeType) {
        builder_.close_array();
        return true;
    }
    // Never called: numbers come as text (kParseNumbersAsStringsFlag). RapidJSON's own
    // conversion is not taken: with kParseFullPrecisionFlag it reads 51e308, which is out of
    // range, as a tiny negative number.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(std::int64_t) { return false; }
    bool Uint64(std::uint64_t) { return false; }
    bool Double(double) { return false; }

  private:
    // The reader checks raw UTF-8 but lets the escape of a lone low surrogate (\udc00) through,
    // encoded as the bytes ED B0..BF, which no well-formed text holds.
    static bool is_unicode(const char* text, rapidjson::SizeType length) {
        const char* at = text;
        const char* const end = text + length;
        while ((at = static_cast<const char*>(
                    std::memchr(at, '\xED', static_cast<std::size_t>(end - at)))) != nullptr) {
            if (at + 1 < end && static_cast<unsigned char>(at[1]) >= 0xA0) {
                return false;
            }
            ++at;
        }
        return true;
    }

    bool stopped(Stop why) {
        stop_ = why;
        return false;
    }

    DocumentBuilder& builder_;
    Stop stop_ = Stop::NONE;
};

}  // namespace

Json parse_json_text(std::string_view text) {
    if (static_cast<std::int64_t>(text.size()) > MAX_JSON_DOCUMENT_BYTES) {
        throw JsonTooLargeError("JSON text of " + std::to_string(text.size()) +
                                " bytes is longer than the limit of " +
                                std::to_string(MAX_JSON_DOCUMENT_BYTES));
    }
    // A UTF-8 byte-order mark before the text is allowed, as nlohmann's parser allows it.
    constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
    if (text.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK) {
        text.remove_prefix(BYTE_ORDER_MARK.size());
    }
    DocumentBuilder builder;
    BuilderHandler handler(builder);
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::Reader reader;
    constexpr unsigned FLAGS =
        rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag;
    const rapidjson::ParseResult result = reader.Parse<FLAGS>(stream, handler);
    if (!result) {
        switch (handler.stop()) {
            case BuilderHandler::Stop::TOO_DEEP:
                throw JsonSyntaxError("JSON text is nested deeper than " +
                                      std::to_string(MAX_JSON_DEPTH) + " levels");
            case BuilderHandler::Stop::NUMBER_OUT_OF_RANGE:
                throw JsonSyntaxError(
                    "JSON text holds a number out of the range of a double, "
                    "before byte " +
                    std::to_string(result.Offset()));
            case BuilderHandler::Stop::LONE_SURROGATE:
                throw JsonSyntaxError("JSON text holds a lone surrogate escape, before byte " +
                                      std::to_string(result.Offset()));
            case BuilderHandler::Stop::NONE:
                break;
        }
        throw JsonSyntaxError(std::string("JSON text is not valid at byte ") +
                              std::to_string(result.Offset()) + ": " +
                              rapidjson::GetParseError_En(result.Code()));
    }
    return builder.take();
}

Json read_json_file(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        throw FileNotFoundError("No such file or directory: '" + path.toStdString() + "'");
    }
    if (info.isFile() && info.size() > MAX_JSON_DOCUMENT_BYTES) {
        throw JsonTooLargeError("'" + path.toStdString() + "' is larger than the limit of " +
                                std::to_string(MAX_JSON_DOCUMENT_BYTES) + " bytes");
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
    try {
        return parse_json_text(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const JsonTooLargeError& error) {
        throw JsonTooLargeError("'" + path.toStdString() + "': " + error.what());
    }
}

}  // namespace txcore
