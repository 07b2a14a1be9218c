#pragma once
// The verdict on a test curve at a pin, one rule for every caller (the window, the scan and
// its reports): the score is the smallest score against any of the pin's references (a test
// curve is as good as the closest good board), and it fails from the pin's own threshold, or
// the board's when the pin has none.
//
// Learning a pin's threshold: good boards differ by their parts' tolerances, more on some pins
// than on others. The spread of a pin is the largest score between two of its references; its
// threshold is that spread times LEARNED_TOLERANCE.margin, kept within LEARNED_TOLERANCE's
// bounds. A pin with a single reference shows no spread and keeps the board's threshold.

#include <cstddef>
#include <functional>
#include <optional>

#include "txcore/elements/board.h"
#include "txcore/elements/iv_curve.h"
#include "txcore/elements/pin.h"

namespace txcore {

// The score of a test curve against a reference curve, reference first (compare_ivc with the
// noise amplitudes of the references' operating mode, as a rule).
using CurveComparison = std::function<double(const IVCurve& reference, const IVCurve& test)>;

struct PinScore {
    double score = 0.0;
    std::size_t reference = 0;        // the closest reference, counted from 0
    std::size_t reference_count = 0;  // how many the pin has (boards it was learned from)
    double threshold = 0.0;           // the threshold that applies
    bool own_threshold = false;       // the pin's own, not the board's

    bool passed() const { return score < threshold; }
};

// The threshold that applies at pin.
double pin_threshold(const Pin& pin, double board_threshold);

// Scores test against every reference of pin (Pin::get_reference_measurements). ValueError
// when the pin has no reference, and the pin's own errors; errors of compare go to the caller.
PinScore score_pin(const Pin& pin, const IVCurve& test, double board_threshold,
                   const CurveComparison& compare);

// How a threshold is learned from the spread of a pin's references. The figures come from
// measurements on the emulated rig; the README says how they were chosen.
struct ToleranceRule {
    double margin;
    double lowest;
    double highest;
};
extern const ToleranceRule LEARNED_TOLERANCE;

// The largest score between two references of pin, both ways round; absent with fewer than
// two references.
std::optional<double> reference_spread(const Pin& pin, const CurveComparison& compare);

// The threshold learned from the spread of pin's references; absent with fewer than two.
std::optional<double> learned_threshold(const Pin& pin, const CurveComparison& compare,
                                        const ToleranceRule& rule = LEARNED_TOLERANCE);

}  // namespace txcore
