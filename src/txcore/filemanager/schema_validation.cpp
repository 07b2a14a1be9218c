// GCC 12 reports a false "maybe-uninitialized" inside std::regex (which valijson uses) when
// the sanitizers are on; the warning is about the standard library, not this file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "txcore/filemanager/schema_validation.h"

// valijson reports schema faults by exception only with this set; without it, it aborts. Its
// RapidJSON adapter then makes RapidJSON's assertions throw too, and must come before any
// other RapidJSON header (this file is compiled on its own for that, see CMakeLists.txt).
#define VALIJSON_USE_EXCEPTIONS 1
#include <valijson/adapters/rapidjson_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "txbase/data_root.h"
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

namespace {

// valijson reads our documents through its RapidJSON adapter: valijson has no adapter for
// nlohmann's ordered_json, and a RapidJSON view of a document costs one small value per
// value, its strings and keys referred to where they lie, so the document must outlive it.
using Allocator = rapidjson::MemoryPoolAllocator<>;

rapidjson::Value rapidjson_view(const Json& value, Allocator& allocator) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return rapidjson::Value();
        case Json::value_t::boolean:
            return rapidjson::Value(value.get<bool>());
        case Json::value_t::number_integer:
            return rapidjson::Value(static_cast<std::int64_t>(value.get<std::int64_t>()));
        case Json::value_t::number_unsigned:
            return rapidjson::Value(static_cast<std::uint64_t>(value.get<std::uint64_t>()));
        case Json::value_t::number_float:
            return rapidjson::Value(value.get<double>());
        case Json::value_t::string: {
            const auto& text = value.get_ref<const Json::string_t&>();
            return rapidjson::Value(
                rapidjson::StringRef(text.data(), static_cast<rapidjson::SizeType>(text.size())));
        }
        case Json::value_t::array: {
            rapidjson::Value array(rapidjson::kArrayType);
            array.Reserve(static_cast<rapidjson::SizeType>(value.size()), allocator);
            for (const Json& item : value) {
                array.PushBack(rapidjson_view(item, allocator), allocator);
            }
            return array;
        }
        case Json::value_t::object: {
            rapidjson::Value object(rapidjson::kObjectType);
            for (auto member = value.begin(); member != value.end(); ++member) {
                const std::string& key = member.key();
                object.AddMember(rapidjson::Value(rapidjson::StringRef(
                                     key.data(), static_cast<rapidjson::SizeType>(key.size()))),
                                 rapidjson_view(member.value(), allocator), allocator);
            }
            return object;
        }
        case Json::value_t::binary:
            break;
    }
    throw ValueError("A binary value cannot be checked against a schema");
}

// The view of a whole document, with the allocator its values live in.
struct RapidJsonView {
    explicit RapidJsonView(const Json& document) : root(rapidjson_view(document, allocator)) {}
    Allocator allocator;
    rapidjson::Value root;
};

void parse_schema(const QString& schema_path, valijson::Schema& schema) {
    Json schema_document;
    try {
        schema_document = read_json_file(schema_path);
    } catch (const Error& e) {
        throw OSError("Cannot read the schema file: " + std::string(e.what()));
    }
    try {
        const RapidJsonView view(schema_document);
        valijson::SchemaParser parser;
        parser.populateSchema(valijson::adapters::RapidJsonAdapter(view.root), schema);
    } catch (const std::exception& e) {
        throw OSError("Unusable schema file '" + schema_path.toStdString() + "': " + e.what());
    }
}

std::optional<std::string> valijson_violation(const Json& document,
                                              const valijson::Schema& schema) {
    const RapidJsonView view(document);
    valijson::Validator validator;
    valijson::ValidationResults results;
    if (validator.validate(schema, valijson::adapters::RapidJsonAdapter(view.root), &results)) {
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

}  // namespace

std::optional<std::string> schema_violation(const Json& document, const QString& schema_path) {
    valijson::Schema schema;
    parse_schema(schema_path, schema);
    return valijson_violation(document, schema);
}

void validate_json(const Json& document, const QString& schema_path) {
    if (const auto message = schema_violation(document, schema_path)) {
        throw ValidationError("The input file has invalid format: " +
                              utf8_prefix(*message, MAX_ERR_MSG_LEN));
    }
}

}  // namespace txcore
