// The converter tool run as a real process on real files.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "board_test_support.h"
#include "txcore/filemanager/json_reader.h"
#include "txcore/filemanager/json_text_writer.h"

namespace {

// The error text is kept so that a failed exit code check can print what the tool reported.
struct ToolRun {
    int exit_code;
    QString error_output;
};

// The tool runs inside the given folder, so relative paths, and the default file names when no
// options are passed, resolve there.
ToolRun run_tool(const QStringList& arguments, const QString& folder) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(R8_CONVERTER_PATH, arguments);
    // A tool that cannot start or runs longer than 30 seconds makes this false. The exit code is
    // meaningful only after the process has finished.
    EXPECT_TRUE(process.waitForFinished(30000));
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError())};
}

// The keys are out of order on purpose, "zeta" before "elements" and "y" before "x", so that
// sorting is visible in the output. There is no "version", which leaves the tool to supply its
// own.
const char* const SOURCE =
    R"({"zeta": 1, "elements": [{"is_manual": false, "pins": [{"y": 2, "x": 1,
    "ivc": {"measure_settings": {"flags": 2, "desc_frequency": 10000, "max_voltage": 3.3,
    "probe_signal_frequency": 100}, "current": [0, 0.001], "voltage": [0, 3.3]}}]}]})";

// With no options the tool reads elements.json and writes converted.json. The text is compared
// exactly, so the one-space indent, the sorted keys and the number forms (0 stays an integer,
// flags 2 gives 4750.0) all count. Without the reference option the curve has no "is_reference"
// key.
TEST(R8ConverterTool, WritesSortedKeysAndItsOwnVersion) {
    QTemporaryDir dir;
    board_test::write_file(dir.filePath("elements.json"), std::string(SOURCE));
    const ToolRun run = run_tool({}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.error_output.toStdString();
    const std::string text = board_test::read_file(dir.filePath("converted.json")).toStdString();
    EXPECT_EQ(text, R"({
 "elements": [
  {
   "pins": [
    {
     "iv_curves": [
      {
       "currents": [
        0,
        0.001
       ],
       "measurement_settings": {
        "internal_resistance": 4750.0,
        "max_voltage": 3.3,
        "probe_signal_frequency": 100,
        "sampling_rate": 10000
       },
       "voltages": [
        0,
        3.3
       ]
      }
     ],
     "x": 1,
     "y": 2
    }
   ],
   "set_automatically": true
  }
 ],
 "version": "1.1.0",
 "zeta": 1
})");
}

// The reference option has the effect of force in convert_r8: a lone "ivc" curve is marked as the
// reference.
TEST(R8ConverterTool, MakesReferencesAndValidatesWhenAsked) {
    QTemporaryDir dir;
    board_test::write_file(dir.filePath("in.json"), std::string(SOURCE));
    // Without a path the installed board schema is used.
    ToolRun run =
        run_tool({"--source", "in.json", "--destination", "out.json", "--reference", "--validate"},
                 dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.error_output.toStdString();
    const txcore::Json out = txcore::read_json_file(dir.filePath("out.json"));
    EXPECT_EQ(out["elements"][0]["pins"][0]["iv_curves"][0]["is_reference"], true);

    // A schema that refuses: the tool fails, the output stays written.
    board_test::write_file(dir.filePath("strict.json"),
                           std::string(R"({"type": "object", "required": ["nothing_has_this"]})"));
    // The first run left an out.json behind. Unless it is removed, the existence check at the end
    // would pass even if the second run wrote nothing.
    QFile::remove(dir.filePath("out.json"));
    run =
        run_tool({"--source", "in.json", "--destination", "out.json", "--validate", "strict.json"},
                 dir.path());
    EXPECT_NE(run.exit_code, 0);
    EXPECT_TRUE(run.error_output.contains("The input file has invalid format: "))
        << run.error_output.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("out.json")));
}

// The exit codes separate the causes: 1 for a source that is missing or cannot be parsed, 2 for an
// unknown option, 0 for help.
TEST(R8ConverterTool, FailsOnBadInputAndBadOptions) {
    QTemporaryDir dir;
    board_test::write_file(dir.filePath("broken.json"), std::string("{"));
    EXPECT_EQ(run_tool({"--source", "missing.json"}, dir.path()).exit_code, 1);
    EXPECT_EQ(run_tool({"--source", "broken.json"}, dir.path()).exit_code, 1);
    EXPECT_EQ(run_tool({"--no-such-option"}, dir.path()).exit_code, 2);
    EXPECT_EQ(run_tool({"--help"}, dir.path()).exit_code, 0);
    // All four runs share the folder, so this one check shows that none of them, help included,
    // left a default output file.
    EXPECT_FALSE(QFile::exists(dir.filePath("converted.json")));
}

}  // namespace
