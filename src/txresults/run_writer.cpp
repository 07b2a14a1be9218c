/*
 * Runs RunRecorder inside a Qt slot and turns its outcome or exception into one answering signal
 * that carries the run's id.
 */
#include "txresults/run_writer.h"

#include "txresults/run_recorder.h"

namespace txresults {

RunWriter::RunWriter(QString spool_path, QObject* parent)
    : QObject(parent), spool_path_(std::move(spool_path)) {}

void RunWriter::register_types() {
    qRegisterMetaType<txresults::RunRecord>("txresults::RunRecord");
}

void RunWriter::record(const QString& url, const txresults::RunRecord& run) {
    const QString id = QString::fromStdString(run.id);
    try {
        // Built anew for each run, since the address comes with the call; inside the try, so a bad
        // address ends in failed.
        const RunRecorder recorder(url.toStdString(), spool_path_.isEmpty()
                                                          ? default_spool_path()
                                                          : spool_path_.toStdString());
        const RecordOutcome outcome = recorder.record(run);
        QString note =
            QString::fromStdString(outcome.spooled ? outcome.reason : outcome.spool_problem);
        emit recorded(id, outcome.spooled, note);
    } catch (const std::exception& e) {
        // Exceptions stop here because Qt does not support them leaving a slot.
        emit failed(id, QString::fromUtf8(e.what()));
    }
}

}  // namespace txresults
