#pragma once
// The results database: runs written whole (one transaction each, idempotent by run id) and
// read back as the records of run_record.h. One class for both back ends through Qt SQL:
// SQLite (QSQLITE) for a station's own file, PostgreSQL (QPSQL) for a store shared by several
// stations. Every statement takes its values as bound parameters.
//
// Store addresses ("store URLs"):
//     sqlite:///absolute/path/results.sqlite
//     postgresql://user@host[:port]/database    (postgres:// too; user and host may be left out)
// A PostgreSQL password is never part of an address: libpq takes it from PGPASSWORD or
// ~/.pgpass (and host, port, SSL mode from PGHOST, PGPORT, PGSSLMODE when the address leaves
// them out), so it never shows on a command line, in a settings file or in a message.

#include <QSqlDatabase>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "txbase/errors.h"
#include "txresults/run_record.h"

namespace txresults {

// The store cannot be reached: no server, no such folder, a connection that broke.
TXCORE_ERROR_CLASS(StoreUnreachable, public txcore::OSError);
// The store was reached but did not do what was asked: a refused or failed write (a full disk,
// no permission), a schema newer than this program knows.
TXCORE_ERROR_CLASS(StoreError, public txcore::RuntimeError);

// A store address taken apart; ValueError for anything else, and for an address that holds a
// password.
struct StoreAddress {
    enum class Kind { SQLITE, POSTGRESQL };
    Kind kind = Kind::SQLITE;
    QString path;  // SQLite: the database file
    QString user;  // PostgreSQL: each empty when the address leaves it out
    QString host;
    int port = -1;
    QString database;

    static StoreAddress parse(const std::string& url);
    bool shared() const { return kind == Kind::POSTGRESQL; }
};

// sqlite://$XDG_DATA_HOME/tarnix-q/results.sqlite (~/.local/share when XDG_DATA_HOME is unset).
std::string default_store_url();

// The schema version this program writes; older stores are migrated when opened.
constexpr int SCHEMA_VERSION = 2;

class ResultsStore {
  public:
    // Connects and brings the schema up to SCHEMA_VERSION (one transaction, one station at a
    // time). ValueError for a bad address, StoreUnreachable, StoreError (also for a store of a
    // newer schema, which is left alone). create_folder: make the SQLite file's folder when it
    // is missing (the default store) rather than calling the store unreachable.
    explicit ResultsStore(const std::string& url, bool create_folder = false);
    ~ResultsStore();
    ResultsStore(const ResultsStore&) = delete;
    ResultsStore& operator=(const ResultsStore&) = delete;

    const std::string& url() const { return url_; }
    const StoreAddress& address() const { return address_; }
    int schema_version();

    // Writes the run with its measurers and pins in one transaction; false (and nothing
    // written) when a run of this id is there already. outbox_target: also note the run as
    // waiting to be sent to that store (the spool).
    bool insert_run(const RunRecord& run, const std::optional<std::string>& outbox_target = {});

    // Newest first.
    std::vector<RunSummary> list_runs(const RunFilter& filter = {});
    // The run of this id, or of the one id that starts with these characters (at least 4);
    // absent when there is none, ValueError when several match.
    std::optional<RunRecord> read_run(const std::string& id_or_prefix);
    // Every pin of the board's test runs, the weakest first: most fails, then highest median
    // score, then plan order.
    std::vector<PinStatistics> pin_statistics(const std::string& board_name);

    // The spool's side: ids of runs waiting for the store `target`, oldest first; the number
    // waiting for other stores; and a sent run removed.
    std::vector<std::string> outbox(const std::string& target);
    int outbox_elsewhere(const std::string& target);
    void remove_run(const std::string& id);

  private:
    void open(bool create_folder);
    void migrate();
    void begin_write();
    void commit();
    void rollback() noexcept;
    [[noreturn]] void fail(const QString& what, const class QSqlError& error);

    std::string url_;
    StoreAddress address_;
    QString connection_;
};

}  // namespace txresults
