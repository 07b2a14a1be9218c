#pragma once
// Conversion of board documents of the sibling product R8 (JSON without "version") into
// board documents of our format. It works on JSON objects, not on board records: keys it
// does not know are carried over unchanged, and the loader validates the result afterwards.

#include <string>

#include "txcore/elements/json_convertible.h"

namespace txcore {

// Converts a normal R8 document; source is left unchanged. Each pin's "reference_ivc" and
// "ivc" become its "iv_curves"; with force_reference a pin's lone "ivc" becomes its
// reference. "version" is set unless the document has one. ValueError naming the key when
// a required key ("elements", "pins", "is_manual", "measure_settings", "current", "voltage",
// "flags", "desc_frequency") is missing.
Json convert_r8(const Json& source, const std::string& version, bool force_reference = false);

// Converts an alternative R8 document: "number_points" and "number_charge_points" are
// renamed to "n_points" and "n_charge_points" in the top-level object and the objects under
// it (arrays are not entered), then convert_r8.
Json convert_r8_2(const Json& source, const std::string& version, bool force_reference = false);

}  // namespace txcore
