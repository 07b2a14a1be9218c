#pragma once
// Runs recorded away from the thread that measures or shows them: a shared store that is away
// may keep a connection attempt waiting for seconds. The writer lives on a thread of its own
// and is reached through queued signals only; it answers each run with recorded or failed.

#include <QMetaType>
#include <QObject>
#include <QString>

#include "txresults/run_record.h"

namespace txresults {

class RunWriter : public QObject {
    Q_OBJECT

  public:
    // spool_path: where runs for a shared store wait; empty for the user's default spool.
    explicit RunWriter(QString spool_path = {}, QObject* parent = nullptr);

    // Registers the types that cross threads with the writer's signals; once, before the
    // first connection.
    static void register_types();

  public slots:
    // Records the run in the store of `url` (or its spool).
    void record(const QString& url, const txresults::RunRecord& run);

  signals:
    // Kept: in the store, or waiting in the spool (spooled, with the store's reason). note:
    // anything else worth telling (earlier runs that could not be sent along).
    void recorded(const QString& run_id, bool spooled, const QString& note);
    // Kept nowhere: the store and the spool both failed, or the address is bad.
    void failed(const QString& run_id, const QString& message);

  private:
    QString spool_path_;
};

}  // namespace txresults

Q_DECLARE_METATYPE(txresults::RunRecord)
