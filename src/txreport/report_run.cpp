/*
 * Holds the rules the report formats share: how verdicts read, which of them fail, how pins are
 * split and ordered, and how numbers and settings are written. It also builds the pin results
 * straight from a measured board and a list of outcomes. The failing and passing lists are
 * complementary, since both ask is_failing, and they hold pointers into the run, so the run must
 * outlive them and its pins must not be moved.
 */
#include "txreport/report_run.h"

#include <algorithm>

#include "txbase/errors.h"

namespace txreport {

QString verdict_text(Verdict verdict) {
    switch (verdict) {
        case Verdict::PASS:
            return QStringLiteral("pass");
        case Verdict::OVER_THRESHOLD:
            return QStringLiteral("over threshold");
        case Verdict::NOT_COMPARABLE:
            return QStringLiteral("not comparable");
        case Verdict::SKIPPED:
            return QStringLiteral("skipped");
        case Verdict::NO_REFERENCE:
            return QStringLiteral("no reference");
        case Verdict::REFERENCE_STORED:
            return QStringLiteral("reference stored");
    }
    return QStringLiteral("unknown");
}

// Skipped pins, pins without a reference and those not comparable count as failing too: a pin
// passes only when it was found good or its reference was stored.
bool is_failing(Verdict verdict) {
    return verdict != Verdict::PASS && verdict != Verdict::REFERENCE_STORED;
}

std::vector<const PinResult*> failing_pins(const ReportRun& run) {
    std::vector<const PinResult*> failing;
    for (const auto& pin : run.pins) {
        if (is_failing(pin.verdict)) {
            failing.push_back(&pin);
        }
    }
    // Scored pins come first, highest score on top, then those without a score. Equal pins keep
    // the run's order because the sort is stable: scores 0.2, none, 0.9 become 0.9, 0.2, none.
    std::stable_sort(failing.begin(), failing.end(), [](const PinResult* a, const PinResult* b) {
        if (a->score.has_value() != b->score.has_value()) {
            return a->score.has_value();
        }
        // Both scores are present or both absent here. Two absent ones compare as equal, as a
        // strict ordering requires.
        return a->score && *a->score > *b->score;
    });
    return failing;
}

std::vector<const PinResult*> passing_pins(const ReportRun& run) {
    std::vector<const PinResult*> passing;
    for (const auto& pin : run.pins) {
        if (!is_failing(pin.verdict)) {
            passing.push_back(&pin);
        }
    }
    return passing;
}

// Outcomes are matched to pins by position, walking the elements in order and the pins within
// each, so there must be exactly one per pin. Either mismatch throws.
std::vector<PinResult> pins_from_board(const txcore::Board& board,
                                       const std::vector<PinOutcome>& outcomes, double threshold) {
    std::vector<PinResult> pins;
    int number = 0;
    for (std::size_t e = 0; e < board.elements.size(); ++e) {
        const txcore::Element& element = board.elements[e];
        for (std::size_t p = 0; p < element.pins.size(); ++p) {
            const txcore::Pin& pin = element.pins[p];
            if (static_cast<std::size_t>(number) >= outcomes.size()) {
                throw txcore::ValueError("more pins on the board than outcomes");
            }
            const PinOutcome& outcome = outcomes[static_cast<std::size_t>(number)];
            PinResult result;
            // Up to here number is the index of the outcome, from 0; from here on it is the pin's
            // number, from 1. With elements of 2 and 3 pins, the second pin of the second element
            // takes outcomes[3] and becomes number 4, element 2, pin 2.
            result.number = ++number;
            result.element = static_cast<int>(e) + 1;
            result.pin_in_element = static_cast<int>(p) + 1;
            result.element_name = QString::fromStdString(element.name.value_or(""));
            result.comment = QString::fromStdString(pin.comment.value_or(""));
            result.score = outcome.score;
            result.threshold = threshold;
            result.verdict = outcome.verdict;
            if (const auto reference = pin.get_reference_measurement()) {
                result.settings = reference->settings;
                result.reference = reference->ivc;
            }
            const auto tests = pin.get_non_reference_measurements();
            if (!tests.empty()) {
                // Of several test measurements the last in the list is shown. Its settings are
                // used only when there is no reference to give them.
                result.test = tests.back().ivc;
                if (!result.settings) {
                    result.settings = tests.back().settings;
                }
            }
            if (board.image && !board.image->isNull()) {
                result.position = QPointF(pin.x, pin.y);
            }
            pins.push_back(std::move(result));
        }
    }
    // The loop has already thrown on too few outcomes, so a difference here means some were left
    // over.
    if (static_cast<std::size_t>(number) != outcomes.size()) {
        throw txcore::ValueError("fewer pins on the board than outcomes");
    }
    return pins;
}

QString score_text(double score) {
    return QString::number(score, 'f', 3);
}

// The 'g' format drops trailing zeros, so 5.0 V reads "5". Seven digits for the resistance keep
// 1000000 Ohm written out, where six would give "1e+06".
QString settings_text(const txcore::MeasurementSettings& settings) {
    QString text = QStringLiteral("%1 Hz, %2 V, %3 Ohm, %4 samples/s")
                       .arg(settings.probe_signal_frequency)
                       .arg(settings.max_voltage, 0, 'g', 6)
                       .arg(settings.internal_resistance, 0, 'g', 7)
                       .arg(settings.sampling_rate);
    if (settings.precharge_delay) {
        text += QStringLiteral(", precharge %1 s").arg(*settings.precharge_delay, 0, 'g', 6);
    }
    return text;
}

}  // namespace txreport
