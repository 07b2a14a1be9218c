// The results store on SQLite: runs written and read back whole, sent twice and kept once,
// listed, ranked by pin; addresses; a store of the first schema version migrated; stores this
// program must not write.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <string>
#include <vector>

#include "store_fixtures.h"
#include "txresults/results_store.h"
#include "txresults/run_recorder.h"
#include "txresults/run_writer.h"

namespace {

using txresults::ResultsStore;
using txresults::RunRecord;

// Exercises the results store through its public calls: a fixture test gets a fresh temporary
// folder, builds records with txtest::sample_run, writes them with insert_run and compares what
// read_run, list_runs or pin_statistics give back. Several tests open the same file again, through
// a new ResultsStore or a raw QSQLITE connection, to see what stayed on disk or to alter it
// beforehand. The address tests need no store, only the parser and the default paths. The last
// tests go through RunRecorder and RunWriter, where a run for a server out of reach ends in a
// spool file, itself a SQLite store.
class SqliteStore : public ::testing::Test {
  protected:
    // The path from QTemporaryDir begins with its own slash, so two slashes here make the three
    // that an absolute SQLite address needs.
    std::string url(const QString& name = QStringLiteral("results.sqlite")) const {
        return "sqlite://" + dir_.filePath(name).toStdString();
    }
    // Lives as long as one test's fixture object; the folder and its stores are deleted after the
    // locals of the test body are gone.
    QTemporaryDir dir_;
};

TEST_F(SqliteStore, RunsComeBackAsWritten) {
    ResultsStore store(url());
    RunRecord full = txtest::sample_run("board A", {0.01, 0.4, 0.02});
    RunRecord reference = txtest::sample_run("board A", {}, 2);
    reference.kind = txresults::RunKind::REFERENCE;
    // A reference run has no serial, thresholds or reference curves. These must come back as empty
    // optionals, not as zero or empty text, because whole records are compared below.
    reference.serial.reset();
    for (auto& pin : reference.pins) {
        pin.verdict = txresults::PinVerdict::REFERENCE_STORED;
        pin.threshold.reset();
        pin.reference_curve.reset();
    }
    RunRecord empty = txtest::sample_run("board B", {});
    empty.result = txresults::RunResult::INTERRUPTED;
    // Neither pins nor measurers: the run must still be found when nothing hangs from it.
    empty.measurers.clear();
    // One score and two pins: pins[1] has to exist, since the next lines strip it down to a pin
    // that was never measured.
    RunRecord unreachable = txtest::sample_run("board B", {0.0}, 2);
    unreachable.pins[1].verdict = txresults::PinVerdict::SKIPPED;
    unreachable.pins[1].mux_module.reset();
    unreachable.pins[1].mux_channel.reset();
    unreachable.pins[1].settings.reset();
    unreachable.pins[1].curve.reset();
    unreachable.pins[1].reference_curve.reset();
    unreachable.pins[1].threshold.reset();
    // Names from board files are whatever the file says.
    unreachable.board_name = "x'); DROP TABLE runs; --";

    // Pointers, because a list of the records themselves would copy them with their curves.
    for (const RunRecord* run : {&full, &reference, &empty, &unreachable}) {
        ASSERT_TRUE(store.insert_run(*run));
        const auto back = store.read_run(run->id);
        // ASSERT leaves the test here when the run is not found, so the dereference below never
        // meets an empty optional.
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, *run) << run->board_name;
    }
    // The curves keep every bit of every number.
    EXPECT_EQ(store.read_run(full.id)->pins[1].curve->currents, full.pins[1].curve->currents);
    EXPECT_EQ(store.list_runs().size(), 4u);
}

TEST_F(SqliteStore, ARunSentTwiceIsKeptOnce) {
    const RunRecord run = txtest::sample_run("board A", {0.01, 0.02});
    {
        // The inner scope closes this store first, so the second insert is judged by what the file
        // holds and not by anything kept in memory.
        ResultsStore store(url());
        EXPECT_TRUE(store.insert_run(run));
    }
    ResultsStore again(url());
    RunRecord changed = run;
    // Same id, one pin instead of two. Had the second insert replaced or merged anything, the
    // comparison with the original run below would show it.
    changed.pins.pop_back();
    EXPECT_FALSE(again.insert_run(changed));
    ASSERT_EQ(again.list_runs().size(), 1u);
    EXPECT_EQ(*again.read_run(run.id), run);  // the first one stays whole
}

TEST_F(SqliteStore, ListsFilterAndRunsAreFoundByTheirFirstCharacters) {
    ResultsStore store(url());
    RunRecord old_pass = txtest::sample_run("board A", {0.01});
    // The runs go in as January, March, February, April, so a list in insertion order, or its
    // reverse, cannot pass for one sorted by start.
    old_pass.started = QDateTime(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
    RunRecord new_fail = txtest::sample_run("board A", {0.5});
    new_fail.started = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    RunRecord other = txtest::sample_run("board B", {0.01});
    other.started = QDateTime(QDate(2026, 2, 1), QTime(8, 0), Qt::UTC);
    RunRecord cut = txtest::sample_run("board B", {});
    cut.result = txresults::RunResult::INTERRUPTED;
    cut.started = QDateTime(QDate(2026, 4, 1), QTime(8, 0), Qt::UTC);
    for (const auto& run : {old_pass, new_fail, other, cut}) {
        ASSERT_TRUE(store.insert_run(run));
    }
    // Reduces a list to its ids in the order given, so one comparison checks both which runs were
    // chosen and how they were sorted.
    const auto ids = [&](const txresults::RunFilter& filter) {
        std::vector<std::string> found;
        for (const auto& run : store.list_runs(filter)) {
            found.push_back(run.id);
        }
        return found;
    };
    // Midnight UTC, eight hours before the run of board B on the same day, which therefore belongs
    // in the list.
    const QDateTime february(QDate(2026, 2, 1), QTime(0, 0), Qt::UTC);
    struct Case {
        txresults::RunFilter filter;
        std::vector<std::string> expected;  // newest first
    };
    // A filter holds the board, the earliest start and whether to leave out passed runs; an empty
    // optional does not restrict. The conditions combine: board B since February gives two runs,
    // and the last flag drops the one that passed, leaving the cut one. An interrupted run counts
    // as not passed even though it has no pin at all.
    const std::vector<Case> cases = {
        {{}, {cut.id, new_fail.id, other.id, old_pass.id}},
        {{std::string("board A"), std::nullopt, false}, {new_fail.id, old_pass.id}},
        {{std::nullopt, february, false}, {cut.id, new_fail.id, other.id}},
        {{std::nullopt, std::nullopt, true}, {cut.id, new_fail.id}},
        {{std::string("board B"), february, true}, {cut.id}},
        {{std::string("board C"), std::nullopt, false}, {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(ids(cases[i].filter), cases[i].expected) << "case " << i;
    }
    const auto summary = store.list_runs({std::string("board A"), std::nullopt, true});
    // The summary is indexed next, so a wrong size has to end the test here.
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].pins, 1);
    EXPECT_EQ(summary[0].failed_pins, 1);

    // Eight characters are enough as long as no other stored id starts with them; the answer
    // carries the full id.
    EXPECT_EQ(store.read_run(new_fail.id.substr(0, 8))->id, new_fail.id);
    // A well-formed name that fits no run gives an empty optional; only a name that is too short
    // throws.
    EXPECT_FALSE(store.read_run("ffffffff-no-such-run"));
    EXPECT_THROW(store.read_run("abc"), txcore::ValueError);  // too short to name one
    // Characters that a pattern would take as wildcards are plain characters here.
    EXPECT_FALSE(store.read_run("%%%%"));
    // Four characters pass the length check that refuses "abc". As a pattern, four underscores
    // would match an id of four characters, or with a trailing wildcard any longer one.
    EXPECT_FALSE(store.read_run("____"));
}

TEST_F(SqliteStore, PinStatisticsPutTheWeakestPinsFirst) {
    ResultsStore store(url());
    // Pin 3 fails in two of four runs, pin 2 in one; pin 1 never fails but scores higher than
    // pin 4. Reference runs and other boards do not count.
    const std::vector<std::vector<double>> runs = {
        {0.05, 0.01, 0.30, 0.01},
        {0.07, 0.20, 0.10, 0.02},
        {0.06, 0.02, 0.40, 0.01},
        {0.08, 0.03, 0.11},  // interrupted before pin 4
    };
    for (const auto& scores : runs) {
        ASSERT_TRUE(store.insert_run(txtest::sample_run("board A", scores)));
    }
    // Scores this high would show at once if they were counted: pin 3 would have five runs and
    // three fails instead of four and two.
    RunRecord reference = txtest::sample_run("board A", {0.9, 0.9, 0.9, 0.9});
    reference.kind = txresults::RunKind::REFERENCE;
    ASSERT_TRUE(store.insert_run(reference));
    ASSERT_TRUE(store.insert_run(txtest::sample_run("board B", {0.9, 0.9, 0.9, 0.9})));

    const auto pins = store.pin_statistics("board A");
    ASSERT_EQ(pins.size(), 4u);
    // The order is by number of fails, then by median score, both falling. Pins 1 and 4 have no
    // fails, so their medians decide: 0.065 stands before 0.01.
    EXPECT_EQ(pins[0].plan_index, 3);
    EXPECT_EQ(pins[0].runs, 4);
    EXPECT_EQ(pins[0].fails, 2);
    // An even number of scores takes the mean of the middle two: 0.10, 0.11, 0.30, 0.40 gives
    // 0.205.
    EXPECT_DOUBLE_EQ(*pins[0].median_score, (0.11 + 0.30) / 2);
    EXPECT_EQ(pins[1].plan_index, 2);
    EXPECT_EQ(pins[1].fails, 1);
    EXPECT_EQ(pins[2].plan_index, 1);
    EXPECT_DOUBLE_EQ(*pins[2].median_score, (0.06 + 0.07) / 2);
    EXPECT_EQ(pins[3].plan_index, 4);
    // The interrupted run has no fourth pin and adds nothing to it, neither a run nor a zero
    // score. Of 0.01, 0.01 and 0.02 the middle one is 0.01.
    EXPECT_EQ(pins[3].runs, 3);
    EXPECT_DOUBLE_EQ(*pins[3].median_score, 0.01);
    EXPECT_EQ(pins[1].element_number, 1);
    EXPECT_EQ(pins[1].pin_number, 2);
    // A board without runs gives an empty list, not an error.
    EXPECT_TRUE(store.pin_statistics("board C").empty());
}

TEST(StoreAddress, FormsAndRefusals) {
    // For an address that must be refused, kind and detail are fillers that the loop does not look
    // at.
    struct Case {
        std::string url;
        bool valid;
        txresults::StoreAddress::Kind kind;
        std::string detail;  // path, or user@host:port/database
    };
    using Kind = txresults::StoreAddress::Kind;
    // A port left out is -1, a user or host left out is empty text, and %20 in a path becomes a
    // space. The refused forms have a relative path, a folder in place of a file, no database
    // name, a query after the name, a scheme the store does not know, or no scheme at all.
    const std::vector<Case> cases = {
        {"sqlite:///var/lib/tx/results.sqlite", true, Kind::SQLITE, "/var/lib/tx/results.sqlite"},
        {"sqlite:///tmp/a%20b.sqlite", true, Kind::SQLITE, "/tmp/a b.sqlite"},
        {"postgresql://tarnix@db.workshop:5433/results", true, Kind::POSTGRESQL,
         "tarnix@db.workshop:5433/results"},
        {"postgres://tarnix@10.0.0.5/results", true, Kind::POSTGRESQL,
         "tarnix@10.0.0.5:-1/results"},
        {"postgresql:///results", true, Kind::POSTGRESQL, "@:-1/results"},
        {"sqlite://relative/results.sqlite", false, Kind::SQLITE, ""},
        {"sqlite:results.sqlite", false, Kind::SQLITE, ""},
        {"sqlite:///tmp/", false, Kind::SQLITE, ""},
        {"postgresql://tarnix@db/", false, Kind::SQLITE, ""},
        {"postgresql://tarnix@db/results?sslmode=disable", false, Kind::SQLITE, ""},
        {"mysql://tarnix@db/results", false, Kind::SQLITE, ""},
        {"/var/lib/tx/results.sqlite", false, Kind::SQLITE, ""},
        {"", false, Kind::SQLITE, ""},
    };
    for (const auto& c : cases) {
        if (!c.valid) {
            EXPECT_THROW(txresults::StoreAddress::parse(c.url), txcore::ValueError) << c.url;
            continue;
        }
        const auto address = txresults::StoreAddress::parse(c.url);
        EXPECT_EQ(address.kind, c.kind) << c.url;
        const std::string detail = address.kind == Kind::SQLITE
                                       ? address.path.toStdString()
                                       : (address.user + "@" + address.host + ":" +
                                          QString::number(address.port) + "/" + address.database)
                                             .toStdString();
        EXPECT_EQ(detail, c.detail) << c.url;
    }
}

TEST(StoreAddress, APasswordIsRefusedAndNeverRepeated) {
    // A password with a user, with a port as well, and without any user name.
    for (const std::string url :
         {"postgresql://tarnix:s3cr3t-pw@db/results",
          "postgresql://tarnix:s3cr3t-pw@db:5432/results", "postgres://:s3cr3t-pw@db/results"}) {
        try {
            txresults::StoreAddress::parse(url);
            // Reached only when parse returned, that is, when it took the password.
            ADD_FAILURE() << "taken: " << url;
        } catch (const txcore::ValueError& e) {
            const std::string message = e.what();
            // Error texts end up in terminals and logs, so the message must not quote the address
            // with its password; it has to name the environment variable to use instead.
            EXPECT_EQ(message.find("s3cr3t-pw"), std::string::npos) << message;
            EXPECT_NE(message.find("PGPASSWORD"), std::string::npos) << message;
        }
    }
}

TEST(StoreAddress, TheDefaultStoreIsInTheUsersDataFolder) {
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/srv/station-data");
    // EXPECT and not ASSERT: an ASSERT that failed would return before the variable is put back,
    // and later tests in this process would see the changed folder.
    EXPECT_EQ(txresults::default_store_url(), "sqlite:///srv/station-data/tarnix-q/results.sqlite");
    // The spool lies beside the default store under another name, so the two never share a file.
    EXPECT_EQ(txresults::default_spool_path(), "/srv/station-data/tarnix-q/results-spool.sqlite");
    qputenv("XDG_DATA_HOME", saved);
}

TEST_F(SqliteStore, AStoreOfTheFirstVersionIsMigratedWithItsRuns) {
    const QString path = dir_.filePath(QStringLiteral("v1.sqlite"));
    std::string old_id;
    {
        // A named connection in a scope of its own: the QSqlDatabase handle has to be gone before
        // removeDatabase is called, or Qt warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "v1");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        old_id = txtest::write_v1_store(db);
        db.close();
    }
    QSqlDatabase::removeDatabase("v1");

    ResultsStore store(url(QStringLiteral("v1.sqlite")));
    // Opening is all it takes: the constructor has migrated the file by the time it returns.
    EXPECT_EQ(store.schema_version(), txresults::SCHEMA_VERSION);
    const auto old = store.read_run(old_id);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->board_name, "old board");
    EXPECT_EQ(old->result, txresults::RunResult::FAIL);
    ASSERT_EQ(old->pins.size(), 1u);
    EXPECT_EQ(old->pins[0].verdict, txresults::PinVerdict::OVER_THRESHOLD);
    // Compared exactly, which is sound for 0.5 because a double holds it without rounding.
    EXPECT_EQ(*old->pins[0].score, 0.5);
    EXPECT_EQ(old->pins[0].curve->voltages, (std::vector<double>{0.0, 1.0}));
    EXPECT_FALSE(old->pins[0].reference_curve);  // version 1 did not keep it

    // A run in the present form has to fit in the migrated tables beside the old one, with its
    // reference curves.
    const RunRecord run = txtest::sample_run("old board", {0.2});
    ASSERT_TRUE(store.insert_run(run));
    EXPECT_EQ(*store.read_run(run.id), run);
    const auto pins = store.pin_statistics("old board");
    ASSERT_EQ(pins.size(), 1u);
    // The statistics take both runs together: the old pin with 0.5 and the new one with 0.2 are
    // both over the threshold, hence two fails in two runs.
    EXPECT_EQ(pins[0].runs, 2);
    EXPECT_EQ(pins[0].fails, 2);

    // Opened again: nothing left to do.
    ResultsStore again(url(QStringLiteral("v1.sqlite")));
    // Still two: a second opening must not bring the old run over again.
    EXPECT_EQ(again.list_runs().size(), 2u);
}

TEST_F(SqliteStore, AStoreOfANewerVersionIsLeftAlone) {
    {
        // Creates a proper store of the present version, so that the version number is the only
        // thing wrong with it later.
        ResultsStore store(url());
        ASSERT_TRUE(store.insert_run(txtest::sample_run("board A", {0.01})));
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "newer");
        db.setDatabaseName(dir_.filePath(QStringLiteral("results.sqlite")));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        // Stands for a newer version only while SCHEMA_VERSION is below 7; raise this number and
        // the one in the expected message before the schema gets there.
        ASSERT_TRUE(query.exec("UPDATE schema_version SET version = 7"));
        db.close();
    }
    QSqlDatabase::removeDatabase("newer");
    try {
        // The constructor itself has to refuse, before any call could write to tables it does not
        // know.
        ResultsStore store(url());
        ADD_FAILURE() << "a store of version 7 was opened";
    } catch (const txresults::StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("schema version 7"), std::string::npos) << e.what();
    }
}

TEST_F(SqliteStore, AMissingFolderIsUnreachableUnlessItIsTheDefaultStore) {
    const std::string missing =
        "sqlite://" + dir_.filePath("no/such/folder/r.sqlite").toStdString();
    EXPECT_THROW(ResultsStore store(missing), txresults::StoreUnreachable);
    // With true as the second argument the same address opens: the three missing folders are made
    // first.
    ResultsStore made(missing, true);
    EXPECT_TRUE(made.insert_run(txtest::sample_run("board A", {0.01})));
}

TEST_F(SqliteStore, ARefusedWriteLeavesNothingHalfWritten) {
    // Three pins, so that the run and two of its pins are already written when the third is
    // refused.
    const RunRecord run = txtest::sample_run("board A", {0.01, 0.02, 0.03});
    { ResultsStore store(url()); }
    {
        // The store's keeper refuses the third pin of any run.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "refusing");
        db.setDatabaseName(dir_.filePath(QStringLiteral("results.sqlite")));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        // The trigger needs the pins table, which is why a store was opened and closed first.
        // RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so the
        // rows written before it vanish only if the store rolls back.
        ASSERT_TRUE(
            query.exec("CREATE TRIGGER refuse BEFORE INSERT ON pins WHEN NEW.plan_index = 3 "
                       "BEGIN SELECT RAISE(ABORT, 'pins are refused here'); END"));
        db.close();
    }
    QSqlDatabase::removeDatabase("refusing");
    ResultsStore store(url());
    try {
        store.insert_run(run);
        ADD_FAILURE() << "the write was taken";
    } catch (const txresults::StoreError& e) {
        // The database's own words must reach the caller, since they alone tell why the write was
        // refused.
        EXPECT_NE(std::string(e.what()).find("pins are refused here"), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(store.list_runs().empty());
    EXPECT_FALSE(store.read_run(run.id));
}

TEST_F(SqliteStore, ADiskThatTakesNoMoreIsAnErrorAndLeavesTheStoreAsItWas) {
    const RunRecord small = txtest::sample_run("board A", {0.01});
    // Forty pins with two long curves each, to be far larger than the limit set below.
    RunRecord big = txtest::sample_run("board A", std::vector<double>(40, 0.01));
    for (auto& pin : big.pins) {
        pin.curve = txtest::sine_curve(1000, 1000);
        pin.reference_curve = txtest::sine_curve(1200, 1000);
    }
    // Opened and used before the limit is set, so that only the big run meets it and not the
    // making of the tables.
    ResultsStore store(url());
    ASSERT_TRUE(store.insert_run(small));
    // The files of this process may grow to 256 KiB, far less than the big run needs: what a
    // full disk does to a write. SIGXFSZ would end the process instead of failing the write.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = saved;
    // Only the soft limit is lowered. A process without privileges may raise that again up to the
    // hard limit, but could not restore a lowered hard limit.
    tight.rlim_cur = 256 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    // Kept for later instead of checked in the handler, so that limit and signal handler are
    // restored before any check. It stays empty when nothing was thrown, and the search for
    // "cannot write" then fails too.
    std::string error;
    try {
        store.insert_run(big);
    } catch (const txresults::StoreError& e) {
        error = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, old_handler);
    // SQLite calls it a disk I/O error (a full disk proper: "database or disk is full").
    EXPECT_NE(error.find("cannot write"), std::string::npos) << "no error, or another: " << error;
    // Nothing of the big run may remain, and the small one must still be readable through the same
    // open store.
    EXPECT_FALSE(store.read_run(big.id));
    EXPECT_EQ(*store.read_run(small.id), small);
    // With room again, the same run goes in.
    EXPECT_TRUE(store.insert_run(big));
}

// A shared store that cannot be reached: the run waits in the spool, once, and goes when the
// store is there. A SQLite store stands in for the shared one here by the recorder's own
// rules (the PostgreSQL suite does it with a real server).
TEST_F(SqliteStore, ASpoolForAStoreThatIsAwayKeepsEachRunOnce) {
    const std::string spool = dir_.filePath(QStringLiteral("spool.sqlite")).toStdString();
    // Nothing listens on port 1 of this machine.
    const std::string away = "postgresql://tarnix@127.0.0.1:1/results";
    const txresults::RunRecorder recorder(away, spool);
    // While the server is away check() answers with a value and does not throw, unlike sync()
    // below.
    EXPECT_TRUE(recorder.check());
    const RunRecord first = txtest::sample_run("board A", {0.01});
    RunRecord second = txtest::sample_run("board A", {0.3});
    // A second later, so that the order of starting and the order of recording agree when the
    // outbox is compared.
    second.started = first.started.addSecs(1);
    auto outcome = recorder.record(first);
    EXPECT_TRUE(outcome.spooled);
    // The count of waiting runs includes the one just put in the spool: 1 here, 2 after the
    // second.
    EXPECT_EQ(outcome.waiting, 1);
    outcome = recorder.record(second);
    EXPECT_TRUE(outcome.spooled);
    EXPECT_EQ(outcome.waiting, 2);
    EXPECT_NE(outcome.reason.find("127.0.0.1"), std::string::npos) << outcome.reason;
    // record() can fall back on the spool, but sync() has nowhere else to go and so reports the
    // store as unreachable.
    EXPECT_THROW(recorder.sync(), txresults::StoreUnreachable);

    ResultsStore kept("sqlite://" + spool);
    // The outbox is asked by destination: it lists the ids waiting for exactly this address,
    // oldest first.
    EXPECT_EQ(kept.outbox(away), (std::vector<std::string>{first.id, second.id}));
    EXPECT_EQ(*kept.read_run(second.id), second);
}

TEST_F(SqliteStore, ASpoolThatCannotBeWrittenIsAnError) {
    const std::string spool =
        dir_.filePath(QStringLiteral("no/such/dir/spool.sqlite")).toStdString();
    // A missing folder alone could be created on the way; a plain file of that name makes it
    // impossible.
    QFile blocker(dir_.filePath(QStringLiteral("no")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
    blocker.close();
    const txresults::RunRecorder recorder("postgresql://tarnix@127.0.0.1:1/results", spool);
    try {
        recorder.record(txtest::sample_run("board A", {0.01}));
        ADD_FAILURE() << "recorded";
    } catch (const txresults::StoreError& e) {
        const std::string message = e.what();
        // Both places failed, so the message has to name both: the server that did not answer and
        // the spool that could not be written.
        EXPECT_NE(message.find("127.0.0.1"), std::string::npos) << message;
        EXPECT_NE(message.find("spool"), std::string::npos) << message;
    }
}

// The writer on a thread of its own, as the window uses it: each run answered once, kept in the
// store, kept in the spool, or kept nowhere.
TEST_F(SqliteStore, TheWriterOnItsThreadAnswersEachRun) {
    // Queued calls and signals store their arguments by registered type, so this must come before
    // the first RunRecord is sent across threads.
    txresults::RunWriter::register_types();
    QThread thread;
    // Without a parent, because Qt does not move an object that has one to another thread. The
    // connection to finished deletes it instead.
    auto* writer = new txresults::RunWriter(dir_.filePath(QStringLiteral("spool.sqlite")));
    writer->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, writer, &QObject::deleteLater);
    thread.start();
    // The answers come back queued to this thread, as they come to a window.
    struct Answer {
        std::string id;
        bool kept = false;
        bool spooled = false;
        QString text;
    };
    // Touched only by this thread, so it needs no lock. Declared before the receiver, it also
    // outlives the connections that write to it.
    std::vector<Answer> answers;
    // Gives the lambdas a thread to run in. It lives here while the signals come from the writer's
    // thread, so they are queued and run inside processEvents; without it they would run over
    // there.
    QObject receiver;
    QObject::connect(writer, &txresults::RunWriter::recorded, &receiver,
                     [&](const QString& id, bool spooled, const QString& note) {
                         answers.push_back({id.toStdString(), true, spooled, note});
                     });
    QObject::connect(writer, &txresults::RunWriter::failed, &receiver,
                     [&](const QString& id, const QString& message) {
                         answers.push_back({id.toStdString(), false, false, message});
                     });
    // Runs the event loop of this thread until enough answers came or 30 seconds passed. The final
    // test is for equality, so a run answered twice fails here as well.
    const auto wait_for = [&](std::size_t count) {
        QElapsedTimer clock;
        clock.start();
        while (answers.size() < count && clock.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return answers.size() == count;
    };
    const auto send = [&](const QString& url, const RunRecord& run) {
        // Queued, so the arguments are copied and record runs on the writer's thread. The method
        // is looked up by name at run time: a wrong name or argument type does not stop the build
        // and shows only as an answer that never comes.
        QMetaObject::invokeMethod(writer, "record", Qt::QueuedConnection, Q_ARG(QString, url),
                                  Q_ARG(txresults::RunRecord, run));
    };

    const RunRecord kept = txtest::sample_run("board A", {0.01});
    send(QString::fromStdString(url()), kept);
    ASSERT_TRUE(wait_for(1));
    EXPECT_EQ(answers[0].id, kept.id);
    EXPECT_TRUE(answers[0].kept);
    EXPECT_FALSE(answers[0].spooled);

    const RunRecord spooled = txtest::sample_run("board A", {0.02});
    // The address comes with each call, while the spool was fixed when the writer was made.
    send(QStringLiteral("postgresql://tarnix@127.0.0.1:1/results"), spooled);
    ASSERT_TRUE(wait_for(2));
    EXPECT_TRUE(answers[1].kept);
    EXPECT_TRUE(answers[1].spooled);
    EXPECT_TRUE(answers[1].text.contains(QStringLiteral("127.0.0.1")));

    const RunRecord lost = txtest::sample_run("board A", {0.03});
    // Unlike a server that is away, a file store in a missing folder does not send the run to the
    // spool, although the spool could be written: it is answered as failed.
    send(QStringLiteral("sqlite://") + dir_.filePath(QStringLiteral("no/such/dir/r.sqlite")), lost);
    ASSERT_TRUE(wait_for(3));
    EXPECT_EQ(answers[2].id, lost.id);
    EXPECT_FALSE(answers[2].kept);
    EXPECT_TRUE(answers[2].text.contains(QStringLiteral("no such folder")));

    thread.quit();
    // The thread must have ended before its QThread is destroyed, which would otherwise abort the
    // program; by then the writer has been deleted too.
    thread.wait();
    // Read through a new store after the writer is gone, so the run comes from the file.
    EXPECT_EQ(*ResultsStore(url()).read_run(kept.id), kept);
}

}  // namespace
