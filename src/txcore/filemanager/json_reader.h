#pragma once
// Reading JSON text from outside (board files, R8 documents, schemas). Every failure is one
// of our error classes, never an exception of the JSON library.

#include <QString>
#include <optional>
#include <string_view>

#include "txcore/elements/json_convertible.h"
#include "txcore/errors.h"

namespace txcore {

// Text that is not JSON, or JSON nested deeper than MAX_JSON_DEPTH.
TXCORE_ERROR_CLASS(JsonSyntaxError, public ValueError);

// No board document comes near this depth; far deeper input would only exhaust the stack of
// code that walks it.
inline constexpr int MAX_JSON_DEPTH = 256;

// Parses UTF-8 JSON text. JsonSyntaxError on failure.
Json parse_json_text(std::string_view text);

// The same reading by nlohmann's parser alone, several times slower on large documents.
// parse_json_text gives its very results and error messages; tests compare the two.
Json parse_json_text_reference(std::string_view text);

// The fast reading of parse_json_text alone: absent where it leaves the text to nlohmann's
// parser (any fault, and the few corners it does not read itself). For tests.
std::optional<Json> parse_json_text_fast(std::string_view text);

// Frees a document read by parse_json_text, several times faster than its destructor would
// for large documents. Its nesting must be within MAX_JSON_DEPTH, as read documents' is.
void discard_json(Json&& document);

// Reads and parses a JSON file: FileNotFoundError when it does not exist, OSError when it
// cannot be read, JsonSyntaxError when it is not JSON.
Json read_json_file(const QString& path);

}  // namespace txcore
