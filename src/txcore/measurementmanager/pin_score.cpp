#include "txcore/measurementmanager/pin_score.h"

#include <algorithm>
#include <vector>

#include "txbase/errors.h"

namespace txcore {

// Measured on the emulated rig (scripts/tolerance_study.py; the README has the figures). Good
// boards scored at most 0.002 against their closest reference, parts varied by up to +-20 %:
// the comparison tolerates the noise of the mode, and with it most of a part's tolerance. The
// lower bound is ten times that, and still under what most parts 30 % off score at +-5 %
// (0.02 to 0.14). The upper bound is under the least a gross fault scored (an open, a short or
// a diode in a part's place: 0.33), so that no pin learns to pass those. The margin leaves
// room for a good board beyond the ones learned: of four boards drawn alike, the fourth lies
// outside the other three's range every other time.
const ToleranceRule LEARNED_TOLERANCE{1.5, 0.02, 0.3};

double pin_threshold(const Pin& pin, double board_threshold) {
    return pin.threshold.value_or(board_threshold);
}

PinScore score_pin(const Pin& pin, const IVCurve& test, double board_threshold,
                   const CurveComparison& compare) {
    const std::vector<Measurement> references = pin.get_reference_measurements();
    if (references.empty()) {
        throw ValueError("The pin has no reference curve");
    }
    PinScore result;
    result.reference_count = references.size();
    result.threshold = pin_threshold(pin, board_threshold);
    result.own_threshold = pin.threshold.has_value();
    for (std::size_t i = 0; i < references.size(); ++i) {
        const double score = compare(references[i].ivc, test);
        if (i == 0 || score < result.score) {
            result.score = score;
            result.reference = i;
        }
    }
    return result;
}

std::optional<double> reference_spread(const Pin& pin, const CurveComparison& compare) {
    const std::vector<Measurement> references = pin.get_reference_measurements();
    if (references.size() < 2) {
        return std::nullopt;
    }
    double spread = 0.0;
    for (std::size_t i = 0; i < references.size(); ++i) {
        for (std::size_t j = 0; j < references.size(); ++j) {
            // Both ways round: nothing promises that a comparison is symmetric.
            if (i != j) {
                spread = std::max(spread, compare(references[i].ivc, references[j].ivc));
            }
        }
    }
    return spread;
}

std::optional<double> learned_threshold(const Pin& pin, const CurveComparison& compare,
                                        const ToleranceRule& rule) {
    const std::optional<double> spread = reference_spread(pin, compare);
    if (!spread) {
        return std::nullopt;
    }
    return std::clamp(*spread * rule.margin, rule.lowest, rule.highest);
}

}  // namespace txcore
