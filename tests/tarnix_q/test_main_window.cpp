// The operator windows built for real (form, plot, sound player, screenshot storage) on the
// offscreen platform, driven through their widgets and slots.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ivcplot/ivc_viewer.h"
#include "ivcplot/plot_curve.h"
#include "ivcplot/viewer.h"
#include "tarnix_q/gui/embedded/embedded_main_window.h"
#include "tarnix_q/gui/main_window_by_type.h"
#include "tarnix_q/gui/pc/pc_main_window.h"
#include "tarnix_q/meta_types.h"
#include "tarnix_q/screenshot/screenshot_file_manager.h"
#include "tarnix_q/support_contact.h"
#include "txbase/errors.h"
#include "ui_embeddedmainwindow.h"
#include "ui_pcmainwindow.h"
#include "window_test_support.h"

namespace tarnixq {
namespace {

// The fixture gives each test its own temporary folder and screenshot manager. Windows receive the
// manager as a raw pointer, so it has to outlive them; it does, as the windows are locals of the
// test bodies.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // QSignalSpy stores signal arguments as QVariants, so the mode types are registered before
        // a test makes a spy.
        register_meta_types();
        ASSERT_TRUE(dir.isValid());
        manager =
            std::make_unique<ScreenshotFileManager>("Tarnix Q", std::nullopt, dir.path(), false);
    }

    // A common starting point: 5 V, 2.5 mA, sound on and a threshold of 0.15. Tests that need
    // something else change single fields of the returned copy.
    MainWindowSettings settings() const {
        MainWindowSettings s;
        s.enable_sound = true;
        s.enable_sound_support = true;
        s.score_threshold = 0.15;
        s.current = Current::CURRENT_2_5MA;
        s.voltage = Voltage::VOLTAGE_5V;
        s.screenshots_show_save_as_dialog = false;
        return s;
    }

    // Hands frames to the window until the frames dropped after a mode change are gone.
    static void settle(MainWindow& window, const std::optional<txcore::IVCurve>& a,
                       const std::optional<txcore::IVCurve>& b) {
        // Three frames are enough: a mode change drops two, so the third is handled. They carry
        // the window's own current mode, so they fit whatever the test has just set.
        for (int i = 0; i < 3; ++i) {
            window.set_curves(a, b, window.get_frequency(), window.get_voltage(),
                              window.get_current());
        }
    }

    // The label holds rich text, so tests search it for pieces such as ">15%<". The angle brackets
    // of the surrounding tags delimit the number; without them "0%" would also be found in "100%".
    static QString score_text(const MainWindow& window) {
        return window.findChild<QLabel*>("label_score")->text();
    }

    // Declared before the manager that stores into it, so the folder is removed after the manager
    // is gone.
    QTemporaryDir dir;
    std::unique_ptr<ScreenshotFileManager> manager;
};

TEST_F(WindowTest, ModeChangeDropsExactlyTwoFramesAlsoForTheSameValue) {
    PcWindow window(manager.get(), settings());
    const auto a = resistor(1000);
    const auto b = resistor(100);
    settle(window, a, b);
    // Settling has drawn a curve; the plot is emptied so that anything found on it later must come
    // from the frames after the mode change.
    window.reference_curve_plot()->clear_curve();

    window.set_current(window.get_current());  // the same value counts as a change
    EXPECT_TRUE(window.get_skip_curve());
    window.set_curves(a, b, window.get_frequency(), window.get_voltage(), window.get_current());
    window.set_curves(a, b, window.get_frequency(), window.get_voltage(), window.get_current());
    EXPECT_TRUE(window.reference_curve_plot()->is_empty());
    EXPECT_FALSE(window.get_skip_curve());
    // Even dropped frames are remembered as the last live curves.
    ASSERT_TRUE(window.get_reference_curve().has_value());
    // The third frame after the change is the first one drawn, with all 100 points of each curve
    // and a score.
    window.set_curves(a, b, window.get_frequency(), window.get_voltage(), window.get_current());
    EXPECT_EQ(window.reference_curve_plot()->length(), 100);
    EXPECT_EQ(window.test_curve_plot()->length(), 100);
    EXPECT_TRUE(window.get_score().has_value());
}

TEST_F(WindowTest, ModeButtonsSetTheModeOnceAndTabsRememberTheirModes) {
    PcWindow window(manager.get(), settings());
    QSignalSpy changed(&window, &MainWindow::current_changed);
    // The tests address tabs by position: 0 is compare, 1 write plan, 2 test plan and 3 settings.
    // Reordering the tabs in the form would break them.
    window.ui().tab_widget->setCurrentIndex(0);
    window.findChild<QRadioButton*>("radio_button_current_25ma")->click();
    // A click on one radio button also unchecks its neighbour, yet the change must be announced
    // once.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<Current>(), Current::CURRENT_25MA);
    EXPECT_EQ(window.get_current(), Current::CURRENT_25MA);

    // The settings tab starts with the start-up mode, then keeps its own.
    window.ui().tab_widget->setCurrentIndex(3);
    EXPECT_EQ(window.get_tab_name(), TabName::SETTING_TAB);
    EXPECT_EQ(window.get_current(), Current::CURRENT_2_5MA);
    EXPECT_TRUE(window.findChild<QRadioButton*>("radio_button_current_2_5ma")->isChecked());
    // Chosen on the settings tab, so 12 V must not leak into the compare tab, which returns to its
    // own 25 mA and 5 V below, while get_prev_params keeps 12 V for the settings tab.
    window.findChild<QRadioButton*>("radio_button_voltage_12v")->click();

    window.ui().tab_widget->setCurrentIndex(0);
    EXPECT_EQ(window.get_current(), Current::CURRENT_25MA);
    EXPECT_EQ(window.get_voltage(), Voltage::VOLTAGE_5V);
    EXPECT_EQ(window.get_prev_params().at(TabName::SETTING_TAB).voltage, Voltage::VOLTAGE_12V);
    window.ui().tab_widget->setCurrentIndex(3);
    EXPECT_EQ(window.get_voltage(), Voltage::VOLTAGE_12V);
}

TEST_F(WindowTest, ExternalFreezeOverridesTheFreezeControlsAndRestoresThem) {
    PcWindow window(manager.get(), settings());
    QCheckBox* a = window.ui().check_box_freeze_curve_a;
    QCheckBox* b = window.ui().check_box_freeze_curve_b;
    // Curve A is frozen by hand and curve B is not, so that the release of the external freeze has
    // two different states to restore.
    a->click();
    ASSERT_EQ(window.get_reference_curve_state(), CurveState::FROZEN);

    QSignalSpy per_curve(&window, &MainWindow::test_curve_state_changed);
    QSignalSpy external(&window, &MainWindow::external_freeze_state_changed);
    window.set_external_freeze_state(CurveState::FROZEN);
    EXPECT_EQ(external.count(), 1);
    EXPECT_EQ(window.get_test_curve_state(), CurveState::FROZEN);
    // While the external freeze holds, the control is disabled, and B's box is checked although
    // nobody clicked it.
    EXPECT_FALSE(a->isEnabled());
    EXPECT_TRUE(b->isChecked());
    window.set_test_curve_state(CurveState::NORMAL);  // ignored while the pedal holds
    EXPECT_EQ(window.get_test_curve_state(), CurveState::FROZEN);
    window.set_external_freeze_state(CurveState::FROZEN);  // no change, no signal
    EXPECT_EQ(external.count(), 1);

    window.set_external_freeze_state(CurveState::NORMAL);
    EXPECT_EQ(window.get_reference_curve_state(), CurveState::FROZEN);
    EXPECT_EQ(window.get_test_curve_state(), CurveState::NORMAL);
    EXPECT_TRUE(a->isChecked());
    EXPECT_FALSE(b->isChecked());
    EXPECT_TRUE(b->isEnabled());
    // The test curve went to frozen and back, but only the external signal reports that; the
    // signal for the single curve stays silent throughout.
    EXPECT_EQ(per_curve.count(), 0);
}

TEST_F(WindowTest, MuteScopeKeepsTheSoundControlAndRestoresTheChoice) {
    PcWindow window(manager.get(), settings());
    QSignalSpy changed(&window, &MainWindow::enable_sound_changed);
    {
        MainWindow::WithoutSound outer(window);
        // Muting does not touch the check box: it goes on showing the operator's choice while
        // get_enable_sound() answers false.
        EXPECT_TRUE(window.ui().check_box_sound_enable->isChecked());
        {
            MainWindow::WithoutSound inner(window);
            EXPECT_FALSE(window.get_enable_sound());
        }
        EXPECT_FALSE(window.get_enable_sound());  // the inner scope restores the muted state
        // 1000 against 100 scores as a bad match, so this checks that frames handled within the
        // scope are silent, not only that the flag is off.
        settle(window, resistor(1000), resistor(100));
        EXPECT_TRUE(window.sounds.empty());
    }
    EXPECT_TRUE(window.get_enable_sound());
    EXPECT_TRUE(window.ui().check_box_sound_enable->isChecked());
    // At least one change for muting and one for restoring; the last one must carry true, so that
    // listeners end up with the sound on.
    ASSERT_GE(changed.count(), 2);
    EXPECT_TRUE(changed.last().at(0).toBool());
}

TEST_F(WindowTest, CompareTabRestoresEnabledSetsAndDropsThePinCurve) {
    MainWindowSettings s = settings();
    // Only the voltage set is given, and it leaves out 12 V; the sets for current and frequency
    // stay absent.
    s.voltage_enabled = VoltageSet{Voltage::VOLTAGE_3_3V, Voltage::VOLTAGE_5V};
    PcWindow window(manager.get(), s);
    EXPECT_FALSE(window.ui().radio_button_voltage_12v->isEnabled());
    // Absent sets enable every button.
    for (const auto& [value, button] : window.current_to_button()) {
        EXPECT_TRUE(button->isEnabled());
    }
    window.ui().tab_widget->setCurrentIndex(2);  // test plan: nothing may be chosen
    for (const auto& [value, button] : window.frequency_to_button()) {
        EXPECT_FALSE(button->isEnabled());
    }
    window.set_test_curve_override(resistor(10));
    // Back on the compare tab the pin's curve is dropped, so the live test curve is compared
    // again. The buttons return to the configured sets and are not simply all enabled: 12 V stays
    // off.
    window.ui().tab_widget->setCurrentIndex(0);
    EXPECT_FALSE(window.get_test_curve_override().has_value());
    EXPECT_EQ(window.get_voltage_enabled(),
              (VoltageSet{Voltage::VOLTAGE_3_3V, Voltage::VOLTAGE_5V}));
    EXPECT_TRUE(window.ui().radio_button_voltage_5v->isEnabled());
    EXPECT_FALSE(window.ui().radio_button_voltage_12v->isEnabled());
    EXPECT_TRUE(window.ui().radio_button_frequency_1hz->isEnabled());
}

TEST_F(WindowTest, ScoreLabelFollowsThresholdAndTruncates) {
    struct Case {
        std::optional<double> score;
        double threshold;
        const char* number;
        const char* colour;
    };
    // Percentages are cut, not rounded: 0.149 shows 14% and 0.159 shows 15%. Red starts at the
    // threshold itself, so 0.15 against 0.15 is red, and so is 0.0 against 0.0. A missing score
    // shows a dash in green.
    const std::vector<Case> cases = {
        {0.149, 0.15, ">14%<", "#73d216"}, {0.15, 0.15, ">15%<", "#cc0000"},
        {0.159, 0.5, ">15%<", "#73d216"},  {-1.0, 0.15, ">-100%<", "#73d216"},
        {0.0, 0.0, ">0%<", "#cc0000"},     {std::nullopt, 0.15, ">-<", "#73d216"},
    };
    PcWindow window(manager.get(), settings());
    for (const Case& c : cases) {
        // The threshold is set before the score, so the colour is judged by this row's pair and
        // not by the threshold of the row before.
        window.set_score_threshold(c.threshold);
        window._set_score(c.score);
        const QString text = score_text(window);
        EXPECT_TRUE(text.contains(c.number)) << text.toStdString();
        EXPECT_TRUE(text.contains(c.colour)) << text.toStdString();
    }
}

TEST_F(WindowTest, MissingChannelGivesNoScoreInCompareAndMinusHundredInPlanTabs) {
    PcWindow window(manager.get(), settings());
    const auto a = resistor(1000);
    // Only channel A delivers a curve, so in the compare tab there is no score at all and the
    // label shows a dash.
    settle(window, a, std::nullopt);
    EXPECT_FALSE(window.get_score().has_value());
    EXPECT_TRUE(score_text(window).contains(">-<"));
    EXPECT_TRUE(window.test_curve_plot()->is_empty());

    // The write-plan tab makes a plan with one pin from channel A; when channel A is then
    // lost there is nothing to compare the pin with.
    window.ui().tab_widget->setCurrentIndex(1);
    ASSERT_TRUE(window.get_test_curve_override().has_value());
    settle(window, std::nullopt, std::nullopt);
    ASSERT_TRUE(window.get_score().has_value());
    // In a plan tab the missing curve counts as -1.0 instead of no score; it is shown as -100%
    // and, lying below the threshold, in green.
    EXPECT_EQ(*window.get_score(), -1.0);
    EXPECT_TRUE(score_text(window).contains(">-100%<"));
    EXPECT_TRUE(score_text(window).contains("#73d216"));
}

TEST_F(WindowTest, GradedSoundsFollowTheScoreBands) {
    // Bands (i/10, (i+1)/10) play sound i+1; exact tenths and good scores play nothing.
    const std::vector<std::pair<double, std::string>> cases = {
        {0.35, "4"}, {0.3, ""}, {0.05, ""}, {0.99, "10"}, {1.0, ""}, {0.15, "2"}, {0.2, ""}};
    for (const auto& [score, sound] : cases) {
        // A new window for each score, because a sound that follows another too soon is swallowed,
        // as the end of this test shows.
        PcWindow window(manager.get(), settings());
        window.play_match_wav(score);
        if (sound.empty()) {
            EXPECT_TRUE(window.sounds.empty()) << score;
        } else {
            EXPECT_EQ(window.sounds, std::vector<std::string>{sound}) << score;
        }
    }
    // Two bad frames in quick succession: only the first sounds.
    PcWindow window(manager.get(), settings());
    // 0.45 plays "5"; 0.55 would play "6" but comes too soon after it.
    window.play_match_wav(0.45);
    window.play_match_wav(0.55);
    EXPECT_EQ(window.sounds, std::vector<std::string>{"5"});
}

TEST_F(WindowTest, PlanTabSoundsOnceWhenTheCurveTurnsGood) {
    PcWindow window(manager.get(), settings());
    window.ui().tab_widget->setCurrentIndex(1);
    // 0.01 plays the sound and 0.02 stays silent because the curve was already good. The two
    // scores of 0.5 are bad: they play nothing but re-arm the sound, so 0.03 plays again and 0.04
    // does not. That makes two sounds.
    for (double score : {0.01, 0.02, 0.5, 0.5, 0.03, 0.04}) {
        window.play_match_wav(score);
    }
    EXPECT_EQ(window.sounds, (std::vector<std::string>{"test", "test"}));
    // Entering a tab re-arms it.
    window.sounds.clear();
    window.ui().tab_widget->setCurrentIndex(2);
    // The last score before the tab change was already good, so without the re-arming this one
    // would be silent.
    window.play_match_wav(0.01);
    EXPECT_EQ(window.sounds, std::vector<std::string>{"test"});
}

TEST_F(WindowTest, IdenticalCurvesScoreGoodAndDifferentOnesBad) {
    PcWindow window(manager.get(), settings());
    // settle() is needed before the score is read: a new score comes only from a frame that is not
    // dropped.
    settle(window, resistor(1000), resistor(1000));
    ASSERT_TRUE(window.get_score().has_value());
    EXPECT_LT(*window.get_score(), 0.15);
    EXPECT_TRUE(score_text(window).contains("#73d216"));
    settle(window, resistor(1000), resistor(100));
    ASSERT_TRUE(window.get_score().has_value());
    EXPECT_GE(*window.get_score(), 0.15);
    EXPECT_TRUE(score_text(window).contains("#cc0000"));
}

TEST_F(WindowTest, WithoutScoringTheLabelKeepsZeroAndNothingSounds) {
    MainWindowSettings s = settings();
    // Only the scoring is off; the curves are still drawn, as the length of 100 shows. The same
    // pair of resistors scores as bad when scoring is on, so the silence comes from the switch.
    s.enable_score = false;
    PcWindow window(manager.get(), s);
    settle(window, resistor(1000), resistor(100));
    EXPECT_TRUE(score_text(window).contains(">0%<"));
    EXPECT_TRUE(window.sounds.empty());
    EXPECT_EQ(window.reference_curve_plot()->length(), 100);
}

TEST_F(WindowTest, ThresholdStepsStopAtTheEnds) {
    PcWindow window(manager.get(), settings());
    QPushButton* plus = window.ui().push_button_score_threshold_plus;
    QPushButton* minus = window.ui().push_button_score_threshold_minus;
    window.ui().tab_widget->setCurrentIndex(3);
    EXPECT_EQ(window.ui().label_score_threshold_value->text(), "15%");
    std::vector<double> seen;
    // Each click adds 0.05, and the button disables itself at 1.0, which ends the loop. From 0.15
    // that takes 0.85 / 0.05 = 17 clicks, the first giving 0.2.
    while (plus->isEnabled()) {
        plus->click();
        seen.push_back(window.get_score_threshold());
    }
    ASSERT_EQ(seen.size(), 17u);
    EXPECT_DOUBLE_EQ(seen.front(), 0.2);
    EXPECT_DOUBLE_EQ(seen[1], 0.25);
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
    EXPECT_EQ(window.ui().label_score_threshold_value->text(), "100%");
    int steps = 0;
    while (minus->isEnabled()) {
        minus->click();
        ++steps;
    }
    // All the way from 1.0 down to 0.0 in steps of 0.05 takes 20 clicks.
    EXPECT_EQ(steps, 20);
    EXPECT_DOUBLE_EQ(window.get_score_threshold(), 0.0);
    EXPECT_EQ(window.ui().label_score_threshold_value->text(), "0%");
    // The plus button was disabled at the upper end and must come back once the threshold has
    // moved away from it.
    EXPECT_TRUE(plus->isEnabled());
}

TEST_F(WindowTest, MainAreaShowsOneWidgetByPrecedence) {
    struct Case {
        bool not_correct;
        bool connected;
        const char* shown;
    };
    // A version error hides everything else, whether or not a device is connected; without one,
    // the connection decides between the plot and the status label. One window runs through all
    // rows, so each state must also undo the one before.
    const std::vector<Case> cases = {
        {false, true, "plot"},
        {false, false, "label_DeviceStatus"},
        {true, true, "version_error_group_box"},
        {true, false, "version_error_group_box"},
    };
    PcWindow window(manager.get(), settings());
    for (const Case& c : cases) {
        window.set_devices_correct(c.not_correct, "Vortan", "1.2.3", "0.9", {"1.0.0", "1.1.0"});
        window.set_devices_ready(c.connected);
        QWidget* shown = window.visible_main_widget();
        ASSERT_NE(shown, nullptr);
        const QString expected = c.shown;
        if (expected == "plot") {
            // The plot is recognised by its pointer, the other widgets by their object names from
            // the form.
            EXPECT_EQ(shown, window.ivc_viewer()->plot());
        } else {
            EXPECT_EQ(shown->objectName(), expected);
        }
    }
    // The last row has left the version error on, so its text can be read here. The library
    // version comes first, then the firmware version, then the supported versions on separate
    // lines, and the support address ends it.
    const QString text = window.findChild<QLabel*>("label_DevNotCorrect")->text();
    EXPECT_TRUE(text.startsWith("Версия библиотеки Vortan: 1.2.3\n\nВерсия прошивки: 0.9\n\n"));
    EXPECT_TRUE(text.contains("библиотекой: 1.0.0\n1.1.0\nЗа помощью"));
    EXPECT_TRUE(text.endsWith("Норвейл по email адресу " + QString(TECHNICAL_SUPPORT_EMAIL)));
}

TEST_F(WindowTest, AxesFollowTheModeUnlessBothCurvesAreFrozen) {
    PcWindow window(manager.get(), settings());
    ivcplot::IvcViewer* plot = window.ivc_viewer()->plot();
    settle(window, resistor(1000), resistor(100));
    EXPECT_DOUBLE_EQ(plot->x_scale(), 6.0);
    EXPECT_DOUBLE_EQ(plot->y_scale(), 1.5);
    window.set_voltage(Voltage::VOLTAGE_1_2V);
    window.set_current(Current::CURRENT_250UA);
    // The axes are read only after new frames have been handed over in the new mode; the two
    // setters above make the window drop frames first.
    settle(window, resistor(1000, 1.2), resistor(100, 1.2));
    EXPECT_DOUBLE_EQ(plot->x_scale(), 1.5);
    EXPECT_DOUBLE_EQ(plot->y_scale(), 0.05);  // the minimum border governs at 1.2 V

    window.ui().check_box_freeze_curve_a->click();
    window.ui().check_box_freeze_curve_b->click();
    window.set_voltage(Voltage::VOLTAGE_12V);
    // With both curves frozen, neither the axes nor the stored curve may follow the change to 12
    // V: the x scale stays at 1.5 and the voltages are still those of the 1.2 V frames.
    settle(window, resistor(10), resistor(10));
    EXPECT_DOUBLE_EQ(plot->x_scale(), 1.5);
    EXPECT_EQ(window.reference_curve_plot()->curve()->voltages, resistor(1000, 1.2).voltages);
}

TEST_F(WindowTest, ScreenshotWithoutDialogGoesToTheNumberedFile) {
    PcWindow window(manager.get(), settings());
    // A fixed window size makes the expected image size known: the picture covers the whole
    // window, not just the plot.
    window.resize(1000, 700);
    settle(window, resistor(1000), resistor(100));
    // One picture through the button and one through the slot must give screen_0.png and
    // screen_1.png, so a click stores exactly one file and the number moves on.
    window.ui().push_button_save_image->click();
    window.make_screenshot();
    const QString folder = dir.filePath("Tarnix Q");
    const QImage first(QDir(folder).filePath("screen_0.png"));
    EXPECT_EQ(first.size(), QSize(1000, 700));
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath("screen_1.png")));
    // Despite its name the path is that of the folder, not of the file last written.
    EXPECT_EQ(manager->last_screenshot_path(), QDir(folder).absolutePath());
}

TEST_F(WindowTest, ScreenshotRefusedWithoutMediumAndFallback) {
    // The medium's folder is never created and no fallback folder is given, so this manager has
    // nowhere to store a picture.
    ScreenshotFileManager media_only("Tarnix Q", dir.filePath("media"), std::nullopt, false);
    MainWindowSettings s = settings();
    s.screenshots_allowed = false;
    EmbeddedWindow window(&media_only, s);
    EXPECT_FALSE(window.ui().push_button_save_image->isEnabled());
    // Without permission for screenshots both plan tabs are closed as well, not only the save
    // button.
    EXPECT_FALSE(window.ui().tab_write_plan->isEnabled());
    EXPECT_FALSE(window.ui().tab_test_plan->isEnabled());
    // Called directly, since the button is disabled; the slot must refuse by itself and leave no
    // file behind.
    window.make_screenshot();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(WindowTest, PinLabelsDifferBetweenVariants) {
    PcWindow pc(manager.get(), settings());
    EmbeddedWindow embedded(manager.get(), settings());
    // Pins are counted from zero here and shown from one, so index 2 of 12 reads "3". The
    // instrument window adds the total in smaller type.
    pc.test_plan_ui_refresh(2, 12, true, true, true);
    embedded.test_plan_ui_refresh(2, 12, true, true, true);
    EXPECT_EQ(pc.ui().tp_label_num->text(), "3");
    EXPECT_EQ(embedded.ui().zp_label_num->text(), "3<span style=\" font-size:12pt;\">/12</span>");
    // Taking the permission away at run time also empties the pin labels of both plan tabs.
    embedded.set_screenshots_allowed(false);
    EXPECT_TRUE(embedded.ui().zp_label_num->text().isEmpty());
    EXPECT_TRUE(embedded.ui().tp_label_num->text().isEmpty());
}

TEST_F(WindowTest, DesktopFileButtonsFollowTheSaveAsSwitch) {
    PcWindow without(manager.get(), settings());
    EXPECT_FALSE(without.ui().push_button_open_file_write_plan->isEnabled());
    EXPECT_FALSE(without.ui().push_button_save_new_file_write_plan->isEnabled());
    MainWindowSettings s = settings();
    // This single switch decides on the file buttons: off in the common settings above, on here.
    s.screenshots_show_save_as_dialog = true;
    PcWindow with(manager.get(), s);
    EXPECT_TRUE(with.ui().push_button_open_file_write_plan->isEnabled());
}

TEST_F(WindowTest, DesktopControlsShowDebugSoundAndComment) {
    MainWindowSettings s = settings();
    s.debug = false;
    s.enable_sound_support = false;
    PcWindow window(manager.get(), s);
    // isHidden() is used because the window is never shown: isVisible() would be false for every
    // widget, whereas isHidden() tells whether the box itself was hidden.
    EXPECT_TRUE(window.ui().group_box_debug->isHidden());
    EXPECT_FALSE(window.ui().group_box_sound->isEnabled());
    window.set_debug(true);
    window.set_fps(12.345);
    EXPECT_FALSE(window.ui().group_box_debug->isHidden());
    // The rate is shown with one decimal, so 12.345 becomes 12.3.
    EXPECT_EQ(window.ui().label_fps_value->text(), "12.3");
    window.ui().line_edit_comment_pin->setText("R12");
    EXPECT_EQ(window.get_comment_pin(), QString("R12"));
    // Changing the tab clears the comment, so the text for one pin is not carried over to another
    // tab.
    window.ui().tab_widget->setCurrentIndex(3);
    EXPECT_TRUE(window.ui().line_edit_comment_pin->text().isEmpty());
}

TEST_F(WindowTest, InstrumentButtonsDriveTheSameState) {
    // The instrument form uses checkable push buttons where the desktop form has radio buttons and
    // check boxes; they must drive the same getters and signals of MainWindow.
    EmbeddedWindow window(manager.get(), settings());
    QSignalSpy frequency(&window, &MainWindow::frequency_changed);
    window.ui().push_button_frequency_10khz->click();
    EXPECT_EQ(window.get_frequency(), Frequency::FREQUENCY_10KHZ);
    EXPECT_FALSE(window.ui().push_button_frequency_100hz->isChecked());
    EXPECT_EQ(frequency.count(), 1);
    // The common settings start with the sound on, so one click turns it off.
    window.ui().push_button_sound_enable->click();
    EXPECT_FALSE(window.get_enable_sound());
    window.ui().push_button_freeze_curve_b->click();
    EXPECT_EQ(window.get_test_curve_state(), CurveState::FROZEN);
    QSignalSpy calibration(&window, &MainWindow::auto_calibration);
    QSignalSpy force(&window, &MainWindow::force_start);
    window.ui().push_button_calibrate->click();
    window.ui().push_button_force_start->click();
    EXPECT_EQ(calibration.count(), 1);
    EXPECT_EQ(force.count(), 1);
}

TEST_F(WindowTest, WindowTableKnowsBothTypesOnly) {
    // The window returned by create_main_window is a temporary that lives until the end of the
    // full expression, so the cast still sees a live object and its result is only compared with
    // null.
    EXPECT_NE(
        dynamic_cast<PcMainWindow*>(create_main_window("pc", manager.get(), settings()).get()),
        nullptr);
    EXPECT_NE(dynamic_cast<EmbeddedMainWindow*>(
                  create_main_window("embedded", manager.get(), settings()).get()),
              nullptr);
    // An unknown type name must throw; a null result would reach the caller as a window that is
    // not there.
    EXPECT_THROW(create_main_window("tablet", manager.get(), settings()), txcore::ValueError);
}

TEST_F(WindowTest, ClosingEmitsWindowClosed) {
    PcWindow window(manager.get(), settings());
    // The spy is connected before the window is shown and closed, so it would also count a signal
    // sent too early; one close gives exactly one.
    QSignalSpy closed(&window, &MainWindow::window_closed);
    window.show();
    window.close();
    EXPECT_EQ(closed.count(), 1);
}

}  // namespace
}  // namespace tarnixq
