// Test plans in the operator windows: the board file on disk after each operation, the pins
// shown, the modes they bring, stepping, the pedal and removable media. The windows are the
// real ones on the offscreen platform; the plan lives in a temporary folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "common/file_dialogs.h"
#include "ivcplot/ivc_viewer.h"
#include "ivcplot/plot_curve.h"
#include "ivcplot/viewer.h"
#include "tarnix_q/meta_types.h"
#include "tarnix_q/screenshot/external_media.h"
#include "tarnix_q/screenshot/screenshot_file_manager.h"
#include "txcore/filemanager/board_file.h"
#include "ui_embeddedmainwindow.h"
#include "ui_pcmainwindow.h"
#include "window_test_support.h"

namespace tarnixq {
namespace {

using txcore::Board;
using txcore::Element;
using txcore::IVCurve;
using txcore::Measurement;
using txcore::Pin;

// A stored pin measured in a mode of the tables.
Pin pin_in_mode(const IVCurve& curve, Frequency frequency, Voltage voltage, Current current,
                std::optional<std::string> comment = std::nullopt) {
    return Pin(0, 0, std::move(comment),
               {Measurement(measurement_settings_for(frequency, voltage, current), curve,
                            std::nullopt, std::nullopt, true)});
}

// A board of `count` pins of one mode, each with its own curve.
Board board_of(int count) {
    std::vector<Pin> pins;
    for (int i = 0; i < count; ++i) {
        pins.push_back(pin_in_mode(resistor(100.0 + i, 1.0, 4), Frequency::FREQUENCY_1KHZ,
                                   Voltage::VOLTAGE_3_3V, Current::CURRENT_25MA));
    }
    return Board({Element(pins)});
}

class TestPlans : public ::testing::Test {
  protected:
    void SetUp() override {
        register_meta_types();
        ASSERT_TRUE(dir.isValid());
        // Message boxes (the unusable-file question) press OK by themselves.
        qputenv("TARNIXQ_MESSAGE_BOX_AUTO_CLOSE_MS", "50");
        manager =
            std::make_unique<ScreenshotFileManager>("Tarnix Q", std::nullopt, dir.path(), false);
    }
    void TearDown() override { qunsetenv("TARNIXQ_MESSAGE_BOX_AUTO_CLOSE_MS"); }

    static MainWindowSettings settings() {
        MainWindowSettings s;
        s.score_threshold = 0.15;
        s.current = Current::CURRENT_2_5MA;
        s.frequency = Frequency::FREQUENCY_100HZ;
        s.voltage = Voltage::VOLTAGE_5V;
        s.screenshots_show_save_as_dialog = false;
        return s;
    }

    // Frames until the two frames dropped after a mode change are gone; channel A is live.
    static void feed(MainWindow& window, const IVCurve& a,
                     const std::optional<IVCurve>& b = std::nullopt) {
        for (int i = 0; i < 3; ++i) {
            window.set_devices_ready(true);  // as the worker reports with every good frame
            window.set_curves(a, b, window.get_frequency(), window.get_voltage(),
                              window.get_current());
        }
    }

    QString plan_path() const { return dir.filePath("Reference/board.uzf"); }
    Board plan_on_disk() const { return txcore::load_board_from_ufiv(plan_path()); }
    void write_plan(const Board& board) const {
        ASSERT_TRUE(QDir(dir.path()).mkpath("Reference"));
        txcore::save_board_to_ufiv(plan_path(), board);
    }

    template <class W>
    static QString score_text(const W& window) {
        return window.ui().label_score->text();
    }

    QTemporaryDir dir;
    std::unique_ptr<ScreenshotFileManager> manager;
};

TEST_F(TestPlans, WritePlanTabWithoutFileCreatesThePlanWithOnePlaceholderPin) {
    PcWindow window(manager.get(), settings());
    const IVCurve live = resistor(1000, 5.0, 100);
    feed(window, live);
    window.ui().tab_widget->setCurrentIndex(1);

    const Board board = plan_on_disk();
    ASSERT_EQ(board.elements.size(), 1u);
    ASSERT_EQ(board.elements[0].pins.size(), 1u);
    const Pin& pin = board.elements[0].pins[0];
    EXPECT_EQ(pin.x, 0.0);
    EXPECT_EQ(pin.y, 0.0);
    ASSERT_EQ(pin.measurements.size(), 1u);
    const Measurement& m = pin.measurements[0];
    EXPECT_TRUE(m.reference());
    // 2.5 mA, 100 Hz, 5 V.
    EXPECT_EQ(m.settings.internal_resistance, 4750.0);
    EXPECT_EQ(m.settings.probe_signal_frequency, 100);
    EXPECT_EQ(m.settings.sampling_rate, 10000);
    EXPECT_EQ(m.settings.max_voltage, 5.0);
    // One full sine period with both ends, no current.
    ASSERT_EQ(m.ivc.voltages.size(), 100u);
    for (std::size_t k = 0; k < 100; ++k) {
        EXPECT_NEAR(m.ivc.voltages[k], std::sin(2 * M_PI * k / 99.0), 1e-12) << k;
        EXPECT_EQ(m.ivc.currents[k], 0.0);
    }

    EXPECT_EQ(window.ui().zp_label_num->text(), "1");
    EXPECT_FALSE(window.ui().push_button_left_write_plan->isEnabled());
    EXPECT_FALSE(window.ui().push_button_right_write_plan->isEnabled());
    EXPECT_TRUE(window.ui().push_button_save_write_plan->isEnabled());
    EXPECT_FALSE(window.get_file_not_found());
    EXPECT_EQ(window.get_test_curve_override(), m.ivc);
    // The pin's curve stands in for channel B.
    feed(window, live, resistor(10));
    EXPECT_EQ(window.test_curve_plot()->length(), 100);
    EXPECT_TRUE(window.get_score().has_value());
}

TEST_F(TestPlans, NewPointAppendsAPlaceholderAndSaveStoresTheLiveCurveInThePresentMode) {
    EmbeddedWindow window(manager.get(), settings());
    const IVCurve live = resistor(1000, 5.0, 50);
    feed(window, live);
    window.ui().tab_widget->setCurrentIndex(1);
    for (int i = 0; i < 3; ++i) {
        window.ui().push_button_new_point_write_plan->click();
    }
    Board board = plan_on_disk();
    ASSERT_EQ(board.elements[0].pins.size(), 4u);
    EXPECT_DOUBLE_EQ(board.elements[0].pins[3].measurements[0].ivc.voltages[0], 3e-06);
    EXPECT_DOUBLE_EQ(board.elements[0].pins[1].measurements[0].ivc.voltages[0], 1e-06);
    EXPECT_EQ(window.get_test_plan_pin_index(), 3);
    EXPECT_EQ(window.ui().zp_label_num->text(), "4<span style=\" font-size:12pt;\">/4</span>");
    EXPECT_TRUE(window.ui().push_button_left_write_plan->isEnabled());
    EXPECT_FALSE(window.ui().push_button_right_write_plan->isEnabled());

    // Back to pin 2, another mode, save: only pin 2 changes.
    window.ui().push_button_left_write_plan->click();  // a press of the Scroller: one step
    window.ui().push_button_left_write_plan->click();
    ASSERT_EQ(window.get_test_plan_pin_index(), 1);
    window.set_voltage(Voltage::VOLTAGE_12V);
    feed(window, live);
    window.ui().push_button_save_write_plan->click();
    board = plan_on_disk();
    const Measurement& saved = board.elements[0].pins[1].measurements[0];
    EXPECT_EQ(saved.ivc, live);
    EXPECT_EQ(saved.settings.max_voltage, 12.0);
    EXPECT_TRUE(saved.reference());
    EXPECT_DOUBLE_EQ(board.elements[0].pins[2].measurements[0].ivc.voltages[0], 2e-06);
    EXPECT_EQ(window.get_test_plan_pin_index(), 1);
}

TEST_F(TestPlans, SteppingClampsAtBothEnds) {
    write_plan(board_of(20));
    PcWindow window(manager.get(), settings());
    feed(window, resistor(500));
    window.ui().tab_widget->setCurrentIndex(2);
    ASSERT_EQ(window.get_test_plan_pin_index(), 0);
    struct Step {
        int diff;
        int expected;
    };
    for (const Step& step : std::vector<Step>{
             {-1, 0}, {1, 1}, {148, 19}, {1, 19}, {-3, 16}, {-1000000, 0}, {2147483647, 19}}) {
        window.refresh_test_plan_pin(step.diff);
        EXPECT_EQ(window.get_test_plan_pin_index(), step.expected) << step.diff;
    }
    EXPECT_EQ(window.ui().tp_label_num->text(), "20");
    EXPECT_TRUE(window.ui().push_button_left_test_plan->isEnabled());
    EXPECT_FALSE(window.ui().push_button_right_test_plan->isEnabled());
}

TEST_F(TestPlans, TestPlanTabFollowsEachPinsModeWithAllModeButtonsDisabled) {
    Board board({Element({
        pin_in_mode(resistor(100), Frequency::FREQUENCY_10HZ, Voltage::VOLTAGE_12V,
                    Current::CURRENT_25MA, "R1"),
        pin_in_mode(resistor(200), Frequency::FREQUENCY_100KHZ, Voltage::VOLTAGE_1_2V,
                    Current::CURRENT_250UA, "C7"),
    })});
    write_plan(board);
    PcWindow window(manager.get(), settings());
    feed(window, resistor(500));
    window.ui().tab_widget->setCurrentIndex(2);

    EXPECT_EQ(window.get_current(), Current::CURRENT_25MA);
    EXPECT_EQ(window.get_frequency(), Frequency::FREQUENCY_10HZ);
    EXPECT_EQ(window.get_voltage(), Voltage::VOLTAGE_12V);
    EXPECT_EQ(window.ui().line_edit_comment_pin->text(), "R1");
    for (const auto& [mode, button] : window.current_to_button()) {
        EXPECT_FALSE(button->isEnabled());
    }
    for (const auto& [mode, button] : window.frequency_to_button()) {
        EXPECT_FALSE(button->isEnabled());
    }
    for (const auto& [mode, button] : window.voltage_to_button()) {
        EXPECT_FALSE(button->isEnabled());
    }
    EXPECT_TRUE(window.voltage_to_button().at(Voltage::VOLTAGE_12V)->isChecked());

    window.ui().push_button_right_test_plan->click();
    EXPECT_EQ(window.get_current(), Current::CURRENT_250UA);
    EXPECT_EQ(window.get_frequency(), Frequency::FREQUENCY_100KHZ);
    EXPECT_EQ(window.get_voltage(), Voltage::VOLTAGE_1_2V);
    EXPECT_EQ(window.get_comment_pin(), QString("C7"));
    EXPECT_EQ(window.get_test_curve_override(), resistor(200));

    // The compare tab gets its own mode and buttons back; the plan stays cached.
    window.ui().tab_widget->setCurrentIndex(0);
    EXPECT_EQ(window.get_current(), Current::CURRENT_2_5MA);
    EXPECT_EQ(window.get_frequency(), Frequency::FREQUENCY_100HZ);
    EXPECT_EQ(window.get_voltage(), Voltage::VOLTAGE_5V);
    EXPECT_TRUE(window.voltage_to_button().at(Voltage::VOLTAGE_1_2V)->isEnabled());
    EXPECT_FALSE(window.get_test_curve_override().has_value());
    EXPECT_TRUE(window.get_board().has_value());
    // Back in the plan, the pin shown last.
    window.ui().tab_widget->setCurrentIndex(2);
    EXPECT_EQ(window.get_test_plan_pin_index(), 1);
}

TEST_F(TestPlans, MissingOrUnusablePlanCoversThePlotInTheTestPlanTab) {
    for (const bool unusable : {false, true}) {
        SCOPED_TRACE(unusable ? "unusable file" : "no file");
        if (unusable) {
            ASSERT_TRUE(QDir(dir.path()).mkpath("Reference"));
            QFile file(plan_path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("PK\x03\x04 not really a zip archive");
        }
        PcWindow window(manager.get(), settings());
        feed(window, resistor(500), resistor(100));
        window.ui().tab_widget->setCurrentIndex(2);
        EXPECT_TRUE(window.get_file_not_found());
        feed(window, resistor(500), resistor(100));
        EXPECT_EQ(window.visible_main_widget()->objectName(), "label_FileNotFound");
        EXPECT_FALSE(window.get_score().has_value());
        EXPECT_TRUE(score_text(window).contains(">-<"));
        // Nothing was written.
        EXPECT_EQ(QFileInfo::exists(plan_path()), unusable);
    }
}

TEST_F(TestPlans, UnusableFileIsReplacedWhenTheWritePlanTabIsEntered) {
    ASSERT_TRUE(QDir(dir.path()).mkpath("Reference"));
    {
        QFile file(plan_path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{ this is no board");
    }
    EmbeddedWindow window(manager.get(), settings());
    feed(window, resistor(500));
    window.ui().tab_widget->setCurrentIndex(1);
    const Board board = plan_on_disk();
    ASSERT_EQ(board.elements.size(), 1u);
    EXPECT_EQ(board.elements[0].pins.size(), 1u);
    EXPECT_FALSE(window.get_file_not_found());
}

TEST_F(TestPlans, AddingAPinKeepsOtherElementsImageAndBoardInformation) {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    Board board({Element({pin_in_mode(resistor(100), Frequency::FREQUENCY_1KHZ,
                                      Voltage::VOLTAGE_5V, Current::CURRENT_2_5MA)}),
                 Element({pin_in_mode(resistor(300), Frequency::FREQUENCY_1KHZ,
                                      Voltage::VOLTAGE_5V, Current::CURRENT_2_5MA)})},
                image);
    board.elements[1].name = "U2";
    write_plan(board);
    const Board stored = plan_on_disk();  // as the file holds it (an empty zone is left out)

    PcWindow window(manager.get(), settings());
    const IVCurve live = resistor(700);
    feed(window, live);
    window.ui().tab_widget->setCurrentIndex(1);
    // Only the first element's pins belong to the plan.
    EXPECT_EQ(window.ui().zp_label_num->text(), "1");
    EXPECT_FALSE(window.ui().push_button_right_write_plan->isEnabled());

    window.ui().push_button_new_point_write_plan->click();
    Board after = plan_on_disk();
    ASSERT_EQ(after.elements.size(), 2u);
    EXPECT_EQ(after.elements[0].pins.size(), 2u);
    EXPECT_EQ(after.elements[1], stored.elements[1]);
    EXPECT_EQ(after.elements[1].name, "U2");
    ASSERT_TRUE(after.image.has_value());
    EXPECT_EQ(after.image->size(), QSize(8, 6));

    feed(window, live);
    window.ui().push_button_save_write_plan->click();
    after = plan_on_disk();
    ASSERT_EQ(after.elements.size(), 2u);
    EXPECT_EQ(after.elements[0].pins[1].measurements[0].ivc, live);
    EXPECT_EQ(after.elements[0].pins[0], stored.elements[0].pins[0]);
    EXPECT_TRUE(after.image.has_value());
}

TEST_F(TestPlans, PinsThatCannotBeComparedSayWhyAndKeepTheMode) {
    Measurement odd(txcore::MeasurementSettings(10000, 1234.0, 5.0, 100), resistor(100),
                    std::nullopt, std::nullopt, true);
    Board board({Element({Pin(0, 0, std::string("no curve")), Pin(0, 0, std::nullopt, {odd}),
                          pin_in_mode(resistor(100), Frequency::FREQUENCY_1KHZ,
                                      Voltage::VOLTAGE_3_3V, Current::CURRENT_25MA)})});
    write_plan(board);
    PcWindow window(manager.get(), settings());
    const IVCurve live = resistor(100);
    feed(window, live, resistor(50));
    window.ui().tab_widget->setCurrentIndex(2);

    // A pin without measurements: shown, no channel-B curve, the mode unchanged.
    EXPECT_EQ(window.get_pin_problem(), QString("Нет сигнатуры точки"));
    EXPECT_EQ(window.get_voltage(), Voltage::VOLTAGE_5V);
    EXPECT_EQ(window.ui().tp_label_num->text(), "1");
    feed(window, live, resistor(50));
    EXPECT_TRUE(window.test_curve_plot()->is_empty());
    EXPECT_FALSE(window.get_score().has_value());
    EXPECT_TRUE(score_text(window).contains("Нет сигнатуры точки"));

    // A pin of a resistance the tables do not have: its curve, no score, the mode unchanged.
    window.ui().push_button_right_test_plan->click();
    EXPECT_EQ(window.get_pin_problem(), QString("Неизвестный режим точки"));
    EXPECT_EQ(window.get_current(), Current::CURRENT_2_5MA);
    feed(window, live, resistor(50));
    EXPECT_EQ(window.test_curve_plot()->length(), 100);
    EXPECT_TRUE(score_text(window).contains("Неизвестный режим точки"));

    // A good pin brings its mode and a score.
    window.ui().push_button_right_test_plan->click();
    EXPECT_FALSE(window.get_pin_problem().has_value());
    EXPECT_EQ(window.get_current(), Current::CURRENT_25MA);
    feed(window, live, resistor(50));
    ASSERT_TRUE(window.get_score().has_value());
    EXPECT_LT(*window.get_score(), 0.01);
}

TEST_F(TestPlans, ScrollerStepsGrowWhileHeldAndStopAtTheEnd) {
    write_plan(board_of(400));
    EmbeddedWindow window(manager.get(), settings());
    feed(window, resistor(500));
    window.ui().tab_widget->setCurrentIndex(2);
    MainWindow::Scroller* scroller = window.scroller();

    scroller->scroll_right();
    EXPECT_EQ(window.get_test_plan_pin_index(), 1);
    EXPECT_TRUE(scroller->is_active());
    EXPECT_EQ(scroller->timer()->interval(), 1000);
    // Steps 2, 3, 4, 7, 12, 20, 33, 55, 90, 148 on the repetitions, then the end.
    for (int expected : {3, 6, 10, 17, 29, 49, 82, 137, 227, 375}) {
        QMetaObject::invokeMethod(scroller->timer(), "timeout");
        EXPECT_EQ(window.get_test_plan_pin_index(), expected);
        EXPECT_EQ(scroller->timer()->interval(), 500);
    }
    QMetaObject::invokeMethod(scroller->timer(), "timeout");
    EXPECT_EQ(window.get_test_plan_pin_index(), 399);
    EXPECT_FALSE(scroller->is_active());

    // Left, released after two steps: the next press starts from one again.
    scroller->scroll_left();
    QMetaObject::invokeMethod(scroller->timer(), "timeout");
    EXPECT_EQ(window.get_test_plan_pin_index(), 396);
    scroller->stop();
    EXPECT_FALSE(scroller->is_active());
    scroller->scroll_left();
    EXPECT_EQ(window.get_test_plan_pin_index(), 395);
    QMetaObject::invokeMethod(scroller->timer(), "timeout");
    EXPECT_EQ(window.get_test_plan_pin_index(), 393);
    scroller->stop();
}

TEST_F(TestPlans, PedalSavesAndMovesOnInTheWritePlanTab) {
    PcWindow window(manager.get(), settings());
    const IVCurve first = resistor(100);
    feed(window, first);
    window.ui().tab_widget->setCurrentIndex(1);
    window.ui().push_button_new_point_write_plan->click();
    window.refresh_test_plan_pin(-1);
    ASSERT_EQ(window.get_test_plan_pin_index(), 0);

    window.handle_pedal_change(true);
    window.handle_pedal_change(false);
    QTest::qWait(300);
    const IVCurve second = resistor(200);
    feed(window, second);
    window.handle_pedal_change(true);  // within the 500 ms: the same pin again
    EXPECT_EQ(window.get_test_plan_pin_index(), 0);
    EXPECT_EQ(plan_on_disk().elements[0].pins[0].measurements[0].ivc, second);
    QTest::qWait(300);  // 600 ms after the first press, 300 after the second
    EXPECT_EQ(window.get_test_plan_pin_index(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.get_test_plan_pin_index() == 1; }, 2000));
    QTest::qWait(600);  // one move only
    EXPECT_EQ(window.get_test_plan_pin_index(), 1);
    // The second pin is still the placeholder.
    EXPECT_NE(plan_on_disk().elements[0].pins[1].measurements[0].ivc, second);
}

TEST_F(TestPlans, PedalStepsInTheTestPlanTabAndFreezesInTheCompareTab) {
    write_plan(board_of(3));
    PcWindow window(manager.get(), settings());
    feed(window, resistor(500));
    window.ui().tab_widget->setCurrentIndex(2);
    window.handle_pedal_change(true);
    EXPECT_EQ(window.get_test_plan_pin_index(), 1);
    window.handle_pedal_change(false);
    EXPECT_EQ(window.get_test_plan_pin_index(), 1);

    window.ui().tab_widget->setCurrentIndex(0);
    window.handle_pedal_change(true);
    EXPECT_EQ(window.get_external_freeze_state(), CurveState::FROZEN);
    EXPECT_EQ(window.get_reference_curve_state(), CurveState::FROZEN);
    // Released in another tab: the freeze stays until a press and release in the compare tab.
    window.ui().tab_widget->setCurrentIndex(3);
    window.handle_pedal_change(false);
    window.ui().tab_widget->setCurrentIndex(0);
    EXPECT_EQ(window.get_external_freeze_state(), CurveState::FROZEN);
    window.handle_pedal_change(true);
    window.handle_pedal_change(false);
    EXPECT_EQ(window.get_external_freeze_state(), CurveState::NORMAL);
    EXPECT_EQ(window.get_reference_curve_state(), CurveState::NORMAL);
}

TEST_F(TestPlans, MediumPluggedAndPulledInThePlanTabs) {
    QTemporaryDir media;
    ASSERT_TRUE(media.isValid());
    MountProbe probe;
    probe.every_entry_mounted = true;
    ScreenshotFileManager on_media("Tarnix Q", media.path(), std::nullopt, false, 5.0, nullptr,
                                   probe);
    PcWindow window(&on_media, settings());
    feed(window, resistor(500));

    // No medium: no place for a plan.
    window.ui().tab_widget->setCurrentIndex(2);
    EXPECT_TRUE(window.get_file_not_found());
    feed(window, resistor(500));
    EXPECT_EQ(window.visible_main_widget()->objectName(), "label_FileNotFound");

    // A medium with a plan of three pins, shown from the first pin.
    ASSERT_TRUE(QDir(media.path()).mkpath("STICK/Reference"));
    txcore::save_board_to_ufiv(media.filePath("STICK/Reference/board.uzf"), board_of(3));
    window.on_flash_connected();
    EXPECT_FALSE(window.get_file_not_found());
    EXPECT_EQ(window.get_test_plan_pin_index(), 0);
    EXPECT_EQ(window.get_test_curve_override(), resistor(100, 1.0, 4));
    EXPECT_EQ(window.visible_main_widget(), window.ivc_viewer()->plot());
    window.refresh_test_plan_pin(2);

    window.on_flash_disconnect();
    EXPECT_EQ(window.visible_main_widget()->objectName(), "label_FileNotFound");
    ASSERT_TRUE(QDir(media.filePath("STICK")).removeRecursively());

    // Another medium without a plan: nothing of the old plan stays on show.
    ASSERT_TRUE(QDir(media.path()).mkdir("OTHER"));
    window.on_flash_connected();
    EXPECT_TRUE(window.get_file_not_found());
    EXPECT_FALSE(window.get_test_curve_override().has_value());
    EXPECT_EQ(window.visible_main_widget()->objectName(), "label_FileNotFound");

    // The write-plan tab creates the plan on it.
    window.ui().tab_widget->setCurrentIndex(1);
    const Board created = txcore::load_board_from_ufiv(media.filePath("OTHER/Reference/board.uzf"));
    EXPECT_EQ(created.elements[0].pins.size(), 1u);
    window.ui().tab_widget->setCurrentIndex(0);
    window.on_flash_disconnect();
    EXPECT_EQ(window.visible_main_widget(), window.ivc_viewer()->plot());
}

TEST_F(TestPlans, DesktopDialogsChooseTheFileToOpenAndToSaveTo) {
    MainWindowSettings s = settings();
    s.screenshots_show_save_as_dialog = true;
    ScreenshotFileManager desktop("Tarnix Q", std::nullopt, std::nullopt, true);
    PcWindow window(&desktop, s);
    feed(window, resistor(500));
    const QString chosen = dir.filePath("mine.uzf");
    txcore::save_board_to_ufiv(chosen, board_of(5));

    tx_test::answer_next_dialog_with(chosen);
    window.ui().push_button_open_file_write_plan->click();
    EXPECT_EQ(desktop.last_reference_path(), chosen);
    EXPECT_EQ(window.get_board()->elements[0].pins.size(), 5u);

    // The plan goes to a new file; a name typed without extension gets ".uzf".
    window.ui().tab_widget->setCurrentIndex(1);
    window.refresh_test_plan_pin(2);
    tx_test::answer_next_dialog_with(dir.filePath("copy"));
    window.ui().push_button_save_new_file_write_plan->click();
    EXPECT_EQ(desktop.last_reference_path(), dir.filePath("copy.uzf"));
    const Board copy = txcore::load_board_from_ufiv(dir.filePath("copy.uzf"));
    ASSERT_EQ(copy.elements[0].pins.size(), 5u);
    EXPECT_EQ(copy.elements[0].pins[2].measurements[0].ivc, resistor(500));
    // The first file is unchanged.
    EXPECT_EQ(txcore::load_board_from_ufiv(chosen).elements[0].pins[2],
              board_of(5).elements[0].pins[2]);

    // A cancelled open keeps the plan.
    tx_test::answer_next_dialog_with(QString());
    window.ui().push_button_open_file_write_plan->click();
    EXPECT_EQ(desktop.last_reference_path(), dir.filePath("copy.uzf"));
    EXPECT_FALSE(window.get_file_not_found());
}

TEST_F(TestPlans, NothingHappensWithoutALiveChannelA) {
    PcWindow window(manager.get(), settings());
    window.ui().tab_widget->setCurrentIndex(1);
    EXPECT_FALSE(QFileInfo::exists(plan_path()));
    window.save_test_plan_to_file();
    window.create_pin_on_plan(false);
    EXPECT_FALSE(QFileInfo::exists(plan_path()));
    EXPECT_TRUE(window.get_file_not_found());
}

}  // namespace
}  // namespace tarnixq
