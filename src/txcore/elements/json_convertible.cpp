#include "txcore/elements/json_convertible.h"

#include "txcore/errors.h"

namespace txcore {

Json JsonConvertible::remove_unused(Json object) {
    if (!object.is_object()) {
        return object;
    }
    for (auto it = object.begin(); it != object.end();) {
        if (it->is_null()) {
            it = object.erase(it);
        } else {
            ++it;
        }
    }
    return object;
}

const Json& JsonConvertible::required(const Json& object, const std::string& key) {
    if (!object.is_object()) {
        throw ValueError("Expected a JSON object with the key '" + key + "'");
    }
    const auto it = object.find(key);
    if (it == object.end()) {
        throw ValueError("Missing required key '" + key + "'");
    }
    return *it;
}

double JsonConvertible::number(const Json& value, const std::string& what) {
    if (!value.is_number()) {
        throw ValueError("'" + what + "' should be a number, got " + value.dump());
    }
    return value.get<double>();
}

}  // namespace txcore
