// The report of a pass of the test-plan tab: the pins scored so far with the plan's names,
// comments and photo, written while the pass goes on.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <exception>

#include "tarnix_q/gui/main_window.h"
#include "tarnix_q/screenshot/screenshot_file_manager.h"
#include "tarnix_q/testplan/plan_pass_recorder.h"
#include "txbase/log.h"
#include "txreport/report_file.h"
#include "txreport/report_from_results.h"

namespace tarnixq {

namespace {

constexpr char REPORT_FILTER[] = "PDF (*.pdf);;HTML (*.html *.htm)";

// The board's name as a piece of a file name: the name comes from a board file of a removable
// medium, so only letters, digits, '-' and '_' are kept (no separators, no "..").
QString file_name_piece(const QString& board) {
    QString piece;
    for (const QChar c : board) {
        if (piece.size() >= 40) {
            break;
        }
        piece += c.isLetterOrNumber() || c == '-' || c == '_' ? c : QChar('_');
    }
    return piece;
}

// "report_<board>_<time>.pdf" in folder, with a number added when such a file is there.
QString new_report_path(const QString& folder, const QString& board, const QDateTime& when) {
    QString stem = QStringLiteral("report");
    const QString piece = file_name_piece(board);
    if (!piece.isEmpty()) {
        stem += '_' + piece;
    }
    stem += '_' + when.toString(QStringLiteral("yyyy-MM-dd-HH.mm.ss"));
    const QDir dir(folder);
    QString path = dir.filePath(stem + QStringLiteral(".pdf"));
    for (int n = 2; QFileInfo::exists(path); ++n) {
        path = dir.filePath(QStringLiteral("%1_%2.pdf").arg(stem).arg(n));
    }
    return path;
}

}  // namespace

void MainWindow::show_report_outcome(bool written, const QString& text) {
    label_report_->setStyleSheet(written ? QString() : QStringLiteral("color: rgb(255, 0, 0);"));
    label_report_->setText(text);
}

void MainWindow::write_pass_report() {
    WithoutSound mute(*this);
    const std::optional<txresults::RunRecord> run = pass_recorder_->current_run();
    const std::optional<txcore::Board>& board = plan_->get_board();
    if (!run || !board) {
        show_report_outcome(false, QCoreApplication::translate(
                                       "t", "Нет измеренных точек: отчёт пока не о чем писать"));
        return;
    }
    QString path;
    if (show_save_as_dialog()) {
        const QString folder =
            QFileInfo(plan_->get_board_path().isEmpty() ? QDir::homePath()
                                                        : plan_->get_board_path())
                .absolutePath();
        const QString proposal = new_report_path(folder, QString::fromStdString(run->board_name),
                                                 QDateTime::currentDateTime());
        path = QFileDialog::getSaveFileName(
            this, QCoreApplication::translate("t", "Сохранить отчёт"), proposal, REPORT_FILTER);
        if (path.isEmpty()) {
            return;
        }
        // A name typed without an extension is taken as a PDF, the first of the filter.
        if (QFileInfo(path).suffix().isEmpty()) {
            path += QStringLiteral(".pdf");
        }
    } else {
        const std::optional<QString> root = screenshot_file_manager_->get_media_root();
        if (!root) {
            show_report_outcome(false, QCoreApplication::translate(
                                           "t", "Вставьте флешку: отчёт записывается на неё"));
            return;
        }
        path = new_report_path(*root, QString::fromStdString(run->board_name),
                               QDateTime::currentDateTime());
    }
    if (const auto problem = txreport::report_path_problem(path)) {
        TXLOG_ERROR("Report not written: {}", problem->toStdString());
        show_report_outcome(false,
                            QCoreApplication::translate("t", "Отчёт не записан: %1").arg(*problem));
        return;
    }
    try {
        txreport::ReportRun report = txreport::report_run(*run, &*board);
        // The pass is kept under an id of its own when it ends; this one names nothing.
        report.header.run_id.clear();
        txreport::write_report(report, path);
    } catch (const std::exception& e) {
        TXLOG_ERROR("Report not written: {}", e.what());
        show_report_outcome(false, QCoreApplication::translate("t", "Отчёт не записан: %1")
                                       .arg(QString::fromStdString(e.what())));
        return;
    }
    if (!show_save_as_dialog()) {
        // A stick pulled at once still holds the report.
        synchronize();
    }
    TXLOG_INFO("Report of the test plan pass written to {}", path.toStdString());
    show_report_outcome(
        true,
        QCoreApplication::translate("t", "Отчёт записан: %1").arg(QFileInfo(path).fileName()));
}

}  // namespace tarnixq
