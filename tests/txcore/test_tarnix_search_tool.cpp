// tarnix-search run as a real process, and the settings file it writes read back as
// tarnix-scan --settings reads it.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../common/emulator_process.h"
#include "settings_log.h"
#ifdef ASA_EMULATOR_PATH
#include "asa_emulator_process.h"
#include "txcore/ivmeasurer/asa/iv_measurer_asa.h"
#endif
#include "txbase/errors.h"
#include "txcore/filemanager/json_reader.h"
#include "txcore/filemanager/settings_file.h"
#include "txcore/product/tarnix_product.h"

namespace {

// Starts the search program as a child process and judges it by exit status, stdout and stderr,
// which run_tool gathers into one ToolRun. write_file puts the options and settings texts on disk
// that the program or the settings reader then takes in. The tests move from a successful search
// whose output reads back, through the explanation of trials and the refused input, to emulated
// devices, where what the device received or would accept is held against the ceiling. The last
// test uses the settings reader alone, without a process.
struct ToolRun {
    int exit_code;
    std::string out;
    std::string err;
};

// Blocks for up to 60 s. A program that does not start or finish is recorded by EXPECT_TRUE, which
// does not leave the function, so the caller still gets a ToolRun; ASSERT_TRUE cannot be used here
// because it needs a function returning void.
ToolRun run_tool(const QStringList& arguments) {
    QProcess process;
    process.start(TARNIX_SEARCH_PATH, arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    // A crash becomes -1, which cannot be mistaken for one of the statuses 0 to 3 that the tests
    // expect.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

// WriteOnly truncates, so a test can write the same path again. The file is flushed and closed
// when the QFile goes out of scope, so a process started after the call reads the whole text. A
// failed ASSERT_TRUE leaves only this helper, and the calling test goes on.
void write_file(const QString& path, const std::string& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), static_cast<qint64>(text.size()));
}

// Options whose voltages run from the highest to the lowest.
const char UNSORTED_OPTIONS[] = R"({"options": {
    "frequency": [{"name": "f", "value": [100, 10000], "label_ru": "", "label_en": ""}],
    "voltage": [{"name": "b", "value": 5, "label_ru": "", "label_en": ""},
                {"name": "a", "value": 1.2, "label_ru": "", "label_en": ""}],
    "sensitive": [{"name": "r", "value": 475, "label_ru": "", "label_en": ""}]},
    "plot_parameters": {"ref_color": "#F00", "test_color": "#00F"}})";

// An empty part is found in every text, which is how a table row with the message "" accepts
// whatever is on stderr.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(TarnixSearchTool, PrintsSettingsThatReadBackWithinTheCeiling) {
    QTemporaryDir dir;
    for (const char* component : {"resistor:1000", "capacitor:1e-8", "resistor:10"}) {
        const ToolRun run =
            run_tool({"--measurer", "virtual", "--max-voltage", "5", "--component", component});
        // ASSERT rather than EXPECT, because a failed run leaves nothing on stdout to parse.
        ASSERT_EQ(run.exit_code, 0) << component << ": " << run.err;
        // Only the settings object on stdout, the four keys of the board files, in order.
        const txcore::Json object = txcore::parse_json_text(run.out);
        std::vector<std::string> keys;
        for (const auto& item : object.items()) {
            keys.push_back(item.key());
        }
        // Compares names, number and order at once. The expected order is not alphabetical, so
        // this holds only while the Json type keeps the keys in the order of the text; a fifth key
        // fails it too.
        EXPECT_EQ(keys, (std::vector<std::string>{"sampling_rate", "internal_resistance",
                                                  "max_voltage", "probe_signal_frequency"}));

        const QString path = dir.filePath("settings.json");
        write_file(path, run.out);
        const txcore::MeasurementSettings settings = txcore::read_settings_file(path);
        EXPECT_LE(settings.max_voltage, 5.0) << component;
        // The values are among the options of the default product.
        const txcore::TarnixProduct product;
        EXPECT_EQ(product.settings_to_options(settings).size(), 3u) << run.out;
        // Writing the settings that were read must give the printed text again, character for
        // character, so nothing is lost or rounded between the two.
        EXPECT_EQ(txcore::settings_text(settings), run.out);
    }
}

TEST(TarnixSearchTool, ExplainsEveryTrialOnStandardError) {
    // With a ceiling of 12 V the first trial may run at 12.0 V, which the text expected for trial
    // 1 relies on.
    const ToolRun run = run_tool({"--measurer", "virtual", "--max-voltage", "12", "--component",
                                  "capacitor:1e-8", "--explain"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The sampling rate divided by the frequency gives 1000000 / 10000 = 100 samples per period.
    EXPECT_TRUE(contains(run.err, "trial 1: 10000 Hz (sampling 1000000 Hz), 4750.0 Ohm, 12.0 V"))
        << run.err;
    EXPECT_TRUE(contains(run.err, "trial 2: ")) << run.err;
    EXPECT_TRUE(contains(run.err, "(first area: kept)")) << run.err;
    EXPECT_TRUE(contains(run.err, "(lowest voltage above the peak within the ceiling)")) << run.err;
    // The explanation has to stay off stdout, which is parsed as one JSON object by whoever reads
    // the settings.
    EXPECT_FALSE(contains(run.out, "trial")) << run.out;
    // Without --explain, and with stderr not a terminal, nothing but the result.
    const ToolRun quiet =
        run_tool({"--measurer", "virtual", "--max-voltage", "12", "--component", "resistor:1"});
    EXPECT_EQ(quiet.exit_code, 0) << quiet.err;
    // QProcess gives the child a pipe for stderr, so this run is the case without a terminal.
    EXPECT_EQ(quiet.err, "");
}

// One command line with its expected result; what only names the row in a failure message.
struct ExitCase {
    const char* what;
    QStringList arguments;
    int exit_code;
    const char* message;  // part of stderr
};

// The statuses are 0 for a result or the help, 1 when no voltage fits under the ceiling, 2 for
// arguments or options that are refused, and 3 when the device does not open or cannot measure.
TEST(TarnixSearchTool, ExitStatusTellsWhatHappened) {
    QTemporaryDir dir;
    const QString invalid = dir.filePath("invalid.json");
    // This is well-formed JSON with a string where a voltage needs a number, so it gets past the
    // parser and fails at the schema.
    write_file(invalid, R"({"options": {"voltage": [{"name": "v", "value": "12",
        "label_ru": "", "label_en": ""}]}, "plot_parameters": {"ref_color": "#F00",
        "test_color": "#00F"}})");
    const QString not_json = dir.filePath("not.json");
    write_file(not_json, "{options");
    const QString unsorted = dir.filePath("unsorted.json");
    // This file has the right form and fails only by order, 5 V standing before 1.2 V.
    write_file(unsorted, UNSORTED_OPTIONS);
    // One sample per period: the simulated device cannot make a curve of it.
    const QString unmeasurable = dir.filePath("unmeasurable.json");
    // The file is otherwise acceptable, so the run gets as far as measuring and ends with 3
    // instead of 2.
    write_file(unmeasurable, R"({"options": {
        "frequency": [{"name": "f", "value": [1000, 1000], "label_ru": "", "label_en": ""}],
        "voltage": [{"name": "v", "value": 5, "label_ru": "", "label_en": ""}],
        "sensitive": [{"name": "r", "value": 475, "label_ru": "", "label_en": ""}]},
        "plot_parameters": {"ref_color": "#F00", "test_color": "#00F"}})");

    // Adding to base makes a new list, so the rows do not affect one another. Rows that need
    // another measurer, or none, spell out their arguments.
    const QStringList base = {"--measurer", "virtual"};
    const std::vector<ExitCase> cases = {
        {"help", {"--help"}, 0, ""},
        {"no ceiling", base, 2, "--max-voltage"},
        {"no measurer", {"--max-voltage", "5"}, 2, "--measurer"},
        {"ceiling not a number", base + QStringList{"--max-voltage", "high"}, 2, "high"},
        {"unknown address", {"--measurer", "tcp://x", "--max-voltage", "5"}, 2, "tcp://x"},
        {"component on a real device",
         {"--measurer", "com:///dev/ttyACM0", "--max-voltage", "5", "--component", "resistor:10"},
         2,
         "--component is only for the virtual measurer"},
        {"component of no known form",
         base + QStringList{"--max-voltage", "5", "--component", "diode:1"}, 2,
         "resistor:OHM or capacitor:F"},
        {"component without a value",
         base + QStringList{"--max-voltage", "5", "--component", "resistor:"}, 2,
         "resistor:OHM or capacitor:F"},
        {"options the schema rejects",
         base + QStringList{"--max-voltage", "5", "--options", invalid}, 2, ": Validation error: "},
        {"options that are no JSON",
         base + QStringList{"--max-voltage", "5", "--options", not_json}, 2, "not.json: "},
        {"options file missing",
         base + QStringList{"--max-voltage", "5", "--options", dir.filePath("none.json")}, 2,
         "none.json: "},
        {"voltages out of order", base + QStringList{"--max-voltage", "5", "--options", unsorted},
         2, "lowest to the highest"},
        {"no voltage under the ceiling", base + QStringList{"--max-voltage", "1.0"}, 1,
         "No voltage at or under the ceiling of 1.0 V"},
        // A ceiling is a finite number above 0; anything else would search without one.
        {"negative ceiling", base + QStringList{"--max-voltage", "-3"}, 2, "--max-voltage"},
        {"zero ceiling", base + QStringList{"--max-voltage", "0"}, 2, "--max-voltage"},
        {"infinite ceiling", base + QStringList{"--max-voltage", "inf"}, 2, "--max-voltage"},
        {"ceiling beyond double", base + QStringList{"--max-voltage", "1e400"}, 2, "--max-voltage"},
        {"NaN ceiling", base + QStringList{"--max-voltage", "nan"}, 2, "--max-voltage"},
        // The failing call and its code, not an empty message.
        {"no board at the address",
         {"--measurer", "com:///nonexistent/ttyNONE", "--max-voltage", "5"},
         3,
         "com:///nonexistent/ttyNONE: open_device failed for com:///nonexistent/ttyNONE: code "},
        {"the device cannot measure",
         base + QStringList{"--max-voltage", "5", "--options", unmeasurable}, 3, "virtual: "},
    };
    for (const auto& c : cases) {
        const ToolRun run = run_tool(c.arguments);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.what << ": " << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << c.what << ": " << run.err;
        if (c.exit_code != 0) {
            // A failed run prints nothing on stdout, so a partial settings object can never be
            // taken for a result.
            EXPECT_EQ(run.out, "") << c.what;
        }
    }
    // --help goes to stdout.
    const ToolRun help = run_tool({"--help"});
    // The help row in the table has an empty message, so the help text itself is checked only
    // here.
    EXPECT_TRUE(contains(help.out, "--max-voltage")) << help.out;
    EXPECT_TRUE(contains(help.out, "--explain")) << help.out;
    // The invalid file is named with the validator's message.
    const ToolRun rejected =
        run_tool(base + QStringList{"--max-voltage", "5", "--options", invalid});
    // The table row looks only for the validator's words; this also requires the program name and
    // the full path in front of them.
    EXPECT_TRUE(
        contains(rejected.err, "tarnix-search: " + invalid.toStdString() + ": Validation error: "))
        << rejected.err;
}

// Fault: the board was opened with its default settings (5 V) whatever the ceiling, and the
// checks of the ceiling and of the options ran only once it was open.
TEST(TarnixSearchTool, NothingAboveTheCeilingEverReachesTheBoard) {
    QTemporaryDir dir;
    const QString log = dir.filePath("settings.log");
    // The emulator writes the settings it receives to the log, so the test sees what reached the
    // board and not just what the tool printed.
    txtest::EmulatorProcess board(IVM_EMULATOR_PATH,
                                  {"--settings-log", log.toStdString(), "--debug"}, "ttyIVM0");
    const QString uri = QString::fromStdString(board.uri());
    const ToolRun run = run_tool({"--measurer", uri, "--max-voltage", "1.2"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<double> sent = txtest::voltages_sent(log);
    // The count matters as much as the values: a settings record sent on opening, besides those of
    // the two trials, would make it three.
    EXPECT_EQ(sent.size(), 2u) << "one settings record per trial";
    for (double voltage : sent) {
        EXPECT_LE(voltage, 1.2);
    }

    // Input the search refuses never opens the board.
    const QString unsorted = dir.filePath("unsorted.json");
    write_file(unsorted, UNSORTED_OPTIONS);
    // Removes the records of the accepted search, so a voltage found at the end can only come from
    // a refused run.
    QFile::remove(log);
    // Taken after the accepted search and before the refused ones, as the reference for the
    // comparison below.
    const std::string requests_before = board.log();
    struct Refused {
        QStringList arguments;
        int exit_code;
    };
    // One refusal of each kind: no voltage under the ceiling, options in the wrong order, and a
    // ceiling that is not finite.
    for (const Refused& c : {Refused{{"--max-voltage", "1.0"}, 1},
                             Refused{{"--max-voltage", "5", "--options", unsorted}, 2},
                             Refused{{"--max-voltage", "inf"}, 2}}) {
        const ToolRun refused = run_tool(QStringList{"--measurer", uri} + c.arguments);
        EXPECT_EQ(refused.exit_code, c.exit_code) << refused.err;
    }
    // Comparing the whole log also catches a request that carries no settings, such as opening the
    // board.
    EXPECT_EQ(board.log(), requests_before) << "the board got requests";
    EXPECT_TRUE(txtest::voltages_sent(log).empty());
}

#ifdef ASA_EMULATOR_PATH
// Fault: with the installed options (the boards' amplitudes and sense resistors) a search on
// the analyser stopped at its first trial, exit 3: the analyser takes none of 12 V, 4750 Ohm.
TEST(TarnixSearchTool, SearchesTheAnalyserAmongItsOwnValues) {
    txtest::AsaEmulatorProcess analyser;
    for (const char* ceiling : {"10", "12", "2"}) {
        // Adds the ceiling to each failure message of this round, since the checks below do not
        // name it.
        SCOPED_TRACE(ceiling);
        const ToolRun run = run_tool(
            {"--measurer", QString::fromStdString(analyser.url()), "--max-voltage", ceiling});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const txcore::MeasurementSettings found =
            txcore::MeasurementSettings::create_from_json(txcore::parse_json_text(run.out));
        // Applies the analyser's own rule to the result, so a value from the boards' options would
        // fail here even if the search had ended with 0.
        EXPECT_NO_THROW(txcore::IVMeasurerASA::check_settings(found)) << run.out;
        EXPECT_LE(found.max_voltage, std::stod(ceiling));
    }
}
#endif

TEST(SettingsFile, ReadsTheSettingsObjectAndRejectsAnythingElse) {
    QTemporaryDir dir;
    const QString path = dir.filePath("s.json");
    // The fifth value, 0.5, is not among the four keys the tool prints, so this covers the longer
    // form of the object.
    const txcore::MeasurementSettings with_delay(100000, 475.0, 3.3, 1000, 0.5);
    write_file(path, txcore::settings_text(with_delay));
    EXPECT_EQ(txcore::read_settings_file(path), with_delay);

    // Valid JSON without probe_signal_frequency: an incomplete object is refused, not filled in
    // with a default.
    write_file(path, R"({"sampling_rate": 100000, "internal_resistance": 475.0,
                         "max_voltage": 3.3})");
    EXPECT_THROW(txcore::read_settings_file(path), txcore::ValueError);
    // The same four numbers as an array are refused, because the values are taken by key and not
    // by position.
    write_file(path, R"([100000, 475.0, 3.3, 1000])");
    EXPECT_THROW(txcore::read_settings_file(path), txcore::ValueError);
    // Broken text has an error class of its own, apart from the ValueError for well-formed JSON
    // with the wrong content.
    write_file(path, "{");
    EXPECT_THROW(txcore::read_settings_file(path), txcore::JsonSyntaxError);
    EXPECT_THROW(txcore::read_settings_file(dir.filePath("missing.json")),
                 txcore::FileNotFoundError);
}

}  // namespace
