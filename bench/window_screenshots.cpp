// Screenshots of the operator windows in several states, after frames handed over as the
// application does: for checking that a change to how a frame is painted leaves every pixel as
// it was (run the program before and after, compare the folders with ImageMagick's
// `compare -metric AE`). Each state is saved twice: what QWidget::grab() renders
// (<state>_grab.png, the program's own screenshot path) and what the window's backing store
// holds after the event loop painted it (<state>_screen.png).
// Usage: QT_QPA_PLATFORM=offscreen TARNIXQ_DATA_ROOT=build/bin window_screenshots OUT_DIR
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <cmath>
#include <cstdio>
#include <memory>

#include "tarnix_q/gui/board_photo_view.h"
#include "tarnix_q/gui/embedded/embedded_main_window.h"
#include "tarnix_q/gui/pc/pc_main_window.h"
#include "tarnix_q/meta_types.h"
#include "tarnix_q/screenshot/screenshot_file_manager.h"
#include "txcore/filemanager/board_file.h"

namespace {

using tarnixq::Current;
using tarnixq::Frequency;
using tarnixq::Voltage;

txcore::IVCurve loop_curve(double ohms, double phase, int points, double volts = 5.0) {
    std::vector<double> currents;
    std::vector<double> voltages;
    for (int k = 0; k < points; ++k) {
        const double t = 2 * M_PI * k / points;
        voltages.push_back(volts * std::sin(t));
        currents.push_back(volts * std::sin(t + phase) / ohms);
    }
    return txcore::IVCurve(currents, voltages);
}

void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

bool save(QWidget& window, const QString& dir, const QString& state) {
    settle();
    const bool grabbed = window.grab().save(dir + "/" + state + "_grab.png");
    const QPixmap screen = window.screen()->grabWindow(window.winId());
    const bool shown = !screen.isNull() && screen.save(dir + "/" + state + "_screen.png");
    std::printf("%s %s\n", qPrintable(state), grabbed && shown ? "saved" : "FAILED");
    return grabbed && shown;
}

// Frames with the given curves, each handed to the event loop; the last one stays shown.
void frames(tarnixq::MainWindow& window, const std::vector<std::optional<txcore::IVCurve>>& refs,
            const std::optional<txcore::IVCurve>& test, Voltage voltage, Current current,
            int count) {
    for (int i = 0; i < count; ++i) {
        window.set_curves(refs[static_cast<std::size_t>(i) % refs.size()], test,
                          Frequency::FREQUENCY_100HZ, voltage, current);
        QCoreApplication::processEvents();
    }
}

template <typename Window>
bool states(const QString& dir, const QString& prefix, QSize size) {
    QTemporaryDir shots;
    tarnixq::ScreenshotFileManager manager("Tarnix Q", std::nullopt, shots.path(), false);
    tarnixq::MainWindowSettings settings;
    settings.score_threshold = 0.15;
    settings.current = Current::CURRENT_2_5MA;
    settings.voltage = Voltage::VOLTAGE_5V;
    Window window(&manager, settings);
    window.resize(size);
    window.show();
    settle();
    bool ok = save(window, dir, prefix + "_initial");

    const std::vector<std::optional<txcore::IVCurve>> two{loop_curve(1000, 0.0, 100),
                                                          loop_curve(1000, 0.05, 100)};
    const txcore::IVCurve test = loop_curve(800, 0.3, 100);
    // Two scores in turn, as a resting probe gives; ends on each of them.
    frames(window, two, test, Voltage::VOLTAGE_5V, Current::CURRENT_2_5MA, 9);
    ok &= save(window, dir, prefix + "_bad_a");
    frames(window, two, test, Voltage::VOLTAGE_5V, Current::CURRENT_2_5MA, 8);
    ok &= save(window, dir, prefix + "_bad_b");

    // A good score, the other mode, 20-point curves.
    const std::vector<std::optional<txcore::IVCurve>> near{loop_curve(1000, 0.0, 20, 12.0)};
    window.set_voltage(Voltage::VOLTAGE_12V);
    window.set_current(Current::CURRENT_25MA);
    frames(window, near, loop_curve(1010, 0.01, 20, 12.0), Voltage::VOLTAGE_12V,
           Current::CURRENT_25MA, 6);
    ok &= save(window, dir, prefix + "_good_12v");

    // No test curve: "-".
    frames(window, near, std::nullopt, Voltage::VOLTAGE_12V, Current::CURRENT_25MA, 4);
    ok &= save(window, dir, prefix + "_no_test");

    // Back to a score seen before, then a smaller window.
    frames(window, two, test, Voltage::VOLTAGE_12V, Current::CURRENT_25MA, 5);
    ok &= save(window, dir, prefix + "_back");
    window.resize(size.width() - 200, size.height() - 120);
    frames(window, two, test, Voltage::VOLTAGE_12V, Current::CURRENT_25MA, 4);
    ok &= save(window, dir, prefix + "_smaller");

    // Threshold raised above the score: the same number in green.
    window.set_score_threshold(0.9);
    frames(window, two, test, Voltage::VOLTAGE_12V, Current::CURRENT_25MA, 4);
    ok &= save(window, dir, prefix + "_green");

    // The settings tab, then the first plan tab (no plan: the label says why).
    window.switch_settings_tab();
    frames(window, two, test, Voltage::VOLTAGE_12V, Current::CURRENT_25MA, 4);
    ok &= save(window, dir, prefix + "_settings_tab");
    window.switch_write_plan_tab();
    frames(window, two, test, Voltage::VOLTAGE_12V, Current::CURRENT_25MA, 4);
    ok &= save(window, dir, prefix + "_plan_tab");
    return ok;
}

// A drawn board photo: a green board with a few chips and their pads, and the pins of a plan
// on those pads.
QImage drawn_board(std::vector<QPointF>& pads) {
    QImage photo(1600, 1000, QImage::Format_RGB32);
    photo.fill(QColor(18, 92, 48));
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(200, 170, 60), 6));
    for (int y = 120; y < 1000; y += 140) {
        painter.drawLine(60, y, 1540, y + 40);
    }
    const QRect chips[] = {
        {220, 180, 300, 220}, {700, 420, 360, 240}, {1200, 160, 240, 160}, {300, 640, 200, 160}};
    for (const QRect& chip : chips) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(30, 30, 34));
        painter.drawRect(chip);
        painter.setBrush(QColor(205, 205, 210));
        for (int k = 0; k < 4; ++k) {
            const QPointF pad(chip.left() + (k + 0.5) * chip.width() / 4.0, chip.bottom() + 22.0);
            painter.drawRect(QRectF(pad - QPointF(14, 14), QSizeF(28, 28)));
            pads.push_back(pad);
        }
    }
    return photo;
}

template <typename Window>
bool photo_states(const QString& dir, const QString& prefix, QSize size) {
    QTemporaryDir shots;
    tarnixq::ScreenshotFileManager manager("Tarnix Q", std::nullopt, shots.path(), false);
    std::vector<QPointF> pads;
    const QImage photo = drawn_board(pads);
    std::vector<txcore::Pin> pins;
    for (std::size_t i = 0; i < pads.size(); ++i) {
        const txcore::IVCurve curve = loop_curve(800 + 40.0 * i, 0.02 * i, 100);
        pins.emplace_back(
            pads[i].x(), pads[i].y(), std::nullopt,
            std::vector<txcore::Measurement>{txcore::Measurement(
                tarnixq::measurement_settings_for(Frequency::FREQUENCY_100HZ, Voltage::VOLTAGE_5V,
                                                  Current::CURRENT_2_5MA),
                curve, std::nullopt, std::nullopt, true)});
    }
    txcore::Element element(pins);
    element.name = "U";
    QDir().mkpath(shots.filePath("Reference"));
    txcore::save_board_to_ufiv(shots.filePath("Reference/board.uzf"),
                               txcore::Board({element}, photo));

    tarnixq::MainWindowSettings settings;
    settings.score_threshold = 0.15;
    settings.current = Current::CURRENT_2_5MA;
    settings.voltage = Voltage::VOLTAGE_5V;
    settings.screenshots_show_save_as_dialog = false;
    Window window(&manager, settings);
    window.resize(size);
    window.show();
    settle();
    const auto live = [&window](const txcore::IVCurve& curve) {
        for (int i = 0; i < 3; ++i) {
            window.set_devices_ready(true);
            window.set_curves(curve, std::nullopt, window.get_frequency(), window.get_voltage(),
                              window.get_current());
            QCoreApplication::processEvents();
        }
    };
    live(loop_curve(1000, 0.0, 100));
    // The test pass: the first pins probed well, the fourth badly, the rest not yet.
    QTabWidget* tabs = window.template findChild<QTabWidget*>("tab_widget");
    tabs->setCurrentIndex(2);
    for (int i = 0; i < 5; ++i) {
        live(i == 3 ? loop_curve(90, 0.9, 100) : loop_curve(800 + 40.0 * i, 0.02 * i, 100));
        if (i < 4) {
            window.refresh_test_plan_pin(1);
        }
    }
    bool ok = true;
    if (auto* button = window.template findChild<QAbstractButton*>("push_button_photo_test_plan")) {
        ok &= save(window, dir, prefix + "_photo_test_plot");
        button->click();
    }
    ok &= save(window, dir, prefix + "_photo_test");
    window.photo_view()->zoom_in();
    window.photo_view()->zoom_in();
    window.photo_view()->zoom_in();
    ok &= save(window, dir, prefix + "_photo_test_zoomed");
    window.photo_view()->fit_photo();
    tabs->setCurrentIndex(1);
    live(loop_curve(1000, 0.0, 100));
    window.template findChild<QAbstractButton*>("push_button_place_pin_write_plan")->click();
    ok &= save(window, dir, prefix + "_photo_write_place");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_screenshots OUT_DIR\n");
        return 2;
    }
    tarnixq::register_meta_types();
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    bool ok = states<tarnixq::PcMainWindow>(dir, "pc", QSize(1366, 768));
    ok &= states<tarnixq::EmbeddedMainWindow>(dir, "embedded", QSize(1024, 600));
    ok &= photo_states<tarnixq::PcMainWindow>(dir, "pc", QSize(1366, 768));
    ok &= photo_states<tarnixq::EmbeddedMainWindow>(dir, "embedded", QSize(1366, 768));
    return ok ? 0 : 1;
}
