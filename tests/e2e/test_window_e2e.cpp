// The real program (tarnix_q) with simulated channels on the offscreen platform, driven by a
// window script (TARNIXQ_WINDOW_SCRIPT) as an operator would drive it; the checks read what
// the window showed from the program's log.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <map>

#include "txbase/data_root.h"
#include "txcore/filemanager/board_file.h"
#include "txresults/results_store.h"

namespace {

struct ProgramRun {
    int exit_code = -1;
    bool finished = false;
    QString log;
    // The "state" lines of the script, in order, each as key -> value.
    std::vector<std::map<QString, QString>> states;
};

ProgramRun run_program(const QStringList& arguments, const QString& script, const QString& work_dir,
                       const std::map<QString, QString>& environment = {}) {
    const QString script_path = QDir(work_dir).filePath("window.script");
    QFile file(script_path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
    file.write(script.toUtf8());
    file.close();

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TARNIXQ_WINDOW_SCRIPT", script_path);
    // The user's data folder, where plans and screenshots go without dialogs.
    env.insert("XDG_DATA_HOME", QDir(work_dir).filePath("xdg-data"));
    for (const auto& [name, value] : environment) {
        env.insert(name, value);
    }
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

    const QString shot = QDir(dir.path()).filePath("xdg-data/tarnix-q/Tarnix Q/screen_0.png");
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

namespace {

// The plan of a snapshot taken by the script.
txcore::Board snapshot(const QTemporaryDir& dir, const QString& name) {
    return txcore::load_board_from_ufiv(dir.filePath(name));
}

double max_abs_current(const txcore::Pin& pin) {
    double largest = 0.0;
    for (double i : pin.measurements.at(0).ivc.currents) {
        largest = std::max(largest, std::abs(i));
    }
    return largest;
}

}  // namespace

// The instrument on a removable medium: a plan is recorded pin by pin, stepped through, the
// medium pulled and plugged back, and the pedal drives both plan tabs and the freeze.
TEST_F(WindowE2E, InstrumentRecordsAndRunsAPlanOnAMediumWithThePedal) {
    if (QSysInfo::currentCpuArchitecture() != "x86_64") {
        GTEST_SKIP() << "only desktops count every entry of the media folder as mounted";
    }
    const QString media = dir.filePath("media");
    const QString gpio = dir.filePath("gpio");
    ASSERT_TRUE(QDir().mkpath(media + "/STICK"));
    ASSERT_TRUE(QDir().mkpath(gpio + "/gpio17"));
    {
        QFile value(gpio + "/gpio17/value");
        ASSERT_TRUE(value.open(QIODevice::WriteOnly));
        value.write("0\n");
    }
    const QString plan = media + "/STICK/Reference/board.uzf";
    const QString pedal = gpio + "/gpio17/value";
    const QString script = QString(R"(wait_frames 3
tab 1
wait_frames 4
report
copy %1 %2/s1.uzf
click push_button_new_point_write_plan
click push_button_new_point_write_plan
click push_button_frequency_1khz
click push_button_voltage_12v
wait_frames 4
click push_button_save_write_plan
report
copy %1 %2/s2.uzf
grab %2/write_plan.png
press push_button_left_write_plan
release push_button_left_write_plan
report
tab 2
wait_frames 3
report
press push_button_right_test_plan
release push_button_right_test_plan
wait_frames 3
report
grab %2/test_plan.png
move %3/STICK %2/STICK
wait_ms 1500
report
move %2/STICK %3/STICK
wait_ms 1500
wait_frames 3
report
write %4 1
wait_ms 800
report
write %4 0
wait_ms 600
tab 1
wait_frames 3
write %4 1
wait_ms 1500
report
copy %1 %2/s3.uzf
write %4 0
wait_ms 600
tab 0
write %4 1
wait_ms 800
report
write %4 0
wait_ms 800
report
close
)")
                               .arg(plan, dir.path(), media, pedal);
    const ProgramRun run =
        run_program({"-r", "virtual", "-t", "virtual", "--window", "EMBEDDED",
                     "--screenshot-external-media-path", media + "/", "--freeze-gpio", "17"},
                    script, dir.path(), {{"TARNIXQ_GPIO_ROOT", gpio}});
    ASSERT_TRUE(run.finished) << run.log.toStdString();
    EXPECT_EQ(run.exit_code, 0) << run.log.toStdString();
    ASSERT_EQ(run.states.size(), 11u) << run.log.toStdString();
    const auto& s = run.states;

    // Entering the write-plan tab made the plan with one placeholder pin.
    EXPECT_EQ(s[0].at("tab"), "4");
    EXPECT_EQ(s[0].at("pin"), "1");
    EXPECT_EQ(s[0].at("pins"), "1");
    EXPECT_EQ(s[0].at("main"), "plot");
    const txcore::Board first = snapshot(dir, "s1.uzf");
    ASSERT_EQ(first.elements.at(0).pins.size(), 1u);
    EXPECT_EQ(max_abs_current(first.elements[0].pins[0]), 0.0);

    // Two more pins; the third one saved at 1 kHz and 12 V with the live curve.
    EXPECT_EQ(s[1].at("pin"), "3");
    EXPECT_EQ(s[1].at("pins"), "3");
    EXPECT_EQ(s[1].at("frequency"), "FREQUENCY_1KHZ");
    const txcore::Board second = snapshot(dir, "s2.uzf");
    ASSERT_EQ(second.elements.at(0).pins.size(), 3u);
    const txcore::Measurement& third = second.elements[0].pins[2].measurements.at(0);
    EXPECT_EQ(third.settings.probe_signal_frequency, 1000);
    EXPECT_EQ(third.settings.max_voltage, 12.0);
    EXPECT_GT(max_abs_current(second.elements[0].pins[2]), 0.0);
    EXPECT_EQ(max_abs_current(second.elements[0].pins[1]), 0.0);

    // One step back brings the second pin's mode.
    EXPECT_EQ(s[2].at("pin"), "2");
    EXPECT_EQ(s[2].at("frequency"), "FREQUENCY_100HZ");

    // The test-plan tab: the same pin, every mode button disabled, the mode follows the pin.
    EXPECT_EQ(s[3].at("tab"), "3");
    EXPECT_EQ(s[3].at("pin"), "2");
    EXPECT_EQ(s[3].at("mode_buttons"), "0");
    EXPECT_EQ(s[3].at("pin_label"), "2/3");
    EXPECT_EQ(s[4].at("pin"), "3");
    EXPECT_EQ(s[4].at("frequency"), "FREQUENCY_1KHZ");
    EXPECT_EQ(s[4].at("voltage"), "VOLTAGE_12V");
    EXPECT_EQ(s[4].at("mode_buttons"), "0");
    EXPECT_TRUE(s[4].at("test").startsWith("100 points")) << s[4].at("test").toStdString();

    // Medium pulled: the plot is covered; plugged back: the plan from its first pin.
    EXPECT_EQ(s[5].at("main"), "label_FileNotFound");
    EXPECT_EQ(s[6].at("main"), "plot");
    EXPECT_EQ(s[6].at("pin"), "1");
    EXPECT_EQ(s[6].at("file_not_found"), "no");

    // Pedal in the test-plan tab: next pin at once.
    EXPECT_EQ(s[7].at("pin"), "2");
    // Pedal in the write-plan tab: the second pin saved, then on to the third.
    EXPECT_EQ(s[8].at("pin"), "3");
    const txcore::Board third_snapshot = snapshot(dir, "s3.uzf");
    EXPECT_GT(max_abs_current(third_snapshot.elements.at(0).pins.at(1)), 0.0);
    // Pedal in the compare tab: freeze while pressed.
    EXPECT_EQ(s[9].at("external_freeze"), "FROZEN");
    EXPECT_EQ(s[9].at("reference_state"), "FROZEN");
    EXPECT_EQ(s[10].at("external_freeze"), "NORMAL");

    EXPECT_FALSE(QImage(dir.filePath("write_plan.png")).isNull());
    EXPECT_FALSE(QImage(dir.filePath("test_plan.png")).isNull());
}

namespace {

double max_abs_voltage(const txcore::Pin& pin) {
    double largest = 0.0;
    for (double v : pin.measurements.at(0).ivc.voltages) {
        largest = std::max(largest, std::abs(v));
    }
    return largest;
}

// A simulated 1 kOhm resistor on the 2.5 mA range swings about 0.9 V at 5 V and about 2.1 V
// at 12 V: a stored pin shows whether its curve and its mode belong together.
TEST_F(WindowE2E, APinSavedRightAfterAModeChangeKeepsCurveAndModeTogether) {
    const QString plan = dir.filePath("xdg-data/tarnix-q/Reference/board.uzf");
    const QString script = QString(R"(wait_frames 3
tab 1
wait_frames 4
click radio_button_voltage_12v
click push_button_save_write_plan
copy %1 %2/at_once.uzf
report
wait_frames 4
click push_button_save_write_plan
copy %1 %2/later.uzf
report
close
)")
                               .arg(plan, dir.path());
    const ProgramRun run = run_program(
        {"-r", "virtual", "-t", "virtual", "--screenshot-no-save-as-dialog"}, script, dir.path());
    ASSERT_TRUE(run.finished) << run.log.toStdString();
    EXPECT_EQ(run.exit_code, 0) << run.log.toStdString();
    ASSERT_EQ(run.states.size(), 2u) << run.log.toStdString();

    // Saved at once: either nothing (the placeholder stays) or a curve with its own mode;
    // never a 5 V curve labelled 12 V.
    const txcore::Pin at_once = snapshot(dir, "at_once.uzf").elements.at(0).pins.at(0);
    const double stored_range = at_once.measurements.at(0).settings.max_voltage;
    if (max_abs_current(at_once) > 0.0) {
        EXPECT_EQ(stored_range > 6.0, max_abs_voltage(at_once) > 1.5)
            << stored_range << " V range, " << max_abs_voltage(at_once) << " V curve";
    }
    // A moment later the 12 V curve is stored with 12 V.
    const txcore::Pin later = snapshot(dir, "later.uzf").elements.at(0).pins.at(0);
    EXPECT_EQ(later.measurements.at(0).settings.max_voltage, 12.0);
    EXPECT_GT(max_abs_voltage(later), 1.5);
    EXPECT_EQ(run.states[1].at("voltage"), "VOLTAGE_12V");
}

TEST_F(WindowE2E, APassOfTheTestPlanTabIsKeptWhenTheWindowCloses) {
    // A plan of one pin written in the write-plan tab, then a pass of the test-plan tab that
    // the closing window ends: the program writes it before it ends.
    const QString script = QString(R"(wait_frames 3
tab 1
wait_frames 4
click push_button_save_write_plan
tab 2
wait_frames 6
report
close
)");
    const QString store = dir.filePath("xdg-data/tarnix-q/results.sqlite");
    const ProgramRun run = run_program(
        {"-r", "virtual", "-t", "virtual", "--screenshot-no-save-as-dialog"}, script, dir.path());
    ASSERT_TRUE(run.finished) << run.log.toStdString();
    EXPECT_EQ(run.exit_code, 0) << run.log.toStdString();
    EXPECT_TRUE(run.log.contains("Test plan pass recorded as run")) << run.log.toStdString();
    txresults::ResultsStore results("sqlite://" + store.toStdString());
    const auto runs = results.list_runs();
    ASSERT_EQ(runs.size(), 1u) << run.log.toStdString();
    EXPECT_EQ(runs[0].tool, "tarnix-q");
    EXPECT_EQ(runs[0].pins, 1);
    const auto kept = results.read_run(runs[0].id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->measurers.at(0).address, "virtual");
    EXPECT_TRUE(kept->pins.at(0).curve.has_value());
}

}  // namespace
