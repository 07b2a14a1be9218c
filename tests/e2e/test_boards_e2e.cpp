// The real program (tarnix-q) on emulated measurer boards (ivm_emulator on pseudo-terminals
// linked into a temporary folder) and the port selection dialog at start-up, driven by the
// window script (TARNIXQ_WINDOW_SCRIPT) and the dialog script (TARNIXQ_PORT_DIALOG_SCRIPT).
// The checks read what the window showed from the program's log.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <map>
#include <memory>

#include "common/qt_print.h"
#include "emulated_board.h"
#include "txbase/data_root.h"

namespace {

using txe2e::Emulator;

struct ProgramRun {
    int exit_code = -1;
    bool finished = false;
    QString log;
    QString output;
    std::vector<std::map<QString, QString>> states;
    int count(const QString& text) const { return log.count(text); }
};

std::vector<std::map<QString, QString>> parse_states(const QString& log) {
    std::vector<std::map<QString, QString>> states;
    const QRegularExpression state_line("Window script: state (.*)$",
                                        QRegularExpression::MultilineOption);
    auto it = state_line.globalMatch(log);
    while (it.hasNext()) {
        std::map<QString, QString> state;
        for (const QString& pair : it.next().captured(1).split("; ")) {
            const int eq = pair.indexOf('=');
            state[pair.left(eq)] = pair.mid(eq + 1);
        }
        states.push_back(state);
    }
    return states;
}

class BoardsE2E : public ::testing::Test {
  protected:
    BoardsE2E() { QDir(dir.path()).mkpath("dev"); }

    QString dev(const QString& name) const { return dir.filePath("dev/" + name); }

    // Runs the program with `script` as its window script. `on_state` is called with the
    // number of each "state" line as it appears, so a test can unplug a board at a moment
    // the window has reported.
    ProgramRun run(const QStringList& arguments, const QString& script,
                   const std::map<QString, QString>& environment = {},
                   const std::function<void(int)>& on_state = {}) {
        const QString script_path = dir.filePath("window.script");
        QFile file(script_path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
        file.write(script.toUtf8());
        file.close();

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TARNIXQ_WINDOW_SCRIPT", script_path);
        for (const auto& [name, value] : environment) {
            env.insert(name, value);
        }
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(QDir(txcore::data_root()).filePath("tarnix-q"), arguments);
        ProgramRun result;
        if (!process.waitForStarted(10000)) {
            ADD_FAILURE() << "tarnix-q did not start";
            return result;
        }
        QElapsedTimer clock;
        clock.start();
        std::size_t states_seen = 0;
        while (process.state() != QProcess::NotRunning && clock.elapsed() < 120000) {
            process.waitForReadyRead(50);
            result.log += QString::fromUtf8(process.readAllStandardError());
            const auto states = parse_states(result.log);
            while (states_seen < states.size()) {
                ++states_seen;
                if (on_state) {
                    on_state(static_cast<int>(states_seen));
                }
            }
        }
        result.finished = process.state() == QProcess::NotRunning;
        if (!result.finished) {
            process.kill();
            process.waitForFinished(5000);
        }
        result.log += QString::fromUtf8(process.readAllStandardError());
        result.output = QString::fromUtf8(process.readAllStandardOutput());
        result.exit_code = process.exitCode();
        result.states = parse_states(result.log);
        return result;
    }

    QTemporaryDir dir;
};

bool has_curve(const std::map<QString, QString>& state, const QString& channel) {
    return state.at(channel).startsWith("100 points");
}

// "max |V| 0.87" of a curve text.
double max_voltage(const QString& curve) {
    const auto m = QRegularExpression("max \\|V\\| ([-0-9.e+]+)").match(curve);
    return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
}

TEST_F(BoardsE2E, LiveCurvesOfTwoBoards) {
    Emulator a(dev("ttyACM0"), {"--component", "resistor:1000"});
    Emulator b(dev("ttyACM1"), {"--component", "diode"});
    const ProgramRun r = run({"-r", a.url(), "-t", b.url()}, "wait_frames 5\nreport\nclose\n");
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_EQ(r.states.size(), 1u) << r.log.toStdString();
    const auto& s = r.states[0];
    EXPECT_TRUE(has_curve(s, "reference")) << s.at("reference").toStdString();
    EXPECT_TRUE(has_curve(s, "test")) << s.at("test").toStdString();
    // A 1000 ohm resistor takes a small part of the 5 V; the diode blocks the reverse half.
    EXPECT_LT(max_voltage(s.at("reference")), 2.0);
    EXPECT_GT(max_voltage(s.at("test")), 3.0);
    EXPECT_NE(s.at("score_label"), "0%");
    EXPECT_NE(s.at("score"), "none");
    EXPECT_EQ(r.count("Unexpected error"), 0) << r.log.toStdString();
}

TEST_F(BoardsE2E, UnplugAndReplugOneBoard) {
    Emulator a(dev("ttyACM0"), {"--component", "resistor:1000"});
    Emulator b(dev("ttyACM1"), {"--component", "diode"});
    // 1: running; A unplugged. 2: not connected; channel B frozen, A plugged back.
    // 3: frames again, channel B frozen.
    const QString script =
        "wait_frames 3\nreport\nwait_ms 2000\nreport\nclick check_box_freeze_curve_b\n"
        "wait_ms 200\nwait_frames 5\nreport\nclose\n";
    const ProgramRun r = run({"-r", a.url(), "-t", b.url()}, script, {}, [&](int state) {
        if (state == 1) {
            a.stop();
        } else if (state == 2) {
            a.start();
        }
    });
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.states.size(), 3u) << r.log.toStdString();
    EXPECT_TRUE(has_curve(r.states[0], "reference"));
    EXPECT_EQ(r.states[1].at("main"), "label_DeviceStatus") << r.log.toStdString();
    EXPECT_TRUE(has_curve(r.states[2], "reference")) << r.states[2].at("reference").toStdString();
    // The window keeps showing what channel B had when it was frozen.
    EXPECT_EQ(r.states[2].at("test_state"), "FROZEN");
    EXPECT_EQ(r.states[2].at("test"), r.states[1].at("test"));
    EXPECT_GT(r.states[2].at("frames").toInt(), r.states[1].at("frames").toInt());
    // The loss is logged when it starts and when it ends, not at every attempt.
    EXPECT_EQ(r.count("Device on " + a.url() + ": lost: "), 1) << r.log.toStdString();
    EXPECT_EQ(r.count("Device on " + a.url() + ": measuring (was "), 1) << r.log.toStdString();
    EXPECT_EQ(r.count("Unexpected error"), 0) << r.log.toStdString();
    // Two seconds unplugged: a few lines, not one per 10 ms attempt.
    EXPECT_LE(r.log.count('\n'), 60) << r.log.toStdString();
}

TEST_F(BoardsE2E, IncompatibleFirmwareShowsThePanelAndForceStartMeasures) {
    Emulator a(dev("ttyACM0"), {"--component", "resistor:1000"});
    Emulator b(dev("ttyACM1"), {"--component", "diode", "--firmware", "0.9.0"});
    const QString script =
        "wait_ms 1500\nreport\nclick push_button_force_start\nwait_frames 5\nreport\nclose\n";
    const ProgramRun r = run({"-r", a.url(), "-t", b.url()}, script);
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.states.size(), 2u) << r.log.toStdString();
    EXPECT_EQ(r.states[0].at("main"), "version_error_group_box") << r.log.toStdString();
    const QString panel = r.states[0].at("firmware_text");
    for (const char* value : {"VortanIVM", "1.0.2", "0.9.0", "1.2.3", "1.3.0-1.3.9"}) {
        EXPECT_TRUE(panel.contains(value)) << value << " in " << panel.toStdString();
    }
    EXPECT_TRUE(has_curve(r.states[1], "reference")) << r.log.toStdString();
    EXPECT_TRUE(has_curve(r.states[1], "test"));
    EXPECT_GT(max_voltage(r.states[1].at("test")), 3.0);  // the diode board, forced
    EXPECT_EQ(r.count("force open = True"), 2);
    // Logged when it starts (and when it ends), not at every attempt while waiting.
    EXPECT_EQ(r.count(": incompatible firmware 0.9.0"), 1) << r.log.toStdString();
}

TEST_F(BoardsE2E, BoardThatCannotBeOpenedLeavesBothChannelsWithoutDevice) {
    const QString missing = "com://" + dev("ttyACM5");
    const ProgramRun r = run({"-r", "virtual", "-t", missing}, "wait_ms 1500\nreport\nclose\n");
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_EQ(r.states.size(), 1u) << r.log.toStdString();
    EXPECT_EQ(r.states[0].at("main"), "label_DeviceStatus");
    EXPECT_EQ(r.states[0].at("reference"), "none");
    EXPECT_EQ(r.count("Device on " + missing + ": missing: no device file yet"), 1)
        << r.log.toStdString();
}

// A board swapped during a run is checked as at the first opening: one whose firmware does
// not fit shows the firmware panel instead of being measured.
TEST_F(BoardsE2E, ABoardSwappedDuringARunIsCheckedAgain) {
    Emulator a(dev("ttyACM0"), {"--component", "resistor:1000"});
    Emulator b(dev("ttyACM1"), {"--component", "diode"});
    // 1: running; B is swapped for a board with old firmware. 2: what the window shows then.
    // 3: started anyway, both boards measure.
    const QString script =
        "wait_frames 3\nreport\nwait_ms 3000\nreport\nclick push_button_force_start\n"
        "wait_frames 3\nreport\nclose\n";
    const ProgramRun r = run({"-r", a.url(), "-t", b.url()}, script, {}, [&](int state) {
        if (state == 1) {
            b.start({"--component", "diode", "--firmware", "0.9.0"});
        }
    });
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.states.size(), 3u) << r.log.toStdString();
    EXPECT_TRUE(has_curve(r.states[0], "test"));
    EXPECT_EQ(r.states[1].at("main"), "version_error_group_box") << r.log.toStdString();
    EXPECT_TRUE(has_curve(r.states[2], "reference")) << r.log.toStdString();
    EXPECT_GT(max_voltage(r.states[2].at("test")), 3.0);  // the diode board, forced
    EXPECT_TRUE(r.states[1].at("firmware_text").contains("0.9.0"))
        << r.states[1].at("firmware_text").toStdString();
    EXPECT_EQ(r.count("Try to create IVM for " + b.url() + " (force open = False)"), 2)
        << r.log.toStdString();
    EXPECT_EQ(r.count("Unexpected error"), 0) << r.log.toStdString();
}

// A fake device tree puts ttyACM1 at 1-1.2 and ttyACM10 at 1-1.10: the board at 1-1.10 is
// channel A however the options name them.
TEST_F(BoardsE2E, BoardsAreOrderedByUsbLocationFromTheDeviceTree) {
    const QString sys = dir.filePath("sys");
    for (const auto& [name, location] :
         std::map<QString, QString>{{"ttyACM1", "1-1.2"}, {"ttyACM10", "1-1.10"}}) {
        const QString usb = sys + "/devices/usb1/1-1/" + location;
        QDir().mkpath(usb + "/" + location + ":1.0/tty/" + name);
        QDir().mkpath(sys + "/class/tty/" + name);
        QFile::link(usb + "/" + location + ":1.0", sys + "/class/tty/" + name + "/device");
    }
    Emulator diode(dev("ttyACM1"), {"--component", "diode"});
    Emulator resistor(dev("ttyACM10"), {"--component", "resistor:1000"});
    const ProgramRun r =
        run({"-r", diode.url(), "-t", resistor.url()}, "wait_frames 5\nreport\nclose\n",
            {{"TARNIXQ_DEV_DIR", dir.filePath("dev")}, {"TARNIXQ_SYSFS_ROOT", sys}});
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.states.size(), 1u) << r.log.toStdString();
    EXPECT_EQ(r.count("Channel A: " + resistor.url() + ", channel B: " + diode.url()), 1)
        << r.log.toStdString();
    EXPECT_LT(max_voltage(r.states[0].at("reference")), 2.0);  // the resistor
    EXPECT_GT(max_voltage(r.states[0].at("test")), 3.0);       // the diode
}

TEST_F(BoardsE2E, PortDialogOffersTheCompatibleEmulatedBoards) {
    Emulator good(dev("ttyACM0"), {"--component", "diode"});
    Emulator old(dev("ttyACM1"), {"--firmware", "0.9.0"});
    QFile::link(QFileInfo(good.link()).symLinkTarget(), dev("ttyAlias"));  // the same board
    const QString dialog = dir.filePath("dialog.script");
    QFile file(dialog);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("check " + good.url() + "\ncheck Virtual\nok\n").toUtf8());
    file.close();
    const ProgramRun r =
        run({}, "wait_frames 5\nreport\nclose\n",
            {{"TARNIXQ_DEV_DIR", dir.filePath("dev")}, {"TARNIXQ_PORT_DIALOG_SCRIPT", dialog}});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.count("Port selection offers: " + good.url() + ", Virtual, None"), 1)
        << r.log.toStdString();
    EXPECT_TRUE(r.output.contains(old.url() + " is not Kestro controller"))
        << r.output.toStdString();
    ASSERT_EQ(r.states.size(), 1u) << r.log.toStdString();
    // The first choice is channel B: the board; channel A is simulated.
    EXPECT_GT(max_voltage(r.states[0].at("test")), 3.0);
    EXPECT_TRUE(has_curve(r.states[0], "reference"));
}

TEST_F(BoardsE2E, PortDialogChoicesAtStartUp) {
    struct Case {
        QString dialog;
        bool window_shown;
        QString reference, test;  // prefixes of the curve texts
    };
    const Case cases[] = {
        {"check Virtual\nok\n", true, "100 points", "100 points"},
        {"check None\nok\n", true, "none", "none"},
        {"ok\n", true, "none", "none"},
        {"check Virtual\nclose\n", false, "", ""},
    };
    for (const Case& c : cases) {
        const QString dialog = dir.filePath("dialog.script");
        QFile file(dialog);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.dialog.toUtf8());
        file.close();
        const ProgramRun r =
            run({}, "wait_ms 1000\nreport\nclose\n",
                {{"TARNIXQ_DEV_DIR", dir.filePath("dev")}, {"TARNIXQ_PORT_DIALOG_SCRIPT", dialog}});
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exit_code, 0) << r.log.toStdString();
        ASSERT_EQ(r.states.size(), c.window_shown ? 1u : 0u) << r.log.toStdString();
        if (c.window_shown) {
            EXPECT_TRUE(r.states[0].at("reference").startsWith(c.reference));
            EXPECT_TRUE(r.states[0].at("test").startsWith(c.test));
        } else {
            EXPECT_EQ(r.count("Port selection: closed without OK"), 1);
        }
    }
}

}  // namespace
