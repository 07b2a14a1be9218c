/*
 * Turns a stored run record into the run the report writers take. The record supplies the
 * measurements and verdicts; the plan, when given, adds names, comments, photo and positions,
 * matched through each record's plan index. All indexes are checked against the plan before the
 * first pin is converted, so a plan that does not fit throws and yields no partial report.
 */
#include "txreport/report_from_results.h"

#include "txbase/errors.h"

namespace txreport {

namespace {

Verdict verdict_of(txresults::PinVerdict verdict) {
    switch (verdict) {
        case txresults::PinVerdict::PASS:
            return Verdict::PASS;
        case txresults::PinVerdict::OVER_THRESHOLD:
            return Verdict::OVER_THRESHOLD;
        case txresults::PinVerdict::NOT_COMPARABLE:
            return Verdict::NOT_COMPARABLE;
        case txresults::PinVerdict::SKIPPED:
            return Verdict::SKIPPED;
        case txresults::PinVerdict::NO_REFERENCE:
            return Verdict::NO_REFERENCE;
        case txresults::PinVerdict::REFERENCE_STORED:
            return Verdict::REFERENCE_STORED;
    }
    // Reached only by a value outside the named cases. It then counts as failing, since is_failing
    // lets through only PASS and REFERENCE_STORED.
    return Verdict::SKIPPED;
}

// The plan's pins in plan order, with their elements.
std::vector<std::pair<const txcore::Element*, const txcore::Pin*>> plan_pins(
    const txcore::Board& plan) {
    // The pointers lead into the plan and hold only while it lives unchanged. Entry i belongs to
    // plan index i + 1.
    std::vector<std::pair<const txcore::Element*, const txcore::Pin*>> pins;
    for (const auto& element : plan.elements) {
        for (const auto& pin : element.pins) {
            pins.emplace_back(&element, &pin);
        }
    }
    return pins;
}

}  // namespace

// Without a plan the element names, comments, positions and photo stay unset, and the plan indexes
// are not checked. Pins keep the order of the record.
ReportRun report_run(const txresults::RunRecord& record, const txcore::Board* plan) {
    ReportRun run;
    run.header.run_id = QString::fromStdString(record.id);
    run.header.board = QString::fromStdString(record.board_name);
    run.header.serial = QString::fromStdString(record.serial.value_or(""));
    run.header.started = record.started;
    run.header.station = QString::fromStdString(record.station);
    run.header.operator_name = QString::fromStdString(record.operator_name);
    run.header.result = QString::fromLatin1(txresults::to_text(record.result));
    const auto pins = plan ? plan_pins(*plan)
                           : std::vector<std::pair<const txcore::Element*, const txcore::Pin*>>{};
    // A run may have measured only some of the plan's pins (a pass left before its end); a
    // pin the plan does not have means the plan is another one.
    if (plan) {
        for (const auto& kept : record.pins) {
            // Plan indexes count from 1: with 12 pins, 1 to 12 pass while 0 and 13 throw. The test
            // for less than 1 comes first, so a negative index is never cast to a huge unsigned
            // one.
            if (kept.plan_index < 1 || static_cast<std::size_t>(kept.plan_index) > pins.size()) {
                throw txcore::ValueError("the plan has " + std::to_string(pins.size()) +
                                         " pins, the run measured pin " +
                                         std::to_string(kept.plan_index));
            }
        }
    }
    const bool photo = plan && plan->image && !plan->image->isNull();
    if (photo) {
        run.photo = plan->image;
    }
    for (const auto& kept : record.pins) {
        PinResult pin;
        pin.number = kept.plan_index;
        pin.element = kept.element_number;
        pin.pin_in_element = kept.pin_number;
        pin.score = kept.score;
        // A pin without a threshold gets 0.0, which the result cannot tell from a real threshold
        // of zero.
        pin.threshold = kept.threshold.value_or(0.0);
        // The header takes the threshold of the first pin that has one; later pins do not change
        // it.
        if (kept.threshold && !run.header.threshold) {
            run.header.threshold = kept.threshold;
        }
        pin.verdict = verdict_of(kept.verdict);
        pin.settings = kept.settings;
        // For a stored reference the measured curve goes in as the reference and test stays empty,
        // so the plot shows it in the reference's colour. For the other verdicts it is the test
        // curve, next to the reference it was compared with.
        if (kept.verdict == txresults::PinVerdict::REFERENCE_STORED) {
            pin.reference = kept.curve;  // the curve measured is the new reference
        } else {
            pin.reference = kept.reference_curve;
            pin.test = kept.curve;
        }
        const std::size_t index = static_cast<std::size_t>(kept.plan_index - 1);
        // The plan is tested first, because without one the index was never checked and must not
        // be used.
        if (plan && index < pins.size()) {
            const auto& [element, plan_pin] = pins[index];
            pin.element_name = QString::fromStdString(element->name.value_or(""));
            pin.comment = QString::fromStdString(plan_pin->comment.value_or(""));
            // A position means something only on a photo, so it is left unset when there is none.
            if (photo) {
                pin.position = QPointF(plan_pin->x, plan_pin->y);
            }
        }
        run.pins.push_back(std::move(pin));
    }
    return run;
}

}  // namespace txreport
