// GCC 12 reports a false "maybe-uninitialized" inside std::regex (which valijson uses) when
// the sanitizers are on; the warning is about the standard library, not this file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "txcore/filemanager/schema_validation.h"

// valijson reports schema faults by exception only with this set; without it, it aborts.
#define VALIJSON_USE_EXCEPTIONS 1
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

#include <stdexcept>
#include <string>

#include "txcore/data_root.h"
#include "txcore/filemanager/json_reader.h"

namespace txcore {

namespace {

// The first max_chars characters (code points) of UTF-8 text.
std::string utf8_prefix(const std::string& text, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80) {
            if (chars == max_chars) {
                return text.substr(0, i);
            }
            ++chars;
        }
    }
    return text;
}

// "<root>[elements][0][pins]" for the context {"<root>", "[elements]", "[0]", "[pins]"}.
std::string context_text(const std::vector<std::string>& context) {
    std::string text;
    for (const std::string& part : context) {
        text += part;
    }
    return text;
}

}  // namespace

QString path_to_ufiv_schema() {
    return data_path("txcore/doc/ufiv.schema.json");
}
QString path_to_r8_elements_schema() {
    return data_path("txcore/doc/r8_elements.schema.json");
}
QString path_to_r8_elements_2_schema() {
    return data_path("txcore/doc/r8_elements_2.schema.json");
}

std::optional<std::string> schema_violation(const Json& document, const QString& schema_path) {
    Json schema_document;
    try {
        schema_document = read_json_file(schema_path);
    } catch (const Error& e) {
        throw OSError("Cannot read the schema file: " + std::string(e.what()));
    }

    const nlohmann::json plain_schema(schema_document);
    valijson::Schema schema;
    try {
        valijson::SchemaParser parser;
        parser.populateSchema(valijson::adapters::NlohmannJsonAdapter(plain_schema), schema);
    } catch (const std::exception& e) {
        throw OSError("Unusable schema file '" + schema_path.toStdString() + "': " + e.what());
    }

    // The adapter reads plain nlohmann::json; key order does not matter for validation.
    const nlohmann::json plain_document(document);
    valijson::Validator validator;
    valijson::ValidationResults results;
    if (validator.validate(schema, valijson::adapters::NlohmannJsonAdapter(plain_document),
                           &results)) {
        return std::nullopt;
    }

    // valijson reports the innermost failure first: it names the key or value at fault, the
    // outer ones only say that an item of a container failed.
    std::string message;
    valijson::ValidationResults::Error error;
    if (results.popError(error)) {
        message = error.description + " (at " + context_text(error.context) + ")";
    }
    return message;
}

void validate_json(const Json& document, const QString& schema_path) {
    if (const auto message = schema_violation(document, schema_path)) {
        throw ValidationError("The input file has invalid format: " +
                              utf8_prefix(*message, MAX_ERR_MSG_LEN));
    }
}

}  // namespace txcore
