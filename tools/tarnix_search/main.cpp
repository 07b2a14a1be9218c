// tarnix-search: finds the settings under which the curve of the component on one measurer
// shows its shape best, never applying more than the given voltage, and prints them as the
// settings object of the board files (what tarnix-scan --settings reads).
//
// Exit status: 0 settings found; 1 no voltage of the options is at or under the ceiling;
// 2 bad usage, or an options file that cannot be read or is invalid; 3 the device failed.
#include <CLI/CLI.hpp>

#include <unistd.h>
#include <QFile>
#include <QString>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "txbase/errors.h"
#include "txbase/number_text.h"
#include "txcore/devicebinding/qorb_binding.h"
#include "txcore/filemanager/json_reader.h"
#include "txcore/filemanager/settings_file.h"
#include "txcore/ivmeasurer/asa/iv_measurer_asa.h"
#include "txcore/ivmeasurer/measurer_address.h"
#include "txcore/measurementmanager/searcher.h"
#include "txcore/product/tarnix_product.h"
#include "txcore/program_info.h"

namespace {

constexpr int EXIT_FOUND = 0;
constexpr int EXIT_NO_VOLTAGE = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_DEVICE = 3;

constexpr char PROGRAM[] = "tarnix-search";

// The nominal is in ohms for a resistor and in farads for a capacitor. parse_component() hands one
// out only with one of those two model names and a finite nominal above zero, so main() passes
// both fields on without checking them again.
struct Component {
    std::string model;
    double nominal;
};

// The error's text, or its class when it has none: a printed failure always says something.
std::string describe(const std::exception& e) {
    const std::string text = e.what();
    return text.empty() ? txcore::error_class_name(e) : text;
}

// Messages go to standard error, so standard output carries nothing but a found settings object.
// The status comes back unchanged, which lets a caller report and leave in one "return fail(...)".
int fail(int status, const std::string& message) {
    std::cerr << PROGRAM << ": " << message << '\n';
    return status;
}

// "resistor:1000" or "capacitor:1e-6"; absent for anything else.
std::optional<Component> parse_component(const std::string& text) {
    // The first colon splits the text, so a further one lands in the number and is refused there:
    // "resistor:1:2" leaves "1:2", of which only the "1" can be read.
    const auto colon = text.find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    Component component{text.substr(0, colon), 0};
    if (component.model != "resistor" && component.model != "capacitor") {
        return std::nullopt;
    }
    const std::string number = text.substr(colon + 1);
    try {
        // std::stod stops at the first character it cannot use and reports how many it took, so
        // trailing text has to be caught by comparing that count with the length: "1e-6" uses all
        // 4 characters and passes, "10k" uses 2 of 3 and is refused. It also accepts "inf" and
        // "nan", hence the finiteness test. Text without a number, or a number out of range, makes
        // it throw, which the handler turns into an absent result.
        std::size_t used = 0;
        component.nominal = std::stod(number, &used);
        if (used != number.size() || !std::isfinite(component.nominal) || component.nominal <= 0) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return component;
}

// The index is not checked here: it must come from a trial of the same searcher that supplied the
// list.
std::string index_text(const std::vector<double>& values, int index) {
    return txcore::number_text(values[static_cast<std::size_t>(index)]);
}

// Four significant digits: enough to see how far a value is from a rule's threshold.
std::string ratio_text(double value) {
    std::ostringstream text;
    text << std::setprecision(4) << value;
    return text.str();
}

// Writes one trial as a heading and three findings, each giving the measured quantity, the step
// from the present option to the next and the rule behind it. A trial holds positions in the
// searcher's lists, not values, so the searcher passed in must be the one that produced it.
// Iterations count from zero and are printed from one.
void explain(const txcore::Searcher& searcher, const txcore::SearchTrial& t) {
    const auto& f = searcher.frequencies();
    const auto& r = searcher.resistances();
    const auto& v = searcher.voltages();
    std::cerr << "trial " << t.iteration + 1 << ": " << t.settings.probe_signal_frequency
              << " Hz (sampling " << t.settings.sampling_rate << " Hz), "
              << txcore::number_text(t.settings.internal_resistance) << " Ohm, "
              << txcore::number_text(t.settings.max_voltage) << " V\n"
              << "  current " << ratio_text(t.current_ratio) << " and voltage "
              << ratio_text(t.voltage_ratio) << " of full scale -> resistance "
              << index_text(r, t.i_resistance) << " -> " << index_text(r, t.next_resistance)
              << " Ohm (" << t.resistance_rule << ")\n"
              << "  peak " << ratio_text(t.peak_voltage) << " V -> voltage "
              << index_text(v, t.i_voltage) << " -> " << index_text(v, t.next_voltage) << " V ("
              << t.voltage_rule << ")\n"
              << "  loop area " << ratio_text(t.area) << " of the window -> frequency "
              << index_text(f, t.i_frequency) << " -> " << index_text(f, t.next_frequency)
              << " Hz (" << t.frequency_rule << ")\n";
}

bool is_analyser_address(const std::string& address) {
    return QString::fromStdString(address).startsWith("xmlrpc://", Qt::CaseInsensitive);
}

// A negative pair_index reads each option's value as a plain number; 0 or 1 picks one element of a
// paired value, as the frequency options hold the probe frequency first and the sampling rate
// second. A parameter missing from the map gives an empty list, not an error. The order of the
// options is kept, which analyser_takes_all() depends on.
std::vector<double> option_numbers(const txcore::ParameterMap& parameters,
                                   txcore::Parameter parameter, int pair_index = -1) {
    std::vector<double> values;
    const auto found = parameters.find(parameter);
    if (found == parameters.end()) {
        return values;
    }
    for (const auto& option : found->second.options) {
        const txcore::Json& value = pair_index < 0 ? option.value : option.value.at(pair_index);
        values.push_back(value.get<double>());
    }
    return values;
}

// Whether the analyser takes every pairing the search may try.
bool analyser_takes_all(const txcore::ParameterMap& parameters) {
    // Both lists are drawn from the same options in the same order, so one index gives a frequency
    // and the sampling rate that belongs to it. They are never crossed with each other, unlike
    // voltages and resistances.
    const auto frequencies = option_numbers(parameters, txcore::Parameter::frequency, 0);
    const auto rates = option_numbers(parameters, txcore::Parameter::frequency, 1);
    // Tries the full product of the options: 3 frequencies, 4 voltages and 5 resistances would
    // make 60 checks. The first refusal settles the answer, because the search is free to move to
    // any of these combinations.
    for (std::size_t f = 0; f < frequencies.size(); ++f) {
        for (double voltage : option_numbers(parameters, txcore::Parameter::voltage)) {
            for (double resistance : option_numbers(parameters, txcore::Parameter::sensitive)) {
                try {
                    // A refusal arrives as a ValueError, not as a return value; other exceptions
                    // pass through to the caller.
                    txcore::IVMeasurerASA::check_settings(
                        txcore::MeasurementSettings(rates[f], resistance, voltage, frequencies[f]));
                } catch (const txcore::ValueError&) {
                    return false;
                }
            }
        }
    }
    return true;
}

// The product's frequencies with the analyser's own amplitudes and sense resistors.
txcore::ParameterMap analyser_parameters(const txcore::ParameterMap& product) {
    // Starting from a copy keeps every other parameter as the product has it; only the voltage and
    // sensitive entries are replaced below.
    txcore::ParameterMap parameters = product;
    const auto candidates = txcore::IVMeasurerASA::search_candidates();
    const auto options = [](txcore::Parameter parameter, const std::vector<double>& values,
                            const char* unit) {
        txcore::MeasurementParameter result{parameter, {}};
        for (double value : values) {
            // The same text, number and unit, fills all three text fields of the option, as these
            // values have no names of their own in an options file.
            const std::string label = txcore::number_text(value) + " " + unit;
            result.options.push_back({label, txcore::Json(value), label, label});
        }
        return result;
    };
    parameters[txcore::Parameter::voltage] =
        options(txcore::Parameter::voltage, candidates.voltages, "V");
    parameters[txcore::Parameter::sensitive] =
        options(txcore::Parameter::sensitive, candidates.resistances, "Ohm");
    return parameters;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Search the measurement settings that show the curve of a component best");
    std::string address;
    double max_voltage = 0;
    std::string options_file;
    std::string component_text;
    bool explain_trials = false;
    app.add_option("--measurer", address,
                   "Device address: virtual, com://<serial path> or xmlrpc://host[:port]")
        ->required();
    app.add_option("--max-voltage", max_voltage,
                   "Voltage ceiling in volts: no trial applies more to the component")
        ->required();
    app.add_option("--options", options_file,
                   "Product options file (default: the installed default options; for the "
                   "analyser, when they do not fit it, its own amplitudes and sense resistors)");
    app.add_option("--component", component_text,
                   "Simulated component, resistor:OHM or capacitor:F (virtual measurer only)");
    app.add_flag("--explain", explain_trials,
                 "Write every trial and the rule that decided it to standard error");
    txcore::add_program_info(app, "tarnix-search");
    try {
        // CLI11 reports --help by throwing as well. Its Success class derives from ParseError, so
        // it has to be caught first, or asking for help would end with status 2. For real errors
        // app.exit() is called only to print the message: the code it returns is CLI11's own and
        // not one of this tool's statuses.
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return EXIT_USAGE;
    }

    std::optional<Component> component;
    if (!component_text.empty()) {
        if (address != "virtual") {
            return fail(EXIT_USAGE, "--component is only for the virtual measurer");
        }
        component = parse_component(component_text);
        if (!component) {
            return fail(EXIT_USAGE,
                        "--component takes resistor:OHM or capacitor:F with a "
                        "positive number, got \"" +
                            component_text + "\"");
        }
    }

    // Every input is checked before any device is opened: a run that ends with 1 or 2 never
    // touches one.
    if (!std::isfinite(max_voltage) || max_voltage <= 0) {
        // The finiteness test is needed beside the comparison: NaN <= 0 is false, so NaN would
        // otherwise pass as a ceiling.
        return fail(EXIT_USAGE, "--max-voltage must be a finite number above 0, got " +
                                    txcore::number_text(max_voltage));
    }
    const std::string options_name =
        options_file.empty() ? txcore::default_options_path().toStdString() : options_file;
    std::optional<txcore::TarnixProduct> product;
    txcore::ParameterMap parameters;
    try {
        product.emplace(txcore::read_json_file(QFile::decodeName(options_name.c_str())));
        parameters = product->get_parameters();
        txcore::Searcher::check_inputs(parameters, max_voltage);
        // The installed options are those of the boards; the analyser pairs amplitudes and
        // sense resistors only in part, so without options of its own it searches among its
        // own values.
        if (options_file.empty() && is_analyser_address(address) &&
            !analyser_takes_all(parameters)) {
            // The amplitudes have just changed, so the ceiling is checked again: the product's
            // options may have had a voltage under it while the analyser's own have none, which
            // then ends with status 1.
            parameters = analyser_parameters(parameters);
            txcore::Searcher::check_inputs(parameters, max_voltage);
        }
    } catch (const txcore::NoVoltageUnderCeilingError& e) {
        return fail(EXIT_NO_VOLTAGE, e.what());
    } catch (const txcore::Error& e) {
        return fail(EXIT_USAGE, options_name + ": " + e.what());
    }
    try {
        // Checking the address apart from opening it separates a mistyped address, status 2, from
        // a device that does not answer, status 3.
        txcore::check_measurer_address(address);
    } catch (const txcore::ValueError& e) {
        return fail(EXIT_USAGE, e.what());
    }

    // Declared before the searcher, which works on it by reference, so that it is destroyed after
    // the searcher.
    std::unique_ptr<txcore::IVMeasurerBase> measurer;
    try {
        txcore::MeasurerAddressOptions open_options;
        // The first settings the device receives are the first trial's, within the ceiling.
        open_options.default_settings_on_open = false;
        measurer = txcore::create_measurer(address, open_options);
    } catch (const std::exception& e) {
        return fail(EXIT_DEVICE, address + ": " + describe(e));
    }
    if (component) {
        // Only the virtual measurer gets here, since a component with another address was refused
        // above. The simulated part must be in place before the search takes its first
        // measurement.
        measurer->set_value_to_parameter("model", component->model);
        measurer->set_value_to_parameter("nominal", component->nominal);
    }

    std::optional<txcore::Searcher> searcher;
    searcher.emplace(*measurer, parameters, max_voltage);
    // Progress lines are for a person at a terminal: with standard error redirected they are left
    // out, and with --explain the fuller account takes their place.
    const bool progress = isatty(STDERR_FILENO) == 1 && !explain_trials;
    // Has to be set before the search starts. The callback captures the searcher by reference and
    // reads its option lists while the search is running.
    searcher->on_trial = [&](const txcore::SearchTrial& trial) {
        if (explain_trials) {
            explain(*searcher, trial);
        } else if (progress) {
            std::cerr << "trial " << trial.iteration + 1 << " of " << txcore::Searcher::ITERATIONS
                      << '\n';
        }
    };

    try {
        const txcore::MeasurementSettings optimal = searcher->search_optimal_settings();
        // Printed only once the search has returned, so a failed run leaves standard output empty.
        std::cout << txcore::settings_text(optimal) << std::flush;
    } catch (const txcore::NoVoltageUnderCeilingError& e) {
        return fail(EXIT_NO_VOLTAGE, e.what());
    } catch (const std::exception& e) {
        // Whatever the device did (failed, refused a setting, vanished), the search is off.
        return fail(EXIT_DEVICE, address + ": " + describe(e));
    }
    return EXIT_FOUND;
}
