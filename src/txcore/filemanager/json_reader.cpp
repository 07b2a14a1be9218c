#include "txcore/filemanager/json_reader.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

namespace txcore {

namespace {

JsonTooLargeError too_many_values() {
    return JsonTooLargeError("JSON text holds more values than the limit of " +
                             std::to_string(MAX_JSON_VALUE_COST) + " units");
}

// The deepest nesting of arrays and objects, and a bound on the value cost (every value is
// preceded by a comma or opens its container, or is the root), both counted outside strings.
// Malformed text is the parser's business; this only has to be right for text the parser
// would accept.
struct TextShape {
    int deepest = 0;
    std::int64_t cost = 1;
};
TextShape text_shape(std::string_view text) {
    TextShape shape;
    int depth = 0;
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
            shape.cost += JSON_HEAP_VALUE_COST;
        } else if (c == '[' || c == '{') {
            shape.deepest = std::max(shape.deepest, ++depth);
            shape.cost += JSON_HEAP_VALUE_COST;
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == ',') {
            ++shape.cost;
        }
    }
    return shape;
}

// The reference reading: nlohmann's parser with the depth and value bounds checked first.
// Its results and its error messages are what the fast reading below must give.
Json parse_with_nlohmann(std::string_view text) {
    const TextShape shape = text_shape(text);
    if (shape.deepest > MAX_JSON_DEPTH) {
        throw JsonSyntaxError("JSON text is nested deeper than " + std::to_string(MAX_JSON_DEPTH) +
                              " levels");
    }
    if (shape.cost > MAX_JSON_VALUE_COST) {
        throw too_many_values();
    }
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        throw JsonSyntaxError(e.what());
    }
}

// Builds the document value for value as nlohmann's own parser would, from the events of
// the fast reading below.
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

    // The text of a number, already found to be one by the JSON grammar. nlohmann keeps a
    // non-negative integer as unsigned, a negative one as signed, and reads an integer too
    // large for 64 bits, or anything with a fraction or exponent, as a double. False when
    // the number needs nlohmann's reading.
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
        // Out of range (nlohmann refuses an overflow, keeps an underflow) goes the slow way.
        if (error != std::errc() || ptr != end) {
            return false;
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

// The fast reading: JSON text by the grammar, strictly, into a DocumentBuilder. It accepts
// only what nlohmann's parser accepts and reads it alike; whatever it is not sure of (bad
// text of any kind, a lone surrogate, a byte-order mark, a number out of range) makes it give
// up, and the text is then read by nlohmann's parser, which gives every error message and
// every corner of its reading. No recursion: nesting is bounded by the builder.
class FastReader {
  public:
    explicit FastReader(std::string_view text)
        : at_(text.data()), end_(text.data() + text.size()) {}

    std::optional<Json> read() {
        // What each open container is, innermost last: '[' or '{'.
        std::vector<char> open;
        for (;;) {
            // A value.
            skip_space();
            switch (peek()) {
                case '{':
                case '[': {
                    const char kind = *at_++;
                    if (!builder_.open()) {
                        return std::nullopt;
                    }
                    skip_space();
                    if (peek() == closing(kind)) {
                        ++at_;
                        close(kind);
                        break;
                    }
                    open.push_back(kind);
                    if (kind == '{' && !member_key()) {
                        return std::nullopt;
                    }
                    continue;
                }
                case '"': {
                    std::string text;
                    if (!string(text)) {
                        return std::nullopt;
                    }
                    builder_.string(std::move(text));
                    break;
                }
                case 't':
                    if (!word("true")) {
                        return std::nullopt;
                    }
                    builder_.boolean(true);
                    break;
                case 'f':
                    if (!word("false")) {
                        return std::nullopt;
                    }
                    builder_.boolean(false);
                    break;
                case 'n':
                    if (!word("null")) {
                        return std::nullopt;
                    }
                    builder_.null();
                    break;
                default:
                    if (!number()) {
                        return std::nullopt;
                    }
                    break;
            }
            // What follows a value: the next one, the end of containers, or of the text.
            for (;;) {
                skip_space();
                if (open.empty()) {
                    if (at_ != end_) {
                        return std::nullopt;
                    }
                    return builder_.take();
                }
                const char c = peek();
                if (c == ',') {
                    ++at_;
                    if (open.back() == '{' && !member_key()) {
                        return std::nullopt;
                    }
                    break;
                }
                if (c == closing(open.back())) {
                    ++at_;
                    close(open.back());
                    open.pop_back();
                    continue;
                }
                return std::nullopt;
            }
        }
    }

  private:
    static char closing(char kind) { return kind == '[' ? ']' : '}'; }
    void close(char kind) {
        if (kind == '[') {
            builder_.close_array();
        } else {
            builder_.close_object();
        }
    }

    // The end of the text and a NUL in it read alike: neither is valid anywhere.
    char peek() const { return at_ < end_ ? *at_ : '\0'; }

    void skip_space() {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) {
            ++at_;
        }
    }

    bool word(std::string_view expected) {
        if (static_cast<std::size_t>(end_ - at_) < expected.size() ||
            std::string_view(at_, expected.size()) != expected) {
            return false;
        }
        at_ += expected.size();
        return true;
    }

    // A key, the colon after it and the space before the value.
    bool member_key() {
        skip_space();
        std::string text;
        if (peek() != '"' || !string(text)) {
            return false;
        }
        skip_space();
        if (peek() != ':') {
            return false;
        }
        ++at_;
        builder_.key(std::move(text));
        return true;
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    bool number() {
        const char* const start = at_;
        if (peek() == '-') {
            ++at_;
        }
        if (peek() == '0') {
            ++at_;
        } else if (is_digit(peek())) {
            while (is_digit(peek())) {
                ++at_;
            }
        } else {
            return false;
        }
        bool is_integer = true;
        if (peek() == '.') {
            ++at_;
            if (!is_digit(peek())) {
                return false;
            }
            while (is_digit(peek())) {
                ++at_;
            }
            is_integer = false;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-') {
                ++at_;
            }
            if (!is_digit(peek())) {
                return false;
            }
            while (is_digit(peek())) {
                ++at_;
            }
            is_integer = false;
        }
        return builder_.number(start, at_, is_integer);
    }

    // Steps over one well-formed UTF-8 sequence of two to four bytes, by the table of the
    // Unicode standard; false when there is none. Overlong forms, surrogates and code points
    // past U+10FFFF are not well-formed, and nlohmann refuses them too.
    bool utf8_sequence() {
        const auto byte = [this](std::ptrdiff_t i) {
            return at_ + i < end_ ? static_cast<unsigned char>(at_[i]) : 0u;
        };
        const unsigned lead = byte(0);
        unsigned low = 0x80;
        unsigned high = 0xBF;
        int length = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (byte(1) < low || byte(1) > high) {
            return false;
        }
        for (int i = 2; i < length; ++i) {
            if (byte(i) < 0x80 || byte(i) > 0xBF) {
                return false;
            }
        }
        at_ += length;
        return true;
    }

    bool hex4(unsigned& unit) {
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = peek();
            unsigned digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<unsigned>(c - 'A' + 10);
            } else {
                return false;
            }
            unit = unit * 16 + digit;
            ++at_;
        }
        return true;
    }

    // An escape after its backslash, decoded onto out.
    bool escape(std::string& out) {
        if (at_ >= end_) {
            return false;
        }
        const char c = *at_++;
        switch (c) {
            case '"':
            case '\\':
            case '/':
                out += c;
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        unsigned code = 0;
        if (!hex4(code) || (code >= 0xDC00 && code <= 0xDFFF)) {
            return false;
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low = 0;
            if (peek() != '\\' || (++at_, peek()) != 'u' || (++at_, !hex4(low)) || low < 0xDC00 ||
                low > 0xDFFF) {
                return false;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        return true;
    }

    // A string from its opening quote; its text onto out.
    bool string(std::string& out) {
        ++at_;
        const char* run = at_;  // the bytes since the last escape, copied as they are
        for (;;) {
            if (at_ >= end_) {
                return false;
            }
            const auto c = static_cast<unsigned char>(*at_);
            if (c == '"') {
                out.append(run, at_);
                ++at_;
                return true;
            }
            if (c == '\\') {
                out.append(run, at_);
                ++at_;
                if (!escape(out)) {
                    return false;
                }
                run = at_;
            } else if (c < 0x20) {
                return false;
            } else if (c < 0x80) {
                ++at_;
            } else if (!utf8_sequence()) {
                return false;
            }
        }
    }

    const char* at_;
    const char* const end_;
    DocumentBuilder builder_;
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

}  // namespace

Json parse_json_text(std::string_view text) {
    if (static_cast<std::int64_t>(text.size()) > MAX_JSON_DOCUMENT_BYTES) {
        throw JsonTooLargeError("JSON text of " + std::to_string(text.size()) +
                                " bytes is longer than the limit of " +
                                std::to_string(MAX_JSON_DOCUMENT_BYTES));
    }
    if (std::optional<Json> document = FastReader(text).read()) {
        return std::move(*document);
    }
    return parse_with_nlohmann(text);
}

void discard_json(Json&& document) {
    Json value = std::move(document);
    empty_out(value);
}

std::optional<Json> parse_json_text_fast(std::string_view text) {
    return FastReader(text).read();
}

Json parse_json_text_reference(std::string_view text) {
    return parse_with_nlohmann(text);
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
