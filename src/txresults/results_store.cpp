/*
 * Keeps test runs in a SQLite or PostgreSQL database, through one named Qt connection for each
 * ResultsStore. The constructor parses the address, opens the database and brings its schema up to
 * date, so the other methods can count on the tables. Writes run between begin_write and commit,
 * with a rollback when something throws, so a run is stored or removed as a whole. Reads turn rows
 * back into records, with SQL NULL standing for an empty optional. Failed statements are reported
 * through fail, which decides between StoreUnreachable and StoreError.
 */
#include "txresults/results_store.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>
#include <QVariant>
#include <algorithm>
#include <map>
#include <tuple>

#include "txbase/data_root.h"

namespace txresults {

namespace {

// The schema, step by step: STEPS[i] brings a store from version i to version i + 1. The
// statements are the same for SQLite and PostgreSQL (both know TEXT, INTEGER and DOUBLE
// PRECISION). A step is never changed once released; a change is a new step.
const std::vector<std::vector<const char*>> STEPS = {
    // 1: runs, their measurers and pins; the spool's list of runs waiting to be sent.
    {
        "CREATE TABLE schema_version (version INTEGER NOT NULL)",
        "INSERT INTO schema_version (version) VALUES (0)",
        "CREATE TABLE runs ("
        " id TEXT PRIMARY KEY, started TEXT NOT NULL, ended TEXT NOT NULL, tool TEXT NOT NULL,"
        " station TEXT NOT NULL, operator TEXT NOT NULL, board TEXT NOT NULL,"
        " plan_hash TEXT NOT NULL, serial TEXT, kind TEXT NOT NULL, result TEXT NOT NULL)",
        "CREATE TABLE run_measurers ("
        " run_id TEXT NOT NULL REFERENCES runs (id), position INTEGER NOT NULL,"
        " address TEXT NOT NULL, manufacturer TEXT NOT NULL, device_class TEXT NOT NULL,"
        " device_name TEXT NOT NULL, firmware_version TEXT NOT NULL,"
        " hardware_version TEXT NOT NULL, PRIMARY KEY (run_id, position))",
        "CREATE TABLE pins ("
        " run_id TEXT NOT NULL REFERENCES runs (id), plan_index INTEGER NOT NULL,"
        " element_number INTEGER NOT NULL, pin_number INTEGER NOT NULL, mux_module INTEGER,"
        " mux_channel INTEGER, verdict TEXT NOT NULL, score DOUBLE PRECISION,"
        " threshold DOUBLE PRECISION, settings TEXT, curve TEXT,"
        " PRIMARY KEY (run_id, plan_index))",
        "CREATE TABLE outbox (run_id TEXT PRIMARY KEY REFERENCES runs (id), target TEXT NOT NULL)",
    },
    // 2: the reference a test curve was scored against (a report draws both); lists and pin
    // statistics by board without reading every run.
    {
        "ALTER TABLE pins ADD COLUMN reference_curve TEXT",
        "CREATE INDEX runs_by_board ON runs (board, started)",
    },
};
// The size of STEPS is not known at compile time, so the check is against a literal. Raising
// SCHEMA_VERSION stops the build here until this line is changed too; add the new step at the same
// time, because migrate indexes STEPS up to SCHEMA_VERSION - 1.
static_assert(SCHEMA_VERSION == 2, "one step per version");

// Our own key for PostgreSQL's advisory lock: one station migrates at a time.
constexpr qint64 MIGRATION_LOCK = 0x7478726573756c74;  // "txresult"

// Pin verdicts that make a run fail; what "failed pins" counts.
const char* const FAILED_VERDICTS =
    "('over threshold', 'not comparable', 'skipped', 'no reference')";

// Times are stored as UTC text of one fixed form, so comparing the text compares the times; the
// ORDER BY and the "since" filter on runs.started depend on this. 10:00 at two hours ahead of UTC
// is kept as 08:00:00.000Z.
QString time_text(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// Setting the time spec relabels the time as UTC without moving the clock reading, which matters
// for text without a zone, since Qt would take that as local time. Text that is no date gives an
// invalid QDateTime, not an exception.
QDateTime time_of(const QVariant& value) {
    QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    time.setTimeSpec(Qt::UTC);
    return time;
}

// The null variant still carries a type; it is bound as SQL NULL.
QVariant text_or_null(const std::optional<std::string>& text) {
    return text ? QVariant(QString::fromStdString(*text)) : QVariant(QVariant::String);
}

// A present 0 is stored as 0; only an absent number becomes NULL.
QVariant int_or_null(const std::optional<int>& value) {
    return value ? QVariant(*value) : QVariant(QVariant::Int);
}

QVariant double_or_null(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant(QVariant::Double);
}

// Keeps a whole record as JSON text in one TEXT column. Record needs a to_json() whose result can
// be dumped; read_run goes the other way with json_of and create_from_json.
template <class Record>
QVariant json_or_null(const std::optional<Record>& record) {
    return record ? QVariant(QString::fromStdString(record->to_json().dump()))
                  : QVariant(QVariant::String);
}

// The reverse of text_or_null: NULL gives no value.
std::optional<std::string> optional_text(const QVariant& value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    return value.toString().toStdString();
}

std::optional<int> optional_int(const QVariant& value) {
    return value.isNull() ? std::nullopt : std::optional<int>(value.toInt());
}

std::optional<double> optional_double(const QVariant& value) {
    return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble());
}

// The caller must rule out NULL first: it would arrive here as empty text, which is no JSON
// document and ends in the StoreError below.
txcore::Json json_of(const QVariant& value) {
    try {
        return txcore::Json::parse(value.toString().toStdString());
    } catch (const txcore::Json::exception& e) {
        throw StoreError(std::string("a stored curve or settings cannot be read: ") + e.what());
    }
}

// Unwraps what a ..._from_text function returned. A word this program does not know becomes a
// StoreError instead of some default value; the text parameter serves only the message.
template <class E>
E word(std::optional<E> value, const QVariant& text) {
    if (!value) {
        throw StoreError("unknown word in the store: " + text.toString().toStdString());
    }
    return *value;
}

// The columns of a run that a summary and a whole run share, in the order fill_run reads them.
const char* const RUN_COLUMNS =
    "r.id, r.started, r.ended, r.tool, r.station, r.operator, r.board, r.serial, r.kind, "
    "r.result";
// Must equal the number of names in RUN_COLUMNS. list_runs and read_run find their own extra
// columns from this index on, so adding a shared column means changing the list, this count and
// fill_run together.
constexpr int RUN_COLUMN_COUNT = 10;

// A RunSummary or a RunRecord from the RUN_COLUMNS at the start of the query's row.
template <class Run>
void fill_run(const QSqlQuery& query, Run& run) {
    // Columns are read by position, so the numbers here follow the order of RUN_COLUMNS and not
    // the names.
    run.id = query.value(0).toString().toStdString();
    run.started = time_of(query.value(1));
    run.ended = time_of(query.value(2));
    run.tool = query.value(3).toString().toStdString();
    run.station = query.value(4).toString().toStdString();
    run.operator_name = query.value(5).toString().toStdString();
    run.board_name = query.value(6).toString().toStdString();
    run.serial = optional_text(query.value(7));
    // An unknown kind or result throws, so the caller of list_runs or read_run gets an error and
    // not a partly filled run.
    run.kind = word(run_kind_from_text(query.value(8).toString().toStdString()), query.value(8));
    run.result =
        word(run_result_from_text(query.value(9).toString().toStdString()), query.value(9));
}

// Works on its own copy, as sorting changes the order. The list must not be empty, or middle - 1
// would wrap around; pin_statistics checks that first. Scores 0.1, 0.2, 0.4, 0.8 give middle = 2
// and (0.2 + 0.4) / 2 = 0.3; 0.1, 0.2, 0.4 give middle = 1 and 0.2.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

StoreAddress StoreAddress::parse(const std::string& url) {
    // Strict mode refuses a malformed address where the default mode would try to repair it. An
    // address that cannot be parsed cannot have its password cut out either, so the messages then
    // say just "given".
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    // Messages show the address without any password it holds.
    const std::string shown = parsed.isValid() ? parsed.toString(QUrl::RemovePassword).toStdString()
                                               : std::string("given");
    // Builds the exception but leaves the throw to the caller, so each exit stays visible in the
    // code below.
    const auto bad = [&](const std::string& why) {
        return txcore::ValueError("results store address " + shown + ": " + why +
                                  " (sqlite:///path/file.sqlite or "
                                  "postgresql://user@host[:port]/database)");
    };
    if (!parsed.isValid()) {
        throw bad("cannot be read");
    }
    // An option such as ?x=1 is refused rather than dropped without a word.
    if (parsed.hasQuery() || parsed.hasFragment()) {
        throw bad("no query or fragment is taken");
    }
    StoreAddress address;
    const QString scheme = parsed.scheme();
    if (scheme == QLatin1String("sqlite")) {
        if (!parsed.host().isEmpty() || !parsed.userInfo().isEmpty() || parsed.port() != -1) {
            throw bad("a SQLite store is a file: three slashes, then its absolute path");
        }
        address.kind = Kind::SQLITE;
        address.path = parsed.path();
        // A path that ends in a slash names a folder, not a file.
        if (!QDir::isAbsolutePath(address.path) || address.path.endsWith(QLatin1Char('/'))) {
            throw bad("no absolute file path");
        }
        return address;
    }
    if (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres")) {
        throw bad("unknown kind of store");
    }
    // The check is for the colon and not for a password, so "user:@host" with an empty password is
    // refused as well.
    if (parsed.userInfo().contains(QLatin1Char(':'))) {
        // Anything on a command line or in a settings file can be read by others.
        throw bad(
            "a password is never part of the address; libpq reads it from PGPASSWORD or "
            "~/.pgpass");
    }
    address.kind = Kind::POSTGRESQL;
    address.user = parsed.userName();
    address.host = parsed.host();
    // Stays -1 when the address names no port; Qt SQL takes -1 as "not set", and the default port
    // applies.
    address.port = parsed.port();
    // Drops the slash in front: "/results" becomes "results". An address without a path gives an
    // empty name, which the next check refuses, as it does "a/b".
    address.database = parsed.path().mid(1);
    if (address.database.isEmpty() || address.database.contains(QLatin1Char('/'))) {
        throw bad("no database name");
    }
    return address;
}

// The leading slash of the absolute data folder is the third slash of the address. A relative
// folder would put its first part in the host's place, and parse would refuse it.
std::string default_store_url() {
    return "sqlite://" +
           QDir(txcore::user_data_dir()).filePath(QStringLiteral("results.sqlite")).toStdString();
}

// Qt keeps its connections in one table for the whole process, and adding a name a second time
// replaces the first connection. The random part of the name lets several stores be open at once,
// even on the same address.
ResultsStore::ResultsStore(const std::string& url, bool create_folder)
    : url_(url),
      address_(StoreAddress::parse(url)),
      connection_(QStringLiteral("txresults-") + QUuid::createUuid().toString()) {
    try {
        open(create_folder);
        migrate();
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the name is taken
        // off Qt's list here. The QSqlDatabase copies inside open and migrate are gone by then; if
        // open threw before adding the connection, this does nothing.
        QSqlDatabase::removeDatabase(connection_);
        throw;
    }
}

ResultsStore::~ResultsStore() {
    {
        // The inner block ends the life of this copy before removeDatabase, which would otherwise
        // find the connection still in use. The false argument keeps Qt from opening a closed
        // connection just to close it.
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

// Registers the connection under connection_; the other methods fetch it from Qt by that name and
// keep no handle between calls. What stops the store from being opened is thrown as
// StoreUnreachable.
void ResultsStore::open(bool create_folder) {
    if (address_.kind == StoreAddress::Kind::SQLITE) {
        const QFileInfo file(address_.path);
        // mkpath also succeeds when the folder is already there, so this can run on each open.
        if (create_folder && !QDir().mkpath(file.absolutePath())) {
            throw StoreUnreachable(url_ + ": cannot make the folder " +
                                   file.absolutePath().toStdString());
        }
        // SQLite creates a missing file but not a missing folder. Checking first lets the message
        // name the folder.
        if (!file.absoluteDir().exists()) {
            throw StoreUnreachable(url_ + ": no such folder " + file.absolutePath().toStdString());
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
        db.setDatabaseName(address_.path);
        // Stations on one machine (two tools at once) wait for each other's transaction.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
        // For a path with no file yet this makes a new, empty database, which migrate then fills
        // with tables.
        if (!db.open()) {
            throw StoreUnreachable(url_ + ": " + db.lastError().text().toStdString());
        }
        QSqlQuery query(db);
        // The journal beside the file lets readers go on while a run is written.
        if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
            fail(QStringLiteral("cannot open"), query.lastError());
        }
        return;
    }
    // Asked before the connection is added, so that the message can name the package to install.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        throw StoreUnreachable(url_ +
                               ": the PostgreSQL driver of Qt SQL is not installed "
                               "(Debian package libqt5sql5-psql)");
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection_);
    db.setDatabaseName(address_.database);
    db.setUserName(address_.user);
    db.setHostName(address_.host);
    db.setPort(address_.port);
    // No password here: libpq takes it from PGPASSWORD or ~/.pgpass.
    db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    // A server that does not answer ends up here once connect_timeout runs out. simplified() folds
    // libpq's text, which may span several lines, into one.
    if (!db.open()) {
        throw StoreUnreachable(url_ + ": " +
                               db.lastError().databaseText().simplified().toStdString());
    }
}

// Does not return: each path ends in a throw, and callers go on after the call as if their
// statement had worked. The message is put together before the probe below runs, so it tells of
// the first error.
void ResultsStore::fail(const QString& what, const QSqlError& error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    std::string message = url_ + ": " + what.toStdString() + ": " +
                          (error.databaseText().isEmpty() ? error.text() : error.databaseText())
                              .simplified()
                              .toStdString();
    // The error's type says little: the SQLite driver calls any failed step a connection error.
    // An open SQLite file stays reachable; a server may have gone.
    if (address_.kind == StoreAddress::Kind::POSTGRESQL) {
        // A statement that failed because the server went away looks like any other failed
        // statement; a connection that cannot answer the simplest question tells them apart.
        QSqlQuery probe(db);
        // After a failed statement PostgreSQL refuses everything else in the transaction until it
        // ends, so without this SELECT 1 would fail on a live connection too. Outside a
        // transaction it draws only a warning. The transaction is over after this, and a later
        // rollback() by the caller finds nothing to undo.
        probe.exec(QStringLiteral("ROLLBACK"));
        if (!probe.exec(QStringLiteral("SELECT 1"))) {
            throw StoreUnreachable(message);
        }
    }
    throw StoreError(message);
}

// Starts a transaction that the caller must end with commit or rollback on each path. Callers put
// it before their try block: when it fails there is nothing to roll back. Calls cannot be nested,
// as SQLite refuses a BEGIN inside a transaction.
void ResultsStore::begin_write() {
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    if (address_.kind == StoreAddress::Kind::SQLITE) {
        // Takes the write lock now rather than at the first write, so that two writers never
        // both hold a read lock that each must give up for the other.
        if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            fail(QStringLiteral("cannot begin a transaction"), query.lastError());
        }
        return;
    }
    if (!query.exec(QStringLiteral("BEGIN"))) {
        fail(QStringLiteral("cannot begin a transaction"), query.lastError());
    }
}

// Cleans up after itself when it fails, so callers put it after their try block and need no
// rollback of their own.
void ResultsStore::commit() {
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    if (!query.exec(QStringLiteral("COMMIT"))) {
        // The error is kept first, so the message tells of the commit and not of the rollback. The
        // rollback is needed because SQLite can leave the transaction open when a COMMIT fails,
        // and the next BEGIN would then be refused.
        const QSqlError error = query.lastError();
        rollback();
        fail(QStringLiteral("cannot commit"), error);
    }
}

// A failure here is not reported: callers in a catch block already hold the error that matters and
// throw it again.
void ResultsStore::rollback() noexcept {
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.exec(QStringLiteral("ROLLBACK"));
}

// Gives 0 for a database without our tables, which makes migrate start at the first step. The
// table is looked up before it is read, because reading a missing table is an error, and on
// PostgreSQL that would spoil the transaction migrate has open.
int ResultsStore::schema_version() {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery query(db);
    // PostgreSQL is asked about the current schema alone, so a table of the same name in another
    // schema does not count.
    const QString exists = address_.kind == StoreAddress::Kind::SQLITE
                               ? QStringLiteral(
                                     "SELECT count(*) FROM sqlite_master "
                                     "WHERE type = 'table' AND name = 'schema_version'")
                               : QStringLiteral(
                                     "SELECT count(*) FROM information_schema.tables "
                                     "WHERE table_schema = current_schema() "
                                     "AND table_name = 'schema_version'");
    // count(*) gives one row even when nothing matches, so a missing row is an error like a failed
    // query.
    if (!query.exec(exists) || !query.next()) {
        fail(QStringLiteral("cannot read the schema version"), query.lastError());
    }
    if (query.value(0).toInt() == 0) {
        return 0;
    }
    if (!query.exec(QStringLiteral("SELECT version FROM schema_version")) || !query.next()) {
        fail(QStringLiteral("cannot read the schema version"), query.lastError());
    }
    return query.value(0).toInt();
}

// Runs the missing steps in one transaction. Both databases can roll back CREATE and ALTER, so a
// failed step leaves the store at the version it had. An empty store runs STEPS[0] and STEPS[1]; a
// store at version 1 runs STEPS[1] only.
void ResultsStore::migrate() {
    // Most opens find the store as it should be, and take no write lock (a store on read-only
    // media can still be read).
    if (schema_version() == SCHEMA_VERSION) {
        return;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    begin_write();
    try {
        QSqlQuery query(db);
        // SQLite needs no extra lock, since BEGIN IMMEDIATE already keeps other writers out. A
        // plain BEGIN on PostgreSQL does not; this lock is held until the transaction ends, so
        // commit and rollback both release it.
        if (address_.kind == StoreAddress::Kind::POSTGRESQL) {
            query.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
            query.addBindValue(MIGRATION_LOCK);
            if (!query.exec()) {
                fail(QStringLiteral("cannot lock the schema"), query.lastError());
            }
        }
        // Read again under the lock: another station may have migrated in the meantime.
        const int found = schema_version();
        // Without this check the loop would do nothing for a newer store, and the UPDATE below
        // would write the older number over the newer one.
        if (found > SCHEMA_VERSION) {
            throw StoreError(url_ + ": the store has schema version " + std::to_string(found) +
                             "; this program knows versions up to " +
                             std::to_string(SCHEMA_VERSION) + " (a newer program made it)");
        }
        for (int version = found; version < SCHEMA_VERSION; ++version) {
            for (const char* statement : STEPS[static_cast<std::size_t>(version)]) {
                if (!query.exec(QString::fromLatin1(statement))) {
                    fail(QStringLiteral("cannot bring the schema to version %1").arg(version + 1),
                         query.lastError());
                }
            }
        }
        // No WHERE is needed: the first step puts a single row in the table, and later versions
        // only change it.
        query.prepare(QStringLiteral("UPDATE schema_version SET version = ?"));
        query.addBindValue(SCHEMA_VERSION);
        if (!query.exec()) {
            fail(QStringLiteral("cannot note the schema version"), query.lastError());
        }
    } catch (...) {
        // Also reached by the errors thrown above, the newer-version one included, so the lock
        // does not outlive a failed migration.
        rollback();
        throw;
    }
    commit();
}

// Writes the run, its measurers, its pins and, if asked, the note for sending in one transaction,
// so no reader meets a run without its pins. Returns false, with nothing changed, when the id is
// already stored.
bool ResultsStore::insert_run(const RunRecord& run,
                              const std::optional<std::string>& outbox_target) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    begin_write();
    try {
        QSqlQuery query(db);
        query.prepare(QStringLiteral(
            "INSERT INTO runs (id, started, ended, tool, station, operator, board, plan_hash, "
            "serial, kind, result) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (id) DO NOTHING"));
        // The values are bound by position and must stay in the order of the column list above.
        for (const QVariant& value :
             {QVariant(QString::fromStdString(run.id)), QVariant(time_text(run.started)),
              QVariant(time_text(run.ended)), QVariant(QString::fromStdString(run.tool)),
              QVariant(QString::fromStdString(run.station)),
              QVariant(QString::fromStdString(run.operator_name)),
              QVariant(QString::fromStdString(run.board_name)),
              QVariant(QString::fromStdString(run.plan_hash)), text_or_null(run.serial),
              QVariant(QString::fromLatin1(to_text(run.kind))),
              QVariant(QString::fromLatin1(to_text(run.result)))}) {
            query.addBindValue(value);
        }
        if (!query.exec()) {
            fail(QStringLiteral("cannot write run %1").arg(QString::fromStdString(run.id)),
                 query.lastError());
        }
        // No affected row means that ON CONFLICT skipped the insert. The stored run stays as it
        // is, without being compared with this one, and no note for sending is added.
        if (query.numRowsAffected() == 0) {
            // Sent before (a spool sent twice, a sync that stopped after the store's commit).
            rollback();
            return false;
        }
        query.prepare(QStringLiteral(
            "INSERT INTO run_measurers (run_id, position, address, manufacturer, device_class, "
            "device_name, firmware_version, hardware_version) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        // The list index is stored as the position, which read_run sorts by to give the measurers
        // back in the same order. The statement is prepared once; after each exec the positional
        // binding starts again from the first marker.
        for (std::size_t i = 0; i < run.measurers.size(); ++i) {
            const MeasurerRecord& m = run.measurers[i];
            for (const QVariant& value :
                 {QVariant(QString::fromStdString(run.id)), QVariant(static_cast<int>(i)),
                  QVariant(QString::fromStdString(m.address)),
                  QVariant(QString::fromStdString(m.manufacturer)),
                  QVariant(QString::fromStdString(m.device_class)),
                  QVariant(QString::fromStdString(m.device_name)),
                  QVariant(QString::fromStdString(m.firmware_version)),
                  QVariant(QString::fromStdString(m.hardware_version))}) {
                query.addBindValue(value);
            }
            if (!query.exec()) {
                fail(QStringLiteral("cannot write the measurers of run %1")
                         .arg(QString::fromStdString(run.id)),
                     query.lastError());
            }
        }
        query.prepare(QStringLiteral(
            "INSERT INTO pins (run_id, plan_index, element_number, pin_number, mux_module, "
            "mux_channel, verdict, score, threshold, settings, curve, reference_curve) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        // plan_index must be unique within the run, being part of the primary key: two pins with
        // the same index make the insert fail, and the whole run is rolled back.
        for (const PinRecord& pin : run.pins) {
            for (const QVariant& value :
                 {QVariant(QString::fromStdString(run.id)), QVariant(pin.plan_index),
                  QVariant(pin.element_number), QVariant(pin.pin_number),
                  int_or_null(pin.mux_module), int_or_null(pin.mux_channel),
                  QVariant(QString::fromLatin1(to_text(pin.verdict))), double_or_null(pin.score),
                  double_or_null(pin.threshold), json_or_null(pin.settings),
                  json_or_null(pin.curve), json_or_null(pin.reference_curve)}) {
                query.addBindValue(value);
            }
            if (!query.exec()) {
                fail(QStringLiteral("cannot write pin %1 of run %2")
                         .arg(pin.plan_index)
                         .arg(QString::fromStdString(run.id)),
                     query.lastError());
            }
        }
        // The note is committed together with the run, so a crash cannot leave a stored run that
        // was meant for sending but is missing from the list.
        if (outbox_target) {
            query.prepare(QStringLiteral("INSERT INTO outbox (run_id, target) VALUES (?, ?)"));
            query.addBindValue(QString::fromStdString(run.id));
            query.addBindValue(QString::fromStdString(*outbox_target));
            if (!query.exec()) {
                fail(QStringLiteral("cannot note run %1 for sending")
                         .arg(QString::fromStdString(run.id)),
                     query.lastError());
            }
        }
    } catch (...) {
        rollback();
        throw;
    }
    commit();
    return true;
}

// Gives the runs newest first, with pin counts but without the pins themselves. Filters that are
// set must all hold.
std::vector<RunSummary> ResultsStore::list_runs(const RunFilter& filter) {
    // The counts are subqueries and not a join, so a run without pins is still listed, with 0.
    // "WHERE 1 = 1" lets each filter append its own " AND ..." without knowing whether it is the
    // first.
    QString sql = QStringLiteral("SELECT ") + QLatin1String(RUN_COLUMNS) +
                  QStringLiteral(
                      ", (SELECT count(*) FROM pins p WHERE p.run_id = r.id), "
                      "(SELECT count(*) FROM pins p WHERE p.run_id = r.id AND p.verdict IN ") +
                  QLatin1String(FAILED_VERDICTS) + QStringLiteral(") FROM runs r WHERE 1 = 1");
    // Only fixed fragments join the statement; the values are bound.
    std::vector<QVariant> values;
    if (filter.board_name) {
        sql += QStringLiteral(" AND r.board = ?");
        values.emplace_back(QString::fromStdString(*filter.board_name));
    }
    if (filter.since) {
        // Compares text with text, which works because both sides come from time_text. A run that
        // started exactly at the given time is included.
        sql += QStringLiteral(" AND r.started >= ?");
        values.emplace_back(time_text(*filter.since));
    }
    // Keeps each run whose result is anything but a pass, not just those stored as failed.
    if (filter.failed_only) {
        sql += QStringLiteral(" AND r.result <> ?");
        values.emplace_back(QString::fromLatin1(to_text(RunResult::PASS)));
    }
    // The id settles the order of runs that started in the same millisecond, so repeated listings
    // agree.
    sql += QStringLiteral(" ORDER BY r.started DESC, r.id");
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    // Must be set before the query runs; Qt then need not cache the rows already passed.
    query.setForwardOnly(true);
    query.prepare(sql);
    for (const QVariant& value : values) {
        query.addBindValue(value);
    }
    if (!query.exec()) {
        fail(QStringLiteral("cannot list the runs"), query.lastError());
    }
    std::vector<RunSummary> runs;
    while (query.next()) {
        RunSummary run;
        fill_run(query, run);
        // The two subqueries follow the ten shared columns, so they sit at indexes 10 and 11.
        run.pins = query.value(RUN_COLUMN_COUNT).toInt();
        run.failed_pins = query.value(RUN_COLUMN_COUNT + 1).toInt();
        runs.push_back(std::move(run));
    }
    return runs;
}

// Takes a whole id or its beginning. No match gives nullopt; a text under four characters or one
// that fits two runs is a ValueError, so that a short prefix never silently picks one of several.
std::optional<RunRecord> ResultsStore::read_run(const std::string& id_or_prefix) {
    constexpr int SHORTEST_PREFIX = 4;
    if (id_or_prefix.size() < SHORTEST_PREFIX) {
        throw txcore::ValueError("a run is named by its id or at least its first " +
                                 std::to_string(SHORTEST_PREFIX) + " characters");
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // substr compares the characters literally, where LIKE would give % and _ a special meaning.
    // Two rows are enough to tell a unique match from an ambiguous one, so the query stops there.
    query.prepare(QStringLiteral("SELECT ") + QLatin1String(RUN_COLUMNS) +
                  QStringLiteral(", r.plan_hash FROM runs r WHERE substr(r.id, 1, ?) = ? "
                                 "ORDER BY r.id LIMIT 2"));
    const QString wanted = QString::fromStdString(id_or_prefix);
    // The length is bound first, then the text: "3f9a" asks for substr(r.id, 1, 4) = '3f9a'.
    query.addBindValue(wanted.size());
    query.addBindValue(wanted);
    if (!query.exec()) {
        fail(QStringLiteral("cannot read run %1").arg(wanted), query.lastError());
    }
    if (!query.next()) {
        return std::nullopt;
    }
    RunRecord run;
    // The first row has to be copied out before next() looks for a second one, as the query then
    // no longer stands on it.
    fill_run(query, run);
    run.plan_hash = query.value(RUN_COLUMN_COUNT).toString().toStdString();
    if (query.next()) {
        throw txcore::ValueError("more than one run starts with " + id_or_prefix);
    }
    query.finish();

    // From here on the full id is used, not the prefix that was asked for, since the other tables
    // are matched on equality.
    const QString id = QString::fromStdString(run.id);
    query.prepare(
        QStringLiteral("SELECT address, manufacturer, device_class, device_name, firmware_version, "
                       "hardware_version FROM run_measurers WHERE run_id = ? ORDER BY position"));
    query.addBindValue(id);
    if (!query.exec()) {
        fail(QStringLiteral("cannot read the measurers of run %1").arg(id), query.lastError());
    }
    while (query.next()) {
        // The values are given by position, so the SELECT list above and the fields of the record
        // must keep the same order.
        run.measurers.push_back(
            {query.value(0).toString().toStdString(), query.value(1).toString().toStdString(),
             query.value(2).toString().toStdString(), query.value(3).toString().toStdString(),
             query.value(4).toString().toStdString(), query.value(5).toString().toStdString()});
    }
    query.finish();

    query.prepare(QStringLiteral(
        "SELECT plan_index, element_number, pin_number, mux_module, mux_channel, verdict, "
        "score, threshold, settings, curve, reference_curve FROM pins WHERE run_id = ? "
        "ORDER BY plan_index"));
    query.addBindValue(id);
    if (!query.exec()) {
        fail(QStringLiteral("cannot read the pins of run %1").arg(id), query.lastError());
    }
    // Curves and settings that parse as JSON but are refused by create_from_json throw a
    // ValueError. To the caller that would look like a bad argument, so it is turned into a
    // StoreError that names the run.
    try {
        while (query.next()) {
            PinRecord pin;
            pin.plan_index = query.value(0).toInt();
            pin.element_number = query.value(1).toInt();
            pin.pin_number = query.value(2).toInt();
            pin.mux_module = optional_int(query.value(3));
            pin.mux_channel = optional_int(query.value(4));
            pin.verdict = word(pin_verdict_from_text(query.value(5).toString().toStdString()),
                               query.value(5));
            pin.score = optional_double(query.value(6));
            pin.threshold = optional_double(query.value(7));
            // The NULL checks here and below leave the field empty and keep json_of from being
            // given empty text.
            if (!query.value(8).isNull()) {
                pin.settings =
                    txcore::MeasurementSettings::create_from_json(json_of(query.value(8)));
            }
            if (!query.value(9).isNull()) {
                pin.curve = txcore::IVCurve::create_from_json(json_of(query.value(9)));
            }
            if (!query.value(10).isNull()) {
                pin.reference_curve = txcore::IVCurve::create_from_json(json_of(query.value(10)));
            }
            run.pins.push_back(std::move(pin));
        }
    } catch (const txcore::ValueError& e) {
        throw StoreError(url_ + ": run " + run.id + ": " + e.what());
    }
    return run;
}

// Sums up the stored test runs of one board for each pin; reference runs are left out by the kind
// filter. The rows come oldest first, so a value that each row overwrites ends up as the newest
// run's. An unknown board gives an empty list.
std::vector<PinStatistics> ResultsStore::pin_statistics(const std::string& board_name) {
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT p.element_number, p.pin_number, p.plan_index, p.verdict, p.score "
        "FROM pins p JOIN runs r ON r.id = p.run_id WHERE r.board = ? AND r.kind = ? "
        "ORDER BY r.started"));
    query.addBindValue(QString::fromStdString(board_name));
    query.addBindValue(QString::fromLatin1(to_text(RunKind::TEST)));
    if (!query.exec()) {
        fail(QStringLiteral("cannot read the pins of %1").arg(QString::fromStdString(board_name)),
             query.lastError());
    }
    // Collects the scores beside the counts, because the median needs them all at once.
    struct Seen {
        PinStatistics statistics;
        std::vector<double> scores;
    };
    std::map<std::pair<int, int>, Seen> pins;
    while (query.next()) {
        // A pin is known by its element and pin number, not by its place in the plan, which may
        // differ between runs. The first row of a pin creates its entry.
        Seen& seen = pins[{query.value(0).toInt(), query.value(1).toInt()}];
        seen.statistics.element_number = query.value(0).toInt();
        seen.statistics.pin_number = query.value(1).toInt();
        // The plan of the newest run numbers the pin.
        seen.statistics.plan_index = query.value(2).toInt();
        ++seen.statistics.runs;
        // Only this verdict counts as a fail here. A skipped or not comparable pin adds to runs
        // but not to fails, unlike failed_pins in list_runs, which counts by FAILED_VERDICTS.
        if (query.value(3).toString() == QLatin1String(to_text(PinVerdict::OVER_THRESHOLD))) {
            ++seen.statistics.fails;
        }
        // Rows without a score still count as runs, so the median may rest on fewer values than
        // runs says.
        if (!query.value(4).isNull()) {
            seen.scores.push_back(query.value(4).toDouble());
        }
    }
    std::vector<PinStatistics> result;
    for (auto& [key, seen] : pins) {
        // A pin that was never scored keeps its median empty; median() cannot take an empty list.
        if (!seen.scores.empty()) {
            seen.statistics.median_score = median(seen.scores);
        }
        result.push_back(seen.statistics);
    }
    // Puts the pins with the most fails first, then those with the higher median; negating turns
    // the ascending sort around. With equal fails, 0.6 comes before 0.2 because -0.6 < -0.2, and a
    // pin without a median gets -(-1) = 1 and follows any score of 0 or more. Element and pin
    // number come last and are unique together, so the order does not depend on the sort.
    std::sort(result.begin(), result.end(), [](const PinStatistics& a, const PinStatistics& b) {
        const double a_median = a.median_score.value_or(-1);
        const double b_median = b.median_score.value_or(-1);
        return std::make_tuple(-a.fails, -a_median, a.plan_index, a.element_number, a.pin_number) <
               std::make_tuple(-b.fails, -b_median, b.plan_index, b.element_number, b.pin_number);
    });
    return result;
}

// Gives the ids oldest run first. The target is compared as plain text, so it must be spelled just
// as it was given to insert_run; another spelling of the same address finds nothing.
std::vector<std::string> ResultsStore::outbox(const std::string& target) {
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT o.run_id FROM outbox o JOIN runs r ON r.id = o.run_id "
                       "WHERE o.target = ? ORDER BY r.started, r.id"));
    query.addBindValue(QString::fromStdString(target));
    if (!query.exec()) {
        fail(QStringLiteral("cannot read the runs waiting to be sent"), query.lastError());
    }
    std::vector<std::string> ids;
    while (query.next()) {
        ids.push_back(query.value(0).toString().toStdString());
    }
    return ids;
}

// Counts the notes that outbox would not return for this target, for instance after the address in
// use has changed.
int ResultsStore::outbox_elsewhere(const std::string& target) {
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(QStringLiteral("SELECT count(*) FROM outbox WHERE target <> ?"));
    query.addBindValue(QString::fromStdString(target));
    if (!query.exec() || !query.next()) {
        fail(QStringLiteral("cannot read the runs waiting to be sent"), query.lastError());
    }
    return query.value(0).toInt();
}

// Deletes the run with everything that hangs on it, its note for sending included. An id that is
// not in the store deletes nothing and is no error. Unlike read_run, this takes the full id only.
void ResultsStore::remove_run(const std::string& id) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    begin_write();
    try {
        QSqlQuery query(db);
        // The order matters: the first three tables refer to runs (id), and PostgreSQL refuses to
        // delete a run that rows still point to. A new table that refers to runs needs its own
        // DELETE before the last one.
        for (const char* statement :
             {"DELETE FROM outbox WHERE run_id = ?", "DELETE FROM pins WHERE run_id = ?",
              "DELETE FROM run_measurers WHERE run_id = ?", "DELETE FROM runs WHERE id = ?"}) {
            query.prepare(QString::fromLatin1(statement));
            query.addBindValue(QString::fromStdString(id));
            if (!query.exec()) {
                fail(QStringLiteral("cannot remove run %1").arg(QString::fromStdString(id)),
                     query.lastError());
            }
        }
    } catch (...) {
        // Brings back the rows that earlier statements of the loop had already deleted.
        rollback();
        throw;
    }
    commit();
}

}  // namespace txresults
