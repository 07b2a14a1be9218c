#pragma once
// A run as a PDF on A4: the header, the failing pins ranked by score, the board photo with
// the pins marked, each failing pin's curves (vector) with its settings, and the passing pins.

#include "txreport/report_run.h"

class QIODevice;

namespace txreport {

// Writes the PDF to device, which is open for writing. Needs a QApplication (the plots are
// widgets).
void write_pdf(const ReportRun& run, QIODevice& device);

}  // namespace txreport
