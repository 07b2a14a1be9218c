// GCC 12 reports a false "maybe-uninitialized" inside std::regex (which valijson uses) when
// the sanitizers are on; the warning is about the standard library, not this file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "txcore/filemanager/schema_validation.h"

#include <nlohmann/json.hpp>

// valijson's nlohmann adapter names the JSON type it reads only as nlohmann::json, from
// inside namespace valijson::adapters. Our documents are ordered_json; giving that name to
// ordered_json there lets the adapter read a document in place, where it once had to be
// deep-copied into the other JSON type (most of the time of validating a large plan). This is
// the only file of ours that includes the adapter, so its classes have one definition.
namespace valijson::adapters::nlohmann {
using json = ::nlohmann::ordered_json;
}  // namespace valijson::adapters::nlohmann

// valijson reports schema faults by exception only with this set; without it, it aborts.
#define VALIJSON_USE_EXCEPTIONS 1
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/constraints/concrete_constraints.hpp>
#include <valijson/constraints/constraint_visitor.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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

namespace {

using valijson::constraints::TypeConstraint;

// A quick check of a document against a schema that uses only the constraints below, which
// are all that the board schemas use: valijson spends a few hundred nanoseconds on every
// value it visits (it copies its error context for each one), which for the hundreds of
// thousands of curve points of a large plan is most of the time of loading it. The check
// reads valijson's own parsed schema, so references and keywords mean what they mean to
// valijson, and it gives valijson's verdict in its strong type mode, rule for rule. It only
// ever says "fits": for a document it rejects, valijson runs and has the last word and the
// message. A schema using anything else is left to valijson whole.
class QuickCheck {
  public:
    // Absent when the schema uses a constraint that is not among those below.
    static std::unique_ptr<QuickCheck> compile(const valijson::Schema& schema) {
        auto check = std::unique_ptr<QuickCheck>(new QuickCheck);
        check->root_ = check->node_for(schema);
        if (!check->supported_) {
            return nullptr;
        }
        return check;
    }

    bool fits(const Json& value) const { return fits(*root_, value); }

  private:
    struct Node;
    struct Properties {
        std::vector<std::pair<std::string, const Node*>> named;
        // Null: no other key allowed ("additionalProperties": false).
        const Node* others = nullptr;
    };
    struct Node {
        bool always_invalid = false;
        std::vector<std::vector<TypeConstraint::JsonType>> types;
        std::vector<std::vector<std::string>> required;
        std::vector<Properties> properties;
        std::vector<const Node*> items;
        std::vector<std::uint64_t> min_items;
        std::vector<std::uint64_t> max_items;
    };

    // Fills one node from the constraints of one subschema.
    class Compiler : public valijson::constraints::ConstraintVisitor {
      public:
        Compiler(QuickCheck& check, Node& node) : check_(check), node_(node) {}

        bool visit(const TypeConstraint& constraint) override {
            std::vector<TypeConstraint::JsonType> types;
            constraint.applyToNamedTypes([&](TypeConstraint::JsonType type) {
                types.push_back(type);
                return true;
            });
            bool has_subschemas = false;
            constraint.applyToSchemaTypes([&](unsigned, const valijson::Subschema*) {
                has_subschemas = true;
                return false;
            });
            if (has_subschemas) {
                return unsupported();
            }
            node_.types.push_back(std::move(types));
            return true;
        }
        bool visit(const valijson::constraints::RequiredConstraint& constraint) override {
            std::vector<std::string> names;
            constraint.applyToRequiredProperties([&](const auto& name) {
                // valijson looks names up by their C string.
                names.emplace_back(name.c_str());
                return true;
            });
            node_.required.push_back(std::move(names));
            return true;
        }
        bool visit(const valijson::constraints::PropertiesConstraint& constraint) override {
            bool has_patterns = false;
            constraint.applyToPatternProperties([&](const auto&, const valijson::Subschema*) {
                has_patterns = true;
                return false;
            });
            if (has_patterns) {
                return unsupported();
            }
            Properties properties;
            constraint.applyToProperties(
                [&](const auto& name, const valijson::Subschema* subschema) {
                    properties.named.emplace_back(name.c_str(), check_.node_for(*subschema));
                    return true;
                });
            if (const valijson::Subschema* others = constraint.getAdditionalPropertiesSubschema()) {
                properties.others = check_.node_for(*others);
            }
            node_.properties.push_back(std::move(properties));
            return true;
        }
        bool visit(const valijson::constraints::SingularItemsConstraint& constraint) override {
            // valijson's default items schema takes every value.
            if (const valijson::Subschema* items = constraint.getItemsSubschema()) {
                node_.items.push_back(check_.node_for(*items));
            }
            return true;
        }
        bool visit(const valijson::constraints::MinItemsConstraint& constraint) override {
            node_.min_items.push_back(constraint.getMinItems());
            return true;
        }
        bool visit(const valijson::constraints::MaxItemsConstraint& constraint) override {
            node_.max_items.push_back(constraint.getMaxItems());
            return true;
        }

#define TX_QUICK_CHECK_UNSUPPORTED(Kind)                      \
    bool visit(const valijson::constraints::Kind&) override { \
        return unsupported();                                 \
    }
        TX_QUICK_CHECK_UNSUPPORTED(AllOfConstraint)
        TX_QUICK_CHECK_UNSUPPORTED(AnyOfConstraint)
        TX_QUICK_CHECK_UNSUPPORTED(ConditionalConstraint)
        TX_QUICK_CHECK_UNSUPPORTED(ConstConstraint)
        TX_QUICK_CHECK_UNSUPPORTED(ContainsConstraint)
        TX_QUICK_CHECK_UNSUPPORTED(DependenciesConstraint)
        TX_QUICK_CHECK_UNSUPPORTED(EnumConstraint)
        TX_QUICK_CHECK_UNSUPPORTED(FormatConstraint)
        TX_QUICK_CHECK_UNSUPPORTED(LinearItemsConstraint)
        TX_QUICK_CHECK_UNSUPPORTED(MaximumConstraint)
        TX_QUICK_CHECK_UNSUPPORTED(MaxLengthConstraint)
        TX_QUICK_CHECK_UNSUPPORTED(MaxPropertiesConstraint)
        TX_QUICK_CHECK_UNSUPPORTED(MinimumConstraint)
        TX_QUICK_CHECK_UNSUPPORTED(MinLengthConstraint)
        TX_QUICK_CHECK_UNSUPPORTED(MinPropertiesConstraint)
        TX_QUICK_CHECK_UNSUPPORTED(MultipleOfDoubleConstraint)
        TX_QUICK_CHECK_UNSUPPORTED(MultipleOfIntConstraint)
        TX_QUICK_CHECK_UNSUPPORTED(NotConstraint)
        TX_QUICK_CHECK_UNSUPPORTED(OneOfConstraint)
        TX_QUICK_CHECK_UNSUPPORTED(PatternConstraint)
        TX_QUICK_CHECK_UNSUPPORTED(PolyConstraint)
        TX_QUICK_CHECK_UNSUPPORTED(PropertyNamesConstraint)
        TX_QUICK_CHECK_UNSUPPORTED(UniqueItemsConstraint)
#undef TX_QUICK_CHECK_UNSUPPORTED

      private:
        bool unsupported() {
            check_.supported_ = false;
            return false;
        }
        QuickCheck& check_;
        Node& node_;
    };

    QuickCheck() = default;

    // One node per subschema, made before its constraints are read, so that a schema that
    // refers to itself ends.
    const Node* node_for(const valijson::Subschema& subschema) {
        const auto known = nodes_by_subschema_.find(&subschema);
        if (known != nodes_by_subschema_.end()) {
            return known->second;
        }
        Node& node = nodes_.emplace_back();
        nodes_by_subschema_.emplace(&subschema, &node);
        node.always_invalid = subschema.getAlwaysInvalid();
        Compiler compiler(*this, node);
        valijson::Subschema::ApplyFunction read =
            [&](const valijson::constraints::Constraint& constraint) {
                return constraint.accept(compiler);
            };
        subschema.apply(read);
        return &node;
    }

    static bool is_type(const Json& value, TypeConstraint::JsonType type) {
        switch (type) {
            case TypeConstraint::kAny:
                return true;
            case TypeConstraint::kArray:
                return value.is_array();
            case TypeConstraint::kBoolean:
                return value.is_boolean();
            case TypeConstraint::kInteger:
                return value.is_number_integer();
            case TypeConstraint::kNull:
                return value.is_null();
            case TypeConstraint::kNumber:
                return value.is_number();
            case TypeConstraint::kObject:
                return value.is_object();
            case TypeConstraint::kString:
                return value.is_string();
        }
        return false;
    }

    static bool fits(const Node& node, const Json& value) {
        if (node.always_invalid) {
            return false;
        }
        for (const auto& types : node.types) {
            if (std::none_of(types.begin(), types.end(),
                             [&](TypeConstraint::JsonType type) { return is_type(value, type); })) {
                return false;
            }
        }
        if (value.is_object()) {
            for (const auto& names : node.required) {
                for (const std::string& name : names) {
                    if (value.find(name) == value.end()) {
                        return false;
                    }
                }
            }
            for (const Properties& properties : node.properties) {
                std::size_t matched = 0;
                for (const auto& [name, subschema] : properties.named) {
                    const auto member = value.find(name);
                    if (member != value.end()) {
                        ++matched;
                        if (!fits(*subschema, *member)) {
                            return false;
                        }
                    }
                }
                if (properties.others == nullptr) {
                    if (matched != value.size()) {
                        return false;
                    }
                    continue;
                }
                for (auto member = value.begin(); member != value.end(); ++member) {
                    const bool named = std::any_of(
                        properties.named.begin(), properties.named.end(),
                        [&](const auto& property) { return property.first == member.key(); });
                    if (!named && !fits(*properties.others, *member)) {
                        return false;
                    }
                }
            }
        }
        if (value.is_array()) {
            const std::uint64_t size = value.size();
            for (const std::uint64_t least : node.min_items) {
                if (size < least) {
                    return false;
                }
            }
            for (const std::uint64_t most : node.max_items) {
                if (size > most) {
                    return false;
                }
            }
            for (const Node* items : node.items) {
                for (const Json& item : value) {
                    if (!fits(*items, item)) {
                        return false;
                    }
                }
            }
        }
        return true;
    }

    std::deque<Node> nodes_;
    std::unordered_map<const valijson::Subschema*, const Node*> nodes_by_subschema_;
    const Node* root_ = nullptr;
    bool supported_ = true;
};

void parse_schema(const QString& schema_path, valijson::Schema& schema) {
    Json schema_document;
    try {
        schema_document = read_json_file(schema_path);
    } catch (const Error& e) {
        throw OSError("Cannot read the schema file: " + std::string(e.what()));
    }
    try {
        valijson::SchemaParser parser;
        parser.populateSchema(valijson::adapters::NlohmannJsonAdapter(schema_document), schema);
    } catch (const std::exception& e) {
        throw OSError("Unusable schema file '" + schema_path.toStdString() + "': " + e.what());
    }
}

std::optional<std::string> valijson_violation(const Json& document,
                                              const valijson::Schema& schema) {
    valijson::Validator validator;
    valijson::ValidationResults results;
    if (validator.validate(schema, valijson::adapters::NlohmannJsonAdapter(document), &results)) {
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
    const std::unique_ptr<QuickCheck> quick = QuickCheck::compile(schema);
    if (quick && quick->fits(document)) {
        return std::nullopt;
    }
    return valijson_violation(document, schema);
}

std::optional<std::string> schema_violation_reference(const Json& document,
                                                      const QString& schema_path) {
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
