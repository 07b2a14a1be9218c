#pragma once
// The JSON text of board files and converted R8 documents, byte for byte the same as the
// files other tools of the product line write and compare: one space of indentation per
// level, every item on its own line ("[]" and "{}" for empty containers), "," at the end of
// a line between items and ": " between key and value, pure ASCII (everything else as \u
// escapes, surrogate pairs above U+FFFF), no final newline. Integers are written as integers,
// doubles by number_text.

#include <string>

#include "txcore/elements/json_convertible.h"

namespace txcore {

// ValueError for a non-finite double (no JSON reader would take it back), a string that is
// not valid UTF-8, or a binary value. With sort_keys the keys of every object are written in
// code point order.
std::string to_json_text(const Json& value, bool sort_keys = false);

}  // namespace txcore
