// The program's log while a board cannot be used, counted from outside over 30 s of the real
// program (tarnix-q) on emulated boards: every line the program and its libraries write. The
// cases run side by side, so the test takes the 30 s once. Long-running (ctest label "long").
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <iostream>
#include <memory>
#include <vector>

#include "common/qt_print.h"
#include "emulated_board.h"
#include "txbase/data_root.h"

namespace {

using txe2e::Emulator;

constexpr int QUIET_WINDOW_S = 30;
// The first seconds hold the start and the first failed attempts; what follows is the
// steady state, in which only reminders (once a minute) may appear.
constexpr int SETTLE_S = 10;

// One program on two boards: A is healthy; B is what the case makes of it.
struct Case {
    const char* name;
    QStringList b_options;  // empty: no board B at the start
    bool b_present;
};

struct Program {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Emulator> a, b;
    QProcess process;
    QString log;
    bool window_over = false;
    // Requests that board A had answered at the end of the window.
    int a_opens = -1, a_closes = -1;
    QString window_state;
};

QStringList good_board() {
    return {"--component", "diode"};
}

TEST(BoardLogE2E, LogStaysQuietWhileABoardIsMissingIncompatibleOrSilent) {
    const Case cases[] = {
        {"missing", {}, false},
        {"incompatible firmware", {"--component", "diode", "--firmware", "0.9.0"}, true},
        // Answers the opening and its checks, then nothing from its first measurement on.
        {"silent", {"--component", "diode", "--delay", "check_measurement_status=600000"}, true},
        // Does not even greet.
        {"silent from the start", {"--component", "diode", "--delay", "open_device=600000"}, true},
    };
    const QString script = QString(
                               "wait_ms %1\nreport\nwait_ms %2\nreport\nwait_frames 3\n"
                               "report\nclose\n")
                               .arg(SETTLE_S * 1000)
                               .arg((QUIET_WINDOW_S - SETTLE_S) * 1000);
    std::vector<std::unique_ptr<Program>> programs;
    for (const Case& c : cases) {
        auto p = std::make_unique<Program>();
        p->dir = std::make_unique<QTemporaryDir>();
        const QString dir = p->dir->path();
        QDir(dir).mkpath("dev");
        p->a = std::make_unique<Emulator>(dir + "/dev/ttyACM0",
                                          QStringList{"--component", "resistor:1000", "--debug"});
        if (c.b_present) {
            p->b = std::make_unique<Emulator>(dir + "/dev/ttyACM1", c.b_options);
        }
        QFile file(dir + "/window.script");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
        file.write(script.toUtf8());
        file.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TARNIXQ_WINDOW_SCRIPT", dir + "/window.script");
        p->process.setProcessEnvironment(env);
        p->process.setWorkingDirectory(dir);
        p->process.start(
            QDir(txcore::data_root()).filePath("tarnix-q"),
            {"-r", "com://" + dir + "/dev/ttyACM0", "-t", "com://" + dir + "/dev/ttyACM1"});
        EXPECT_TRUE(p->process.waitForStarted(10000)) << c.name;
        programs.push_back(std::move(p));
    }

    QElapsedTimer clock;
    clock.start();
    bool running = true;
    while (running && clock.elapsed() < (QUIET_WINDOW_S + 90) * 1000) {
        running = false;
        for (std::size_t k = 0; k < programs.size(); ++k) {
            Program& p = *programs[k];
            if (p.process.state() == QProcess::NotRunning) {
                continue;
            }
            running = true;
            p.process.waitForReadyRead(20);
            p.log += QString::fromUtf8(p.process.readAllStandardError());
            p.log += QString::fromUtf8(p.process.readAllStandardOutput());
            if (!p.window_over && p.log.count("Window script: state ") >= 2) {
                p.window_over = true;
                p.a_opens = p.a->requests("open_device");
                p.a_closes = p.a->requests("close_device");
                // Board B is made good: plugged in, or swapped for a good one.
                if (p.b) {
                    p.b->start(good_board());
                } else {
                    p.b = std::make_unique<Emulator>(p.dir->path() + "/dev/ttyACM1", good_board());
                }
            }
        }
    }
    for (std::size_t k = 0; k < programs.size(); ++k) {
        const Case& c = cases[k];
        Program& p = *programs[k];
        SCOPED_TRACE(c.name);
        if (p.process.state() != QProcess::NotRunning) {
            p.process.kill();
            p.process.waitForFinished(5000);
            ADD_FAILURE() << "the program did not finish";
        }
        p.log += QString::fromUtf8(p.process.readAllStandardError());
        const QString b_url = "com://" + p.dir->path() + "/dev/ttyACM1";
        // The lines up to each report of the window: after SETTLE_S, after the whole window.
        const QStringList lines = p.log.split('\n');
        std::vector<int> reports;
        for (int n = 0; n < lines.size(); ++n) {
            if (lines[n].contains("Window script: state ")) {
                reports.push_back(n);
            }
        }
        ASSERT_EQ(reports.size(), 3u) << p.log.toStdString();
        const int lines_window = reports[1] + 1;
        int steady = 0;  // lines of the program and the libraries after SETTLE_S
        for (int n = reports[0] + 1; n < reports[1]; ++n) {
            steady += lines[n].contains("Window script: ") ? 0 : 1;
        }
        std::cout << "[ figure   ] " << c.name << ": " << lines_window << " lines in "
                  << QUIET_WINDOW_S << " s, " << steady << " of them in the last "
                  << QUIET_WINDOW_S - SETTLE_S << " s\n";
        // A few lines when the trouble starts, then nothing.
        EXPECT_LE(lines_window, 25) << p.log.toStdString();
        EXPECT_EQ(steady, 0) << p.log.toStdString();
        // Board A was opened for the checks and for use at most, and never closed but by
        // the checks, whatever B did.
        EXPECT_LE(p.a_opens, 2) << p.a_opens;
        EXPECT_LE(p.a_closes, 1) << p.a_closes;
        // The missing board's device file was never opened.
        EXPECT_EQ(p.log.count("No such file"), 0) << p.log.toStdString();
        if (QString(c.name) == "incompatible firmware") {
            EXPECT_TRUE(lines[reports[1]].contains("main=version_error_group_box"))
                << lines[reports[1]].toStdString();
        }
        // Made good, B measures, and the end of its condition is logged with what it took.
        EXPECT_TRUE(lines[reports[2]].contains("test=100 points")) << p.log.toStdString();
        EXPECT_EQ(p.log.count("Device on " + b_url + ": measuring (was "), 1)
            << p.log.toStdString();
        EXPECT_EQ(p.log.count(QRegularExpression("measuring \\(was .* for [0-9.]+ s, [0-9]+ "
                                                 "attempts?\\)")),
                  1)
            << p.log.toStdString();
    }
}

}  // namespace
