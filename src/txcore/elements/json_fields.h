#pragma once
// Readers for the optional fields of the board records. A board document comes from outside
// (removable media), so every value is type-checked: a wrong type is a ValueError naming the
// key, never an exception of the JSON library. A missing key and a null value both give
// an absent field.

#include <optional>
#include <string>

#include "txcore/elements/json_convertible.h"

namespace txcore::json_fields {

// The value of key, or nullptr when the key is missing or null. object must be an object.
const Json* find(const Json& object, const std::string& key);

std::optional<std::string> optional_string(const Json& object, const std::string& key);
std::optional<double> optional_number(const Json& object, const std::string& key);
std::optional<bool> optional_bool(const Json& object, const std::string& key);
// A whole number within the range of int.
std::optional<int> optional_int(const Json& object, const std::string& key);

// The required array under key (ValueError naming the key when missing or not an array).
const Json& required_array(const Json& object, const std::string& key);
// ValueError unless value is an object; what names it in the message.
void expect_object(const Json& value, const std::string& what);

// The JSON value of an optional field: null when absent, so that remove_unused drops it.
template <typename T>
Json value_or_null(const std::optional<T>& field) {
    return field ? Json(*field) : Json(nullptr);
}

}  // namespace txcore::json_fields
