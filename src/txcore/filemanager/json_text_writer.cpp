/*
 * Turns a parsed Json document into indented, pure ASCII JSON text. One Writer walks the value
 * tree recursively and appends everything to a single output string, which is moved out to the
 * caller at the end. Containers pass each child back to the central type switch with a depth one
 * greater, and that depth sets the indentation. Keys and string values share one escaping routine,
 * which decodes their UTF-8 as it goes. A string, number or type that JSON text cannot hold raises
 * ValueError, and the partial text is dropped with the Writer.
 */
#include "txcore/filemanager/json_text_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "txbase/errors.h"
#include "txbase/number_text.h"

namespace txcore {

namespace {

constexpr char HEX[] = "0123456789abcdef";

void append_u_escape(std::string& out, std::uint32_t unit) {
    out += "\\u";
    out += HEX[(unit >> 12) & 0xF];
    out += HEX[(unit >> 8) & 0xF];
    out += HEX[(unit >> 4) & 0xF];
    out += HEX[unit & 0xF];
}

// Decodes one UTF-8 sequence starting at text[i]; advances i. ValueError on malformed input
// (overlong forms, surrogates and values above U+10FFFF included).
std::uint32_t decode_utf8(const std::string& text, std::size_t& i) {
    // Plain char may be signed; without the cast a byte such as 0xC3 could be negative and pass
    // the ASCII test below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    int length = 0;
    std::uint32_t code = 0;
    // The smallest code point that needs this length. The bytes C0 80 decode to 0, below 0x80, and
    // are refused as overlong.
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
        minimum = 0x10000;
    } else {
        throw ValueError("A JSON string is not valid UTF-8");
    }
    // Checked before the continuation bytes are read, so a sequence cut off by the end of the text
    // is not read past it.
    if (i + static_cast<std::size_t>(length) > text.size()) {
        throw ValueError("A JSON string is not valid UTF-8");
    }
    for (int k = 1; k < length; ++k) {
        const unsigned char next = byte(i + static_cast<std::size_t>(k));
        if ((next & 0xC0) != 0x80) {
            throw ValueError("A JSON string is not valid UTF-8");
        }
        // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        code = (code << 6) | (next & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        throw ValueError("A JSON string is not valid UTF-8");
    }
    i += static_cast<std::size_t>(length);
    return code;
}

void append_string(std::string& out, const std::string& text) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const std::uint32_t code = decode_utf8(text, i);
        switch (code) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // DEL (0x7F) and everything above it is escaped.
                if (code >= 0x20 && code < 0x7F) {
                    out += static_cast<char>(code);
                } else if (code < 0x10000) {
                    append_u_escape(out, code);
                } else {
                    const std::uint32_t v = code - 0x10000;
                    append_u_escape(out, 0xD800 | (v >> 10));
                    append_u_escape(out, 0xDC00 | (v & 0x3FF));
                }
        }
    }
    out += '"';
}

class Writer {
  public:
    explicit Writer(bool sort_keys) : sort_keys_(sort_keys) {}

    // The text starts at the current position, since the caller has already written any line break
    // and indentation; depth only matters for the lines a container adds.
    void write(const Json& value, int depth) {
        switch (value.type()) {
            case Json::value_t::object:
                write_object(value, depth);
                break;
            case Json::value_t::array:
                write_array(value, depth);
                break;
            case Json::value_t::string:
                append_string(out, value.get_ref<const std::string&>());
                break;
            case Json::value_t::boolean:
                out += value.get<bool>() ? "true" : "false";
                break;
            case Json::value_t::null:
                out += "null";
                break;
            case Json::value_t::number_integer:
                out += std::to_string(value.get<std::int64_t>());
                break;
            // Kept apart from the signed case because values above the int64 maximum would come
            // out negative there.
            case Json::value_t::number_unsigned:
                out += std::to_string(value.get<std::uint64_t>());
                break;
            case Json::value_t::number_float: {
                const double number = value.get<double>();
                // JSON has no notation for NaN or infinity.
                if (!std::isfinite(number)) {
                    throw ValueError("Cannot write the number " + number_text(number) + " as JSON");
                }
                out += number_text(number);
                break;
            }
            default:
                throw ValueError("Cannot write a binary value as JSON text");
        }
    }

    std::string out;

  private:
    void newline(int depth) {
        out += '\n';
        out.append(static_cast<std::size_t>(depth), ' ');
    }

    void write_array(const Json& array, int depth) {
        // Without this early return an empty array would spread over two lines.
        if (array.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const Json& item : array) {
            if (!first) {
                out += ',';
            }
            first = false;
            newline(depth + 1);
            write(item, depth + 1);
        }
        newline(depth);
        out += ']';
    }

    void write_object(const Json& object, int depth) {
        if (object.empty()) {
            out += "{}";
            return;
        }
        // Iterators are sorted instead of members, so the const document stays untouched and no
        // value is copied. Unsorted, members keep the document's own iteration order.
        std::vector<Json::const_iterator> items;
        items.reserve(object.size());
        for (auto it = object.cbegin(); it != object.cend(); ++it) {
            items.push_back(it);
        }
        if (sort_keys_) {
            // UTF-8 byte order is code point order.
            std::stable_sort(items.begin(), items.end(),
                             [](const auto& a, const auto& b) { return a.key() < b.key(); });
        }
        out += '{';
        bool first = true;
        for (const auto& it : items) {
            if (!first) {
                out += ',';
            }
            first = false;
            newline(depth + 1);
            append_string(out, it.key());
            out += ": ";
            write(it.value(), depth + 1);
        }
        newline(depth);
        out += '}';
    }

    bool sort_keys_;
};

}  // namespace

// The text has no trailing newline. An object holding key a with the array [1] takes five lines,
// indented by 0, 1, 2, 1 and 0 spaces.
std::string to_json_text(const Json& value, bool sort_keys) {
    Writer writer(sort_keys);
    writer.write(value, 0);
    // A member of a local object is not moved implicitly on return, so without std::move the whole
    // text would be copied.
    return std::move(writer.out);
}

}  // namespace txcore
