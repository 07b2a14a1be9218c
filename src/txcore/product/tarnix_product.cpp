/*
 * Loads a product's options document and answers from it how settings map to option names and how
 * plots are scaled. A change of options takes the given JSON or the default file, checks it
 * against the schema, builds four parts aside and moves them into the members that the const
 * queries read. Questions about the tree go to Parameters; scale and noise go to an Adjuster first
 * and to ProductBase when it has no entry. Plot borders come from fixed tables here, so a new
 * options document does not change them.
 */
#include "txcore/product/tarnix_product.h"

#include <array>

#include "txbase/data_root.h"
#include "txcore/filemanager/json_reader.h"
#include "txcore/filemanager/schema_validation.h"

namespace txcore {

namespace {

struct Border {
    double key;
    double border;
};

// Volts of the operator program's voltages and milliamperes of its current ranges.
constexpr std::array<Border, 4> VOLTAGE_BORDERS = {
    {{1.2, 0.4}, {3.3, 1.0}, {5.0, 1.5}, {12.0, 4.0}}};
// Ohms times milliamperes gives the same voltage in each row: 47500 * 0.05, 4750 * 0.5 and 475 * 5
// all make 2375 mV.
constexpr std::array<Border, 3> CURRENT_BORDERS = {{{47500.0, 0.05}, {4750.0, 0.5}, {475.0, 5.0}}};

// The first entry close to value wins. With a precision of 0.01, 4.995 is taken for 5.0 and gives
// 1.5, while 4.9 matches nothing and gives 0.
template <std::size_t N>
double border_for(const std::array<Border, N>& table, double value, double precision) {
    for (const Border& entry : table) {
        if (is_close(entry.key, value, precision)) {
            return entry.border;
        }
    }
    return 0.0;
}

// The result refers into document or to the static null, so document must outlive its use; a local
// null would dangle.
const Json& member_or_null(const Json& document, const char* key) {
    static const Json null_value;
    const auto it = document.find(key);
    return it == document.end() ? null_value : *it;
}

}  // namespace

QString default_options_path() {
    return data_path("txcore/product/lumetra_default_options.json");
}

QString options_schema_path() {
    return data_path("txcore/product/doc/lumetra_schema.json");
}

TarnixProduct::TarnixProduct(const std::optional<Json>& data) {
    change_options(data);
}

void TarnixProduct::change_options(const std::optional<Json>& data) {
    const Json document = data ? *data : read_json_file(default_options_path());
    if (const auto message = schema_violation(document, options_schema_path())) {
        throw InvalidJson("Validation error: " + *message);
    }
    // Built aside and swapped in, so that a failure leaves the model as it was. The schema
    // has checked every key read here; a schema file that lets more through is still no
    // reason to throw the JSON library's own errors at callers.
    std::optional<PlotParameters> plot_parameters;
    std::optional<Parameters> parameters;
    std::optional<Adjuster> scale_adjuster;
    std::optional<Adjuster> noise_adjuster;
    try {
        // at() throws for a missing key and get() for a wrong type; the catch below turns both
        // into InvalidJson.
        const Json& colours = document.at("plot_parameters");
        plot_parameters = PlotParameters{colours.at("ref_color").get<std::string>(),
                                         colours.at("test_color").get<std::string>()};
        parameters.emplace(document.at("options"), precision_);
        scale_adjuster.emplace(member_or_null(document, "scale_adjuster"), precision_);
        noise_adjuster.emplace(member_or_null(document, "noise_amplitude"), precision_);
    } catch (const nlohmann::json::exception& e) {
        throw InvalidJson(std::string("Unusable options: ") + e.what());
    }

    plot_parameters_ = std::move(*plot_parameters);
    parameters_ = std::move(*parameters);
    scale_adjuster_ = std::move(*scale_adjuster);
    noise_adjuster_ = std::move(*noise_adjuster);
}

PlotParameters TarnixProduct::plot_parameters() const {
    return plot_parameters_;
}

OptionNames TarnixProduct::settings_to_options(const MeasurementSettings& settings) const {
    return parameters_.get_options(settings);
}

MeasurementSettings& TarnixProduct::options_to_settings(const OptionNames& names,
                                                        MeasurementSettings& settings) const {
    parameters_.write_to_settings(names, settings);
    return settings;
}

AvailableOptions TarnixProduct::get_available_options(const MeasurementSettings& settings) const {
    return parameters_.get_available_options(settings);
}

ParameterMap TarnixProduct::get_parameters() const {
    ParameterMap map;
    for (const Parameter parameter :
         {Parameter::frequency, Parameter::voltage, Parameter::sensitive}) {
        // A parameter without options still gets its entry, with an empty list, so callers find
        // three keys in the map.
        MeasurementParameter plain{parameter, {}};
        for (const auto& option : parameters_.options(parameter)) {
            plain.options.push_back(option.plain());
        }
        map.emplace(parameter, std::move(plain));
    }
    return map;
}

std::pair<double, double> TarnixProduct::adjust_plot_scale(
    const MeasurementSettings& settings) const {
    // The test is for an entry, not for its numbers: one holding (0, 0) is still returned.
    if (const auto values = scale_adjuster_.get_values(settings)) {
        return *values;
    }
    return ProductBase::adjust_plot_scale(settings);
}

std::pair<double, double> TarnixProduct::adjust_noise_amplitude(
    const MeasurementSettings& settings) const {
    if (const auto values = noise_adjuster_.get_values(settings)) {
        return *values;
    }
    return ProductBase::adjust_noise_amplitude(settings);
}

std::pair<double, double> TarnixProduct::adjust_plot_borders(
    const MeasurementSettings& settings) const {
    // The two lookups are independent, so one may give 0 while the other succeeds: 5.0 V with 475
    // ohms gives (1.5, 5.0), 5.0 V with 100 ohms gives (1.5, 0).
    return {border_for(VOLTAGE_BORDERS, settings.max_voltage, precision_),
            border_for(CURRENT_BORDERS, settings.internal_resistance, precision_)};
}

}  // namespace txcore
