#pragma once
// A report file: its form chosen by the file's extension, written atomically (a reader never
// sees half a report, and a failed write leaves an earlier file as it was).

#include <QCoreApplication>
#include <QIODevice>
#include <QString>
#include <memory>
#include <optional>

#include "txreport/report_run.h"

namespace txreport {

enum class ReportFormat { PDF, HTML };

// By extension, case-insensitive: ".pdf", ".html" or ".htm"; absent for any other.
std::optional<ReportFormat> report_format(const QString& path);

// Why a report could not be written at path, found before a run rather than after it:
// a wrong extension, a missing folder, a folder that takes no file. Absent when nothing stands
// in the way.
std::optional<QString> report_path_problem(const QString& path);

// Writes the report. ValueError for a wrong extension; OSError "<path>: <reason>" when the
// file cannot be written. Without a running application a widget-capable one is made for the
// time of the call on the offscreen platform (a report shows nothing on a screen); a running
// QCoreApplication without widgets cannot draw the plots (RuntimeError).
void write_report(const ReportRun& run, const QString& path);
// The same into a device open for writing, for a caller that stages the file itself.
// OSError when the device takes less than it is given.
void write_report(const ReportRun& run, ReportFormat format, QIODevice& device);

// The application object of a command-line tool: with widgets (a tool that writes a report) a
// QApplication on the offscreen platform, since a tool shows nothing on a screen; else a
// QCoreApplication. argc must outlive it.
std::unique_ptr<QCoreApplication> tool_application(int& argc, char** argv, bool widgets);

}  // namespace txreport
