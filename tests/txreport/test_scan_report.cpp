// tarnix-scan --report on the test rig: the board emulator behind the multiplexer emulator, both
// real processes, a reference run on the good board, then a test run with a fault planted on
// one channel. The report is read back as a reader gets it.
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../common/emulator_process.h"
#include "poppler.h"
#include "report_samples.h"
#include "txcore/elements/board.h"
#include "txcore/filemanager/board_file.h"
#include "txreport/report_pictures.h"

namespace {

// Holds what one tarnix-scan process left: its exit code and both output streams, decoded as
// UTF-8.
struct ToolRun {
    int exit_code;
    QString out;
    QString err;
};

// Runs tarnix-scan to its end, waiting at most 180 seconds. A crash gives -1, which can't be
// mistaken for the codes the tests expect: 0, 1 and 2.
ToolRun run_scan(const QStringList& arguments) {
    QProcess process;
    process.start(TARNIX_SCAN_PATH, arguments);
    EXPECT_TRUE(process.waitForFinished(180000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Eight channels on two modules; components the comparison tells apart at 100 Hz, 5 V, 4750 Ohm.
const std::vector<std::pair<std::string, std::string>> RIG = {
    {"1:1", "resistor:1000"}, {"1:2", "resistor:2200"},  {"1:3", "capacitor:1e-6"},
    {"1:4", "diode"},         {"2:1", "resistor:4700"},  {"2:2", "resistor:470"},
    {"2:3", "resistor:1000"}, {"2:4", "capacitor:1e-7"},
};

// Each test gets its own folder, a rig file describing the board, two running emulators and a plan
// of the same eight channels. Tests change the board through plant() and run the tool with
// devices(), while the emulators stay up between runs.
class ScanReport : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        rig_ = dir_.filePath("rig.txt");
        // Both emulators get this one path: the multiplexer as its state file, the board as the
        // state to follow. That is how the board knows which channel is switched on.
        const QString state = dir_.filePath("mux.state");
        // Writes the rig without faults. It comes before the board emulator starts, since that is
        // given the file on its command line.
        plant({});
        std::ofstream(dir_.filePath("settings.json").toStdString())
            << "{\"sampling_rate\": 10000, \"internal_resistance\": 4750.0, "
               "\"max_voltage\": 5.0, \"probe_signal_frequency\": 100}\n";
        mux_ = std::make_unique<txtest::EmulatorProcess>(
            TXMUX_EMULATOR_PATH,
            std::vector<std::string>{"--chain", "A,A", "--state", state.toStdString()}, "ttyMUX0");
        board_ = std::make_unique<txtest::EmulatorProcess>(
            IVM_EMULATOR_PATH,
            std::vector<std::string>{"--rig", rig_.toStdString(), "--mux-state",
                                     state.toStdString(), "--noise", "0.002"},
            "ttyIVM0");
        board_file_ = write_board();
    }

    // Rewrites the whole rig file, so each call replaces the faults of the one before, and an
    // empty map restores the good board. For example, {"2:2", "diode"} swaps the 470 Ohm resistor
    // for a diode and leaves the other seven channels as RIG has them. The stream closes on
    // return, so the file is complete before the next scan starts.
    void plant(const std::map<std::string, std::string>& faults) {
        std::ofstream file(rig_.toStdString());
        for (const auto& [channel, component] : RIG) {
            const auto fault = faults.find(channel);
            file << channel << ' ' << (fault != faults.end() ? fault->second : component) << '\n';
        }
    }

    // Two named elements of four pins, each pin at its own place on a photo; pin 6 has a
    // comment.
    QString write_board(const QImage& photo = txtest::board_photo()) {
        std::vector<txcore::Element> elements;
        for (int e = 0; e < 2; ++e) {
            std::vector<txcore::Pin> pins;
            for (int p = 0; p < 4; ++p) {
                // Index into RIG, counted from 0 through both elements. The second pin of U2 has e
                // = 1 and p = 1, so i = 5, which is plan pin 6, placed at x = 60 + 65 * 5 = 385.
                const int i = e * 4 + p;
                // RIG writes the module before the colon and the channel after it, but
                // MultiplexerOutput takes the channel first, so the two halves are passed in
                // swapped order.
                const auto colon = RIG[i].first.find(':');
                pins.emplace_back(
                    60.0 + 65.0 * i, 150.0,
                    i == 5 ? std::optional<std::string>("R470 to ground") : std::nullopt,
                    std::vector<txcore::Measurement>{},
                    txcore::MultiplexerOutput(std::stoi(RIG[i].first.substr(colon + 1)),
                                              std::stoi(RIG[i].first.substr(0, colon))));
            }
            elements.emplace_back(pins);
            elements.back().name = e == 0 ? "U1" : "U2";
        }
        txcore::Board board(elements, photo);
        board.pcb = txcore::PCBInfo("rig board", std::nullopt, std::nullopt);
        // Saves to the same board.uzf each time. A test that writes the board again loses the
        // curves stored in it and needs a new reference run.
        return txcore::save_board_to_ufiv(dir_.filePath("board.uzf"), board);
    }

    // Both emulators must be running, as their addresses are asked for at the moment of the call.
    QStringList devices() const {
        return {"--measurer", QString::fromStdString(board_->uri()), "--mux",
                QString::fromStdString(mux_->uri())};
    }

    // Declared first and so destroyed last: the folder outlives both emulator objects, whose files
    // are in it.
    QTemporaryDir dir_;
    QString rig_;
    QString board_file_;
    std::unique_ptr<txtest::EmulatorProcess> mux_;
    std::unique_ptr<txtest::EmulatorProcess> board_;
};

TEST_F(ScanReport, ATestRunWithAPlantedFaultReportsThePinWithItsCurves) {
    // Stores the good board's curves in the board file. Only this run is given the settings file;
    // the test runs after it get none.
    ToolRun run = run_scan(
        QStringList{board_file_, "--reference", "--settings", dir_.filePath("settings.json")} +
        devices());
    ASSERT_EQ(run.exit_code, 0) << run.out.toStdString() << run.err.toStdString();

    plant({{"2:2", "diode"}});  // pin 6, the second pin of U2
    const QString pdf = dir_.filePath("report.pdf");
    const QString html = dir_.filePath("report.html");
    // The emulators were not restarted after plant(), so this scan sees the diode only because the
    // board follows the changed rig file.
    run = run_scan(QStringList{board_file_, "--report", pdf} + devices());
    ASSERT_EQ(run.exit_code, 1) << run.out.toStdString() << run.err.toStdString();
    // Measuring adds noise, so the score can't be written into the test. It is captured here to be
    // compared with the report's row.
    const auto score =
        QRegularExpression("pin 6 \\(2:2\\): score (\\d\\.\\d{3}) over threshold").match(run.out);
    ASSERT_TRUE(score.hasMatch()) << run.out.toStdString();

    const QString text = txtest::pdf_text(pdf);
    // The header must name the machine and the user running the test, so both are asked from the
    // system. The last field is the tally: 8 pins, 1 failed, 7 passed.
    for (const QString& field :
         {QStringLiteral("rig board"), QSysInfo::machineHostName(),
          QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name), QStringLiteral("FAIL"),
          QStringLiteral("0.150"), QStringLiteral("8, 1 failed, 7 passed")}) {
        EXPECT_TRUE(text.contains(field)) << field.toStdString() << "\n" << text.toStdString();
    }
    // The one failing pin's row, with the score tarnix-scan printed.
    const QRegularExpression row(QStringLiteral("\\n\\s*6\\s+2 U2\\s+R470 to ground\\s+%1\\s+"
                                                "over threshold")
                                     .arg(QRegularExpression::escape(score.captured(1))));
    EXPECT_TRUE(text.contains(row)) << text.toStdString();
    // An exact count also shows that no other pin failed, as a second failure would add its own
    // row and title.
    EXPECT_EQ(text.count("over threshold"), 2) << "its row and its curves' title";

    // Its curves: the reference (resistor) and the test curve (diode) in their pens.
    const QImage picture = txtest::pdf_pin_picture(pdf, 6, 100);
    ASSERT_FALSE(picture.isNull()) << "no curves of pin 6";
    EXPECT_GT(txtest::pixels_like(picture, txreport::REFERENCE_COLOR), 200);
    EXPECT_GT(txtest::pixels_like(picture, txreport::TEST_COLOR), 200);

    // The same run as a page: one photo and one plot, inline.
    run = run_scan(QStringList{board_file_, "--report", html} + devices());
    ASSERT_EQ(run.exit_code, 1) << run.err.toStdString();
    QFile page(html);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(page.readAll());
    EXPECT_EQ(content.count("src=\"data:image/"), 2);
    // Equal counts of all sources and of embedded ones mean that the page loads no image from
    // elsewhere.
    EXPECT_EQ(content.count("src="), 2);
    EXPECT_FALSE(content.contains("http:"));
    EXPECT_TRUE(content.contains("<td data-label=\"Comment\">R470 to ground</td>"));
    // Written in place: nothing of the writing left beside the reports.
    const QStringList reports =
        QDir(dir_.path()).entryList({"*report*"}, QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(reports.join(' ').toStdString(), "report.html report.pdf");
}

TEST_F(ScanReport, AReportThatCannotBeWrittenStopsTheRunBeforeAnyPin) {
    QFile blocker(dir_.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Keeps the board file's bytes from before the refused runs. The file is closed again when the
    // lambda returns, before any scan opens it.
    const QByteArray before = [&] {
        QFile f(board_file_);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // The cases cover a wrong ending, no ending, a plain file where a folder should be, a missing
    // folder, and a report asked of a reference run. Each text is part of the message expected on
    // stderr.
    const std::vector<std::pair<QStringList, QString>> cases = {
        {{"--report", dir_.filePath("report.txt")}, "a report is a .pdf or an .html file"},
        {{"--report", dir_.filePath("report")}, "a report is a .pdf or an .html file"},
        {{"--report", dir_.filePath("blocker/report.pdf")}, "no such folder"},
        {{"--report", dir_.filePath("none/report.html")}, "no such folder"},
        {{"--report", dir_.filePath("r.pdf"), "--reference", "--settings",
          dir_.filePath("settings.json")},
         "--report is for test runs"},
    };
    for (const auto& [arguments, message] : cases) {
        const ToolRun run = run_scan(QStringList{board_file_} + arguments + devices());
        EXPECT_EQ(run.exit_code, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.startsWith("tarnix-scan: ") && run.err.contains(message))
            << run.err.toStdString();
        // Results of pins are printed to standard output, so an empty one shows that the tool
        // stopped before measuring.
        EXPECT_TRUE(run.out.isEmpty()) << "no pin measured: " << run.out.toStdString();
    }
    QFile after(board_file_);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // This matters most for the --reference case, which would have written new curves into the
    // board file had it gone ahead.
    EXPECT_EQ(after.readAll(), before);
}

// Fault: a Ctrl+C while the report was being written left the board file written and half a
// report (or the file it was being written into) behind.
TEST_F(ScanReport, CtrlCAfterTheLastPinWritesNeitherBoardNorReport) {
    // A large photo of noise makes the save and the report take a while.
    QImage photo(3000, 3000, QImage::Format_RGB32);
    // The fixed seed gives the same photo in every run. Random colours hardly compress, so nine
    // million such pixels keep the tool busy long enough for a signal to arrive in the middle of
    // writing.
    std::mt19937 random(7);
    for (int y = 0; y < photo.height(); ++y) {
        // RGB32 uses 32 bits for each pixel, so a scan line can be filled as an array of quint32.
        auto* line = reinterpret_cast<quint32*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            line[x] = random();
        }
    }
    // Replaces the plan made in SetUp. The new file has no curves yet, which is why a reference
    // run follows.
    board_file_ = write_board(photo);
    ToolRun run = run_scan(
        QStringList{board_file_, "--reference", "--settings", dir_.filePath("settings.json")} +
        devices());
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    const QByteArray before = [&] {
        QFile f(board_file_);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // Tries one Ctrl+C, then two. The second round starts from the same board file, which works
    // because the first must leave it unchanged, and both are compared with the same saved bytes.
    for (const int interrupts : {1, 2}) {
        QProcess process;
        process.start(TARNIX_SCAN_PATH,
                      QStringList{board_file_, "--report", dir_.filePath("r.pdf")} + devices());
        QString out;
        // Output arrives in pieces, so it is collected until the last pin's line is complete. If
        // nothing comes for 60 seconds or the tool ends, the wait fails, the loop stops and the
        // check below prints what was read.
        while (!out.contains("pin 8 (2:4): score") && process.waitForReadyRead(60000)) {
            out += QString::fromUtf8(process.readAllStandardOutput());
        }
        ASSERT_TRUE(out.contains("pin 8 (2:4): score")) << out.toStdString();
        // The Ctrl+C comes once the report is being written (its file is there).
        const QStringList report_files{"r.pdf*", ".tarnix-scan-*.pdf"};
        while (QDir(dir_.path()).entryList(report_files, QDir::Files | QDir::Hidden).isEmpty() &&
               process.state() == QProcess::Running) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(process.state(), QProcess::Running) << "the run was over before the Ctrl+C";
        for (int i = 0; i < interrupts; ++i) {
            ::kill(static_cast<pid_t>(process.processId()), SIGINT);
            // Leaves 100 ms between the signals, so that a second one comes as a separate
            // interrupt while the tool is still dealing with the first.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(process.waitForFinished(120000));
        // 130 is 128 + 2, the usual code for a program ended by SIGINT, whose number is 2. The
        // tool has to return it itself after cleaning up, and a second Ctrl+C must not change it.
        EXPECT_EQ(process.exitCode(), 130) << interrupts;
        QFile after(board_file_);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        // Compared inside EXPECT_TRUE so that a failure doesn't print two board files with a huge
        // photo in them.
        EXPECT_TRUE(after.readAll() == before) << "the board file changed";
        // The names are joined into one string, so a failure lists the files left behind. The
        // pattern for temporary files is wider here than in the wait above and takes any ending.
        EXPECT_EQ(QDir(dir_.path())
                      .entryList({"r.pdf*", ".tarnix-scan-*"}, QDir::Files | QDir::Hidden)
                      .join(' ')
                      .toStdString(),
                  "")
            << interrupts << " Ctrl+C";
    }
}

}  // namespace
