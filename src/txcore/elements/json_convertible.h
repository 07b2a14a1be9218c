#pragma once
// The interface of every record that has a JSON form (curves, settings, board records).

#include <nlohmann/json.hpp>
#include <string>

namespace txcore {

// Key order matters in board files, so every JSON form is an ordered_json.
using Json = nlohmann::ordered_json;

class JsonConvertible {
public:
    virtual ~JsonConvertible() = default;

    // The record's JSON object, keys in their stated order.
    virtual Json to_json() const = 0;

    // Removes every key whose value is null and returns the object, so that absent optional
    // fields are left out of files rather than written as null. Nested values are left alone.
    static Json remove_unused(Json object);

    // Helpers for create_from_json of the records: a required key (ValueError naming the key
    // when it is missing), and a number (ValueError when the value is not one).
    static const Json& required(const Json& object, const std::string& key);
    static double number(const Json& value, const std::string& what);
};

}  // namespace txcore
