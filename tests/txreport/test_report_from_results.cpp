// Reports of runs kept in the results store: what the store keeps and what the plan adds.
#include <gtest/gtest.h>

#include "report_samples.h"
#include "txbase/errors.h"
#include "txreport/report_from_results.h"

namespace {

using txreport::Verdict;
using txresults::PinVerdict;

// Builds one stored pin. Plan indexes 1 and 2 become pins 1 and 2 of element 1, and index 3
// becomes pin 3 - 2 = 1 of element 2. The measured and the reference curve are made with different
// arguments, 0 and 1000, so a test can tell which one ended up where in the report.
txresults::PinRecord kept_pin(int index, PinVerdict verdict, std::optional<double> score) {
    txresults::PinRecord pin;
    pin.plan_index = index;
    pin.element_number = index <= 2 ? 1 : 2;
    pin.pin_number = index <= 2 ? index : index - 2;
    pin.verdict = verdict;
    pin.score = score;
    pin.threshold = 0.2;
    pin.settings = txtest::probe_settings();
    pin.curve = txtest::probe_curve(0);
    pin.reference_curve = txtest::probe_curve(1000);
    return pin;
}

// Returns a fresh record on each call, so a test may change its copy freely. Its three pins cover
// a pass (0.01 against 0.2), a failure (0.6 against 0.2) and a skipped pin with no score.
txresults::RunRecord kept_run() {
    txresults::RunRecord run;
    run.id = "3f2a91c0-0000-4000-8000-000000000001";
    run.started = QDateTime(QDate(2026, 12, 16), QTime(8, 0), Qt::UTC);
    run.station = "bench-2";
    run.operator_name = "petrov";
    run.board_name = "PSU-42 rev B";
    run.serial = "SN-7";
    run.result = txresults::RunResult::FAIL;
    run.pins = {kept_pin(1, PinVerdict::PASS, 0.01), kept_pin(2, PinVerdict::OVER_THRESHOLD, 0.6),
                kept_pin(3, PinVerdict::SKIPPED, std::nullopt)};
    // kept_pin fills in both curves whatever the verdict, so the skipped pin has to lose them
    // here. It still keeps its threshold and settings.
    run.pins[2].curve.reset();
    run.pins[2].reference_curve.reset();
    return run;
}

TEST(ReportOfAKeptRun, TakesTheHeaderAndEveryPinFromTheStore) {
    const txreport::ReportRun report = txreport::report_run(kept_run());
    EXPECT_EQ(report.header.run_id, "3f2a91c0-0000-4000-8000-000000000001");
    EXPECT_EQ(report.header.board, "PSU-42 rev B");
    EXPECT_EQ(report.header.serial, "SN-7");
    EXPECT_EQ(report.header.station, "bench-2");
    EXPECT_EQ(report.header.operator_name, "petrov");
    EXPECT_EQ(report.header.result, "fail");
    // The sample sets a threshold only on its pins, each 0.2, and the header is expected to show
    // that common value.
    EXPECT_EQ(report.header.threshold, 0.2);
    EXPECT_EQ(report.header.started, kept_run().started);
    ASSERT_EQ(report.pins.size(), 3u);
    // The list counts from 0 and plan numbers from 1, so entry 1 is plan pin 2, the one that
    // failed.
    const txreport::PinResult& pin = report.pins[1];
    EXPECT_EQ(pin.number, 2);
    EXPECT_EQ(pin.element, 1);
    EXPECT_EQ(pin.pin_in_element, 2);
    EXPECT_EQ(pin.verdict, Verdict::OVER_THRESHOLD);
    EXPECT_EQ(pin.score, 0.6);
    EXPECT_EQ(pin.settings, txtest::probe_settings());
    EXPECT_EQ(pin.reference, txtest::probe_curve(1000));
    EXPECT_EQ(pin.test, txtest::probe_curve(0));
    // Names, comments and positions come from the plan. No plan was passed, so they stay empty.
    EXPECT_TRUE(pin.element_name.isEmpty() && pin.comment.isEmpty() && !pin.position);
    EXPECT_EQ(report.pins[2].verdict, Verdict::SKIPPED);
    EXPECT_FALSE(report.pins[2].reference || report.pins[2].test);
    EXPECT_FALSE(report.photo);
}

TEST(ReportOfAKeptRun, AReferenceRunShowsTheStoredCurveAsTheReference) {
    txresults::RunRecord run = kept_run();
    run.kind = txresults::RunKind::REFERENCE;
    run.result = txresults::RunResult::PASS;
    // Turns the sample into a reference run: each pin is left with one curve, no score and no
    // threshold, so nothing was compared.
    for (auto& pin : run.pins) {
        pin.verdict = PinVerdict::REFERENCE_STORED;
        pin.threshold.reset();
        pin.score.reset();
        pin.reference_curve.reset();
    }
    const txreport::ReportRun report = txreport::report_run(run);
    EXPECT_FALSE(report.header.threshold);
    EXPECT_EQ(report.pins[0].verdict, Verdict::REFERENCE_STORED);
    // probe_curve(0) was stored as the pin's measured curve. For a reference run it must move to
    // the reference side and leave the test side empty.
    EXPECT_EQ(report.pins[0].reference, txtest::probe_curve(0));
    EXPECT_FALSE(report.pins[0].test);
    EXPECT_TRUE(txreport::failing_pins(report).empty());
}

TEST(ReportOfAKeptRun, ThePlanAddsNamesCommentsAndThePhoto) {
    txcore::Pin commented(120, 40);
    commented.comment = "near the fuse";
    txcore::Element first({txcore::Pin(100, 40), commented});
    first.name = "U1";
    // Plan pins are numbered through all elements in order: U1 holds pins 1 and 2, and the unnamed
    // second element holds pin 3.
    txcore::Board plan({first, txcore::Element({txcore::Pin(300, 40)})}, txtest::board_photo());

    const txreport::ReportRun report = txreport::report_run(kept_run(), &plan);
    ASSERT_TRUE(report.photo);
    EXPECT_EQ(report.photo->size(), txtest::board_photo().size());
    EXPECT_EQ(report.pins[1].element_name, "U1");
    EXPECT_EQ(report.pins[1].comment, "near the fuse");
    EXPECT_EQ(report.pins[1].position, QPointF(120, 40));
    // An element without a name gives an empty string, while its pin still gets a position.
    EXPECT_EQ(report.pins[2].element_name, "");
    EXPECT_EQ(report.pins[2].position, QPointF(300, 40));

    // A position only has meaning on a photo. With the image gone the report drops it, though the
    // plan's pins still have their coordinates.
    plan.image.reset();
    EXPECT_FALSE(txreport::report_run(kept_run(), &plan).pins[1].position);
}

TEST(ReportOfAKeptRun, ARunOfSomeOfThePlansPinsLeavesTheOthersOut) {
    txcore::Pin commented(120, 40);
    commented.comment = "near the fuse";
    txcore::Board plan({txcore::Element({txcore::Pin(100, 40), commented}),
                        txcore::Element({txcore::Pin(300, 40), txcore::Pin(0, 0)})});
    // Pins 1 to 3 of four measured, pin 4 left.
    txreport::ReportRun report = txreport::report_run(kept_run(), &plan);
    ASSERT_EQ(report.pins.size(), 3u);
    EXPECT_EQ(report.pins[1].comment, "near the fuse");
    // Only pin 2 measured.
    txresults::RunRecord some = kept_run();
    // Leaves only the record with plan index 2, now first in the list. Its comment must be found
    // by that index, since matching by place in the list would pick plan pin 1, which has none.
    some.pins.erase(some.pins.begin());
    some.pins.pop_back();
    report = txreport::report_run(some, &plan);
    ASSERT_EQ(report.pins.size(), 1u);
    EXPECT_EQ(report.pins[0].number, 2);
    EXPECT_EQ(report.pins[0].comment, "near the fuse");

    // A pin the plan has not: the run measured another plan.
    plan.elements.pop_back();
    // The plan is down to two pins while the kept run still has a record for pin 3.
    EXPECT_THROW(txreport::report_run(kept_run(), &plan), txcore::ValueError);
    // Plan indexes start at 1, so 0 is refused just as an index past the end is.
    some.pins[0].plan_index = 0;
    EXPECT_THROW(txreport::report_run(some, &plan), txcore::ValueError);
}

}  // namespace
