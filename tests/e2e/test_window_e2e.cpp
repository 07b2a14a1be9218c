// The real program (tarnix_q) with simulated channels on the offscreen platform, driven by a
// window script (TARNIXQ_WINDOW_SCRIPT) as an operator would drive it; the checks read what
// the window showed from the program's log.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>

#include "txcore/data_root.h"

namespace {

struct ProgramRun {
    int exit_code = -1;
    bool finished = false;
    QString log;
    // The "state" lines of the script, in order, each as key -> value.
    std::vector<std::map<QString, QString>> states;
};

ProgramRun run_program(const QStringList& arguments, const QString& script,
                       const QString& work_dir) {
    const QString script_path = QDir(work_dir).filePath("window.script");
    QFile file(script_path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
    file.write(script.toUtf8());
    file.close();

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TARNIXQ_WINDOW_SCRIPT", script_path);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(work_dir);
    process.start(QDir(txcore::data_root()).filePath(TX_APP_EXECUTABLE), arguments);
    ProgramRun run;
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << TX_APP_EXECUTABLE << " did not start";
        return run;
    }
    run.finished = process.waitForFinished(90000);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.exit_code = process.exitCode();
    run.log = QString::fromUtf8(process.readAllStandardError());
    const QRegularExpression state_line("Window script: state (.*)$",
                                        QRegularExpression::MultilineOption);
    auto it = state_line.globalMatch(run.log);
    while (it.hasNext()) {
        std::map<QString, QString> state;
        for (const QString& pair : it.next().captured(1).split("; ")) {
            const int eq = pair.indexOf('=');
            state[pair.left(eq)] = pair.mid(eq + 1);
        }
        run.states.push_back(state);
    }
    return run;
}

double number_after(const QString& text, const QString& key) {
    const QRegularExpression re(QRegularExpression::escape(key) + " ([-0-9.e+]+)");
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
}

class WindowE2E : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QTemporaryDir dir;
};

TEST_F(WindowE2E, DesktopWindowShowsCurvesScoreModesFreezeThresholdAndScreenshot) {
    const ProgramRun run =
        run_program({"-r", "virtual", "-t", "virtual", "--screenshot-no-save-as-dialog"},
                    "wait_frames 5\nreport\n"
                    "click radio_button_current_25ma\nwait_frames 5\nreport\n"
                    "click check_box_freeze_curve_a\nwait_frames 3\nreport\n"
                    "tab 3\nclick push_button_score_threshold_plus\nreport\n"
                    "click push_button_save_image\nclose\n",
                    dir.path());
    ASSERT_TRUE(run.finished) << run.log.toStdString();
    EXPECT_EQ(run.exit_code, 0) << run.log.toStdString();
    ASSERT_EQ(run.states.size(), 4u) << run.log.toStdString();

    const auto& first = run.states[0];
    EXPECT_EQ(first.at("window"), "tarnixq::PcMainWindow");
    EXPECT_TRUE(first.at("reference").startsWith("100 points"))
        << first.at("reference").toStdString();
    EXPECT_TRUE(first.at("test").startsWith("100 points"));
    EXPECT_EQ(first.at("main"), "plot");
    EXPECT_EQ(first.at("x_scale"), "6");  // 5 V range, 2.5 mA range
    EXPECT_EQ(first.at("y_scale"), "1.5");
    // 1000 ohm against 100 ohm: a bad score, shown red as a whole percentage.
    EXPECT_EQ(first.at("score_color"), "red");
    EXPECT_TRUE(first.at("score_label").contains(QRegularExpression("^[0-9]+%$")))
        << first.at("score_label").toStdString();
    EXPECT_EQ(first.at("x_title"), "Напряжение (В)");

    const auto& wide = run.states[1];
    EXPECT_EQ(wide.at("current"), "CURRENT_25MA");
    EXPECT_EQ(wide.at("y_scale"), "15");
    // The worker measured in the new mode: the channel B curve changed.
    EXPECT_NE(number_after(wide.at("test"), "max |I|"), number_after(first.at("test"), "max |I|"));

    EXPECT_EQ(run.states[2].at("reference_state"), "FROZEN");
    EXPECT_EQ(run.states[2].at("test_state"), "NORMAL");
    EXPECT_EQ(run.states[3].at("threshold"), "20%");
    EXPECT_EQ(run.states[3].at("tab"), "2");

    const QString shot = QDir(dir.path()).filePath("Tarnix Q/screen_0.png");
    EXPECT_TRUE(run.log.contains("Screenshot saved to:")) << run.log.toStdString();
    const QImage image(shot);
    EXPECT_FALSE(image.isNull()) << shot.toStdString();
    EXPECT_GT(image.width(), 600);
}

TEST_F(WindowE2E, InstrumentWindowInEnglish) {
    const ProgramRun run =
        run_program({"-r", "virtual", "-t", "virtual", "--window", "EMBEDDED", "--en"},
                    "wait_frames 3\nreport\n"
                    "click push_button_frequency_1khz\nwait_frames 4\nreport\nclose\n",
                    dir.path());
    ASSERT_TRUE(run.finished) << run.log.toStdString();
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_EQ(run.states.size(), 2u) << run.log.toStdString();
    EXPECT_EQ(run.states[0].at("window"), "tarnixq::EmbeddedMainWindow");
    EXPECT_EQ(run.states[0].at("x_title"), "Voltage (V)");
    EXPECT_TRUE(run.log.contains("English translation installed"));
    EXPECT_EQ(run.states[1].at("frequency"), "FREQUENCY_1KHZ");
}

TEST_F(WindowE2E, WithoutScoreTheLabelStaysAtZero) {
    const ProgramRun run = run_program({"-r", "virtual", "-t", "virtual", "--no-score"},
                                       "wait_frames 6\nreport\nclose\n", dir.path());
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.states.size(), 1u) << run.log.toStdString();
    EXPECT_EQ(run.states[0].at("score_label"), "0%");
    EXPECT_EQ(run.states[0].at("score"), "0");
    EXPECT_TRUE(run.states[0].at("reference").startsWith("100 points"));
}

TEST_F(WindowE2E, OneChannelShowsNoScore) {
    const ProgramRun run =
        run_program({"-a", "virtual"}, "wait_frames 4\nreport\nclose\n", dir.path());
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.states.size(), 1u) << run.log.toStdString();
    EXPECT_EQ(run.states[0].at("test"), "none");
    EXPECT_EQ(run.states[0].at("score_label"), "-");
    EXPECT_TRUE(run.states[0].at("reference").startsWith("100 points"));
}

TEST_F(WindowE2E, UnknownWindowTypeEndsWithStatusOne) {
    const ProgramRun run =
        run_program({"-r", "virtual", "--window", "tablet"}, "close\n", dir.path());
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 1);
}

}  // namespace
