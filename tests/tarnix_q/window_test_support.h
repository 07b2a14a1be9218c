#pragma once
// Pieces shared by the tests of the operator windows.

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tarnix_q/gui/embedded/embedded_main_window.h"
#include "tarnix_q/gui/pc/pc_main_window.h"
#include "txcore/elements/iv_curve.h"

namespace tarnixq {

// The real windows, with the sounds they start written down instead of sent to a speaker.
template <class Window>
class Recording : public Window {
  public:
    using Window::_set_score;
    using Window::play_match_wav;
    using Window::scroller;
    using Window::test_plan_ui_refresh;
    using Window::Window;
    std::vector<std::string> sounds;

  protected:
    void play_sound(const std::string& name) override { sounds.push_back(name); }
};

using PcWindow = Recording<PcMainWindow>;
using EmbeddedWindow = Recording<EmbeddedMainWindow>;

// A resistor's IV curve over one sine period: voltages in volts, currents in amperes.
inline txcore::IVCurve resistor(double ohms, double amplitude = 5.0, int points = 100) {
    std::vector<double> currents;
    std::vector<double> voltages;
    for (int k = 0; k < points; ++k) {
        const double v = amplitude * std::sin(2 * M_PI * k / points);
        voltages.push_back(v);
        currents.push_back(v / ohms);
    }
    return txcore::IVCurve(currents, voltages);
}

// The settings the plan tests start a window with: no save-as dialogs, so the plan is
// Reference/board.uzf under the storage's fallback path.
inline MainWindowSettings plan_test_settings() {
    MainWindowSettings s;
    s.score_threshold = 0.15;
    s.current = Current::CURRENT_2_5MA;
    s.frequency = Frequency::FREQUENCY_100HZ;
    s.voltage = Voltage::VOLTAGE_5V;
    s.screenshots_show_save_as_dialog = false;
    return s;
}

// Frames until the two frames dropped after a mode change are gone; channel A is live and
// measured in the window's mode.
inline void feed_channel_a(MainWindow& window, const txcore::IVCurve& a,
                           const std::optional<txcore::IVCurve>& b = std::nullopt) {
    const OperatingMode mode{window.get_current(), window.get_frequency(), window.get_voltage()};
    for (int i = 0; i < 3; ++i) {
        window.set_devices_ready(true);  // as the worker reports with every good frame
        window.set_curves(a, b, window.get_frequency(), window.get_voltage(), window.get_current(),
                          mode);
    }
}

}  // namespace tarnixq
