#pragma once
// Validation of documents against the JSON Schema files of the board formats (draft 7).

#include <QString>
#include <cstddef>
#include <optional>
#include <string>

#include "txbase/errors.h"
#include "txcore/elements/json_convertible.h"

namespace txcore {

// A document that its schema rejects. The message is "The input file has invalid format: "
// followed by at most MAX_ERR_MSG_LEN characters of the validator's own message.
TXCORE_ERROR_CLASS(ValidationError, public ValueError);

inline constexpr std::size_t MAX_ERR_MSG_LEN = 256;

// The schema files, under txcore/doc in the data root.
QString path_to_ufiv_schema();
QString path_to_r8_elements_schema();
QString path_to_r8_elements_2_schema();

// ValidationError when the document does not fit the schema at schema_path; OSError when the
// schema file cannot be read or is not a usable schema (an installation fault, not a fault
// of the document).
void validate_json(const Json& document, const QString& schema_path);

// The validator's own message for a document that the schema at schema_path rejects (the
// innermost failure and where it is), or absent when the document fits. OSError as above.
std::optional<std::string> schema_violation(const Json& document, const QString& schema_path);

}  // namespace txcore
