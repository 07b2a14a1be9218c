#pragma once
// Reading JSON text from outside (board files, R8 documents, schemas). Every failure is one
// of our error classes, never an exception of the JSON library.

#include <QString>
#include <cstdint>
#include <string_view>

#include "txbase/errors.h"
#include "txcore/elements/json_convertible.h"

namespace txcore {

// Text that is not JSON, or JSON nested deeper than MAX_JSON_DEPTH.
TXCORE_ERROR_CLASS(JsonSyntaxError, public ValueError);

// No board document comes near this depth; far deeper input would only exhaust the stack of
// code that walks it.
inline constexpr int MAX_JSON_DEPTH = 256;

// A document larger than the bounds below; the message names the file when there is one.
TXCORE_ERROR_CLASS(JsonTooLargeError, public ValueError);

// Board files come from removable media, and a few kilobytes of a zip archive can unpack to
// hundreds of megabytes of JSON whose every value takes memory once read: the instrument
// (1-2 GB) must stay below 512 MB while reading any file. The text of a document is bounded
// by MAX_JSON_DOCUMENT_BYTES, and what it turns into by MAX_JSON_VALUE_COST: each number,
// boolean and null costs 1 (about 32 bytes while read), each string, array and object
// JSON_HEAP_VALUE_COST (its own heap block besides). The largest real plans, 10,000 pins with
// a 100-point curve each (63 MB, about 2.3 million units) or 5,000 pins with three curves
// (about 100 MB, 3.3 million), stay well inside both.
inline constexpr std::int64_t MAX_JSON_DOCUMENT_BYTES = std::int64_t{128} * 1024 * 1024;
inline constexpr std::int64_t MAX_JSON_VALUE_COST = 6'000'000;
inline constexpr std::int64_t JSON_HEAP_VALUE_COST = 4;

// Parses UTF-8 JSON text (RFC 8259, with an optional byte-order mark) by RapidJSON's reader,
// into values of the types nlohmann's parser gives. JsonSyntaxError on failure; JsonTooLargeError
// for text or values beyond the bounds above.
Json parse_json_text(std::string_view text);

// Reads and parses a JSON file: FileNotFoundError when it does not exist, OSError when it
// cannot be read, JsonSyntaxError when it is not JSON, JsonTooLargeError (naming the file)
// beyond the bounds above.
Json read_json_file(const QString& path);

}  // namespace txcore
