/*
 * Shared helpers for the records' JSON forms: the readers fetch required keys and numbers and turn
 * bad input into ValueError, and the writers pass their finished object through the null filter.
 */
#include "txcore/elements/json_convertible.h"

#include "txbase/errors.h"

namespace txcore {

namespace {

// What a JSON value is, with an article, for messages.
std::string json_kind(const Json& value) {
    switch (value.type()) {
        case Json::value_t::array:
            return "an array";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::null:
            return "null";
        case Json::value_t::object:
            return "an object";
        default:
            return "a number";
    }
}

}  // namespace

Json JsonConvertible::remove_unused(Json object) {
    if (!object.is_object()) {
        return object;
    }
    // erase returns the iterator to the following entry, so the loop advances only when nothing
    // was removed. With a and b null and c set, erasing a leads straight to b, which an extra
    // increment would skip.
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
        throw ValueError("Expected a JSON object, got " + json_kind(object));
    }
    const auto it = object.find(key);
    if (it == object.end()) {
        throw ValueError("Missing required key '" + key + "'");
    }
    // The reference points into object, so it must not outlive it. A key holding null counts as
    // present.
    return *it;
}

double JsonConvertible::number(const Json& value, const std::string& what) {
    if (!value.is_number()) {
        throw ValueError("'" + what + "' should be a number, got " + value.dump());
    }
    return value.get<double>();
}

}  // namespace txcore
