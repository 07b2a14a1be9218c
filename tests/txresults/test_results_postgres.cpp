// The results store on a real PostgreSQL server that the suite starts itself (see
// postgres_server.h): runs written and read back, a store of the first schema version migrated,
// two tarnix-scan runs writing at once, the server stopped in the middle of a run (the run
// waits in the spool and is sent exactly once), a write the server refuses, and the password
// taken from PGPASSWORD or ~/.pgpass only.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <atomic>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "postgres_server.h"
#include "scan_rig.h"
#include "store_fixtures.h"
#include "txresults/results_store.h"
#include "txresults/run_recorder.h"

namespace {

using txtest::contains;
using txtest::PostgresServer;
using txtest::ScanRig;
using txtest::ToolRun;

std::string file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// One server serves the whole suite; a database, a folder and a spool of its own keep each test's
// data apart. A test may stop the server, because SetUp() starts it again for the next one.
class OnPostgres : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The two ways to have no server are kept apart: PostgreSQL missing makes SetUp() skip the
        // tests, a failed start makes them fail with the stored reason.
        if (const auto why = PostgresServer::unavailable()) {
            skip_reason_ = *why;
            return;
        }
        try {
            server_ = new PostgresServer();
            std::cout << "PostgreSQL server on 127.0.0.1:" << server_->port() << std::endl;
        } catch (const std::exception& e) {
            start_failure_ = e.what();
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        if (!skip_reason_.empty()) {
            GTEST_SKIP() << skip_reason_;
        }
        ASSERT_TRUE(server_) << "the server did not start: " << start_failure_;
        // No effect on a running server; brings back one that a test which ended early left
        // stopped.
        ASSERT_NO_THROW(server_->start());
        ASSERT_TRUE(dir_.isValid());
        // A database of its own for each test, empty: the first station to write makes the
        // schema.
        static std::atomic<int> count{0};
        // The names run results_1, results_2 and so on, because the databases outlive their tests
        // on the shared server.
        database_ = "results_" + std::to_string(++count);
        ASSERT_NO_THROW(server_->sql("CREATE DATABASE " + database_));
        url_ = QString::fromStdString(server_->url(database_));
        // This process connects with the password as every station does; the tools get it in
        // their environment, with the spool and home in the test's folder.
        qputenv("PGPASSWORD", PostgresServer::PASSWORD);
        QDir().mkpath(dir_.filePath("home"));
        // A copy: HOME and the data folder change for the tools, while this process keeps its own.
        // HOME also decides which .pgpass a tool finds.
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert("PGPASSWORD", PostgresServer::PASSWORD);
        environment_.insert("HOME", dir_.filePath("home"));
        environment_.insert("XDG_DATA_HOME", dir_.filePath("data"));
        // Must match the place the tools derive from XDG_DATA_HOME, since tests open this file
        // directly.
        spool_ = dir_.filePath("data/tarnix-q/results-spool.sqlite");
    }

    void TearDown() override { qunsetenv("PGPASSWORD"); }

    ToolRun tool(const char* program, const QStringList& arguments,
                 std::optional<QProcessEnvironment> environment = std::nullopt) {
        // An environment passed in replaces the prepared one as a whole, so start from a copy of
        // environment_ to keep the spool in the test's folder.
        ToolRun run = txtest::run_tool(program, arguments, environment.value_or(environment_));
        // Whatever happens, the password is never shown.
        EXPECT_FALSE(contains(run.out + run.err, PostgresServer::PASSWORD));
        return run;
    }
    ToolRun results(const QStringList& arguments) {
        return tool(TARNIX_RESULTS_PATH, QStringList{"--results", url_} + arguments);
    }

    static inline PostgresServer* server_ = nullptr;
    static inline std::string skip_reason_;
    static inline std::string start_failure_;
    QTemporaryDir dir_;
    std::string database_;
    QString url_;
    QString spool_;
    QProcessEnvironment environment_;
};

TEST_F(OnPostgres, RunsComeBackAsWritten) {
    txresults::ResultsStore store(url_.toStdString());
    EXPECT_EQ(store.schema_version(), txresults::SCHEMA_VERSION);
    // Pins 2 and 3 score over the threshold 0.15 and pin 4 has no score at all. 0.1 + 0.2 is
    // 0.30000000000000004 as a double, so a store that rounded to fewer digits would fail the
    // comparison below.
    txresults::RunRecord run = txtest::sample_run("board A", {0.01, 0.4, 0.1 + 0.2}, 4);
    // A quote and SQL in the name: it has to come back as plain text, with the table still there.
    run.board_name = "x'); DROP TABLE runs; --";
    ASSERT_TRUE(store.insert_run(run));
    EXPECT_FALSE(store.insert_run(run));
    const auto back = store.read_run(run.id.substr(0, 6));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, run);  // every number to the last bit, the board name as it was
    EXPECT_EQ(store.list_runs({run.board_name, std::nullopt, true}).size(), 1u);
    // Pin 2 is expected first: its 0.4 is the highest score, ahead of pin 3's 0.3.
    EXPECT_EQ(store.pin_statistics(run.board_name).front().plan_index, 2);
}

TEST_F(OnPostgres, AStoreOfTheFirstVersionIsMigratedWithItsRuns) {
    std::string old_id;
    {
        // A plain Qt connection, because opening a ResultsStore would already make the current
        // schema. No password is set here: libpq under the driver takes it from PGPASSWORD.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), "v1");
        db.setHostName("127.0.0.1");
        db.setPort(server_->port());
        db.setUserName(PostgresServer::ROLE);
        db.setDatabaseName(QString::fromStdString(database_));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        old_id = txtest::write_v1_store(db);
        db.close();
    }
    // Qt wants no handle on a connection left when it is removed, hence the block that ends db's
    // life first.
    QSqlDatabase::removeDatabase("v1");

    txresults::ResultsStore store(url_.toStdString());
    EXPECT_EQ(store.schema_version(), txresults::SCHEMA_VERSION);
    const auto old = store.read_run(old_id);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->board_name, "old board");
    ASSERT_EQ(old->pins.size(), 1u);
    EXPECT_EQ(*old->pins[0].score, 0.5);
    // The first layout has no column for a reference curve, so the migrated pin must come back
    // without one.
    EXPECT_FALSE(old->pins[0].reference_curve);
    const txresults::RunRecord run = txtest::sample_run("old board", {0.01});
    ASSERT_TRUE(store.insert_run(run));
    EXPECT_EQ(*store.read_run(run.id), run);
    // Pin 1 of the migrated run and pin 1 of the new one are counted together.
    EXPECT_EQ(store.pin_statistics("old board").front().runs, 2);
}

TEST_F(OnPostgres, TwoScansWritingAtOnceAreBothKept) {
    ScanRig one(dir_.path(), "one");
    ScanRig two(dir_.path(), "two");
    const QString board_one = one.write_board("one.uzf", "board one");
    const QString board_two = two.write_board("two.uzf", "board two");
    // The database is empty: both make the schema at the same moment.
    const auto [a, b] = txtest::run_together(
        TARNIX_SCAN_PATH,
        one.reference_arguments(board_one) + QStringList{"--results", url_, "--serial", "ONE"},
        two.reference_arguments(board_two) + QStringList{"--results", url_, "--serial", "TWO"},
        environment_);
    ASSERT_EQ(a.exit_code, 0) << a.out << a.err;
    ASSERT_EQ(b.exit_code, 0) << b.out << b.err;
    EXPECT_TRUE(a.err.empty()) << a.err;  // nothing spooled, nothing refused
    EXPECT_TRUE(b.err.empty()) << b.err;
    const ToolRun list = results({"list"});
    ASSERT_EQ(list.exit_code, 0) << list.err;
    std::cout << "tarnix-results list (PostgreSQL)\n" << list.out;
    EXPECT_TRUE(contains(list.out, "board one")) << list.out;
    EXPECT_TRUE(contains(list.out, "board two")) << list.out;
    txresults::ResultsStore store(url_.toStdString());
    const auto runs = store.list_runs();
    ASSERT_EQ(runs.size(), 2u);
    for (const auto& run : runs) {
        // One pin for each of the rig's twelve channels; a lower number would mean a run stored in
        // part.
        EXPECT_EQ(run.pins, 12) << run.board_name;
    }
}

TEST_F(OnPostgres, TheServerStoppedInTheMiddleOfARunThenTheRunIsSentExactlyOnce) {
    ScanRig rig(dir_.path(), "a");
    // Slow enough to stop the server half-way.
    rig.start_board({"--delay", "start_measurement=150"});
    const QString board = rig.write_board("board.uzf", "rig board");
    QProcess scan;
    scan.setProcessEnvironment(environment_);
    // The arguments take the address from the current board emulator, so they are built after
    // start_board() has replaced it.
    scan.start(TARNIX_SCAN_PATH, rig.reference_arguments(board) + QStringList{"--results", url_});
    std::string out;
    // Output arrives in pieces that may split a line, so it is gathered before the search. The
    // loop also ends when the scan dies early, and the assertion then shows what it printed.
    while (!contains(out, "pin 4 ") && scan.state() != QProcess::NotRunning) {
        scan.waitForReadyRead(1000);
        out += scan.readAllStandardOutput().toStdString();
    }
    ASSERT_TRUE(contains(out, "pin 4 ")) << out;
    server_->stop();
    // finish_tool() returns just the output not read above, so the two parts are joined.
    ToolRun run = txtest::finish_tool(scan);
    run.out = out + run.out;
    std::cout << "tarnix-scan with the server stopped at pin 4:\n" << run.out << run.err;
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;  // the measurement went on
    EXPECT_TRUE(contains(run.out, "measured 12")) << run.out;
    // The id is a UUID of 36 characters, hyphens included. found points into run.err, so that
    // string must stay unchanged until the id is copied out.
    std::smatch found;
    ASSERT_TRUE(
        std::regex_search(run.err, found, std::regex("run ([0-9a-f-]{36}) waits in the spool")))
        << run.err;
    const std::string id = found[1];
    EXPECT_FALSE(contains(file_bytes(spool_), PostgresServer::PASSWORD));

    // Away: sync cannot send, and says so.
    ToolRun sync = results({"sync"});
    EXPECT_EQ(sync.exit_code, 3) << sync.out << sync.err;

    server_->start();
    ToolRun list = results({"list"});
    ASSERT_EQ(list.exit_code, 0) << list.err;
    // The server's return alone brings nothing over, and listing does not send the spool. Eight
    // characters match the id whether it is printed whole or shortened to that.
    EXPECT_FALSE(contains(list.out, id.substr(0, 8))) << list.out;
    sync = results({"sync"});
    std::cout << "tarnix-results sync\n" << sync.out << sync.err;
    ASSERT_EQ(sync.exit_code, 0) << sync.err;
    EXPECT_TRUE(contains(sync.out, "sent 1, already there 0")) << sync.out;
    // The second sync finds nothing, neither to send nor already there: the first one emptied the
    // spool.
    sync = results({"sync"});
    ASSERT_EQ(sync.exit_code, 0) << sync.err;
    EXPECT_TRUE(contains(sync.out, "sent 0, already there 0")) << sync.out;

    txresults::ResultsStore store(url_.toStdString());
    const auto runs = store.list_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].id, id);
    EXPECT_EQ(runs[0].pins, 12);
    EXPECT_EQ(runs[0].kind, txresults::RunKind::REFERENCE);
    // The spool is itself a results store in SQLite, so the same class can check that the sent run
    // has left it.
    EXPECT_TRUE(txresults::ResultsStore("sqlite://" + spool_.toStdString()).list_runs().empty());
}

TEST_F(OnPostgres, ASpooledRunGoesWithTheNextRun) {
    ScanRig rig(dir_.path(), "a");
    const QString board = rig.write_board("board.uzf", "rig board");
    server_->stop();
    ToolRun run =
        tool(TARNIX_SCAN_PATH, rig.reference_arguments(board) + QStringList{"--results", url_});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Said at the start and at the end.
    EXPECT_TRUE(contains(run.err, "the run will wait in the spool")) << run.err;
    EXPECT_TRUE(contains(run.err, "waits in the spool (1 waiting)")) << run.err;
    server_->start();
    run = tool(TARNIX_SCAN_PATH, rig.test_arguments(board) + QStringList{"--results", url_});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.err, "1 earlier runs sent from the spool")) << run.err;
    txresults::ResultsStore store(url_.toStdString());
    EXPECT_EQ(store.list_runs().size(), 2u);
    const ToolRun sync = results({"sync"});
    EXPECT_TRUE(contains(sync.out, "sent 0, already there 0")) << sync.out;
}

TEST_F(OnPostgres, ARunSentButNotYetRemovedFromTheSpoolIsNotStoredTwice) {
    const std::string spool = dir_.filePath("spool.sqlite").toStdString();
    // The recorder works in this process, so it is given its spool by path instead of through
    // XDG_DATA_HOME.
    const txresults::RunRecorder recorder(url_.toStdString(), spool);
    const txresults::RunRecord run = txtest::sample_run("board A", {0.01});
    server_->stop();
    ASSERT_TRUE(recorder.record(run).spooled);
    server_->start();
    // As if a sync stopped after the store's commit and before the spool's removal.
    {
        txresults::ResultsStore store(url_.toStdString());
        ASSERT_TRUE(store.insert_run(run));
    }
    const txresults::SyncOutcome outcome = recorder.sync();
    EXPECT_EQ(outcome.sent, 0);
    // The store already holds this id, so the entry counts as already there and, as the last check
    // shows, leaves the spool all the same.
    EXPECT_EQ(outcome.already_there, 1);
    txresults::ResultsStore store(url_.toStdString());
    EXPECT_EQ(store.list_runs().size(), 1u);
    EXPECT_TRUE(txresults::ResultsStore("sqlite://" + spool).outbox(url_.toStdString()).empty());
}

TEST_F(OnPostgres, AWriteTheServerRefusesIsShownAndTheRunKept) {
    {
        txresults::ResultsStore made(url_.toStdString());  // the schema, by its owner
    }
    // The reader shares the password, so the one PGPASSWORD in the environment serves both roles.
    server_->sql("CREATE ROLE reader LOGIN PASSWORD '" + std::string(PostgresServer::PASSWORD) +
                 "'");
    // Covers the tables that exist at this moment, which is why the schema is made first. It runs
    // in the test's database because grants on tables belong to one database, while a role belongs
    // to the whole server.
    server_->sql("GRANT SELECT ON ALL TABLES IN SCHEMA public TO reader", database_);
    const QString reader_url = QString::fromStdString(
        "postgresql://reader@127.0.0.1:" + std::to_string(server_->port()) + "/" + database_);
    ScanRig rig(dir_.path(), "a");
    const QString board = rig.write_board("board.uzf", "rig board");
    const ToolRun run = tool(TARNIX_SCAN_PATH,
                             rig.reference_arguments(board) + QStringList{"--results", reader_url});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "permission denied")) << run.err;
    EXPECT_TRUE(contains(run.err, "waits in the spool")) << run.err;
    // Waiting runs are filed under the URL they were meant for, so the reader's URL is the one to
    // ask for.
    EXPECT_EQ(txresults::ResultsStore("sqlite://" + spool_.toStdString())
                  .outbox(reader_url.toStdString())
                  .size(),
              1u);
    // PostgreSQL refuses to drop a role that still holds rights, so these go first, in the
    // database where they were granted. Left in place, the role would stay on the server for the
    // tests that follow.
    server_->sql("DROP OWNED BY reader", database_);
    server_->sql("DROP ROLE reader");
}

TEST_F(OnPostgres, ThePasswordComesFromPgpassOrPGPASSWORDOnly) {
    QProcessEnvironment bare = environment_;
    // HOME still leads to the test's folder, where no .pgpass exists yet, so the tool has no
    // source for the password.
    bare.remove("PGPASSWORD");
    ToolRun run = tool(TARNIX_RESULTS_PATH, {"--results", url_, "list"}, bare);
    EXPECT_EQ(run.exit_code, 3) << run.out << run.err;
    EXPECT_TRUE(contains(run.err, "password")) << run.err;

    const QString pgpass = dir_.filePath("home/.pgpass");
    {
        QFile file(pgpass);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The fields are host, port, database, user and password. The host must read as in the
        // URL, and the * stands for any database.
        file.write(QByteArray("127.0.0.1:") + QByteArray::number(server_->port()) +
                   ":*:" + PostgresServer::ROLE + ":" + PostgresServer::PASSWORD + "\n");
        // libpq ignores a .pgpass that group or others can access.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    run = tool(TARNIX_RESULTS_PATH, {"--results", url_, "list"}, bare);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
}

}  // namespace
