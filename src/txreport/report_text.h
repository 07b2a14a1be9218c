#pragma once
// The words of a report that both forms share, so the PDF and the HTML page say the same.

#include <QString>
#include <utility>
#include <vector>

#include "txreport/report_run.h"

namespace txreport {

// "Tarnix Q test report".
QString report_title();
// The header as label/value pairs in reading order (board, serial, date, station, operator,
// result, threshold, pins, and the run's id when it was kept).
std::vector<std::pair<QString, QString>> header_fields(const ReportRun& run);
// "2 R5": the element's number and its name when it has one.
QString element_text(const PinResult& pin);
// "Pin 7, element 2 R5".
QString pin_title(const PinResult& pin);
// The score, or a dash for a pin without one.
QString pin_score_text(const PinResult& pin);
// "Pin 7, element 2 R5: over threshold, score 0.420": the title of a failing pin's curves.
QString pin_heading(const PinResult& pin);
// The pin's settings, or a note that none were recorded.
QString pin_settings_text(const PinResult& pin);
// Which curve is which, or which one is missing.
QString curves_legend(const PinResult& pin);
// True when the run's result is a pass.
bool run_passed(const ReportRun& run);

}  // namespace txreport
