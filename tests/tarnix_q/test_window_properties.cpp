// The operator state of both window variants as Qt properties: written by name, it reaches
// the getter, the form's controls and the change signal, as the setter does.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "tarnix_q/meta_types.h"
#include "tarnix_q/screenshot/screenshot_file_manager.h"
#include "window_test_support.h"

namespace tarnixq {
namespace {

// One row of the property table. The value has to differ from what the window holds when the row
// is reached, because exactly one change signal is expected from the write.
struct PropertyCase {
    const char* name;
    QVariant value;
    // The name of the change signal; empty for a property without one.
    const char* signal;
    // Called right after the write. It takes the common base MainWindow, so that one table serves
    // both window variants.
    std::function<bool(const MainWindow&)> holds;
};

// Both variants go through the same rows on one window, so the state written by earlier rows is
// still there for later ones. A new row must not depend on a property that an earlier row has
// changed.
template <class Window>
void check_properties() {
    register_meta_types();
    QTemporaryDir dir;
    ScreenshotFileManager storage("Tarnix Q", std::nullopt, dir.path(), false);
    MainWindowSettings settings;
    settings.enable_sound_support = true;
    Window window(&storage, settings);

    const std::vector<PropertyCase> cases = {
        {"current", QVariant::fromValue(Current::CURRENT_25MA), "current_changed",
         [](const MainWindow& w) {
             return w.get_current() == Current::CURRENT_25MA &&
                    w.current_to_button().at(Current::CURRENT_25MA)->isChecked();
         }},
        {"frequency", QVariant::fromValue(Frequency::FREQUENCY_10KHZ), "frequency_changed",
         [](const MainWindow& w) {
             return w.get_frequency() == Frequency::FREQUENCY_10KHZ &&
                    w.frequency_to_button().at(Frequency::FREQUENCY_10KHZ)->isChecked();
         }},
        {"voltage", QVariant::fromValue(Voltage::VOLTAGE_12V), "voltage_changed",
         [](const MainWindow& w) {
             return w.get_voltage() == Voltage::VOLTAGE_12V &&
                    w.voltage_to_button().at(Voltage::VOLTAGE_12V)->isChecked();
         }},
        {"enable_sound", true, "enable_sound_changed",
         [](const MainWindow& w) {
             // The variants use different kinds of control under different object names, so the
             // name is chosen by class. findChild gives null for an unknown name, and the null
             // test below turns that into a failed check where a dereference would crash.
             const auto* box = w.findChild<QAbstractButton*>(w.inherits("tarnixq::PcMainWindow")
                                                                 ? "check_box_sound_enable"
                                                                 : "push_button_sound_enable");
             return w.get_enable_sound() && box != nullptr && box->isChecked();
         }},
        {"reference_curve_state", QVariant::fromValue(CurveState::FROZEN),
         "reference_curve_state_changed",
         [](const MainWindow& w) {
             const auto* box = w.findChild<QAbstractButton*>(w.inherits("tarnixq::PcMainWindow")
                                                                 ? "check_box_freeze_curve_a"
                                                                 : "push_button_freeze_curve_a");
             return w.get_reference_curve_state() == CurveState::FROZEN && box != nullptr &&
                    box->isChecked();
         }},
        {"debug", true, "debug_changed", [](const MainWindow& w) { return w.get_debug(); }},
        {"fps", 12.5, "fps_changed", [](const MainWindow& w) { return w.get_fps() == 12.5; }},
        {"screenshots_allowed", false, "screenshots_allowed_changed",
         [](const MainWindow& w) {
             const auto* button = w.findChild<QAbstractButton*>("push_button_save_image");
             return !w.get_screenshots_allowed() && button != nullptr && !button->isEnabled();
         }},
        {"score_threshold", 0.35, "",
         [](const MainWindow& w) { return w.get_score_threshold() == 0.35; }},
    };
    for (const PropertyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An unknown name gives index -1 and then an invalid QMetaProperty, which the assertion
        // catches. Without it a misspelled name would go on to setProperty, which creates a
        // dynamic property on the object and returns false.
        const QMetaProperty property =
            window.metaObject()->property(window.metaObject()->indexOfProperty(c.name));
        ASSERT_TRUE(property.isValid());
        // For a property without a change signal notifySignal() is an invalid method with an empty
        // name, which equals the empty signal of the score_threshold row.
        EXPECT_EQ(property.notifySignal().name(), QByteArray(c.signal));
        std::unique_ptr<QSignalSpy> spy;
        if (property.hasNotifySignal()) {
            // The spy has to exist before the write, or the emission would be missed.
            spy = std::make_unique<QSignalSpy>(&window, property.notifySignal());
        }
        ASSERT_TRUE(window.setProperty(c.name, c.value));
        EXPECT_TRUE(c.holds(window));
        EXPECT_EQ(window.property(c.name), c.value);
        if (spy) {
            // A count of two would mean that the setter and the control it updates call each other
            // and announce one change twice.
            EXPECT_EQ(spy->count(), 1);
        }
    }
}

TEST(WindowProperties, DesktopStateIsWrittenAndShownByName) {
    check_properties<PcWindow>();
}

TEST(WindowProperties, BuiltInScreenStateIsWrittenAndShownByName) {
    check_properties<EmbeddedWindow>();
}

}  // namespace
}  // namespace tarnixq
