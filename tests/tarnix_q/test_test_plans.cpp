// Test plans in the operator windows: the board file on disk after each operation, the pins
// shown, the modes they bring, stepping, the pedal and removable media. The windows are the
// real ones on the offscreen platform; the plan lives in a temporary folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <zip.h>

#include "common/file_dialogs.h"
#include "ivcplot/ivc_viewer.h"
#include "ivcplot/plot_curve.h"
#include "ivcplot/viewer.h"
#include "tarnix_q/meta_types.h"
#include "tarnix_q/screenshot/external_media.h"
#include "tarnix_q/screenshot/screenshot_file_manager.h"
#include "txcore/filemanager/board_file.h"
#include "txcore/measurementmanager/compare_ivc.h"
#include "txcore/measurementmanager/pin_score.h"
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

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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

    static MainWindowSettings settings() { return plan_test_settings(); }

    static void feed(MainWindow& window, const IVCurve& a,
                     const std::optional<IVCurve>& b = std::nullopt) {
        feed_channel_a(window, a, b);
    }
    static OperatingMode window_mode(const MainWindow& window) {
        return {window.get_current(), window.get_frequency(), window.get_voltage()};
    }
    // One frame as the worker sends it: channel A's curve with the mode it was measured in,
    // the frame with the mode asked for now.
    static void frame(MainWindow& window, const IVCurve& a, const OperatingMode& measured_in) {
        window.set_curves(a, std::nullopt, window.get_frequency(), window.get_voltage(),
                          window.get_current(), measured_in);
    }

    // A desktop window (save-as dialogs) with channel A live and a plan of `pins` pins opened
    // in its dialog from "mine.uzf".
    struct Desktop {
        explicit Desktop(const QString& chosen_path) : chosen(chosen_path) {}
        ScreenshotFileManager storage{"Tarnix Q", std::nullopt, std::nullopt, true};
        PcWindow window{&storage, desktop_settings()};
        QString chosen;
    };
    static MainWindowSettings desktop_settings() {
        MainWindowSettings s = settings();
        s.screenshots_show_save_as_dialog = true;
        return s;
    }
    std::unique_ptr<Desktop> desktop_with_plan(int pins) const {
        auto desktop = std::make_unique<Desktop>(dir.filePath("mine.uzf"));
        feed(desktop->window, resistor(500));
        txcore::save_board_to_ufiv(desktop->chosen, board_of(pins));
        tx_test::answer_next_dialog_with(desktop->chosen);
        desktop->window.ui().push_button_open_file_write_plan->click();
        return desktop;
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

TEST_F(TestPlans, AnUnreadablePlanIsMovedAsideNeverDeleted) {
    ASSERT_TRUE(QDir(dir.path()).mkpath("Reference"));
    const QByteArray unreadable = "{ this is no board";
    {
        QFile file(plan_path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(unreadable);
    }
    EmbeddedWindow window(manager.get(), settings());
    feed(window, resistor(500));
    window.ui().tab_widget->setCurrentIndex(1);
    // A new plan of one placeholder pin ...
    const Board board = plan_on_disk();
    ASSERT_EQ(board.elements.size(), 1u);
    EXPECT_EQ(board.elements[0].pins.size(), 1u);
    EXPECT_FALSE(window.get_file_not_found());
    // ... and the old file beside it, whole, under a name that says what it is.
    const QStringList aside =
        QDir(dir.filePath("Reference")).entryList({"board.unreadable-*.uzf"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1) << aside.join(", ").toStdString();
    EXPECT_TRUE(
        QRegularExpression("^board\\.unreadable-\\d{8}-\\d{6}\\.uzf$").match(aside[0]).hasMatch())
        << aside[0].toStdString();
    EXPECT_EQ(file_bytes(dir.filePath("Reference/" + aside[0])), unreadable);
}

// The plan's archive with its photo member replaced by `photo`.
void replace_photo(const QString& path, const QByteArray& photo) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), 0, &error);
    ASSERT_NE(archive, nullptr);
    const zip_int64_t index = zip_name_locate(archive, "board.png", 0);
    ASSERT_GE(index, 0);
    // libzip reads the buffer when the archive is closed.
    zip_source_t* source =
        zip_source_buffer(archive, photo.constData(), static_cast<zip_uint64_t>(photo.size()), 0);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(zip_file_replace(archive, static_cast<zip_uint64_t>(index), source, 0), 0);
    ASSERT_EQ(zip_close(archive), 0);
}

QByteArray png_bytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST_F(TestPlans, APlanWhoseOnlyFaultIsItsPhotoKeepsItsPins) {
    QImage small(64, 48, QImage::Format_RGB32);
    small.fill(Qt::darkGreen);
    // Just over the pixel cap, one bit a pixel: a small file.
    QImage over_cap(8193, 8193, QImage::Format_Mono);
    over_cap.fill(0);
    struct Case {
        const char* what;
        QByteArray photo;
    };
    const QByteArray whole = png_bytes(small);
    const std::vector<Case> cases = {
        {"truncated photo", whole.left(whole.size() / 2)},
        {"photo just over the pixel cap", png_bytes(over_cap)},
        {"photo that is no image", QByteArray("not a picture")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board board = board_of(3);
        board.image = small;
        write_plan(board);
        replace_photo(plan_path(), c.photo);
        const QByteArray before = file_bytes(plan_path());

        PcWindow window(manager.get(), settings());
        feed(window, resistor(500));
        window.ui().tab_widget->setCurrentIndex(2);
        EXPECT_FALSE(window.get_file_not_found());
        ASSERT_TRUE(window.get_board().has_value());
        EXPECT_EQ(window.get_board()->elements.at(0).pins.size(), 3u);
        EXPECT_FALSE(window.get_board()->image.has_value());
        // The write-plan tab takes the plan as it is; nothing is written until a save.
        window.ui().tab_widget->setCurrentIndex(1);
        EXPECT_EQ(window.get_board()->elements.at(0).pins.size(), 3u);
        EXPECT_EQ(file_bytes(plan_path()), before);
        EXPECT_TRUE(QDir(dir.filePath("Reference"))
                        .entryList({"board.unreadable-*"}, QDir::Files)
                        .isEmpty());
        feed(window, resistor(700));
        window.ui().push_button_save_write_plan->click();
        const Board saved = plan_on_disk();
        EXPECT_EQ(saved.elements.at(0).pins.size(), 3u);
        EXPECT_EQ(saved.elements.at(0).pins.at(0).measurements.at(0).ivc, resistor(700));
        QFile::remove(plan_path());
    }
}

TEST_F(TestPlans, AddingAPinKeepsOtherElementsImageAndBoardInformation) {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    Board board({Element({pin_in_mode(resistor(100), Frequency::FREQUENCY_1KHZ, Voltage::VOLTAGE_5V,
                                      Current::CURRENT_2_5MA)}),
                 Element({pin_in_mode(resistor(300), Frequency::FREQUENCY_1KHZ, Voltage::VOLTAGE_5V,
                                      Current::CURRENT_2_5MA)})},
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

// A pin with a reference for each of three good boards: curve A is scored against the closest
// one, which channel B shows and the score area names, and the pin's own threshold decides
// colour and verdict.
TEST_F(TestPlans, APinLearnedFromSeveralBoardsScoresAgainstTheClosestWithItsOwnThreshold) {
    const auto settings_of_pin = measurement_settings_for(
        Frequency::FREQUENCY_100HZ, Voltage::VOLTAGE_5V, Current::CURRENT_2_5MA);
    const auto compare = [](const IVCurve& a, const IVCurve& b) {
        return compare_ivc(a, b, Voltage::VOLTAGE_5V, Current::CURRENT_2_5MA);
    };
    const IVCurve live = resistor(300);
    // Preconditions of the rig below: 300 Ohm is closer to 330 than to 200 and 100, and its
    // score lies between the pin's threshold and the board's.
    const double closest = compare(live, resistor(330));
    ASSERT_LT(closest, compare(live, resistor(200)));
    ASSERT_GT(closest, 0.01);
    ASSERT_LT(closest, 0.15);

    Pin pin(0, 0, std::string("R5"), {});
    for (double ohms : {100.0, 330.0, 200.0}) {
        pin.measurements.emplace_back(settings_of_pin, resistor(ohms), std::nullopt, std::nullopt,
                                      true);
    }
    pin.threshold = 0.01;
    write_plan(Board({Element({pin})}));
    PcWindow window(manager.get(), settings());
    std::vector<PinVerdict> verdicts;
    QObject::connect(&window.plan_session(), &PlanSession::pin_tested,
                     [&](int, std::optional<double>, double threshold, PinVerdict verdict) {
                         EXPECT_EQ(threshold, 0.01);
                         verdicts.push_back(verdict);
                     });
    window.ui().tab_widget->setCurrentIndex(2);
    feed(window, live);

    ASSERT_TRUE(window.get_pin_score());
    EXPECT_EQ(window.get_pin_score()->reference, 1u);
    EXPECT_EQ(window.get_pin_score()->reference_count, 3u);
    EXPECT_EQ(window.get_score(), closest);
    EXPECT_EQ(window.threshold_in_force(), 0.01);
    ASSERT_TRUE(window.test_curve_plot()->curve());
    EXPECT_EQ(window.test_curve_plot()->curve()->currents, resistor(330).currents);
    EXPECT_TRUE(score_text(window).contains("color:#cc0000")) << score_text(window).toStdString();
    EXPECT_TRUE(score_text(window).contains("эталон 2 из 3")) << score_text(window).toStdString();
    EXPECT_TRUE(score_text(window).contains("порог 1%")) << score_text(window).toStdString();
    ASSERT_FALSE(verdicts.empty());
    EXPECT_EQ(verdicts.back(), PinVerdict::OVER_THRESHOLD);

    // The same curve as the third reference: a pass, and channel B shows that one.
    feed(window, resistor(200));
    EXPECT_EQ(window.get_pin_score()->reference, 2u);
    EXPECT_EQ(window.test_curve_plot()->curve()->currents, resistor(200).currents);
    EXPECT_TRUE(score_text(window).contains("color:#73d216")) << score_text(window).toStdString();
    EXPECT_EQ(verdicts.back(), PinVerdict::PASS);

    // The compare tab knows nothing of pins: the board's threshold again.
    window.ui().tab_widget->setCurrentIndex(0);
    feed(window, live, resistor(330));
    EXPECT_FALSE(window.get_pin_score());
    EXPECT_EQ(window.threshold_in_force(), 0.15);
    EXPECT_TRUE(score_text(window).contains("color:#73d216")) << score_text(window).toStdString();
}

// "Another reference" adds the curve on screen to the shown pin; the save (and the pedal)
// still replaces; learning sets the thresholds of the pins with more than one reference.
TEST_F(TestPlans, FurtherReferencesAndLearnedTolerancesFromTheWritePlanTab) {
    write_plan(board_of(2));
    EmbeddedWindow window(manager.get(), settings());
    feed(window, resistor(500));
    window.ui().tab_widget->setCurrentIndex(1);
    ASSERT_EQ(window.get_voltage(), Voltage::VOLTAGE_3_3V);  // the pins' mode

    feed(window, resistor(105, 1.0, 4));
    window.ui().push_button_add_reference_write_plan->click();
    EXPECT_EQ(plan_on_disk().elements[0].pins[0].get_reference_measurements().size(), 2u);
    // The same curve again would count one board twice.
    window.ui().push_button_add_reference_write_plan->click();
    EXPECT_EQ(plan_on_disk().elements[0].pins[0].get_reference_measurements().size(), 2u);
    EXPECT_TRUE(score_text(window).contains("Уже в точке 1")) << score_text(window).toStdString();
    feed(window, resistor(95, 1.0, 4));
    window.ui().push_button_add_reference_write_plan->click();
    const Board three = plan_on_disk();
    ASSERT_EQ(three.elements[0].pins[0].get_reference_measurements().size(), 3u);
    EXPECT_EQ(three.elements[0].pins[0].get_reference_measurements()[2].ivc, resistor(95, 1.0, 4));
    EXPECT_EQ(three.elements[0].pins[1].get_reference_measurements().size(), 1u);

    // A curve of another mode is no further reference of this pin.
    window.set_voltage(Voltage::VOLTAGE_12V);
    feed(window, resistor(90, 1.0, 4));
    window.ui().push_button_add_reference_write_plan->click();
    EXPECT_EQ(plan_on_disk().elements[0].pins[0].get_reference_measurements().size(), 3u);
    EXPECT_TRUE(score_text(window).contains("Не режим эталона"))
        << score_text(window).toStdString();
    window.set_voltage(Voltage::VOLTAGE_3_3V);

    window.ui().push_button_learn_tolerance_write_plan->click();
    const Board learned = plan_on_disk();
    const auto compare = [](const IVCurve& a, const IVCurve& b) {
        return compare_ivc(a, b, Voltage::VOLTAGE_3_3V, Current::CURRENT_25MA);
    };
    EXPECT_EQ(learned.elements[0].pins[0].threshold,
              txcore::learned_threshold(learned.elements[0].pins[0], compare));
    EXPECT_TRUE(learned.elements[0].pins[0].threshold);
    EXPECT_FALSE(learned.elements[0].pins[1].threshold);  // a single reference

    // The pedal keeps its meaning: the pin gets the curve on screen as its only reference,
    // and the threshold learned from the others goes with them.
    feed(window, resistor(120, 1.0, 4));
    window.handle_pedal_change(true);
    window.handle_pedal_change(false);
    const Board replaced = plan_on_disk();
    EXPECT_EQ(replaced.elements[0].pins[0].get_reference_measurements().size(), 1u);
    EXPECT_EQ(replaced.elements[0].pins[0].measurements[0].ivc, resistor(120, 1.0, 4));
    EXPECT_FALSE(replaced.elements[0].pins[0].threshold);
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
    const std::unique_ptr<Desktop> d = desktop_with_plan(5);
    PcWindow& window = d->window;
    ScreenshotFileManager& desktop = d->storage;
    EXPECT_EQ(desktop.last_reference_path(), d->chosen);
    EXPECT_EQ(window.get_board()->elements[0].pins.size(), 5u);

    // The plan goes to a new file; a name typed without extension gets ".uzf".
    window.ui().tab_widget->setCurrentIndex(1);
    window.refresh_test_plan_pin(2);
    feed(window, resistor(500));  // frames of the pin's mode
    tx_test::answer_next_dialog_with(dir.filePath("copy"));
    window.ui().push_button_save_new_file_write_plan->click();
    EXPECT_EQ(desktop.last_reference_path(), dir.filePath("copy.uzf"));
    const Board copy = txcore::load_board_from_ufiv(dir.filePath("copy.uzf"));
    ASSERT_EQ(copy.elements[0].pins.size(), 5u);
    EXPECT_EQ(copy.elements[0].pins[2].measurements[0].ivc, resistor(500));
    // The first file is unchanged.
    EXPECT_EQ(txcore::load_board_from_ufiv(d->chosen).elements[0].pins[2],
              board_of(5).elements[0].pins[2]);

    // A cancelled open keeps the plan.
    tx_test::answer_next_dialog_with(QString());
    window.ui().push_button_open_file_write_plan->click();
    EXPECT_EQ(desktop.last_reference_path(), dir.filePath("copy.uzf"));
    EXPECT_FALSE(window.get_file_not_found());
}

TEST_F(TestPlans, ThePedalsNextPinMoveWaitsForAnOpenDialog) {
    const std::unique_ptr<Desktop> d = desktop_with_plan(3);
    PcWindow& window = d->window;
    window.ui().tab_widget->setCurrentIndex(1);
    feed(window, resistor(600));
    window.handle_pedal_change(true);  // pin 1 saved; on to pin 2 in 500 ms
    window.handle_pedal_change(false);
    ASSERT_EQ(window.get_test_plan_pin_index(), 0);

    // At once the operator saves the plan, with pin 1's new curve, to a new file, taking
    // longer than the pedal's delay in the dialog; a pedal press meanwhile does nothing.
    feed(window, resistor(700));
    const QString copy = dir.filePath("copy.uzf");
    tx_test::answer_next_dialog([&window, copy](QFileDialog* dialog) {
        tx_test::choose_file(dialog, copy);
        QTimer::singleShot(MainWindow::DELAY_TO_GO_TO_NEXT_PIN_MS + 300, dialog, [&window, dialog] {
            window.handle_pedal_change(true);
            window.handle_pedal_change(false);
            static_cast<QDialog*>(dialog)->accept();
        });
    });
    window.ui().push_button_save_new_file_write_plan->click();
    const Board written = txcore::load_board_from_ufiv(copy);
    EXPECT_EQ(written.elements.at(0).pins.at(0).measurements.at(0).ivc, resistor(700));
    EXPECT_EQ(written.elements.at(0).pins.at(1), board_of(3).elements.at(0).pins.at(1));
    EXPECT_EQ(written.elements.at(0).pins.at(2), board_of(3).elements.at(0).pins.at(2));
    // The move follows the dialog, once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.get_test_plan_pin_index() == 1; }, 2000));
    QTest::qWait(MainWindow::DELAY_TO_GO_TO_NEXT_PIN_MS + 200);
    EXPECT_EQ(window.get_test_plan_pin_index(), 1);
}

TEST_F(TestPlans, CancellingSaveToANewFileWritesNothing) {
    const std::unique_ptr<Desktop> d = desktop_with_plan(3);
    PcWindow& window = d->window;
    const QString& chosen = d->chosen;
    window.ui().tab_widget->setCurrentIndex(1);
    feed(window, resistor(800));
    const QByteArray before = file_bytes(chosen);
    const std::vector<Pin> pins_before = window.get_board()->elements.at(0).pins;

    tx_test::answer_next_dialog_with(QString());
    window.ui().push_button_save_new_file_write_plan->click();
    EXPECT_EQ(file_bytes(chosen), before);
    EXPECT_EQ(window.get_board()->elements.at(0).pins, pins_before);
    EXPECT_EQ(d->storage.last_reference_path(), chosen);
    EXPECT_FALSE(window.get_file_not_found());
    EXPECT_EQ(window.visible_main_widget(), window.ivc_viewer()->plot());
    // The ordinary save still writes into the open plan.
    window.ui().push_button_save_write_plan->click();
    EXPECT_EQ(txcore::load_board_from_ufiv(chosen).elements.at(0).pins.at(0).measurements.at(0).ivc,
              resistor(800));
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

// ------------------------------------------------------------------ plans stay what was meant

double max_abs_voltage(const IVCurve& curve) {
    double largest = 0.0;
    for (double v : curve.voltages) {
        largest = std::max(largest, std::abs(v));
    }
    return largest;
}

TEST_F(TestPlans, ASavedPinAlwaysCarriesTheModeItsCurveWasMeasuredIn) {
    MainWindowSettings s = settings();
    s.voltage = Voltage::VOLTAGE_1_2V;
    PcWindow window(manager.get(), s);
    // A simulated 1 kOhm resistor: the amplitude follows the voltage range.
    const IVCurve at_1_2v = resistor(1000, 1.2);
    const IVCurve at_12v = resistor(1000, 12.0);
    feed(window, at_1_2v);
    window.ui().tab_widget->setCurrentIndex(1);
    feed(window, at_1_2v);
    const Pin placeholder = plan_on_disk().elements.at(0).pins.at(0);

    // 12 V, and at once save (and the pedal): the frames arriving meanwhile were measured at
    // 1.2 V, because the worker applies a mode from the next frame on.
    const OperatingMode mode_1_2v = window_mode(window);
    window.voltage_to_button().at(Voltage::VOLTAGE_12V)->click();
    ASSERT_EQ(window.get_voltage(), Voltage::VOLTAGE_12V);
    for (int i = 0; i < 3; ++i) {
        frame(window, at_1_2v, mode_1_2v);
    }
    // A pin made of that curve is labelled with the mode it was measured in.
    const std::optional<Pin> made = window.make_pin(false);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->measurements.at(0).settings.max_voltage, 1.2);
    window.ui().push_button_save_write_plan->click();
    window.handle_pedal_change(true);
    window.handle_pedal_change(false);
    EXPECT_EQ(plan_on_disk().elements.at(0).pins.at(0), placeholder);
    EXPECT_TRUE(score_text(window).contains("Дождитесь сигнатуры в новом режиме"))
        << score_text(window).toStdString();
    // The refused pedal press does not move on either.
    QTest::qWait(MainWindow::DELAY_TO_GO_TO_NEXT_PIN_MS + 200);
    EXPECT_EQ(window.get_test_plan_pin_index(), 0);

    // A frame of 12 V: now the pin is stored, with the curve and the mode that belong together.
    feed(window, at_12v);
    window.ui().push_button_save_write_plan->click();
    const Measurement stored = plan_on_disk().elements.at(0).pins.at(0).measurements.at(0);
    EXPECT_EQ(stored.settings.max_voltage, 12.0);
    EXPECT_EQ(stored.ivc, at_12v);
    EXPECT_GT(max_abs_voltage(stored.ivc), 6.0);
}

TEST_F(TestPlans, AFrozenChannelAStoresExactlyTheCurveOnScreenAndOnlyInItsOwnMode) {
    // On the instrument: the pedal freezes channel A in the compare tab, and the freeze stays
    // on into the write-plan tab.
    EmbeddedWindow window(manager.get(), settings());
    const OperatingMode at_5v = window_mode(window);
    const IVCurve on_screen = resistor(1000, 0.896 * 5);
    const IVCurve measured_later = resistor(1000, 0.997 * 5);
    feed(window, on_screen);
    window.handle_pedal_change(true);
    ASSERT_EQ(window.get_reference_curve_state(), CurveState::FROZEN);
    // The worker hears of the freeze a frame late.
    frame(window, measured_later, at_5v);
    window.ui().tab_widget->setCurrentIndex(1);
    ASSERT_EQ(window.get_reference_curve_state(), CurveState::FROZEN);
    ASSERT_EQ(plan_on_disk().elements.at(0).pins.size(), 1u);
    for (int i = 0; i < 3; ++i) {
        frame(window, measured_later, at_5v);
    }
    ASSERT_TRUE(window.reference_curve_plot()->curve().has_value());
    ASSERT_EQ(window.reference_curve_plot()->curve()->voltages, on_screen.voltages);

    // Saved while frozen: the pin holds what the operator froze.
    window.ui().push_button_save_write_plan->click();
    Measurement stored = plan_on_disk().elements.at(0).pins.at(0).measurements.at(0);
    EXPECT_EQ(stored.ivc, on_screen);
    EXPECT_EQ(stored.settings.max_voltage, 5.0);

    // 12 V while frozen: the frozen curve is still the 5 V one, and the worker says so.
    window.voltage_to_button().at(Voltage::VOLTAGE_12V)->click();
    ASSERT_EQ(window.get_voltage(), Voltage::VOLTAGE_12V);
    for (int i = 0; i < 3; ++i) {
        frame(window, measured_later, at_5v);
    }
    const QByteArray before = file_bytes(plan_path());
    window.ui().push_button_save_write_plan->click();
    window.handle_pedal_change(true);
    window.handle_pedal_change(false);
    EXPECT_EQ(file_bytes(plan_path()), before);
    // The refusal stays on screen while frames go on arriving.
    for (int i = 0; i < 5; ++i) {
        frame(window, measured_later, at_5v);
    }
    EXPECT_TRUE(score_text(window).contains("A заморожен в другом режиме"))
        << score_text(window).toStdString();
    QTest::qWait(MainWindow::DELAY_TO_GO_TO_NEXT_PIN_MS + 200);
    EXPECT_EQ(window.get_test_plan_pin_index(), 0);

    // Back in 5 V, on a new pin: the frozen curve belongs to pin 1 and goes into no other.
    window.voltage_to_button().at(Voltage::VOLTAGE_5V)->click();
    EXPECT_FALSE(window.get_save_refusal().has_value());
    window.ui().push_button_new_point_write_plan->click();
    ASSERT_EQ(window.get_test_plan_pin_index(), 1);
    for (int i = 0; i < 3; ++i) {
        frame(window, measured_later, at_5v);
    }
    const QByteArray two_pins = file_bytes(plan_path());
    window.handle_pedal_change(true);
    window.handle_pedal_change(false);
    EXPECT_EQ(file_bytes(plan_path()), two_pins);
    frame(window, measured_later, at_5v);
    EXPECT_TRUE(score_text(window).contains("Уже в точке 1")) << score_text(window).toStdString();

    // Unfrozen, a new curve of this pin is stored.
    window.ui().tab_widget->setCurrentIndex(0);
    window.handle_pedal_change(true);
    window.handle_pedal_change(false);
    window.handle_pedal_change(false);
    ASSERT_EQ(window.get_reference_curve_state(), CurveState::NORMAL);
    window.ui().tab_widget->setCurrentIndex(1);
    ASSERT_EQ(window.get_test_plan_pin_index(), 1);
    feed(window, measured_later);
    window.ui().push_button_save_write_plan->click();
    stored = plan_on_disk().elements.at(0).pins.at(1).measurements.at(0);
    EXPECT_EQ(stored.ivc, measured_later);
}

TEST_F(TestPlans, AFailedWriteLeavesThePlanInMemoryAsItIsOnTheMedium) {
    const Board original = board_of(2);
    write_plan(original);
    PcWindow window(manager.get(), settings());
    feed(window, resistor(500));
    window.ui().tab_widget->setCurrentIndex(1);
    ASSERT_EQ(window.get_board()->elements.at(0).pins.size(), 2u);
    // The medium refuses every write from now on: the plan file cannot be replaced.
    ASSERT_TRUE(QFile::remove(plan_path()));
    ASSERT_TRUE(QDir().mkpath(plan_path() + "/in-the-way"));

    feed(window, resistor(700));
    EXPECT_THROW(window.save_test_plan_to_file(false), std::exception);
    EXPECT_EQ(window.get_board()->elements.at(0).pins, original.elements.at(0).pins);
    EXPECT_THROW(window.create_pin_on_plan(false), std::exception);
    EXPECT_EQ(window.get_board()->elements.at(0).pins, original.elements.at(0).pins);
    EXPECT_EQ(window.get_test_plan_pin_index(), 0);
    // Stepping on and back compares with the curve the medium holds.
    window.refresh_test_plan_pin(1);
    window.refresh_test_plan_pin(-1);
    ASSERT_TRUE(window.get_test_curve_override().has_value());
    EXPECT_EQ(*window.get_test_curve_override(),
              original.elements.at(0).pins.at(0).measurements.at(0).ivc);
}

TEST_F(TestPlans, ACurveOfUnknownModeIsNeverStored) {
    PcWindow window(manager.get(), settings());
    feed(window, resistor(500));
    window.ui().tab_widget->setCurrentIndex(1);
    const QByteArray before = file_bytes(plan_path());
    // Frames after a mode the boards refused carry no mode.
    for (int i = 0; i < 3; ++i) {
        window.set_curves(resistor(700), std::nullopt, window.get_frequency(), window.get_voltage(),
                          window.get_current(), std::nullopt);
    }
    EXPECT_FALSE(window.save_test_plan_to_file(false));
    EXPECT_EQ(file_bytes(plan_path()), before);
}

TEST_F(TestPlans, PullingTheMediumNeverRedirectsSavesToTheFallbackPlan) {
    QTemporaryDir media;
    ASSERT_TRUE(media.isValid());
    MountProbe probe;
    probe.every_entry_mounted = true;
    ScreenshotFileManager storage("Tarnix Q", media.path(), dir.path(), false, 5.0, nullptr, probe);
    write_plan(board_of(2));  // the fallback plan, under the fallback path
    const QByteArray fallback_before = file_bytes(plan_path());
    ASSERT_TRUE(QDir(media.path()).mkpath("STICK/Reference"));
    txcore::save_board_to_ufiv(media.filePath("STICK/Reference/board.uzf"), board_of(3));

    PcWindow window(&storage, settings());
    feed(window, resistor(500));
    window.on_flash_connected();
    window.ui().tab_widget->setCurrentIndex(1);
    ASSERT_EQ(window.get_board()->elements.at(0).pins.size(), 3u);
    window.refresh_test_plan_pin(2);
    feed(window, resistor(700));

    ASSERT_TRUE(QDir(media.filePath("STICK")).removeRecursively());
    window.on_flash_disconnect();
    EXPECT_FALSE(window.get_board().has_value());
    EXPECT_FALSE(window.get_test_curve_override().has_value());
    EXPECT_FALSE(window.ui().push_button_save_write_plan->isEnabled());
    feed(window, resistor(700));
    // The pedal (the buttons are disabled) writes nothing: the plan on show is gone, and the
    // one under the fallback path was not on show. That one is shown now, from its first pin.
    window.handle_pedal_change(true);
    window.handle_pedal_change(false);
    EXPECT_EQ(file_bytes(plan_path()), fallback_before);
    EXPECT_EQ(window.get_board_path(), plan_path());
    EXPECT_EQ(window.get_test_plan_pin_index(), 0);
    EXPECT_EQ(window.get_board()->elements.at(0).pins.size(), 2u);
    QTest::qWait(MainWindow::DELAY_TO_GO_TO_NEXT_PIN_MS + 200);
    EXPECT_EQ(window.get_test_plan_pin_index(), 0);
}

TEST_F(TestPlans, ThePedalsMoveToTheNextPinStaysInTheWritePlanTab) {
    write_plan(board_of(3));
    PcWindow window(manager.get(), settings());
    feed(window, resistor(500), resistor(100));
    window.ui().tab_widget->setCurrentIndex(1);
    feed(window, resistor(500));
    window.handle_pedal_change(true);
    window.handle_pedal_change(false);
    window.ui().tab_widget->setCurrentIndex(0);
    QTest::qWait(MainWindow::DELAY_TO_GO_TO_NEXT_PIN_MS + 300);

    // Channel B is live again, in the compare tab's mode, with the plot on show.
    EXPECT_EQ(window.get_test_plan_pin_index(), 0);
    EXPECT_FALSE(window.get_test_curve_override().has_value());
    EXPECT_EQ(window.get_voltage(), Voltage::VOLTAGE_5V);
    EXPECT_EQ(window.get_current(), Current::CURRENT_2_5MA);
    EXPECT_FALSE(window.get_file_not_found());
    feed(window, resistor(500), resistor(100));
    EXPECT_EQ(window.get_test_curve(), resistor(100));
    EXPECT_EQ(window.visible_main_widget(), window.ivc_viewer()->plot());
}

TEST_F(TestPlans, APlanThatCannotBeOpenedIsNeverWrittenOver) {
    MainWindowSettings s = settings();
    s.screenshots_show_save_as_dialog = true;
    ScreenshotFileManager desktop("Tarnix Q", std::nullopt, std::nullopt, true);
    PcWindow window(&desktop, s);
    feed(window, resistor(500));
    const QString good = dir.filePath("good.uzf");
    txcore::save_board_to_ufiv(good, board_of(3));
    tx_test::answer_next_dialog_with(good);
    window.ui().push_button_open_file_write_plan->click();
    ASSERT_EQ(desktop.last_reference_path(), good);

    for (const char* name : {"broken.uzf", "text.uzf"}) {
        SCOPED_TRACE(name);
        const QString chosen = dir.filePath(name);
        {
            QFile file(chosen);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QString(name) == "broken.uzf" ? "PK\x03\x04 broken" : "not a plan at all");
        }
        const QByteArray before = file_bytes(chosen);
        tx_test::answer_next_dialog_with(chosen);
        window.ui().push_button_open_file_write_plan->click();
        // The plan on show and its file stay; saving writes there.
        EXPECT_EQ(desktop.last_reference_path(), good);
        EXPECT_EQ(window.get_board()->elements.at(0).pins.size(), 3u);
        EXPECT_FALSE(window.get_file_not_found());
        window.ui().tab_widget->setCurrentIndex(1);
        feed(window, resistor(800));
        window.ui().push_button_save_write_plan->click();
        EXPECT_EQ(file_bytes(chosen), before);
        EXPECT_EQ(
            txcore::load_board_from_ufiv(good).elements.at(0).pins.at(0).measurements.at(0).ivc,
            resistor(800));
        window.ui().tab_widget->setCurrentIndex(0);
    }
}

TEST_F(TestPlans, AMediumAnnouncedInTheMiddleOfASaveIsHandledAfterIt) {
    QTemporaryDir media;
    ASSERT_TRUE(media.isValid());
    MountProbe probe;
    probe.every_entry_mounted = true;
    ScreenshotFileManager storage("Tarnix Q", media.path(), dir.path(), false, 5.0, nullptr, probe);
    write_plan(board_of(3));
    PcWindow window(&storage, settings());
    // The storage's own look for a medium announces it from inside get_reference_path, that
    // is in the middle of whatever window operation asked.
    QObject::connect(&storage, &ScreenshotFileManager::external_media_state_changed, &window,
                     [&window](ExternalMediaState state) {
                         if (state == ExternalMediaState::CONNECTED) {
                             window.on_flash_connected();
                         } else {
                             window.on_flash_disconnect();
                         }
                     });
    feed(window, resistor(500));
    window.ui().tab_widget->setCurrentIndex(1);
    window.refresh_test_plan_pin(2);
    const QByteArray fallback_before = file_bytes(plan_path());

    // A medium with its own plan is plugged in; before anything announced it, the operator
    // saves the third pin of the plan on show.
    const QString stick_plan = media.filePath("STICK/Reference/board.uzf");
    ASSERT_TRUE(QDir(media.path()).mkpath("STICK/Reference"));
    txcore::save_board_to_ufiv(stick_plan, board_of(4));
    const QByteArray stick_before = file_bytes(stick_plan);
    feed(window, resistor(900));
    window.ui().push_button_save_write_plan->click();

    // Neither plan took the curve: the one on show is no longer where plans go, and the one
    // there was not on show.
    EXPECT_EQ(file_bytes(stick_plan), stick_before);
    EXPECT_EQ(file_bytes(plan_path()), fallback_before);
    // The announcement was handled once the save had ended: the medium's plan from its first pin.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return window.get_board_path() == stick_plan && window.get_test_plan_pin_index() == 0;
        },
        2000));
    EXPECT_EQ(window.get_board()->elements.at(0).pins.size(), 4u);
    EXPECT_EQ(file_bytes(stick_plan), stick_before);
}

TEST_F(TestPlans, LeftoversOfInterruptedSavesGoWithTheNextSave) {
    const QString folder = dir.filePath("Reference");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Two saves killed half-way, as they leave their staging folders, some time ago; and two
    // of saves still running elsewhere: one just begun, one long and holding its lock.
    QStringList stale;
    QStringList in_flight;
    int locked_fd = -1;
    for (int i = 0; i < 4; ++i) {
        QTemporaryDir leftover(folder + "/.board-save-XXXXXX");
        ASSERT_TRUE(leftover.isValid());
        leftover.setAutoRemove(false);
        {
            QFile part(leftover.filePath("board.uzf"));
            ASSERT_TRUE(part.open(QIODevice::WriteOnly));
            part.write("half an archive");
        }
        if (i != 2) {
            std::filesystem::last_write_time(
                QFile::encodeName(leftover.path()).toStdString(),
                std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
        }
        if (i == 3) {
            locked_fd = ::open(QFile::encodeName(leftover.path()).constData(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(locked_fd, 0);
            ASSERT_EQ(::flock(locked_fd, LOCK_EX | LOCK_NB), 0);
        }
        (i < 2 ? stale : in_flight) << leftover.path();
    }
    // Not ours: another name, and a link of our naming that leads elsewhere.
    ASSERT_TRUE(QDir(folder).mkdir(".board-save-keep-me"));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    {
        QFile precious(elsewhere.filePath("precious.txt"));
        ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
        precious.write("x");
    }
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder + "/.board-save-Ab12Cd"));

    PcWindow window(manager.get(), settings());
    feed(window, resistor(500));
    window.ui().tab_widget->setCurrentIndex(1);  // writes the plan
    ASSERT_TRUE(QFileInfo::exists(plan_path()));
    for (const QString& path : stale) {
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    }
    for (const QString& path : in_flight) {
        EXPECT_TRUE(QFileInfo::exists(path + "/board.uzf")) << path.toStdString();
    }
    ::close(locked_fd);
    EXPECT_TRUE(QFileInfo(folder + "/.board-save-keep-me").isDir());
    EXPECT_TRUE(QFileInfo(folder + "/.board-save-Ab12Cd").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath("precious.txt")));
    // The save's own staging folder is gone as well.
    const QStringList left =
        QDir(folder).entryList({".board-save-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
    EXPECT_EQ(left.size(), 4) << left.join(", ").toStdString();
}

TEST_F(TestPlans, TwoWritersNeverLoseEachOthersPins) {
    write_plan(board_of(3));
    PcWindow first(manager.get(), settings());
    PcWindow second(manager.get(), settings());
    for (PcWindow* window : {&first, &second}) {
        feed(*window, resistor(500));
        window->ui().tab_widget->setCurrentIndex(1);
        ASSERT_EQ(window->get_board()->elements.at(0).pins.size(), 3u);
    }
    feed(first, resistor(600));
    first.ui().push_button_save_write_plan->click();
    ASSERT_EQ(plan_on_disk().elements.at(0).pins.at(0).measurements.at(0).ivc, resistor(600));

    // The second one still holds the plan as it was: its save would drop the first one's pin.
    second.refresh_test_plan_pin(1);
    feed(second, resistor(700));
    EXPECT_FALSE(second.save_test_plan_to_file(false));
    Board on_disk = plan_on_disk();
    EXPECT_EQ(on_disk.elements.at(0).pins.at(0).measurements.at(0).ivc, resistor(600));
    EXPECT_EQ(on_disk.elements.at(0).pins.at(1), board_of(3).elements.at(0).pins.at(1));
    // It has read the plan again and stays on its pin; now its save keeps both.
    EXPECT_EQ(second.get_board()->elements.at(0).pins.at(0).measurements.at(0).ivc, resistor(600));
    EXPECT_EQ(second.get_test_plan_pin_index(), 1);
    feed(second, resistor(700));
    EXPECT_TRUE(second.save_test_plan_to_file(false));
    on_disk = plan_on_disk();
    EXPECT_EQ(on_disk.elements.at(0).pins.at(0).measurements.at(0).ivc, resistor(600));
    EXPECT_EQ(on_disk.elements.at(0).pins.at(1).measurements.at(0).ivc, resistor(700));

    // Another program (tarnix-scan) writes the plan: the window's next point is refused too.
    Board scanned = on_disk;
    scanned.elements.at(0).pins.push_back(board_of(1).elements.at(0).pins.at(0));
    txcore::save_board_to_ufiv(plan_path(), scanned);
    first.create_pin_on_plan(false);
    EXPECT_EQ(plan_on_disk().elements.at(0).pins, scanned.elements.at(0).pins);
    EXPECT_EQ(first.get_board()->elements.at(0).pins, scanned.elements.at(0).pins);

    // While another save holds the plan's lock, a save waits and then fails; nothing is lost.
    const QByteArray before = file_bytes(plan_path());
    const int lock_fd =
        ::open(QFile::encodeName(dir.filePath("Reference/.board.uzf.lock")).constData(),
               O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock_fd, 0);
    ASSERT_EQ(::flock(lock_fd, LOCK_EX | LOCK_NB), 0);
    feed(first, resistor(900));
    EXPECT_THROW(first.save_test_plan_to_file(false), txcore::OSError);
    ::close(lock_fd);
    EXPECT_EQ(file_bytes(plan_path()), before);
    EXPECT_EQ(first.get_board()->elements.at(0).pins, scanned.elements.at(0).pins);
}

TEST_F(TestPlans, AScoreThatIsNotANumberShowsNoScore) {
    PcWindow window(manager.get(), settings());
    for (const double score : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        window._set_score(0.5);
        window._set_score(score);
        EXPECT_TRUE(score_text(window).contains(">-<")) << score_text(window).toStdString();
    }
    window._set_score(0.159);
    EXPECT_TRUE(score_text(window).contains(">15%<"));
}

// A zip archive whose member `name` is `bytes` zeros, deflated: a few hundred kilobytes on
// the medium for hundreds of megabytes unpacked.
void write_zero_bomb(const QString& path, const Board& board, const QString& name, qint64 bytes,
                     const QTemporaryDir& scratch) {
    const QString plan = scratch.filePath("plan.uzf");
    txcore::save_board_to_ufiv(plan, board);
    const QString zeros = scratch.filePath("zeros");
    {
        QFile file(zeros);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(bytes));  // sparse: nothing is written
    }
    ASSERT_TRUE(QFile::copy(plan, path));
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), 0, &error);
    ASSERT_NE(archive, nullptr);
    zip_source_t* source = zip_source_file(archive, QFile::encodeName(zeros).constData(), 0, -1);
    ASSERT_NE(source, nullptr);
    const zip_int64_t index = zip_file_add(archive, name.toUtf8().constData(), source, 0);
    ASSERT_GE(index, 0);
    ASSERT_EQ(
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1), 0);
    ASSERT_EQ(zip_close(archive), 0);
    QFile::remove(zeros);
}

TEST_F(TestPlans, PlansFromAMediumCannotAskForMoreMemoryThanTheInstrumentHas) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("Reference"));
    Board with_image = board_of(2);
    struct Case {
        const char* what;
        std::function<void()> write;
    };
    const std::vector<Case> cases = {
        {"archive expanding to 300 MB",
         [&] {
             QFile::remove(plan_path());
             write_zero_bomb(plan_path(), board_of(2), "extra.png", 300LL * 1000 * 1000, scratch);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.write();
        const QByteArray before = file_bytes(plan_path());
        PcWindow window(manager.get(), settings());
        feed(window, resistor(500));
        window.ui().tab_widget->setCurrentIndex(2);
        EXPECT_TRUE(window.get_file_not_found());
        EXPECT_FALSE(window.get_board().has_value());
        feed(window, resistor(500));
        EXPECT_EQ(window.visible_main_widget()->objectName(), "label_FileNotFound");
        EXPECT_EQ(file_bytes(plan_path()), before);
    }

    // A 50-megapixel photo passes.
    QImage photo(8660, 5773, QImage::Format_Mono);
    photo.fill(1);
    with_image.image = photo;
    txcore::save_board_to_ufiv(plan_path(), with_image);
    PcWindow window(manager.get(), settings());
    feed(window, resistor(500));
    window.ui().tab_widget->setCurrentIndex(2);
    EXPECT_FALSE(window.get_file_not_found());
    ASSERT_TRUE(window.get_board().has_value());
    ASSERT_TRUE(window.get_board()->image.has_value());
    EXPECT_EQ(window.get_board()->image->size(), QSize(8660, 5773));
}

}  // namespace
}  // namespace tarnixq
