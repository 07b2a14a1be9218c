// tarnix-scan end to end on the test rig: the board emulator behind the multiplexer emulator,
// both real processes on pseudo-terminals, with the board library and the multiplexer library
// in between. The rig file decides which component each channel leads to, so a fault is planted
// by changing one line of it.
#include <gtest/gtest.h>

#include <signal.h>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/emulator_process.h"
#include "settings_log.h"
#ifdef ASA_EMULATOR_PATH
#include "asa_emulator_process.h"
#endif
#include "txcore/elements/board.h"
#include "txcore/filemanager/board_file.h"
#include "txcore/filemanager/json_text_writer.h"
#include "txcore/filemanager/zip_archive.h"

namespace {

using txtest::EmulatorProcess;

struct ToolRun {
    int exit_code;
    std::string out;
    std::string err;
};

ToolRun finish(QProcess& process) {
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

ToolRun run_scan(const QStringList& arguments) {
    QProcess process;
    process.start(TARNIX_SCAN_PATH, arguments);
    return finish(process);
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The output line of one pin ("pin 7 (2:3): score 0.012").
std::string line_of(const std::string& out, int pin) {
    std::istringstream lines(out);
    std::string line;
    const std::string start = "pin " + std::to_string(pin) + " ";
    const std::string start_bare = "pin " + std::to_string(pin) + ":";
    while (std::getline(lines, line)) {
        if (line.rfind(start, 0) == 0 || line.rfind(start_bare, 0) == 0) {
            return line;
        }
    }
    return "<no line for pin " + std::to_string(pin) + ">";
}

std::string file_bytes(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll().toStdString();
}

// The rig: 3 modules of type A, 4 channels used on each, components all told apart by the
// comparison at 100 Hz, 5 V, 4750 Ohm.
const std::vector<std::pair<std::string, std::string>> RIG = {
    {"1:1", "resistor:1000"},  {"1:2", "resistor:2200"},  {"1:3", "capacitor:1e-6"},
    {"1:4", "diode"},          {"2:1", "resistor:4700"},  {"2:2", "resistor:470"},
    {"2:3", "resistor:1000"},  {"2:4", "capacitor:1e-7"}, {"3:1", "diode"},
    {"3:2", "resistor:10000"}, {"3:3", "open"},           {"3:4", "short"},
};

void write_rig(const QString& path, const std::map<std::string, std::string>& changed = {}) {
    std::ofstream file(path.toStdString());
    file << "# channel component\n";
    for (const auto& [channel, component] : RIG) {
        const auto found = changed.find(channel);
        file << channel << ' ' << (found != changed.end() ? found->second : component) << '\n';
    }
}

void write_settings(const QString& path, int sampling_rate, int frequency,
                    const char* voltage = "5.0") {
    std::ofstream file(path.toStdString());
    file << "{\"sampling_rate\": " << sampling_rate
         << ", \"internal_resistance\": 4750.0, \"max_voltage\": " << voltage
         << ", \"probe_signal_frequency\": " << frequency << "}\n";
}

void write_text(const QString& path, const std::string& text) {
    std::ofstream file(path.toStdString());
    file << text;
}

// A board of two elements holding the pins on the given channels ("" for a pin without one).
QString write_board(const QString& path, const std::vector<std::string>& channels,
                    std::optional<QImage> image = std::nullopt) {
    std::vector<txcore::Pin> first;
    std::vector<txcore::Pin> second;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        std::optional<txcore::MultiplexerOutput> output;
        if (!channels[i].empty()) {
            const auto colon = channels[i].find(':');
            output = txcore::MultiplexerOutput(std::stoi(channels[i].substr(colon + 1)),
                                               std::stoi(channels[i].substr(0, colon)));
        }
        (i < channels.size() / 2 ? first : second)
            .emplace_back(double(i), 0.0, std::nullopt, std::vector<txcore::Measurement>{}, output);
    }
    txcore::Board board({txcore::Element(first), txcore::Element(second)}, std::move(image));
    board.pcb = txcore::PCBInfo("rig board", std::nullopt, std::nullopt);
    return txcore::save_board_to_ufiv(path, board);
}

std::vector<std::string> rig_channels() {
    std::vector<std::string> channels;
    for (const auto& [channel, component] : RIG) {
        channels.push_back(channel);
    }
    return channels;
}

class TarnixScanOnRig : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        rig_ = dir_.filePath("rig.txt");
        state_ = dir_.filePath("mux.state");
        settings_ = dir_.filePath("settings.json");
        write_rig(rig_);
        write_settings(settings_, 10000, 100);
        mux_ = std::make_unique<EmulatorProcess>(
            TXMUX_EMULATOR_PATH,
            std::vector<std::string>{"--chain", "A,A,A", "--state", state_.toStdString()},
            "ttyMUX0");
        board_ = std::make_unique<EmulatorProcess>(
            IVM_EMULATOR_PATH,
            std::vector<std::string>{"--rig", rig_.toStdString(), "--mux-state",
                                     state_.toStdString(), "--noise", "0.002"},
            "ttyIVM0");
    }

    // The board emulator again, with more options.
    void restart_board(const std::vector<std::string>& extra) {
        board_.reset();
        std::vector<std::string> args{
            "--rig", rig_.toStdString(), "--mux-state", state_.toStdString(), "--noise", "0.002"};
        args.insert(args.end(), extra.begin(), extra.end());
        board_ = std::make_unique<EmulatorProcess>(IVM_EMULATOR_PATH, args, "ttyIVM0");
    }

    QStringList devices() const {
        return {"--measurer", QString::fromStdString(board_->uri()), "--mux",
                QString::fromStdString(mux_->uri())};
    }

    QTemporaryDir dir_;
    QString rig_;
    QString state_;
    QString settings_;
    std::unique_ptr<EmulatorProcess> mux_;
    std::unique_ptr<EmulatorProcess> board_;
};

TEST_F(TarnixScanOnRig, ReferenceRunThenTestRunFindsThePlantedFault) {
    const QString board = write_board(dir_.filePath("board.uzf"), rig_channels());

    ToolRun run = run_scan(QStringList{board, "--reference", "--settings", settings_} + devices());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "measured 12, over threshold 0, not comparable 0, skipped 0"))
        << run.out;
    EXPECT_TRUE(run.err.empty()) << run.err;  // no progress when stderr is not a terminal
    const txcore::Board referenced = txcore::load_board_from_ufiv(board);
    ASSERT_TRUE(referenced.pcb);
    EXPECT_EQ(referenced.pcb->pcb_name, "rig board");
    // Every pin measured its own component: the curves of 1:1 and 2:3 (both 1 kOhm) agree,
    // the others differ from them.
    std::vector<txcore::IVCurve> curves;
    for (const auto& element : referenced.elements) {
        for (const auto& pin : element.pins) {
            ASSERT_TRUE(pin.get_reference_measurement());
            EXPECT_EQ(pin.get_reference_measurement()->settings.probe_signal_frequency, 100);
            curves.push_back(pin.get_reference_measurement()->ivc);
        }
    }
    ASSERT_EQ(curves.size(), 12u);
    EXPECT_NE(curves[0].currents, curves[1].currents);

    // Unchanged rig: everything passes.
    run = run_scan(QStringList{board} + devices());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "measured 12, over threshold 0, not comparable 0, skipped 0"))
        << run.out;

    // 2:3, the 7th pin, now has 100 Ohm instead of 1 kOhm.
    write_rig(rig_, {{"2:3", "resistor:100"}});
    run = run_scan(QStringList{board} + devices());
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_TRUE(contains(line_of(run.out, 7), "(2:3): score ")) << run.out;
    EXPECT_TRUE(contains(line_of(run.out, 7), "over threshold")) << run.out;
    for (int pin = 1; pin <= 12; ++pin) {
        if (pin != 7) {
            EXPECT_FALSE(contains(line_of(run.out, pin), "over threshold"))
                << line_of(run.out, pin);
        }
    }
    EXPECT_TRUE(contains(run.out, "measured 12, over threshold 1, not comparable 0, skipped 0"))
        << run.out;
    // Both test runs are kept on the pins, after the reference.
    const txcore::Board tested = txcore::load_board_from_ufiv(board);
    EXPECT_EQ(tested.elements[1].pins[0].get_non_reference_measurements().size(), 2u);
    EXPECT_TRUE(tested.elements[1].pins[0].get_reference_measurement());
}

TEST_F(TarnixScanOnRig, PinsWithoutReachableOutputAreListedAndSkipped) {
    // The 2nd pin names module 4 of a 3-module chain; the 3rd has no channel.
    const QString board = write_board(dir_.filePath("board.uzf"), {"1:1", "4:1", "", "3:2"});
    const QString output = dir_.filePath("out.uzf");
    const ToolRun run = run_scan(
        QStringList{board, "--reference", "--settings", settings_, "--output", output} + devices());
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_EQ(line_of(run.out, 2), "pin 2 (4:1): skipped, output not reachable");
    EXPECT_EQ(line_of(run.out, 3), "pin 3: skipped, no multiplexer output");
    EXPECT_TRUE(contains(run.out, "measured 2, over threshold 0, not comparable 0, skipped 2"))
        << run.out;
    const txcore::Board written = txcore::load_board_from_ufiv(output);
    EXPECT_TRUE(written.elements[0].pins[0].get_reference_measurement());
    EXPECT_TRUE(written.elements[0].pins[1].measurements.empty());
    EXPECT_TRUE(written.elements[1].pins[0].measurements.empty());
    EXPECT_TRUE(written.elements[1].pins[1].get_reference_measurement());
}

// A board that fails one request and answers again once reopened: the scan reconnects, measures
// the pin again and finishes the run as if nothing had happened.
TEST_F(TarnixScanOnRig, ADeviceErrorGetsOneReconnectionAndTheRunGoesOn) {
    board_ = std::make_unique<EmulatorProcess>(
        IVM_EMULATOR_PATH,
        std::vector<std::string>{"--rig", rig_.toStdString(), "--mux-state", state_.toStdString(),
                                 "--noise", "0.002", "--fail-once", "get_measurement=-1"},
        "ttyIVM0");
    const QString board = write_board(dir_.filePath("board.uzf"), rig_channels());
    const ToolRun run =
        run_scan(QStringList{board, "--reference", "--settings", settings_} + devices());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.err, "pin 1 (1:1): ")) << run.err;
    EXPECT_TRUE(contains(run.err, "; reconnecting")) << run.err;
    EXPECT_TRUE(contains(run.out, "measured 12, over threshold 0, not comparable 0, skipped 0"))
        << run.out;
    // The pin measured again is the right one: its curve is that of 1 kOhm, like 2:3's.
    const txcore::Board referenced = txcore::load_board_from_ufiv(board);
    const auto first = referenced.elements[0].pins[0].get_reference_measurement();
    const auto seventh = referenced.elements[1].pins[0].get_reference_measurement();
    const auto second = referenced.elements[0].pins[1].get_reference_measurement();
    ASSERT_TRUE(first && seventh && second);
    const auto slope = [](const txcore::IVCurve& curve) {
        double sxy = 0, sxx = 0;
        for (std::size_t i = 0; i < curve.voltages.size(); ++i) {
            sxy += curve.voltages[i] * curve.currents[i];
            sxx += curve.voltages[i] * curve.voltages[i];
        }
        return sxy / sxx;
    };
    EXPECT_NEAR(slope(first->ivc), slope(seventh->ivc), 0.02 * slope(seventh->ivc));
    EXPECT_GT(std::abs(slope(first->ivc) - slope(second->ivc)), 0.2 * slope(second->ivc));
}

// Stops the scan's devices or the scan itself once it has reported its first pin; the run must
// then leave the board file exactly as it was.
TEST_F(TarnixScanOnRig, DeviceLostOrInterruptedMidRunWritesNothing) {
    // 10 Hz: each pin takes a few hundred milliseconds, so the run is still going when stopped.
    write_settings(settings_, 1000, 10);
    const QString board = write_board(dir_.filePath("board.uzf"), rig_channels());
    const std::string before = file_bytes(board);

    struct Case {
        const char* what;
        int exit_code;
    };
    // Stopping the board emulator comes last: it stays stopped.
    for (const Case& c : {Case{"one Ctrl+C", 130}, Case{"board emulator stopped", 3}}) {
        SCOPED_TRACE(c.what);
        QProcess process;
        process.start(TARNIX_SCAN_PATH,
                      QStringList{board, "--reference", "--settings", settings_} + devices());
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!contains(out, "pin 1 ") && std::chrono::steady_clock::now() < deadline &&
               process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput().toStdString();
        }
        ASSERT_TRUE(contains(out, "pin 1 ")) << out;
        if (c.exit_code == 3) {
            board_->stop();  // unplugged: the reconnection finds no device either
        } else {
            ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        }
        const ToolRun run = finish(process);
        EXPECT_EQ(run.exit_code, c.exit_code) << out << run.out << run.err;
        EXPECT_EQ(file_bytes(board), before);
        if (c.exit_code == 3) {
            EXPECT_TRUE(contains(run.err, "device failure")) << run.err;
        }
    }
}

TEST_F(TarnixScanOnRig, BadUsageAndUnreadableInputStopBeforeMeasuring) {
    const QString board = write_board(dir_.filePath("board.uzf"), {"1:1", "1:2"});
    const QString json = dir_.filePath("board.json");
    {
        std::ofstream file(json.toStdString());
        file << "{}";
    }
    const QString garbage = dir_.filePath("garbage.json");
    {
        std::ofstream file(garbage.toStdString());
        file << "{\"sampling_rate\": ";
    }
    // A pin that holds as many references as a pin takes.
    txcore::Board full_board = txcore::load_board_from_ufiv(board);
    full_board.elements[0].pins[0].measurements.assign(
        txcore::MAX_REFERENCES,
        txcore::Measurement(txcore::MeasurementSettings(10000, 4750.0, 5.0, 100),
                            txcore::IVCurve({0.0, 0.001}, {0.0, 1.0}), std::nullopt, std::nullopt,
                            true));
    const QString full = txcore::save_board_to_ufiv(dir_.filePath("full.uzf"), full_board);
    const std::string before = file_bytes(board);
    struct Case {
        const char* what;
        QStringList arguments;
    };
    const std::vector<Case> cases = {
        {"reference run without settings or references", {board, "--reference"}},
        {"--add without --reference", {board, "--add"}},
        {"--learn-tolerance with devices", {board, "--learn-tolerance"}},
        {"a further reference to a full pin", {full, "--reference", "--add"}},
        {"missing board", {dir_.filePath("none.uzf")}},
        {"json board without --output", {json}},
        {"unreadable settings", {board, "--reference", "--settings", garbage}},
        {"unknown option", {board, "--frobnicate"}},
        {"no measurer", {board, "--mux", "virtual"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList arguments = c.arguments;
        if (c.what != std::string("no measurer")) {
            arguments += devices();
        }
        const ToolRun run = run_scan(arguments);
        EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
        EXPECT_FALSE(run.err.empty());
    }
    EXPECT_EQ(file_bytes(board), before);
    // Nothing was measured: the multiplexer never switched.
    EXPECT_FALSE(QFile::exists(state_) && contains(file_bytes(state_), "line_a=1:"));
}

// Fault: the board was opened with its default settings (5 V) and reopened with them after a
// device error, whatever the settings of the pins measured.
TEST_F(TarnixScanOnRig, NothingAboveThePinsSettingsEverReachesTheBoard) {
    const QString log = dir_.filePath("settings.log");
    restart_board({"--settings-log", log.toStdString(), "--fail-once", "get_measurement=-1"});
    write_settings(settings_, 10000, 100, "1.2");
    const QString board = write_board(dir_.filePath("board.uzf"), {"1:1", "1:2", "2:1"});
    const ToolRun run =
        run_scan(QStringList{board, "--reference", "--settings", settings_} + devices());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.err, "; reconnecting")) << run.err;
    const std::vector<double> sent = txtest::voltages_sent(log);
    // Once at the start and once after the reconnection.
    EXPECT_EQ(sent.size(), 2u);
    for (double voltage : sent) {
        EXPECT_LE(voltage, 1.2);
    }
}

// Fault: an output folder that did not exist was found only after every pin had been
// measured, and all the curves were lost.
TEST_F(TarnixScanOnRig, AnOutputThatCannotBeWrittenStopsTheRunBeforeTheFirstPin) {
    const QString log = dir_.filePath("settings.log");
    restart_board({"--settings-log", log.toStdString()});
    const QString board = write_board(dir_.filePath("board.uzf"), rig_channels());
    const QString a_file = dir_.filePath("plain-file");
    write_text(a_file, "x");
    for (const QString& output : {dir_.filePath("no/such/folder/out.uzf"), a_file + "/out.uzf"}) {
        SCOPED_TRACE(output.toStdString());
        const ToolRun run = run_scan(
            QStringList{board, "--reference", "--settings", settings_, "--output", output} +
            devices());
        EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
        EXPECT_TRUE(contains(run.err, output.toStdString())) << run.err;
        EXPECT_FALSE(contains(run.out, "pin 1")) << run.out;
    }
    EXPECT_TRUE(txtest::voltages_sent(log).empty());
    EXPECT_FALSE(QFile::exists(state_) && contains(file_bytes(state_), "line_a=1:"));
}

// Fault: a curve holding NaN was stored as a reference, and the save then failed ("Cannot write
// the number nan as JSON"): the whole run lost at its end. It is a failed read: one
// reconnection and retry, then exit 3 naming the pin.
TEST_F(TarnixScanOnRig, ACurveHoldingNaNIsAFailedReadOfThatPin) {
    const QString board = write_board(dir_.filePath("board.uzf"), rig_channels());
    restart_board({"--nan-curves", "1"});
    ToolRun run = run_scan(QStringList{board, "--reference", "--settings", settings_} + devices());
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.err, "pin 1 (1:1): ")) << run.err;
    EXPECT_TRUE(contains(run.err, "nan")) << run.err;
    EXPECT_TRUE(contains(run.err, "; reconnecting")) << run.err;
    const txcore::Board stored = txcore::load_board_from_ufiv(board);
    for (const auto& element : stored.elements) {
        for (const auto& pin : element.pins) {
            const auto reference = pin.get_reference_measurement();
            ASSERT_TRUE(reference);
            for (double current : reference->ivc.currents) {
                EXPECT_TRUE(std::isfinite(current));
            }
        }
    }

    const QString fresh = write_board(dir_.filePath("fresh.uzf"), rig_channels());
    const std::string fresh_bytes = file_bytes(fresh);
    restart_board({"--nan-curves", "1000"});
    run = run_scan(QStringList{fresh, "--reference", "--settings", settings_} + devices());
    EXPECT_EQ(run.exit_code, 3) << run.out << run.err;
    EXPECT_TRUE(contains(run.err, "pin 1 (1:1): device failure: ")) << run.err;
    EXPECT_TRUE(contains(run.err, "nan")) << run.err;
    EXPECT_EQ(file_bytes(fresh), fresh_bytes);
}

// Fault: the board library's errors carried no text: "pin 1 (1:1): ; reconnecting" and
// "device failure: " with nothing after it.
TEST_F(TarnixScanOnRig, EveryDeviceFailureNamesTheCallAndTheCode) {
    restart_board({"--fail", "get_measurement=-1"});
    const QString board = write_board(dir_.filePath("board.uzf"), {"1:1", "1:2"});
    const ToolRun run =
        run_scan(QStringList{board, "--reference", "--settings", settings_} + devices());
    EXPECT_EQ(run.exit_code, 3) << run.out << run.err;
    EXPECT_TRUE(contains(run.err,
                         "pin 1 (1:1): get_measurement failed: code -1 (device error); "
                         "reconnecting"))
        << run.err;
    EXPECT_TRUE(contains(run.err,
                         "pin 1 (1:1): device failure: get_measurement failed: code -1 "
                         "(device error)"))
        << run.err;
}

// Fault: a device answering with the value-error code ended the scan with exit 2, the status
// of bad usage, and without the reconnection and retry other device errors get.
TEST_F(TarnixScanOnRig, ADeviceRefusingAValueIsADeviceFailureNotBadUsage) {
    const QString board = write_board(dir_.filePath("board.uzf"), {"1:1", "1:2"});
    for (const char* fault : {"--fail-once", "--fail"}) {
        SCOPED_TRACE(fault);
        restart_board({fault, "start_measurement=-3"});
        const ToolRun run =
            run_scan(QStringList{board, "--reference", "--settings", settings_} + devices());
        EXPECT_TRUE(contains(run.err,
                             "start_measurement failed: code -3 (invalid value); "
                             "reconnecting"))
            << run.err;
        EXPECT_EQ(run.exit_code, fault == std::string("--fail") ? 3 : 0) << run.out << run.err;
    }
}

// Fault: the settings-file errors named the file twice and called a JSON array "Expected a
// JSON object with the key ...".
TEST_F(TarnixScanOnRig, ASettingsFileErrorNamesTheFileOnceAndTheActualProblem) {
    const QString board = write_board(dir_.filePath("board.uzf"), {"1:1"});
    const QString array = dir_.filePath("array.json");
    write_text(array, "[10000, 4750.0, 5.0, 100]");
    const QString garbage = dir_.filePath("garbage.json");
    write_text(garbage, "{\"sampling_rate\": ");
    struct Case {
        QString path;
        const char* problem;
    };
    for (const Case& c : {Case{array,
                               "holds no measurement settings: Expected a JSON object, "
                               "got an array"},
                          Case{garbage, "is not JSON: "},
                          Case{dir_.filePath("none.json"), "No such file or directory"}}) {
        const ToolRun run =
            run_scan(QStringList{board, "--reference", "--settings", c.path} + devices());
        EXPECT_EQ(run.exit_code, 2) << run.err;
        EXPECT_TRUE(contains(run.err, c.problem)) << run.err;
        const std::string path = c.path.toStdString();
        const auto first = run.err.find(path);
        EXPECT_NE(first, std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(path, first + 1), std::string::npos) << run.err;
    }
}

// Reads the scan's stdout until `part` shows (or the scan ends); what was read so far.
std::string read_until(QProcess& process, const std::string& part) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!contains(out, part) && std::chrono::steady_clock::now() < deadline &&
           process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput().toStdString();
    }
    return out;
}

// Fault: stopping on the second Ctrl+C dropped the pin lines still buffered for a pipe.
TEST_F(TarnixScanOnRig, SecondCtrlCKeepsEveryPrintedLine) {
    // 1 Hz: a measured pin takes two seconds; the two pins without channel are skipped at once
    // while the fourth is being measured.
    write_settings(settings_, 100, 1);
    const QString board = write_board(dir_.filePath("board.uzf"), {"1:1", "", "", "1:2"});
    const std::string before = file_bytes(board);
    QProcess process;
    process.start(TARNIX_SCAN_PATH,
                  QStringList{board, "--reference", "--settings", settings_} + devices());
    std::string out = read_until(process, "pin 1 (1:1): reference stored");
    ASSERT_TRUE(contains(out, "pin 1 (1:1): reference stored")) << out;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    const ToolRun run = finish(process);
    out += run.out;
    EXPECT_EQ(run.exit_code, 130) << out << run.err;
    EXPECT_TRUE(contains(out, "pin 2: skipped, no multiplexer output")) << out;
    EXPECT_TRUE(contains(out, "pin 3: skipped, no multiplexer output")) << out;
    EXPECT_FALSE(contains(out, "pin 4 (1:2)")) << out;
    EXPECT_EQ(file_bytes(board), before);
}

// Fault: a first Ctrl+C while the board file was being saved was ignored: the run ended as if
// nothing had happened, with the file written.
TEST_F(TarnixScanOnRig, FirstCtrlCDuringTheSaveWritesNothing) {
    // A large image of noise makes the save take a while.
    QImage image(4000, 4000, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            line[x] = random();
        }
    }
    // The plan holds its photo as a BMP: a PNG read from a plan goes back into the saved plan
    // as it was stored, while any other photo is encoded as PNG by the save, which is the slow
    // part this test needs.
    const QString pre_written = write_board(dir_.filePath("plain.uzf"), {"1:1", "1:2"});
    txcore::Json document = txcore::load_board_from_ufiv(pre_written).to_json();
    document["PCB"]["pcb_image_path"] = "board.bmp";
    QByteArray bmp;
    {
        QBuffer buffer(&bmp);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(image.save(&buffer, "BMP"));
    }
    const QString board = dir_.filePath("board.uzf");
    txcore::write_zip_archive(
        board, {{"board.json", QByteArray::fromStdString(txcore::to_json_text(document)), {}},
                {"board.bmp", bmp, {}}});
    ASSERT_TRUE(txcore::load_board_from_ufiv(board).image.has_value());
    const std::string before = file_bytes(board);
    QProcess process;
    process.start(TARNIX_SCAN_PATH,
                  QStringList{board, "--reference", "--settings", settings_} + devices());
    const std::string out = read_until(process, "pin 2 (1:2): reference stored");
    ASSERT_TRUE(contains(out, "pin 2 (1:2): reference stored")) << out;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(process.state(), QProcess::Running) << "the save was over before the Ctrl+C";
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    const ToolRun run = finish(process);
    EXPECT_EQ(run.exit_code, 130) << out << run.out << run.err;
    EXPECT_FALSE(contains(run.out, "measured 2")) << run.out;
    // Not EXPECT_EQ: a failure would print megabytes of image.
    EXPECT_TRUE(file_bytes(board) == before) << "the board file changed";
    // Nothing of the save is left beside the board.
    EXPECT_EQ(QDir(dir_.path()).entryList({".tarnix-scan-*"}, QDir::Files | QDir::Hidden),
              QStringList{});
}

// Parts whose value varies from board to board; diodes do not. At 12 V, 2.5 mA, 100 Hz.
struct RigPart {
    const char* channel;
    const char* kind;
    double value;  // 0 for parts without one
};
const std::vector<RigPart> VARIED_RIG = {
    {"1:1", "resistor", 1000},  {"1:2", "resistor", 4700},    {"1:3", "capacitor", 1e-6},
    {"1:4", "diode", 0},        {"2:1", "resistor", 6800},    {"2:2", "resistor", 470},
    {"2:3", "resistor", 10000}, {"2:4", "capacitor", 1e-7},   {"3:1", "diode", 0},
    {"3:2", "resistor", 3300},  {"3:3", "capacitor", 1.5e-6}, {"3:4", "resistor", 100},
};

// One good board: every value drawn within +-tolerance of its part's, seeded.
std::vector<double> good_board(unsigned seed, double tolerance) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> spread(-tolerance, tolerance);
    std::vector<double> values;
    for (const RigPart& part : VARIED_RIG) {
        values.push_back(part.value * (1 + spread(random)));
    }
    return values;
}

void write_varied_rig(const QString& path, const std::vector<double>& values) {
    std::ofstream file(path.toStdString());
    file.precision(17);
    for (std::size_t i = 0; i < VARIED_RIG.size(); ++i) {
        file << VARIED_RIG[i].channel << ' ' << VARIED_RIG[i].kind;
        if (VARIED_RIG[i].value > 0) {
            file << ':' << values[i];
        }
        file << '\n';
    }
}

std::vector<std::string> varied_rig_channels() {
    std::vector<std::string> channels;
    for (const RigPart& part : VARIED_RIG) {
        channels.push_back(part.channel);
    }
    return channels;
}

// The pins (from 1) a test run put over their threshold.
std::vector<int> pins_over(const std::string& out) {
    std::vector<int> over;
    for (int pin = 1; pin <= static_cast<int>(VARIED_RIG.size()); ++pin) {
        if (contains(line_of(out, pin), "over threshold")) {
            over.push_back(pin);
        }
    }
    return over;
}

// Good boards differ by their parts' tolerances. Three of them learned as references, with
// thresholds learned from their spread, pass a fourth good board and find a capacitor 30 % low,
// on its pin alone; the first board alone, with the board's threshold, does worse.
TEST_F(TarnixScanOnRig, ThreeGoodBoardsAndLearnedTolerancesFindWhatOneBoardMisses) {
    write_settings(settings_, 10000, 100, "12.0");
    const QString board = write_board(dir_.filePath("board.uzf"), varied_rig_channels());
    const QString single = dir_.filePath("single.uzf");
    const QString scratch = dir_.filePath("scratch.uzf");

    write_varied_rig(rig_, good_board(1, 0.05));
    ToolRun run = run_scan(
        QStringList{board, "--reference", "--settings", settings_, "--output", single} + devices());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    ASSERT_TRUE(QFile::copy(single, board + ".tmp") && QFile::remove(board) &&
                QFile::rename(board + ".tmp", board));
    for (unsigned seed : {2u, 3u}) {
        write_varied_rig(rig_, good_board(seed, 0.05));
        run = run_scan(QStringList{board, "--reference", "--add"} + devices());
        ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
        EXPECT_EQ(line_of(run.out, 3), "pin 3 (1:3): reference added");
    }
    const txcore::Board learned_from = txcore::load_board_from_ufiv(board);
    for (const auto& element : learned_from.elements) {
        for (const auto& pin : element.pins) {
            EXPECT_EQ(pin.get_reference_measurements().size(), 3u);
        }
    }

    run = run_scan({board, "--learn-tolerance"});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_TRUE(contains(line_of(run.out, 3), "from 3 references (spread ")) << run.out;
    EXPECT_TRUE(contains(run.out, "learned 12, board threshold 0")) << run.out;
    const txcore::Board learned = txcore::load_board_from_ufiv(board);
    EXPECT_TRUE(learned.elements[0].pins[2].threshold);

    // A fourth good board, then the same with the capacitor of 1:3 at 70 %.
    const std::vector<double> fourth = good_board(4, 0.05);
    std::vector<double> faulty = fourth;
    faulty[2] *= 0.7;
    struct Verdicts {
        std::vector<int> good;
        std::vector<int> faulty;
    };
    const auto test_runs = [&](const QString& plan) {
        Verdicts verdicts;
        write_varied_rig(rig_, fourth);
        ToolRun good = run_scan(QStringList{plan, "--output", scratch} + devices());
        EXPECT_NE(good.exit_code, 2) << good.out << good.err;
        verdicts.good = pins_over(good.out);
        write_varied_rig(rig_, faulty);
        ToolRun bad = run_scan(QStringList{plan, "--output", scratch} + devices());
        EXPECT_NE(bad.exit_code, 2) << bad.out << bad.err;
        verdicts.faulty = pins_over(bad.out);
        if (plan == board) {
            EXPECT_TRUE(contains(line_of(bad.out, 3), " of 3, pin threshold ")) << bad.out;
            EXPECT_EQ(good.exit_code, 0) << good.out;
            EXPECT_EQ(bad.exit_code, 1) << bad.out;
        }
        return verdicts;
    };
    const Verdicts with_learned = test_runs(board);
    EXPECT_EQ(with_learned.good, std::vector<int>{});
    EXPECT_EQ(with_learned.faulty, std::vector<int>{3});

    const Verdicts with_one = test_runs(single);
    const bool missed =
        std::find(with_one.faulty.begin(), with_one.faulty.end(), 3) == with_one.faulty.end();
    std::size_t false_fails = with_one.good.size();
    for (int pin : with_one.faulty) {
        false_fails += pin != 3 ? 1 : 0;
    }
    EXPECT_TRUE(missed || false_fails > 0)
        << "one reference and the board threshold found the fault, and only it";
    std::cout << "one reference, board threshold 0.15: " << false_fails << " false fails, "
              << (missed ? "the fault at pin 3 missed" : "the fault at pin 3 found") << '\n';
}

#ifdef ASA_EMULATOR_PATH
// Fault: a test run against references recorded on the analyser printed "not comparable" for
// every pin: no operating mode has the analyser's settings, so no noise tolerance was known.
TEST(TarnixScanOnAnalyser, ReferencesOfTheAnalyserAreComparable) {
    txtest::AsaEmulatorProcess analyser;
    QTemporaryDir dir;
    const QString board = write_board(dir.filePath("board.uzf"), {"1:1", "1:2", "1:3"});
    const QString settings = dir.filePath("settings.json");
    write_text(settings, R"({"sampling_rate": 12254, "internal_resistance": 1000.0,
                            "max_voltage": 5.0, "probe_signal_frequency": 100})");
    const QStringList devices = {"--measurer", QString::fromStdString(analyser.url()), "--mux",
                                 "virtual"};
    ToolRun run = run_scan(QStringList{board, "--reference", "--settings", settings} + devices);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    run = run_scan(QStringList{board} + devices);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_FALSE(contains(run.out, "not comparable 3")) << run.out;
    EXPECT_TRUE(contains(line_of(run.out, 1), "pin 1 (1:1): score ")) << run.out;
    EXPECT_TRUE(contains(run.out, "measured 3, over threshold 0, not comparable 0, skipped 0"))
        << run.out;
    EXPECT_TRUE(contains(run.err, "VOLTAGE_5V, CURRENT_2_5MA")) << run.err;
}
#endif

}  // namespace
