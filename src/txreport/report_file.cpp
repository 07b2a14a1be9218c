/*
 * Picks a report's format from the file extension, checks ahead of time whether a path can take a
 * report, and writes the report. The path overload opens a file that replaces the target only on
 * commit and hands it to the device overload, which makes sure an application exists, runs the PDF
 * or HTML writer and turns device errors into exceptions.
 */
#include "txreport/report_file.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <memory>

#include "txbase/errors.h"
#include "txreport/html_report.h"
#include "txreport/pdf_report.h"

namespace txreport {

namespace {

// The plots are widgets, which need a QApplication; a command-line tool has none.
class ApplicationScope {
  public:
    // With no application one is made and lives as long as this object; a running QApplication is
    // used as it is; any other application object throws, since a process can hold only one.
    ApplicationScope() {
        if (QCoreApplication::instance() == nullptr) {
            // Must be set before the QApplication is constructed, which reads it then. It replaces
            // any value already there and stays set afterwards.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            app_ = std::make_unique<QApplication>(argc_, argv_);
        } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
            throw txcore::RuntimeError("a report needs a QApplication, not a QCoreApplication");
        }
    }

  private:
    // QApplication keeps references to argc and argv, so these members stand before app_ and are
    // destroyed after it.
    int argc_ = 1;
    char name_[16] = "tarnix-report";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

}  // namespace

std::unique_ptr<QCoreApplication> tool_application(int& argc, char** argv, bool widgets) {
    if (!widgets) {
        return std::make_unique<QCoreApplication>(argc, argv);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

// Only the part after the last dot counts: "run.PDF" is a PDF, "run.pdf.gz" is no report.
std::optional<ReportFormat> report_format(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QStringLiteral("pdf")) {
        return ReportFormat::PDF;
    }
    if (suffix == QStringLiteral("html") || suffix == QStringLiteral("htm")) {
        return ReportFormat::HTML;
    }
    return std::nullopt;
}

std::optional<QString> report_path_problem(const QString& path) {
    if (!report_format(path)) {
        return path + QStringLiteral(": a report is a .pdf or an .html file");
    }
    const QFileInfo target(path);
    if (target.isDir()) {
        return path + QStringLiteral(": is a folder");
    }
    // For a bare file name this is the current folder.
    const QString folder = target.absolutePath();
    if (!QFileInfo(folder).isDir()) {
        return path + QStringLiteral(": no such folder: ") + folder;
    }
    // Writing a file is the one test of writability that holds for every user and file system.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".tarnix-report-XXXXXX")));
    // The probe deletes itself when it goes out of scope, so the check leaves nothing in the
    // folder.
    if (!probe.open()) {
        return path + QStringLiteral(": cannot write in ") + folder + QStringLiteral(": ") +
               probe.errorString();
    }
    return std::nullopt;
}

void write_report(const ReportRun& run, ReportFormat format, QIODevice& device) {
    // Has to stay in scope until the report is built, because both writers draw widgets.
    ApplicationScope application;
    if (format == ReportFormat::PDF) {
        write_pdf(run, device);
    } else {
        const QByteArray page = html_report(run);
        // A short write counts as a failure too, not just an error return.
        if (device.write(page) != page.size()) {
            throw txcore::OSError(device.errorString().toStdString());
        }
    }
    // QPdfWriter reports no write errors of its own; a file knows them.
    if (const auto* file = qobject_cast<QFileDevice*>(&device);
        file && file->error() != QFileDevice::NoError) {
        throw txcore::OSError(file->errorString().toStdString());
    }
}

void write_report(const ReportRun& run, const QString& path) {
    const auto format = report_format(path);
    if (!format) {
        throw txcore::ValueError(
            (path + QStringLiteral(": a report is a .pdf or an .html file")).toStdString());
    }
    // Writes to a temporary file beside the target. Leaving this function by an exception before
    // commit discards it.
    QSaveFile file(path);
    const auto failed = [&](const QString& reason) {
        return txcore::OSError((path + QStringLiteral(": ") + reason).toStdString());
    };
    if (!file.open(QIODevice::WriteOnly)) {
        throw failed(file.errorString());
    }
    // Only an OSError gets the path put before its reason; other exceptions pass through
    // unchanged.
    try {
        write_report(run, *format, file);
    } catch (const txcore::OSError& e) {
        throw failed(QString::fromStdString(e.what()));
    }
    if (!file.commit()) {
        throw failed(file.errorString());
    }
}

}  // namespace txreport
