// tarnix-scan recording its runs and tarnix-results reading them, on the test rig with a
// SQLite store: runs of a board with a planted fault ranked by pin, two scans writing at once,
// a store that refuses the write, and the exit statuses of tarnix-results.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "scan_rig.h"
#include "store_fixtures.h"
#include "txresults/results_store.h"

namespace {

using txtest::contains;
using txtest::run_tool;
using txtest::ScanRig;
using txtest::ToolRun;

// Starts tarnix-scan and tarnix-results as separate processes and judges them by exit status, by
// their two output streams and by what the store then holds. The fixture gives both programs the
// same store address in a temporary folder; a ScanRig supplies board files, device arguments and
// planted faults. A reference scan has to come before the test scans, because they are scored
// against the curves it leaves in the board file. Some tests skip the scan and fill or open the
// store directly. This helper splits printed text into lines, so that tables can be counted and
// read by row.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class ResultsTools : public ::testing::Test {
  protected:
    // A failed ASSERT in SetUp keeps the test body from running, so no program is started without
    // a folder.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        url_ = "sqlite://" + dir_.filePath("results.sqlite");
    }
    // Here the store option goes after the arguments; in results() it goes before them, because it
    // has to stand ahead of the subcommand.
    ToolRun scan(const QStringList& arguments) {
        return run_tool(TARNIX_SCAN_PATH, arguments + QStringList{"--results", url_});
    }
    ToolRun results(const QStringList& arguments) {
        return run_tool(TARNIX_RESULTS_PATH, QStringList{"--results", url_} + arguments);
    }
    QTemporaryDir dir_;
    QString url_;
};

TEST_F(ResultsTools, TenRunsWithAPlantedFaultPutTheFaultyPinsFirst) {
    ScanRig rig(dir_.path(), "a");
    const QString board = rig.write_board("board.uzf", "rig board");
    ToolRun run = scan(rig.reference_arguments(board) + QStringList{"--serial", "GOOD-1"});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    ASSERT_TRUE(contains(run.out, " recorded")) << run.out;

    // Channel 2:2 (pin 6) is broken on every board; 3:2 (pin 10) on every third.
    for (int k = 1; k <= 10; ++k) {
        // Built anew for each board, so 3:2 is broken for k = 3, 6 and 9 only and whole again in
        // the run after.
        std::map<std::string, std::string> faults{{"2:2", "open"}};
        if (k % 3 == 0) {
            faults["3:2"] = "resistor:1000";
        }
        rig.plant(faults);
        run = scan(rig.test_arguments(board) +
                   QStringList{"--serial", QStringLiteral("SN-%1").arg(k)});
        // Status 1 means measured, with pins over the threshold. That is a finding and not an
        // error, so stderr stays empty.
        ASSERT_EQ(run.exit_code, 1) << run.out << run.err;
        EXPECT_TRUE(run.err.empty()) << run.err;
    }

    const ToolRun pins = results({"pins", "--board", "rig board"});
    ASSERT_EQ(pins.exit_code, 0) << pins.err;
    std::cout << "tarnix-results pins --board 'rig board'\n" << pins.out;
    const auto rows = lines_of(pins.out);
    // The rows are indexed below, so the size has to be right before going on.
    ASSERT_EQ(rows.size(), 13u) << pins.out;  // a heading and twelve pins
    std::istringstream first(rows[1]);
    std::istringstream second(rows[2]);
    std::string pin, element;
    int runs = 0, fails = 0;
    // Splitting at white space relies on the first four columns being single words: pin, element
    // with pin, runs, fails.
    first >> pin >> element >> runs >> fails;
    EXPECT_EQ(pin, "6");
    EXPECT_EQ(element, "1.6");
    EXPECT_EQ(runs, 10);  // the reference run does not count
    EXPECT_EQ(fails, 10);
    second >> pin >> element >> runs >> fails;
    EXPECT_EQ(pin, "10");
    // Three of ten runs, so it comes after pin 6 with ten of ten.
    EXPECT_EQ(fails, 3);
    for (std::size_t r = 3; r < rows.size(); ++r) {
        std::istringstream row(rows[r]);
        row >> pin >> element >> runs >> fails;
        EXPECT_EQ(fails, 0) << rows[r];
    }

    const ToolRun failed = results({"list", "--failed", "--board", "rig board"});
    ASSERT_EQ(failed.exit_code, 0) << failed.err;
    // A heading and the ten failed runs; the full list below has the passed reference run too and
    // so one line more.
    EXPECT_EQ(lines_of(failed.out).size(), 11u) << failed.out;
    const ToolRun all = results({"list"});
    EXPECT_EQ(lines_of(all.out).size(), 12u) << all.out;
    EXPECT_TRUE(contains(all.out, "GOOD-1")) << all.out;
    EXPECT_TRUE(contains(all.out, "reference")) << all.out;

    // The newest run, named by its first characters as the list shows them.
    const std::string newest = lines_of(all.out)[1].substr(0, 8);
    const ToolRun shown = results({"show", QString::fromStdString(newest)});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_TRUE(contains(shown.out, "SN-10")) << shown.out;
    EXPECT_TRUE(contains(shown.out, "tarnix-scan")) << shown.out;
    EXPECT_TRUE(contains(shown.out, "over threshold")) << shown.out;
    EXPECT_TRUE(contains(shown.out, "measurer  com://")) << shown.out;

    const ToolRun csv = results({"export", "--csv"});
    ASSERT_EQ(csv.exit_code, 0) << csv.err;
    const auto csv_rows = lines_of(csv.out);
    // A heading, then one row for each pin of each run: the reference run and ten test runs with
    // twelve pins each make 132 rows.
    ASSERT_EQ(csv_rows.size(), 1u + 11u * 12u);
    // rfind with position 0 looks only at the start of the line, so this asks whether the heading
    // begins with these columns.
    EXPECT_EQ(csv_rows[0].rfind("run,started,ended,", 0), 0u) << csv_rows[0];
    int over = 0;
    for (const auto& row : csv_rows) {
        // With the commas on both sides only a whole field matches. The total is ten rows for pin
        // 6 and three for pin 10.
        over += contains(row, ",over threshold,") ? 1 : 0;
    }
    EXPECT_EQ(over, 13);

    // The test curves are kept, each with the reference it was scored against.
    txresults::ResultsStore store(url_.toStdString());
    const auto summaries = store.list_runs();
    const auto newest_run = store.read_run(summaries.front().id);
    ASSERT_TRUE(newest_run);
    ASSERT_EQ(newest_run->pins.size(), 12u);
    EXPECT_EQ(newest_run->serial, "SN-10");
    EXPECT_EQ(newest_run->plan_hash.size(), 64u);
    for (const auto& p : newest_run->pins) {
        // Checked with ASSERT because settings is dereferenced on the next line.
        ASSERT_TRUE(p.curve && p.reference_curve && p.settings && p.score) << p.plan_index;
        EXPECT_EQ(p.settings->probe_signal_frequency, 100);
    }
    // The vector counts from 0, so pins[5] is pin 6 with the planted fault. Pin 10 was whole in
    // this run, as 10 is no multiple of 3.
    EXPECT_EQ(newest_run->pins[5].verdict, txresults::PinVerdict::OVER_THRESHOLD);
    EXPECT_EQ(newest_run->pins[0].verdict, txresults::PinVerdict::PASS);
}

TEST_F(ResultsTools, TwoScansWritingAtOnceAreBothKept) {
    // The two rigs share a folder, so each gets a name of its own, as do the board files.
    ScanRig one(dir_.path(), "one");
    ScanRig two(dir_.path(), "two");
    const QString board_one = one.write_board("one.uzf", "board one");
    const QString board_two = two.write_board("two.uzf", "board two");
    // Both start on a store that is not there yet: both make it, one after the other.
    const auto [a, b] = txtest::run_together(
        TARNIX_SCAN_PATH, one.reference_arguments(board_one) + QStringList{"--results", url_},
        two.reference_arguments(board_two) + QStringList{"--results", url_});
    // Status 0 for both: the one that comes second must neither fail on a store in use nor make it
    // a second time.
    ASSERT_EQ(a.exit_code, 0) << a.out << a.err;
    ASSERT_EQ(b.exit_code, 0) << b.out << b.err;
    txresults::ResultsStore store(url_.toStdString());
    const auto runs = store.list_runs();
    ASSERT_EQ(runs.size(), 2u);
    for (const auto& run : runs) {
        EXPECT_EQ(run.pins, 12) << run.board_name;
        EXPECT_EQ(run.result, txresults::RunResult::PASS);
    }
    // Which scan finishes first is open, so the names are only required to differ.
    EXPECT_NE(runs[0].board_name, runs[1].board_name);
}

TEST_F(ResultsTools, AStoreThatRefusesTheRunIsReportedAndTheMeasurementGoesOn) {
    // The store is prepared before the scan. A helper that throws ends the test here, as the scan
    // would otherwise meet an ordinary store.
    ASSERT_NO_THROW(txtest::make_store_refuse_runs(dir_.filePath("results.sqlite"),
                                                   "this store takes no runs"));
    ScanRig rig(dir_.path(), "a");
    const QString board = rig.write_board("board.uzf", "rig board");
    const ToolRun run = scan(rig.reference_arguments(board));
    // Still status 0: the status speaks for the measurement, and the run that was not kept is
    // reported on stderr only.
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "measured 12, over threshold 0")) << run.out;
    EXPECT_TRUE(contains(run.err, "not recorded")) << run.err;
    EXPECT_TRUE(contains(run.err, "this store takes no runs")) << run.err;
    // The board file got its references all the same.
    const txcore::Board written = txcore::load_board_from_ufiv(board);
    // The sixth pin of the second element, read from the file the scan has written back.
    EXPECT_TRUE(written.elements[1].pins[5].get_reference_measurement());
}

TEST_F(ResultsTools, TextFromBoardFilesCannotDriveTheTerminal) {
    txresults::RunRecord run = txtest::sample_run("x", {0.01});
    // An escape sequence that sets a window title, a bell, and a line break followed by text that
    // would look like a row of the tool's own.
    run.board_name = "PSU\x1b]0;owned\x07\nrun       forged";
    run.serial = "SN\x1b[2J1";
    {
        txresults::ResultsStore store(url_.toStdString());
        // The store takes the text unchanged; making it harmless is left to the printing, which is
        // why both commands are tried.
        ASSERT_TRUE(store.insert_run(run));
    }
    for (const QStringList& command :
         {QStringList{"list"}, QStringList{"show", QString::fromStdString(run.id)}}) {
        const ToolRun shown = results(command);
        ASSERT_EQ(shown.exit_code, 0) << shown.err;
        EXPECT_FALSE(contains(shown.out, "\x1b")) << shown.out;
        EXPECT_FALSE(contains(shown.out, "\nrun       forged")) << shown.out;
        // Each control character becomes one question mark: the escape gives the first, the bell
        // and the line break the two before "run". The printable rest stays as it was.
        EXPECT_TRUE(contains(shown.out, "PSU?]0;owned??run       forged")) << shown.out;
    }
}

TEST_F(ResultsTools, ExitStatuses) {
    struct Case {
        QStringList arguments;
        int status;
        std::string said;  // on stderr, or on stdout for status 0
    };
    const QString missing = "sqlite://" + dir_.filePath("no/such/folder/results.sqlite");
    // Status 0 is for work done, 2 for arguments that are wrong or name nothing in the store, 3
    // for a store out of reach. No row writes a run first, so list and sync must also do with a
    // store that is new and empty.
    const std::vector<Case> cases = {
        {{"--help"}, 0, "list"},
        {{"--results", url_, "list"}, 0, "started"},
        {{"--results", url_, "sync"}, 0, "nothing to send"},
        {{}, 2, "subcommand"},
        {{"--results", url_, "show"}, 2, "RUN"},
        {{"--results", url_, "show", "feedbeef"}, 2, "no run feedbeef"},
        {{"--results", url_, "list", "--since", "yesterday"}, 2, "not a date"},
        {{"--results", url_, "pins"}, 2, "--board"},
        {{"--results", url_, "pins", "--board", "no such board"}, 2, "no test runs"},
        {{"--results", url_, "export"}, 2, "--csv"},
        {{"--results", "mysql://db/results", "list"}, 2, "unknown kind of store"},
        {{"--results", "postgresql://tarnix:hunter2@db/results", "list"}, 2, "PGPASSWORD"},
        {{"--results", missing, "list"}, 3, "no such folder"},
        {{"--results", "postgresql://tarnix@127.0.0.1:1/results", "list"}, 3, "127.0.0.1"},
        {{"--results", "postgresql://tarnix@127.0.0.1:1/results", "sync"}, 3, "127.0.0.1"},
    };
    for (const auto& c : cases) {
        const ToolRun run = run_tool(TARNIX_RESULTS_PATH, c.arguments);
        const std::string where = c.arguments.join(' ').toStdString();
        EXPECT_EQ(run.exit_code, c.status) << where << "\n" << run.out << run.err;
        // A success speaks on stdout and a refusal on stderr, so the expected words are looked for
        // in that stream alone.
        EXPECT_TRUE(contains(c.status == 0 ? run.out : run.err, c.said)) << where << "\n"
                                                                         << run.out << run.err;
        // Checked for every row and on both streams, though only one address carries this
        // password.
        EXPECT_FALSE(contains(run.out + run.err, "hunter2")) << where;
    }
}

TEST_F(ResultsTools, ScanRefusesABadStoreBeforeTouchingADevice) {
    // The rig is a temporary and gone after this statement; only the path of the board file is
    // used from here on.
    const QString board = ScanRig(dir_.path(), "a").write_board("board.uzf", "rig board");
    // One address with a password and one without a scheme.
    for (const QString url : {"postgresql://tarnix:hunter2@db/results", "results.sqlite"}) {
        // Neither device exists. If the scan opened them before it looked at the store address,
        // the complaint would be about a device and not about the results store.
        const ToolRun run =
            run_tool(TARNIX_SCAN_PATH, {board, "--measurer", "com:///nonexistent/tty", "--mux",
                                        "com:///nonexistent/mux", "--results", url});
        EXPECT_EQ(run.exit_code, 2) << run.err;
        EXPECT_TRUE(contains(run.err, "results store")) << run.err;
        EXPECT_FALSE(contains(run.err, "hunter2")) << run.err;
    }
}

}  // namespace
