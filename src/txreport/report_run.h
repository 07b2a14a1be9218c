#pragma once
// What a report shows of one test run: the header (which board, when, where, by whom, with
// which outcome) and one record per pin with its verdict, score, settings and curves, plus the
// board photo and the pins' places on it when the plan has a photo. A report is made from
// these records alone, whether they come from a run that has just ended or from the results
// kept of an earlier one.

#include <QDateTime>
#include <QImage>
#include <QPointF>
#include <QString>
#include <optional>
#include <vector>

#include "txcore/elements/board.h"
#include "txcore/elements/iv_curve.h"
#include "txcore/elements/measurement_settings.h"

namespace txreport {

// REFERENCE_STORED: a reference run measured the pin; it neither passed nor failed a test.
enum class Verdict {
    PASS,
    OVER_THRESHOLD,
    NOT_COMPARABLE,
    SKIPPED,
    NO_REFERENCE,
    REFERENCE_STORED
};

// "pass", "over threshold", "not comparable", "skipped", "no reference", "reference stored".
QString verdict_text(Verdict verdict);

struct PinResult {
    int number = 0;          // in plan order, from 1 (as tarnix-scan numbers pins)
    int element = 0;         // from 1
    int pin_in_element = 0;  // from 1
    QString element_name;    // empty when the element has none
    QString comment;
    std::optional<double> score;
    double threshold = 0.0;
    Verdict verdict = Verdict::PASS;
    std::optional<txcore::MeasurementSettings> settings;
    std::optional<txcore::IVCurve> reference;
    std::optional<txcore::IVCurve> test;
    // Where the pin is on the board photo, in the photo's pixels.
    std::optional<QPointF> position;
};

struct RunHeader {
    QString run_id;  // the run's id in the results store; empty when it was not kept
    QString board;
    QString serial;  // empty when none was given
    QDateTime started;
    QString station;
    QString operator_name;
    QString result;  // "pass", "fail" or "interrupted"
    std::optional<double> threshold;  // absent for a run that scored nothing
};

struct ReportRun {
    RunHeader header;
    std::vector<PinResult> pins;
    std::optional<QImage> photo;
};

// A pin a reader must look at: over the threshold, not comparable, skipped or without reference.
bool is_failing(Verdict verdict);
// The failing pins, highest score first; those without a score (not measured, not comparable)
// after them, in plan order.
std::vector<const PinResult*> failing_pins(const ReportRun& run);
// The others, in plan order.
std::vector<const PinResult*> passing_pins(const ReportRun& run);

// How one pin of a board came out, as the run that measured it saw it.
struct PinOutcome {
    Verdict verdict = Verdict::PASS;
    std::optional<double> score;
};

// The pins of a board after a test run: outcomes in plan order, one per pin (ValueError
// otherwise). Curves are the pin's reference and its last test measurement; positions are
// given only when the board has a photo.
std::vector<PinResult> pins_from_board(const txcore::Board& board,
                                       const std::vector<PinOutcome>& outcomes, double threshold);

// "0.123": the score as the tools print it.
QString score_text(double score);
// "100 Hz, 5 V, 4750 Ohm, 10000 samples/s" and the precharge delay when there is one.
QString settings_text(const txcore::MeasurementSettings& settings);

}  // namespace txreport
