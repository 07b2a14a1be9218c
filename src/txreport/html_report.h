#pragma once
// A run as one self-contained HTML page: the same content as the PDF, pictures inline as data:
// URIs and nothing fetched from anywhere, laid out for A4 and for a phone's narrow screen.

#include <QByteArray>

#include "txreport/report_run.h"

namespace txreport {

// The page, UTF-8. Needs a QApplication (the plots are widgets).
QByteArray html_report(const ReportRun& run);

}  // namespace txreport
