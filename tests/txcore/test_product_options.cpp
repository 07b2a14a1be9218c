// The product option model: the questions asked of an options tree, plot and noise tables,
// the schema, and the default options file as installed in the data root.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "txbase/log.h"
#include "txcore/filemanager/json_reader.h"
#include "txcore/product/tarnix_product.h"

using txcore::AvailableOptions;
using txcore::Json;
using txcore::MeasurementSettings;
using txcore::OptionNames;
using txcore::Parameter;
using txcore::TarnixProduct;

namespace {

// Most tests here build a TarnixProduct from one small options tree and question it in both
// directions: from measurement settings to the available options and their names, and from names
// back to settings. The tree repeats some names and values at different depths, so each answer
// reveals which list it was read from. Later tests cover the plot and noise tables, the
// replacement of the options by a new document, and the installed default file, where every mode
// has to survive the trip to names and back.
constexpr Parameter F = Parameter::frequency;
constexpr Parameter V = Parameter::voltage;
constexpr Parameter S = Parameter::sensitive;

// A tree with every shape the questions meet:
//   f_low:   dependent voltages, one of them with dependent sensitives;
//   f_high:  one dependent voltage with one dependent sensitive (a complete record);
//   f_plain: a dependent voltage and sensitive that reuse top-level names with other values,
//            so that it shows whether the top-level lists were read.
// Top-level v5 has a dependent sensitive of its own.
const char* const TREE = R"({
  "options": {
    "frequency": [
      {"name": "f_low", "value": [100, 10000], "label_ru": "100 Гц", "label_en": "100 Hz",
       "voltage": [
         {"name": "v_low_1", "value": 1.0, "label_ru": "1 В", "label_en": "1 V"},
         {"name": "v_low_2", "value": 2.0, "label_ru": "2 В", "label_en": "2 V",
          "sensitive": [
            {"name": "s_low_2_a", "value": 100.0, "label_ru": "a", "label_en": "a"},
            {"name": "s_low_2_b", "value": 1000.0, "label_ru": "b", "label_en": "b"}]}]},
      {"name": "f_high", "value": [10000, 1000000], "label_ru": "10 кГц", "label_en": "10 kHz",
       "voltage": [
         {"name": "v_high", "value": 5.0, "label_ru": "5 В", "label_en": "5 V",
          "sensitive": [{"name": "s_high", "value": 475.0, "label_ru": "h", "label_en": "h"}]}]},
      {"name": "f_plain", "value": [1000, 100000], "label_ru": "1 кГц", "label_en": "1 kHz",
       "voltage": [
         {"name": "v12", "value": 11.0, "label_ru": "11 В", "label_en": "11 V",
          "sensitive": [{"name": "r475", "value": 470.0, "label_ru": "p", "label_en": "p"}]}]}
    ],
    "voltage": [
      {"name": "v1", "value": 1.2, "label_ru": "1,2 В", "label_en": "1.2 V"},
      {"name": "v5", "value": 5.0, "label_ru": "5 В", "label_en": "5 V",
       "sensitive": [{"name": "s5_only", "value": 4750.0, "label_ru": "o", "label_en": "o"}]},
      {"name": "v12", "value": 12.0, "label_ru": "12 В", "label_en": "12 V"}
    ],
    "sensitive": [
      {"name": "r475", "value": 475.0, "label_ru": "25 мА", "label_en": "25 mA"},
      {"name": "r4750", "value": 4750.0, "label_ru": "2,5 мА", "label_en": "2.5 mA"},
      {"name": "r47500", "value": 47500.0, "label_ru": "250 мкА", "label_en": "250 uA"}
    ]
  },
  "plot_parameters": {"ref_color": "#112233", "test_color": "#445566"},
  "scale_adjuster": [{"voltage": 5.0, "sensitive": 4750.0, "horizontal": 7.0, "vertical": 2.0}],
  "noise_amplitude": [{"voltage": 12.0, "sensitive": 475.0, "horizontal": 0.3, "vertical": 0.0004}]
})";

// Parses the text anew at each call, so a test may spoil its document without touching the one
// another test or case uses.
Json tree() {
    return txcore::parse_json_text(TREE);
}

// Takes the values in the order of the tree and puts them in the constructor's order:
// settings(100, 10000, 2.0, 1000.0) is 10000 samples per second, 1000 Ohm, 2 V, 100 Hz. The
// numbers convert silently, so a swap would compile.
MeasurementSettings settings(int frequency, int rate, double voltage, double resistance) {
    return MeasurementSettings(rate, resistance, voltage, frequency);
}

using NameLists = std::map<Parameter, std::vector<std::string>>;

// Reduces options to their names in the order given. A parameter whose list is empty gets no key
// at all, so it compares as missing and not as an empty list.
NameLists names_of(const AvailableOptions& available) {
    NameLists lists;
    for (const auto& [parameter, options] : available) {
        for (const auto& option : options) {
            lists[parameter].push_back(option.name);
        }
    }
    return lists;
}

// The order is that of the tree, not of the values: f_high (10000 Hz) stands before f_plain (1000
// Hz). The comparisons therefore check order too.
const std::vector<std::string> ALL_F = {"f_low", "f_high", "f_plain"};
const std::vector<std::string> ALL_V = {"v1", "v5", "v12"};
const std::vector<std::string> ALL_S = {"r475", "r4750", "r47500"};

// Catches the warnings of the program log while it lives.
class LogCapture {
  public:
    // Takes over the program's logger name, so whatever the product logs under it lands in the
    // stream.
    LogCapture() {
        txcore::install_logger(txcore::APP_LOGGER_NAME,
                               std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_),
                               spdlog::level::info);
    }
    // The sink refers to the stream, so the logger leaves the registry before the stream is
    // destroyed.
    ~LogCapture() { spdlog::drop(txcore::APP_LOGGER_NAME); }
    // Returns only the message texts: a line has to hold the warning mark, and the text starts
    // after the first ": " behind it. A later ": " inside the message is kept. It reads a copy of
    // the stream, so it can be called repeatedly.
    std::vector<std::string> warnings() const {
        std::vector<std::string> lines;
        std::istringstream in(stream_.str());
        const std::string mark = " - WARNING - ";
        for (std::string line; std::getline(in, line);) {
            const auto at = line.find(mark);
            if (at != std::string::npos) {
                const auto colon = line.find(": ", at);
                lines.push_back(line.substr(colon + 2));
            }
        }
        return lines;
    }

  private:
    std::ostringstream stream_;
};

struct AvailableCase {
    const char* what;
    MeasurementSettings settings;
    NameLists expected;
};

TEST(ProductOptions, AvailableOptionsFollowTheBranchTheSettingsAreOn) {
    const TarnixProduct product(tree());
    // The frequency list is always the whole top level; the others depend on the branch. For 100
    // Hz, 2 V the walk finds f_low, offers its two voltages, finds v_low_2 and offers its two
    // sensitives. In the first case 5 V also equals the top-level v5, so s5_only would appear if
    // that list were read. Resistance selects nothing: no case changes its lists because of it.
    const std::vector<AvailableCase> cases = {
        {"complete branch under f_high: the top-level voltage list is never read",
         settings(10000, 1000000, 5.0, 475.0),
         {{F, ALL_F}, {V, {"v_high"}}, {S, {"s_high"}}}},
        {"f_low, then v_low_2 by value, then its sensitives",
         settings(100, 10000, 2.0, 1000.0),
         {{F, ALL_F}, {V, {"v_low_1", "v_low_2"}}, {S, {"s_low_2_a", "s_low_2_b"}}}},
        {"f_high but no dependent voltage equals 3.3: the descent stops there and the top-level "
         "lists take over",
         settings(10000, 1000000, 3.3, 475.0),
         {{F, ALL_F}, {V, ALL_V}, {S, ALL_S}}},
        {"f_plain has no 5 V; top-level v5 brings its own sensitive",
         settings(1000, 100000, 5.0, 4750.0),
         {{F, ALL_F}, {V, ALL_V}, {S, {"s5_only"}}}},
        {"unknown frequency: the plain top-level lists",
         settings(7, 700, 12.0, 475.0),
         {{F, ALL_F}, {V, ALL_V}, {S, ALL_S}}},
        {"equality is exact: 4.995 V is not the 5 V option",
         settings(7, 700, 4.995, 4750.0),
         {{F, ALL_F}, {V, ALL_V}, {S, ALL_S}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names_of(product.get_available_options(c.settings)), c.expected) << c.what;
    }
}

// Expected names hold only the parameters that were recognised; an unknown one is left out instead
// of mapped to an empty name, and is reported in the warnings.
struct NamesCase {
    const char* what;
    MeasurementSettings settings;
    OptionNames expected;
    std::vector<std::string> warnings;
};

TEST(ProductOptions, SettingsToOptionNamesWithTheirWarnings) {
    const TarnixProduct product(tree());
    // Values are matched more loosely here than in the list of available options: 4.995 V is named
    // v5, while 4.98 V is not. In that v5 case both s5_only and r4750 stand for 4750 Ohm, and the
    // top-level one wins. In the last case 1000 Ohm exists only under f_low, so without that
    // branch it is unknown.
    const std::vector<NamesCase> cases = {
        {"all three from the f_high branch",
         settings(10000, 1000000, 5.0, 475.0),
         {{F, "f_high"}, {V, "v_high"}, {S, "s_high"}},
         {}},
        {"all three from the f_low branch",
         settings(100, 10000, 2.0, 100.0),
         {{F, "f_low"}, {V, "v_low_2"}, {S, "s_low_2_a"}},
         {}},
        {"dependents named the same as top-level options",
         settings(1000, 100000, 11.0, 470.0),
         {{F, "f_plain"}, {V, "v12"}, {S, "r475"}},
         {}},
        {"voltage from a dependent, so no voltage warning; sensitive from the top level",
         settings(100, 10000, 1.0, 475.0),
         {{F, "f_low"}, {V, "v_low_1"}, {S, "r475"}},
         {}},
        {"no dependent voltage of f_high equals 3.3: stop there, 3.3 V is unknown",
         settings(10000, 1000000, 3.3, 475.0),
         {{F, "f_high"}, {S, "r475"}},
         {"Unknown device max voltage 3.3"}},
        {"4.995 V is close to 5 V; v5's own sensitive is replaced by the top-level one",
         settings(7, 700, 4.995, 4750.0),
         {{V, "v5"}, {S, "r4750"}},
         {"Unknown device frequency and sampling rate 7 700"}},
        {"nothing matches: 4.98 V is not close to 5 V",
         settings(7, 700, 4.98, 1000.0),
         {},
         {"Unknown device frequency and sampling rate 7 700", "Unknown device max voltage 4.98",
          "Unknown device internal resistance 1000.0"}},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so warnings of an earlier one cannot be counted. The
        // conversion has to run before the warnings are read.
        LogCapture log;
        EXPECT_EQ(product.settings_to_options(c.settings), c.expected) << c.what;
        EXPECT_EQ(log.warnings(), c.warnings) << c.what;
    }
}

struct WriteCase {
    const char* what;
    OptionNames names;
    MeasurementSettings expected;
};

TEST(ProductOptions, OptionNamesToSettings) {
    const TarnixProduct product(tree());
    // A name is looked for among the dependents of the chosen frequency first, then at the top
    // level. With f_plain, "v12" is therefore 11 V, but with f_high, which has no such dependent,
    // it is 12 V. Only a parameter with no name at all takes the first dependent: f_high alone
    // gives 5 V and 475 Ohm.
    const std::vector<WriteCase> cases = {
        {"f_plain's dependents complete the record: the top-level v12 (12 V) and r475 (475) "
         "are not read",
         {{F, "f_plain"}, {V, "v12"}, {S, "r475"}},
         settings(1000, 100000, 11.0, 470.0)},
        {"no names for the dependents: the first dependent of each parameter",
         {{F, "f_high"}},
         settings(10000, 1000000, 5.0, 475.0)},
        {"a dependent voltage by name, the sensitive from the top level",
         {{F, "f_low"}, {V, "v_low_1"}, {S, "r47500"}},
         settings(100, 10000, 1.0, 47500.0)},
        {"names that no dependent has are not replaced by the first dependent: 12 V and 4750 "
         "from the top level",
         {{F, "f_high"}, {V, "v12"}, {S, "r4750"}},
         settings(10000, 1000000, 12.0, 4750.0)},
        {"a named dependent sensitive that is missing falls through to the top level",
         {{F, "f_high"}, {V, "v_high"}, {S, "r4750"}},
         settings(10000, 1000000, 5.0, 4750.0)},
    };
    for (const auto& c : cases) {
        // None of 1, 2, 3 and 4 is an option's value for its field, so a field left unwritten
        // shows up in the comparison.
        MeasurementSettings target(1, 2, 3, 4, 0.25);
        const MeasurementSettings& returned = product.options_to_settings(c.names, target);
        // The result is the caller's own object, changed in place, and not a copy.
        EXPECT_EQ(&returned, &target) << c.what;
        MeasurementSettings expected = c.expected;
        expected.precharge_delay = 0.25;  // not an option: kept
        EXPECT_EQ(target, expected) << c.what;
    }
}

struct UnmatchedCase {
    const char* what;
    OptionNames names;
    std::string message;
};

TEST(ProductOptions, NamesThatMatchNothingAreAValueErrorAndChangeNothing) {
    const TarnixProduct product(tree());
    // A missing name and an unknown name have different messages. The last case shows the limit of
    // taking a first dependent: v_low_1 has no sensitives, and the top-level list is not used to
    // fill the gap.
    const std::vector<UnmatchedCase> cases = {
        {"no frequency name", {{V, "v1"}, {S, "r475"}}, "No option name given for frequency"},
        {"unknown frequency",
         {{F, "nope"}, {V, "v1"}, {S, "r475"}},
         "No frequency option named \"nope\""},
        {"unknown voltage",
         {{F, "f_low"}, {V, "nope"}, {S, "r475"}},
         "No voltage option named \"nope\""},
        {"unknown sensitive",
         {{F, "f_plain"}, {V, "v1"}, {S, "nope"}},
         "No sensitive option named \"nope\""},
        {"no sensitive name and none from the dependents",
         {{F, "f_low"}, {V, "v_low_1"}},
         "No option name given for sensitive"},
    };
    for (const auto& c : cases) {
        MeasurementSettings target(10000, 4750, 5, 100);
        const MeasurementSettings before = target;
        try {
            product.options_to_settings(c.names, target);
            // Recording the failure does not stop the loop, so the remaining cases still run.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const txcore::ValueError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
        // In the unknown sensitive case the frequency and the voltage can be resolved before the
        // failure, yet the target keeps all its old values: it is written only when every name has
        // been found.
        EXPECT_EQ(target, before) << c.what;
    }
}

struct TableCase {
    double voltage;
    double resistance;
    std::pair<double, double> borders;
};

TEST(ProductOptions, PlotBordersByClosenessToTheOperatingModes) {
    const TarnixProduct product(tree());
    // The first number follows the voltage alone and the second the resistance alone: 12 V gives
    // 4.0 and 47500 Ohm gives 0.05. The tree has no such table, so the values come from the
    // product itself. A pair that matches no mode, such as 7 V and 1000 Ohm, gives zeros and no
    // error.
    const std::vector<TableCase> cases = {
        {12.0, 47500.0, {4.0, 0.05}}, {7.0, 1000.0, {0.0, 0.0}},    {1.2, 475.0, {0.4, 5.0}},
        {3.3, 4750.0, {1.0, 0.5}},    {4.995, 4750.04, {1.5, 0.5}}, {4.98, 474.0, {0.0, 0.0}},
    };
    for (const auto& c : cases) {
        // Frequency and rate stay the same throughout.
        EXPECT_EQ(product.adjust_plot_borders(settings(100, 10000, c.voltage, c.resistance)),
                  c.borders)
            << c.voltage << " V, " << c.resistance << " Ohm";
    }
}

TEST(ProductOptions, PlotScaleAndNoiseFromTheTablesElseComputed) {
    const TarnixProduct product(tree());
    // Entries of the file (found by closeness).
    EXPECT_EQ(product.adjust_plot_scale(settings(100, 10000, 5.0, 4750.0)),
              std::make_pair(7.0, 2.0));
    EXPECT_EQ(product.adjust_plot_scale(settings(100, 10000, 4.995, 4750.04)),
              std::make_pair(7.0, 2.0));
    EXPECT_EQ(product.adjust_noise_amplitude(settings(100, 10000, 12.0, 475.0)),
              std::make_pair(0.3, 0.0004));
    // No entry: the full scale times 1.2 (current in mA), and a twentieth of it (A).
    const auto scale = product.adjust_plot_scale(settings(100, 10000, 12.0, 475.0));
    // 12 V x 1.2 is 14.4, and the current, 12 / 475 A, becomes about 30.3 mA with the same margin.
    // This pair has a noise entry but no scale entry: each table is searched by itself, and one
    // may answer while the other is computed.
    EXPECT_DOUBLE_EQ(scale.first, 14.4);
    EXPECT_DOUBLE_EQ(scale.second, 1200.0 * 12.0 / 475.0);
    const auto noise = product.adjust_noise_amplitude(settings(100, 10000, 5.0, 4750.0));
    // A twentieth of 5 V is 0.25 V, and a twentieth of 5 / 4750 A is about 53 uA.
    EXPECT_DOUBLE_EQ(noise.first, 0.25);
    EXPECT_DOUBLE_EQ(noise.second, 5.0 / (4750.0 * 20.0));
    EXPECT_EQ(product.plot_parameters().ref_color, "#112233");
    EXPECT_EQ(product.plot_parameters().test_color, "#445566");
}

TEST(ProductOptions, ParametersAreTheTopLevelOptionsWithoutDependents) {
    const TarnixProduct product(tree());
    const txcore::ParameterMap parameters = product.get_parameters();
    // Asserted, not just expected, because the lookups with at() below would throw on a missing
    // parameter.
    ASSERT_EQ(parameters.size(), 3u);
    std::vector<std::string> frequency_names;
    for (const auto& option : parameters.at(F).options) {
        frequency_names.push_back(option.name);
    }
    EXPECT_EQ(frequency_names, ALL_F);
    EXPECT_EQ(parameters.at(F).name, F);
    // The value of a frequency option stays a pair, the frequency and then the sampling rate,
    // whereas the other two parameters hold a single number.
    EXPECT_EQ(parameters.at(F).options[1].value, Json::array({10000, 1000000}));
    EXPECT_EQ(parameters.at(V).options[1].label_en, "5 V");
    EXPECT_EQ(parameters.at(S).options[2].label_ru, "250 мкА");
    EXPECT_TRUE(product.get_all_available_options().empty());
}

TEST(ProductOptions, ADocumentTheSchemaRejectsIsInvalidJsonAndKeepsTheModel) {
    struct Case {
        const char* what;
        // Damages one spot of a fresh document, so a refusal can be put down to that spot alone.
        std::function<void(Json&)> spoil;
    };
    // The damage lies at different depths, from a missing top-level key to a label three levels
    // down, so the check has to follow nested dependents as well. One case hangs a frequency list
    // under a voltage: the pair is required there too.
    const std::vector<Case> cases = {
        {"no plot parameters", [](Json& d) { d.erase("plot_parameters"); }},
        {"no options", [](Json& d) { d.erase("options"); }},
        {"a frequency value of three numbers",
         [](Json& d) {
             d["options"]["frequency"][0]["value"] = Json::array({1, 2, 3});
         }},
        {"a voltage value that is text",
         [](Json& d) { d["options"]["voltage"][0]["value"] = "5"; }},
        {"a nested dependent without its English label",
         [](Json& d) {
             d["options"]["frequency"][0]["voltage"][1]["sensitive"][0].erase("label_en");
         }},
        {"a nested frequency pair that is a number",
         [](Json& d) {
             d["options"]["voltage"][1]["frequency"] =
                 Json::parse(R"([{"name": "x", "value": 5, "label_ru": "", "label_en": ""}])");
         }},
        {"a zero resistance", [](Json& d) { d["options"]["sensitive"][0]["value"] = 0; }},
        {"an adjuster entry without its vertical",
         [](Json& d) { d["scale_adjuster"][0].erase("vertical"); }},
    };
    // One product goes through all the refusals, so anything a refused document left behind would
    // still be there for the checks of the following cases.
    TarnixProduct product(tree());
    for (const auto& c : cases) {
        Json document = tree();
        c.spoil(document);
        try {
            product.change_options(document);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const txcore::InvalidJson& e) {
            // rfind from position 0 matches only at the start, so this is a test for the prefix.
            // The next line asks that some detail follows it.
            EXPECT_EQ(std::string(e.what()).rfind("Validation error: ", 0), 0u) << e.what();
            EXPECT_GT(std::string(e.what()).size(), std::string("Validation error: ").size());
        }
        // Still the model it was.
        EXPECT_EQ(product.settings_to_options(settings(10000, 1000000, 5.0, 475.0)),
                  (OptionNames{{F, "f_high"}, {V, "v_high"}, {S, "s_high"}}))
            << c.what;
        // The options and the colours are checked separately, since a half-applied document could
        // change one and not the other.
        EXPECT_EQ(product.plot_parameters().ref_color, "#112233") << c.what;
    }
    // The unspoilt tree is accepted, and without adjusters the computed defaults apply.
    Json plain = tree();
    // Both tables may be absent from a document, unlike the plot parameters, whose absence is
    // refused above.
    plain.erase("scale_adjuster");
    plain.erase("noise_amplitude");
    product.change_options(plain);
    // 1200 x 5 / 4750 is about 1.26, where the replaced document's table had 2.0: a new document
    // takes the place of the old tables and is not merged into them.
    EXPECT_DOUBLE_EQ(product.adjust_plot_scale(settings(100, 10000, 5.0, 4750.0)).second,
                     1200.0 * 5.0 / 4750.0);
}

// The operator program's modes (frequency and sampling rate, volts, ohms).
const std::vector<std::pair<int, int>> MODE_FREQUENCIES = {
    {1, 100}, {10, 1000}, {100, 10000}, {1000, 100000}, {10000, 1000000}, {100000, 2000000}};
// Together with the six frequencies and three resistances these make the 72 combinations that the
// last test walks through.
const std::vector<double> MODE_VOLTAGES = {1.2, 3.3, 5.0, 12.0};
const std::vector<double> MODE_RESISTANCES = {475.0, 4750.0, 47500.0};

TEST(ProductOptions, TheDefaultOptionsAreTheOperatingModesInAscendingOrder) {
    const TarnixProduct product;  // reads the installed default file through its schema
    const txcore::ParameterMap parameters = product.get_parameters();
    std::vector<std::pair<int, int>> frequencies;
    // Each value is unpacked as frequency and then rate, the same order as the pairs it is
    // compared with.
    for (const auto& option : parameters.at(F).options) {
        frequencies.emplace_back(option.value[0].get<int>(), option.value[1].get<int>());
    }
    // Comparing whole vectors fixes the order and the number of options as well as their values.
    // The rate is 100 samples per period except at 100000 Hz, where 2000000 gives 20.
    EXPECT_EQ(frequencies, MODE_FREQUENCIES);
    std::vector<double> voltages;
    for (const auto& option : parameters.at(V).options) {
        voltages.push_back(option.value.get<double>());
    }
    EXPECT_EQ(voltages, MODE_VOLTAGES);
    std::vector<double> resistances;
    for (const auto& option : parameters.at(S).options) {
        resistances.push_back(option.value.get<double>());
    }
    EXPECT_EQ(resistances, MODE_RESISTANCES);
    EXPECT_EQ(product.plot_parameters().ref_color, "#FF0000");
    EXPECT_EQ(product.plot_parameters().test_color, "#0000FF");

    // Every mode has names, and the names give the mode back.
    LogCapture log;
    // Collects the three names of each mode joined into one string, so that two modes with the
    // same names would fall together and lower the final count.
    std::set<std::string> seen;
    for (const auto& [frequency, rate] : MODE_FREQUENCIES) {
        for (const double voltage : MODE_VOLTAGES) {
            for (const double resistance : MODE_RESISTANCES) {
                const MeasurementSettings mode = settings(frequency, rate, voltage, resistance);
                const OptionNames names = product.settings_to_options(mode);
                // All three names have to be present before at() is used on them; a mode with a
                // parameter the file does not know stops the test here.
                ASSERT_EQ(names.size(), 3u) << frequency << " Hz " << voltage << " V";
                seen.insert(names.at(F) + "/" + names.at(V) + "/" + names.at(S));
                // Starts from values that belong to none of the modes as a whole, so equality
                // below has to come from the names.
                MeasurementSettings back(1, 1, 1, 1);
                product.options_to_settings(names, back);
                EXPECT_EQ(back, mode);
            }
        }
    }
    // The trip back could succeed for each mode only if its names are its own; the count of 72
    // states this directly.
    EXPECT_EQ(seen.size(), 6u * 4u * 3u);
    // The capture began before the loop, so this covers all the modes: none of them was reported
    // as unknown.
    EXPECT_TRUE(log.warnings().empty());
}

}  // namespace
