/*
 * Reads a product's measurement options from JSON as a tree, in which an option can carry the
 * lists of other parameters that depend on it, and walks that tree both ways: from settings to
 * option names or available lists, and from names to settings. The walks begin at the frequency
 * list and follow the chosen option's dependents; the top-level voltage and then sensitive lists
 * are consulted while something is still missing. Descents from settings compare exactly, while
 * get_options matches the top-level voltage and sensitive lists within a tolerance. A separate
 * small table maps a voltage and sensitive pair to two numbers.
 */
#include "txcore/product/product_options.h"

#include <array>
#include <cmath>

#include "txbase/errors.h"
#include "txbase/log.h"
#include "txbase/number_text.h"

namespace txcore {

namespace {

// The length also serves as the test for "every parameter is settled", and the order decides which
// missing parameter write_to_settings reports first.
constexpr std::array<Parameter, 3> ALL_PARAMETERS = {Parameter::frequency, Parameter::voltage,
                                                     Parameter::sensitive};

// A number is refused, not converted, so a name written as 5 instead of "5" raises the error.
std::string text_field(const Json& object, const char* key) {
    const Json& value = JsonConvertible::required(object, key);
    if (!value.is_string()) {
        throw ValueError(std::string("'") + key + "' of an option is not a text");
    }
    return value.get<std::string>();
}

// The (probe signal frequency, sampling rate) of a frequency option's value.
std::optional<std::pair<double, double>> frequency_pair(const Json& value) {
    // The JSON order is probe frequency, then sampling rate, as in [100, 10000], the reverse of
    // their order in the MeasurementSettings constructor. Any other shape gives nullopt:
    // equals_settings takes that as no match, write_option as an error.
    if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number()) {
        return std::nullopt;
    }
    return std::make_pair(value[0].get<double>(), value[1].get<double>());
}

std::optional<double> single_value(const Json& value) {
    if (!value.is_number()) {
        return std::nullopt;
    }
    return value.get<double>();
}

// "Equal" is exact: these comparisons pick the branch of the tree the settings are on.
bool equals_settings(const MeasurementParameterOption& option, Parameter parameter,
                     const MeasurementSettings& settings) {
    // A value of the wrong shape equals nothing. For frequency both halves must agree, so the
    // right probe frequency with another sampling rate is no match.
    switch (parameter) {
        case Parameter::frequency: {
            const auto pair = frequency_pair(option.value);
            return pair && pair->first == settings.probe_signal_frequency &&
                   pair->second == settings.sampling_rate;
        }
        case Parameter::voltage: {
            const auto value = single_value(option.value);
            return value && *value == settings.max_voltage;
        }
        case Parameter::sensitive: {
            const auto value = single_value(option.value);
            return value && *value == settings.internal_resistance;
        }
    }
    return false;
}

// The first match wins when values repeat. The pointer refers into the caller's vector, so it
// holds only while that vector lives and is not changed.
const MeasurementParameterOptionLumetra* find_by_value(
    const std::vector<MeasurementParameterOptionLumetra>& options, Parameter parameter,
    const MeasurementSettings& settings) {
    for (const auto& option : options) {
        if (equals_settings(option, parameter, settings)) {
            return &option;
        }
    }
    return nullptr;
}

// The comparison is exact and case-sensitive, and the first of two equal names wins.
const MeasurementParameterOptionLumetra* find_by_name(
    const std::vector<MeasurementParameterOptionLumetra>& options, const std::string& name) {
    for (const auto& option : options) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

// The dependent option of `parameter` that the caller named; the first one only when the
// caller named none. A name that matches nothing is not quietly swapped for another option.
const MeasurementParameterOptionLumetra* dependent_by_name(
    const std::vector<MeasurementParameterOptionLumetra>& options, Parameter parameter,
    const OptionNames& names) {
    const auto named = names.find(parameter);
    if (named != names.end()) {
        // A null result leaves the field unwritten; write_to_settings may still find the name in a
        // top-level list, and otherwise throws.
        return find_by_name(options, named->second);
    }
    return options.empty() ? nullptr : &options.front();
}

// A later entry for a parameter replaces an earlier one.
void merge(AvailableOptions& into, const AvailableOptions& from) {
    for (const auto& [parameter, options] : from) {
        into[parameter] = options;
    }
}

// Collects the dependent lists below one option. Each list is entered even if no member matches
// the settings, so the choices stay visible; a match adds the lists below it. If a frequency
// option holds voltages and the matching voltage holds sensitives, the result has both lists.
AvailableOptions available_map(const MeasurementParameterOptionLumetra& option,
                               const MeasurementSettings& settings) {
    AvailableOptions map;
    for (const auto& [parameter, dependents] : option.dependent_params) {
        map[parameter] = dependents;
        // Settings that match no dependent end the descent on this branch.
        if (const auto* chosen = find_by_value(dependents, parameter, settings)) {
            merge(map, available_map(*chosen, settings));
        }
    }
    return map;
}

// Names the option and then each dependent that equals the settings, level by level. A dependent
// list without a match adds no name, so the caller has to check how many were found.
void record_names(const MeasurementParameterOptionLumetra& option, Parameter parameter,
                  const MeasurementSettings& settings, OptionNames& names) {
    names[parameter] = option.name;
    for (const auto& [dependent_parameter, dependents] : option.dependent_params) {
        if (const auto* chosen = find_by_value(dependents, dependent_parameter, settings)) {
            record_names(*chosen, dependent_parameter, settings, names);
        }
    }
}

// The settings being written, field by field; absent is "not written yet".
struct PartialSettings {
    // Optional fields keep "not written" apart from a real value such as 0.
    std::optional<double> sampling_rate;
    std::optional<double> internal_resistance;
    std::optional<double> max_voltage;
    std::optional<double> probe_signal_frequency;

    bool complete() const {
        return sampling_rate && internal_resistance && max_voltage && probe_signal_frequency;
    }
    // Frequency stands for two fields and counts as present only when both are written.
    bool has(Parameter parameter) const {
        switch (parameter) {
            case Parameter::frequency:
                return sampling_rate && probe_signal_frequency;
            case Parameter::voltage:
                return max_voltage.has_value();
            case Parameter::sensitive:
                return internal_resistance.has_value();
        }
        return false;
    }
};

// Writes one option's value, then recurses into the dependents picked by name. Only the record
// changes, so an error thrown at any depth leaves the caller's settings as they were.
void write_option(const MeasurementParameterOptionLumetra& option, Parameter parameter,
                  const OptionNames& names, PartialSettings& record) {
    // Builds the error but does not throw it, so the value is turned into text only on failure.
    const auto bad_value = [&] {
        return ValueError("Option \"" + option.name + "\" of " + parameter_key(parameter) +
                          " has an unusable value: " + option.value.dump());
    };
    switch (parameter) {
        case Parameter::frequency: {
            const auto pair = frequency_pair(option.value);
            if (!pair) {
                throw bad_value();
            }
            record.probe_signal_frequency = pair->first;
            record.sampling_rate = pair->second;
            break;
        }
        case Parameter::voltage:
        case Parameter::sensitive: {
            const auto value = single_value(option.value);
            if (!value) {
                throw bad_value();
            }
            (parameter == Parameter::voltage ? record.max_voltage : record.internal_resistance) =
                *value;
            break;
        }
    }
    for (const auto& [dependent_parameter, dependents] : option.dependent_params) {
        // A parameter the caller did not name falls to the first dependent, so a frequency name
        // alone can complete the record if its branch covers the other two parameters.
        if (const auto* chosen = dependent_by_name(dependents, dependent_parameter, names)) {
            write_option(*chosen, dependent_parameter, names, record);
        }
    }
}

}  // namespace

// These texts are the keys looked up in the options JSON as well as words in messages; changing
// one would stop existing options from being read.
const char* parameter_key(Parameter parameter) {
    switch (parameter) {
        case Parameter::frequency:
            return "frequency";
        case Parameter::voltage:
            return "voltage";
        case Parameter::sensitive:
            return "sensitive";
    }
    return "unknown";
}

// The tolerance is absolute plus a part relative to the settings value, so swapping the arguments
// can change the result at the edge. With precision 0.01 and 4750 ohms it is 0.01 + 0.0475 =
// 0.0575: 4750.05 matches and 4750.1 does not.
bool is_close(double model_value, double settings_value, double precision) {
    return std::fabs(model_value - settings_value) <=
           precision + 0.00001 * std::fabs(settings_value);
}

MeasurementParameterOptionLumetra MeasurementParameterOptionLumetra::create_from_json(
    const Json& object) {
    if (!object.is_object()) {
        throw ValueError("An option is not a JSON object");
    }
    MeasurementParameterOptionLumetra option;
    option.name = text_field(object, "name");
    // The value is stored without a check of its shape. A bad one matches no settings and raises
    // an error only when write_option uses it.
    option.value = JsonConvertible::required(object, "value");
    option.label_ru = text_field(object, "label_ru");
    option.label_en = text_field(object, "label_en");
    for (const Parameter parameter : ALL_PARAMETERS) {
        const auto it = object.find(parameter_key(parameter));
        // A missing key makes no entry at all. A null is refused below, whereas the Parameters
        // constructor accepts null for a top-level list.
        if (it == object.end()) {
            continue;
        }
        if (!it->is_array()) {
            throw ValueError(std::string("Dependent options '") + parameter_key(parameter) +
                             "' of option \"" + option.name + "\" are not an array");
        }
        // The entry is made before the loop, so an empty array still counts as a dependent list,
        // and available_map reports it as an empty one.
        auto& dependents = option.dependent_params[parameter];
        for (const Json& item : *it) {
            dependents.push_back(create_from_json(item));
        }
    }
    return option;
}

// Drops the dependent lists and keeps the four descriptive fields.
MeasurementParameterOption MeasurementParameterOptionLumetra::plain() const {
    return MeasurementParameterOption{name, value, label_ru, label_en};
}

// A list that is missing or null stays empty, which suits products that offer some parameters only
// as dependents of another option.
Parameters::Parameters(const Json& options, double precision) : precision_(precision) {
    if (!options.is_object()) {
        throw ValueError("\"options\" is not a JSON object");
    }
    for (const Parameter parameter : ALL_PARAMETERS) {
        const auto it = options.find(parameter_key(parameter));
        if (it == options.end() || it->is_null()) {
            continue;
        }
        if (!it->is_array()) {
            throw ValueError(std::string("Options '") + parameter_key(parameter) +
                             "' are not an array");
        }
        auto& list = parameter == Parameter::frequency ? frequencies_
                     : parameter == Parameter::voltage ? voltages_
                                                       : sensitives_;
        for (const Json& item : *it) {
            list.push_back(MeasurementParameterOptionLumetra::create_from_json(item));
        }
    }
}

const std::vector<MeasurementParameterOptionLumetra>& Parameters::options(
    Parameter parameter) const {
    switch (parameter) {
        case Parameter::frequency:
            return frequencies_;
        case Parameter::voltage:
            return voltages_;
        case Parameter::sensitive:
            break;
    }
    // The return stands after the switch so that every path yields a list.
    return sensitives_;
}

// Builds the lists to offer under the given settings. The frequency branch comes first, and the
// top-level lists join in only if that branch leaves a parameter without a list.
AvailableOptions Parameters::get_available_options(const MeasurementSettings& settings) const {
    AvailableOptions map;
    map[Parameter::frequency] = frequencies_;
    if (const auto* chosen = find_by_value(frequencies_, Parameter::frequency, settings)) {
        merge(map, available_map(*chosen, settings));
    }
    // Returning here keeps the lists of the frequency branch; the assignments below would replace
    // them with the top-level ones.
    if (map.size() == ALL_PARAMETERS.size()) {
        return map;
    }

    map[Parameter::voltage] = voltages_;
    // Unlike find_by_value this does not stop at the first match: with repeated values, the lists
    // of a later option replace those of an earlier one.
    for (const auto& option : voltages_) {
        if (equals_settings(option, Parameter::voltage, settings)) {
            merge(map, available_map(option, settings));
        }
    }
    if (map.size() == ALL_PARAMETERS.size()) {
        return map;
    }

    map[Parameter::sensitive] = sensitives_;
    for (const auto& option : sensitives_) {
        if (equals_settings(option, Parameter::sensitive, settings)) {
            merge(map, available_map(option, settings));
        }
    }
    return map;
}

// Finds the option names for the settings, as far as they can be found. Unknown values are logged
// and left out of the result, not thrown, so callers must expect fewer than three names.
OptionNames Parameters::get_options(const MeasurementSettings& settings) const {
    OptionNames names;
    if (const auto* chosen = find_by_value(frequencies_, Parameter::frequency, settings)) {
        record_names(*chosen, Parameter::frequency, settings, names);
    }
    if (names.size() == ALL_PARAMETERS.size()) {
        return names;
    }
    // Frequency has no tolerance: both the probe frequency and the sampling rate must equal an
    // option's pair.
    if (names.count(Parameter::frequency) == 0) {
        TXLOG_WARNING("Unknown device frequency and sampling rate {} {}",
                      settings.probe_signal_frequency, settings.sampling_rate);
    }

    for (const auto& option : voltages_) {
        const auto value = single_value(option.value);
        // With a precision of 0.01, a setting of 3.305 V still matches the 3.3 V option. The
        // tolerance ends at this level, since record_names compares the dependents exactly. The
        // first close option wins, and its name replaces one the frequency branch may have
        // recorded.
        if (value && is_close(*value, settings.max_voltage, precision_)) {
            record_names(option, Parameter::voltage, settings, names);
            break;
        }
    }
    if (names.size() == ALL_PARAMETERS.size()) {
        return names;
    }
    if (names.count(Parameter::voltage) == 0) {
        TXLOG_WARNING("Unknown device max voltage {}", number_text(settings.max_voltage));
    }

    for (const auto& option : sensitives_) {
        const auto value = single_value(option.value);
        if (value && is_close(*value, settings.internal_resistance, precision_)) {
            record_names(option, Parameter::sensitive, settings, names);
            break;
        }
    }
    if (names.count(Parameter::sensitive) == 0) {
        TXLOG_WARNING("Unknown device internal resistance {}",
                      number_text(settings.internal_resistance));
    }
    return names;
}

// Only the frequency name is demanded up front, because the other two may be supplied by the first
// dependents of its branch.
void Parameters::write_to_settings(const OptionNames& names, MeasurementSettings& settings) const {
    if (names.count(Parameter::frequency) == 0) {
        throw ValueError("No option name given for frequency");
    }

    PartialSettings record;
    // A name that is absent or not in the list is passed over silently here; the loop after the
    // three steps turns whatever is still missing into an error.
    const auto write_top_level = [&](Parameter parameter) {
        const auto named = names.find(parameter);
        if (named == names.end()) {
            return;
        }
        if (const auto* option = find_by_name(options(parameter), named->second)) {
            write_option(*option, parameter, names, record);
        }
    };

    // A frequency option whose dependents complete the record decides alone: the top-level
    // voltage and sensitive lists are not read.
    write_top_level(Parameter::frequency);
    // The test covers the whole record. If the frequency branch set the voltage but no resistance,
    // a named top-level voltage is still written over it.
    if (!record.complete()) {
        write_top_level(Parameter::voltage);
    }
    if (!record.complete()) {
        write_top_level(Parameter::sensitive);
    }

    // Reports the first parameter without a value and tells the two causes apart: no name was
    // given, or the given name matched no option.
    for (const Parameter parameter : ALL_PARAMETERS) {
        if (record.has(parameter)) {
            continue;
        }
        const auto named = names.find(parameter);
        if (named == names.end()) {
            throw ValueError(std::string("No option name given for ") + parameter_key(parameter));
        }
        throw ValueError(std::string("No ") + parameter_key(parameter) + " option named \"" +
                         named->second + "\"");
    }

    // Assigned only after all checks, so a failed call leaves the settings unchanged. The
    // precharge delay has no option and is carried over.
    settings =
        MeasurementSettings(*record.sampling_rate, *record.internal_resistance, *record.max_voltage,
                            *record.probe_signal_frequency, settings.precharge_delay);
}

// Null means a product without such a table: the entries stay empty and get_values answers nullopt
// for any settings.
Adjuster::Adjuster(const Json& entries, double precision) : precision_(precision) {
    if (entries.is_null()) {
        return;
    }
    if (!entries.is_array()) {
        throw ValueError("An adjuster table is not an array");
    }
    for (const Json& entry : entries) {
        entries_.push_back(Entry{
            JsonConvertible::number(JsonConvertible::required(entry, "voltage"), "voltage"),
            JsonConvertible::number(JsonConvertible::required(entry, "sensitive"), "sensitive"),
            JsonConvertible::number(JsonConvertible::required(entry, "horizontal"), "horizontal"),
            JsonConvertible::number(JsonConvertible::required(entry, "vertical"), "vertical")});
    }
}

// Both the voltage and the resistance must be close to the entry's, and the first such entry wins,
// so the order of the table matters if entries lie within the tolerance of each other. With
// nullopt the caller has to supply its own values.
std::optional<std::pair<double, double>> Adjuster::get_values(
    const MeasurementSettings& settings) const {
    for (const Entry& entry : entries_) {
        if (is_close(entry.voltage, settings.max_voltage, precision_) &&
            is_close(entry.sensitive, settings.internal_resistance, precision_)) {
            return std::make_pair(entry.horizontal, entry.vertical);
        }
    }
    return std::nullopt;
}

}  // namespace txcore
