/*
 * Typed access to the fields of a JSON object, built on one lookup that treats a missing key and
 * null alike. The optional readers call it first and check the type only when a value was found,
 * so absence gives nullopt and a wrong type gives ValueError. The two remaining checks cover
 * arrays that must be there and values that must be objects.
 */
#include "txcore/elements/json_fields.h"

#include <cmath>
#include <limits>

#include "txbase/errors.h"

namespace txcore::json_fields {

const Json* find(const Json& object, const std::string& key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    // Points into object, so it is valid only while object lives unchanged.
    return &*it;
}

std::optional<std::string> optional_string(const Json& object, const std::string& key) {
    const Json* value = find(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        throw ValueError("'" + key + "' should be a string, got " + value->dump());
    }
    return value->get<std::string>();
}

std::optional<double> optional_number(const Json& object, const std::string& key) {
    const Json* value = find(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    return JsonConvertible::number(*value, key);
}

std::optional<bool> optional_bool(const Json& object, const std::string& key) {
    const Json* value = find(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_boolean()) {
        throw ValueError("'" + key + "' should be a boolean, got " + value->dump());
    }
    return value->get<bool>();
}

std::optional<int> optional_int(const Json& object, const std::string& key) {
    const Json* value = find(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    // Read as a double so that a whole number written as 3.0 is accepted as 3, while 2.5 and
    // 2147483648 are refused. The range is tested before the cast, which is undefined for values
    // int cannot hold.
    const double number = JsonConvertible::number(*value, key);
    // Compared as doubles: both bounds are exact, and NaN fails both tests.
    if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()) ||
        std::trunc(number) != number) {
        throw ValueError("'" + key + "' should be an integer, got " + value->dump());
    }
    return static_cast<int>(number);
}

const Json& required_array(const Json& object, const std::string& key) {
    const Json& value = JsonConvertible::required(object, key);
    if (!value.is_array()) {
        // A null under key gets past required and is refused here.
        throw ValueError("'" + key + "' should be an array, got " + value.type_name());
    }
    return value;
}

void expect_object(const Json& value, const std::string& what) {
    if (!value.is_object()) {
        throw ValueError(what + " should be a JSON object, got " + value.type_name());
    }
}

}  // namespace txcore::json_fields
