#pragma once
// Pieces shared by the tests of the operator windows.

#include <cmath>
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

}  // namespace tarnixq
