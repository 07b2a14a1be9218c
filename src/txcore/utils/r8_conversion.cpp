/*
 * Rewrites an R8 board document into the project's board format by editing a copy of its JSON.
 * convert_r8 walks from elements to pins to curves; each level checks the shape it needs, writes
 * the new keys from the old ones and then erases those no longer wanted. Old values are read
 * before their keys go, and the samples are moved out of the old curves, so a curve can be
 * converted just once. convert_r8_2 renames the point keys first and then takes the same path.
 */
#include "txcore/utils/r8_conversion.h"

#include <initializer_list>
#include <utility>

#include "txbase/errors.h"

namespace txcore {

namespace {

// Emptiness as the R8 tools understood it: null, false, zero, "" and empty containers.
bool is_empty_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return true;
        case Json::value_t::boolean:
            return !value.get<bool>();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return value.get<double>() == 0.0;
        case Json::value_t::string:
        case Json::value_t::array:
        case Json::value_t::object:
            return value.empty();
        default:
            return false;
    }
}

// The value under a required key, for changing in place (ValueError naming a missing key).
Json& member(Json& parent, const char* key) {
    // The check has to come first, as operator[] would insert a null under a missing key instead
    // of failing.
    JsonConvertible::required(parent, key);
    return parent[key];
}

Json& required_object(Json& parent, const char* key) {
    Json& value = member(parent, key);
    if (!value.is_object()) {
        throw ValueError(std::string("'") + key + "' should be a JSON object");
    }
    return value;
}

Json& required_array(Json& parent, const char* key) {
    Json& value = member(parent, key);
    if (!value.is_array()) {
        throw ValueError(std::string("'") + key + "' should be an array");
    }
    return value;
}

void erase_keys(Json& object, std::initializer_list<const char*> keys) {
    // Erasing an absent key does nothing, so the lists may name keys that some documents lack.
    for (const char* key : keys) {
        object.erase(key);
    }
}

// "flags" holds the current range; the board knows it by its sense resistor.
Json internal_resistance_for(const Json& flags) {
    if (flags.is_number()) {
        // Read as double, so 2 and 2.0 both give 4750 ohms. Other numbers, and a code given as
        // text, end at the 0 below.
        const double code = flags.get<double>();
        if (code == 1) {
            return 47500.0;
        }
        if (code == 2) {
            return 4750.0;
        }
        if (code == 3) {
            return 475.0;
        }
    }
    return 0;
}

Json convert_settings(Json settings) {
    // Both values are copied out before the erasures below remove their keys.
    const Json flags = JsonConvertible::required(settings, "flags");
    Json sampling_rate = JsonConvertible::required(settings, "desc_frequency");
    settings["internal_resistance"] = internal_resistance_for(flags);
    settings.erase("desc_frequency");
    settings["sampling_rate"] = std::move(sampling_rate);
    // Both spellings of the point counts are dropped; keys outside this list stay as they are.
    erase_keys(settings, {"flags", "reserved", "n_charge_points", "n_points", "max_current",
                          "number_points", "number_charge_points"});
    return settings;
}

Json convert_curve(Json& curve, bool is_reference, bool is_dynamic) {
    if (!curve.is_object()) {
        throw ValueError("An R8 curve should be a JSON object");
    }
    Json measurement = Json::object();
    measurement["measurement_settings"] =
        convert_settings(required_object(curve, "measure_settings"));
    if (is_reference) {
        measurement["is_reference"] = true;
    }
    if (is_dynamic) {
        measurement["is_dynamic"] = true;
    }
    // The samples are moved, which leaves null in the old curve; convert_pin erases that curve
    // afterwards, so nothing reads it again.
    measurement["currents"] = std::move(member(curve, "current"));
    measurement["voltages"] = std::move(member(curve, "voltage"));
    return measurement;
}

bool present_and_not_empty(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && !is_empty_value(*it);
}

void convert_pin(Json& pin, bool force_reference) {
    if (!pin.is_object()) {
        throw ValueError("An R8 pin should be a JSON object");
    }
    const auto dynamic_it = pin.find("is_dynamic");
    const bool is_dynamic = dynamic_it != pin.end() && !is_empty_value(*dynamic_it);
    Json curves = Json::array();
    const bool has_reference = present_and_not_empty(pin, "reference_ivc");
    if (has_reference) {
        curves.push_back(convert_curve(pin["reference_ivc"], true, is_dynamic));
    }
    if (present_and_not_empty(pin, "ivc")) {
        // With both curves present, "ivc" stays the test curve even under force_reference; alone,
        // it then becomes the reference. A reference taken from "reference_ivc" comes first in the
        // array.
        curves.push_back(convert_curve(pin["ivc"], force_reference && !has_reference, is_dynamic));
    }
    // Written even when the pin has no curve, then as an empty array. The old keys go last, since
    // the curves are read from them.
    pin["iv_curves"] = std::move(curves);
    erase_keys(pin, {"score", "reference_ivc", "is_dynamic", "cluster_id", "ivc"});
}

void convert_element(Json& element, bool force_reference) {
    if (!element.is_object()) {
        throw ValueError("An R8 element should be a JSON object");
    }
    for (Json& pin : required_array(element, "pins")) {
        convert_pin(pin, force_reference);
    }
    // The meaning is inverted: an "is_manual" of false, 0 or null gives "set_automatically" true,
    // while a manual element gets no such key from here.
    if (is_empty_value(JsonConvertible::required(element, "is_manual"))) {
        element["set_automatically"] = true;
    }
    erase_keys(element, {"side_indexes", "probability", "manual_name", "is_manual", "w_pins",
                         "h_pins", "width", "height"});
    // Looked up after the erasures above, so they cannot invalidate the iterator. An empty zone,
    // such as [] or null, is dropped.
    const auto zone = element.find("bounding_zone");
    if (zone != element.end() && is_empty_value(*zone)) {
        element.erase(zone);
    }
}

// Renames in object and, recursively, in the objects that are its values; arrays are not
// entered. The renamed key goes to the end of its object.
void rename_point_keys(Json& object) {
    static const std::pair<const char*, const char*> renames[] = {
        {"number_points", "n_points"}, {"number_charge_points", "n_charge_points"}};
    for (const auto& [old_key, new_key] : renames) {
        const auto it = object.find(old_key);
        if (it != object.end()) {
            // Moved out first, because erasing invalidates the iterator. With "number_points" 5
            // beside "n_points" 3, "n_points" ends up as 5.
            Json value = std::move(*it);
            object.erase(it);
            // A key already there keeps its place, as a new one goes last.
            object[new_key] = std::move(value);
        }
    }
    // Runs after the renames: the loop changes nested objects but adds or removes no key of this
    // one, so the iteration stays valid.
    for (auto& item : object.items()) {
        if (item.value().is_object()) {
            rename_point_keys(item.value());
        }
    }
}

}  // namespace

Json convert_r8(const Json& source, const std::string& version, bool force_reference) {
    if (!source.is_object()) {
        throw ValueError("An R8 document should be a JSON object");
    }
    Json document = source;
    for (Json& element : required_array(document, "elements")) {
        convert_element(element, force_reference);
    }
    if (!document.contains("version")) {
        document["version"] = version;
    }
    return document;
}

Json convert_r8_2(const Json& source, const std::string& version, bool force_reference) {
    if (!source.is_object()) {
        throw ValueError("An R8 document should be a JSON object");
    }
    Json renamed = source;
    rename_point_keys(renamed);
    return convert_r8(renamed, version, force_reference);
}

}  // namespace txcore
