// tarnix-results: what the results store holds, from the command line. Lists runs, shows one
// with its pins, ranks a board's pins by how often they fail, exports pins as CSV and sends the
// runs that wait in the local spool for a shared store, and writes a report of a run.
//
// Exit status: 0 done; 2 bad usage (or a run that is not there); 3 the store cannot be reached
// or failed.
#include <CLI/CLI.hpp>

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "txcore/filemanager/board_file.h"
#include "txcore/program_info.h"
#include "txreport/report_file.h"
#include "txreport/report_from_results.h"
#include "txresults/results_store.h"
#include "txresults/run_recorder.h"

namespace {

constexpr int EXIT_DONE = 0;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_STORE = 3;

constexpr char PROGRAM[] = "tarnix-results";

// Thrown by the helpers and commands for a bad argument, a run that is not found or a report that
// cannot be made. The handler in main prints the text and returns EXIT_USAGE, so the commands need
// no status of their own.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Text from a board file or a device, fit for a terminal: a control character (an escape
// sequence that would move the cursor or retitle the window, a line break that would forge a
// line) shows as '?'.
std::string printable(const std::string& text) {
    std::string shown = text;
    for (char& c : shown) {
        // The cast matters where char is signed: bytes of 0x80 and above would be negative,
        // compare below 0x20 and turn into '?'. With it, the two UTF-8 bytes of "é" (C3 A9) pass
        // unchanged.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    return shown;
}

// Gives 19 characters, as in "2026-12-16 08:30:00", which leaves a gap of two in the 21-wide
// column of list_runs.
std::string local_time(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

// A score for the tables: 0.15 shows as "0.150", an absent one as "-". It rounds, so the CSV
// export takes exact_number instead.
std::string score_text(const std::optional<double>& score) {
    if (!score) {
        return "-";
    }
    std::ostringstream text;
    text << std::fixed << std::setprecision(3) << *score;
    return text.str();
}

// Module 2 with channel 17 gives "2:17". Both parts must be present, else "-"; the test is for
// presence, so a number 0 would still be shown.
std::string channel_text(const txresults::PinRecord& pin) {
    if (!pin.mux_module || !pin.mux_channel) {
        return "-";
    }
    return std::to_string(*pin.mux_module) + ":" + std::to_string(*pin.mux_channel);
}

// A day (local midnight) or a moment in ISO 8601 form; local time unless it names its zone.
QDateTime parse_since(const std::string& text) {
    const QString given = QString::fromStdString(text);
    const QDate day = QDate::fromString(given, Qt::ISODate);
    if (day.isValid()) {
        return QDateTime(day, QTime(0, 0), Qt::LocalTime);
    }
    const QDateTime moment = QDateTime::fromString(given, Qt::ISODate);
    // Reached when the text did not read as a day. An impossible day such as 2026-02-30 fails both
    // readings and ends here as a usage error.
    if (!moment.isValid()) {
        throw UsageError("--since " + text + ": not a date (2026-12-16 or 2026-12-16T08:30)");
    }
    return moment;
}

// A CSV field: quoted when it holds a separator, a quote or a line break.
std::string csv_field(const std::string& text) {
    // Most text needs no quoting and goes out as it is; an empty field stays empty.
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        // The character is copied first and a quote is then added once more, so a"b becomes "a""b"
        // and a reader of the CSV gets the single quote back.
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

// Joins the fields without a line end, which the caller adds. The comma goes before each field but
// the first, so an empty field keeps its column: a, nothing and c give "a,,c".
std::string csv_line(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        line += (i ? "," : "") + csv_field(fields[i]);
    }
    return line;
}

// An absent number becomes an empty CSV field, so it stays distinct from a stored 0.
std::string optional_number(const std::optional<int>& value) {
    return value ? std::to_string(*value) : std::string();
}

std::string exact_number(const std::optional<double>& value) {
    if (!value) {
        return {};
    }
    std::ostringstream text;
    // 17 significant digits are enough to read the same double back. The price is that 0.15
    // appears as 0.14999999999999999.
    text << std::setprecision(17) << *value;
    return text.str();
}

// Prints a header and one line a run; when no run matches, the header stands alone and the command
// still succeeds. The widths here and in the loop must stay equal. They are minimum widths: a
// longer board name is not cut but pushes the rest of its line to the right.
void list_runs(txresults::ResultsStore& store, const txresults::RunFilter& filter) {
    std::cout << std::left << std::setw(10) << "run" << std::setw(21) << "started" << std::setw(22)
              << "board" << std::setw(14) << "serial" << std::setw(12) << "kind" << std::setw(13)
              << "result"
              << "failed pins\n";
    for (const auto& run : store.list_runs(filter)) {
        // The id is cut to eight characters to fit its column, which is still enough to pass to
        // show or report, as these accept the first characters of an id. std::left stays in force,
        // but setw holds for one item only and is therefore repeated.
        std::cout << std::left << std::setw(10) << run.id.substr(0, 8) << std::setw(21)
                  << local_time(run.started) << std::setw(22) << printable(run.board_name)
                  << std::setw(14) << printable(run.serial.value_or("-")) << std::setw(12)
                  << to_text(run.kind) << std::setw(13) << to_text(run.result) << run.failed_pins
                  << " of " << run.pins << '\n';
    }
}

void show_run(txresults::ResultsStore& store, const std::string& id) {
    // The id may be shortened; the full one is printed from the record that was found.
    const std::optional<txresults::RunRecord> found = store.read_run(id);
    if (!found) {
        throw UsageError("no run " + id + " in " + store.url());
    }
    const txresults::RunRecord& run = *found;
    std::cout << "run       " << run.id << '\n'
              << "board     " << printable(run.board_name) << '\n'
              << "serial    " << printable(run.serial.value_or("-")) << '\n'
              << "kind      " << to_text(run.kind) << '\n'
              << "result    " << to_text(run.result) << '\n'
              << "started   " << local_time(run.started) << '\n'
              << "ended     " << local_time(run.ended) << '\n'
              << "tool      " << printable(run.tool) << '\n'
              << "station   " << printable(run.station) << '\n'
              << "operator  " << printable(run.operator_name) << '\n'
              << "plan      sha256 " << run.plan_hash << '\n';
    for (const auto& m : run.measurers) {
        std::cout << "measurer  " << printable(m.address);
        // A measurer may be recorded by its address alone, as tarnix-scan does when the device's
        // identity cannot be read. Without a device name or class the parentheses are left out
        // altogether.
        if (!m.device_name.empty() || !m.device_class.empty()) {
            std::cout << " ("
                      << printable(m.manufacturer + ' ' + m.device_class + ' ' + m.device_name)
                      << (m.firmware_version.empty()
                              ? ""
                              : ", firmware " + printable(m.firmware_version))
                      << ")";
        }
        std::cout << '\n';
    }
    std::cout << '\n'
              << std::left << std::setw(7) << "pin" << std::setw(10) << "element" << std::setw(9)
              << "channel" << std::setw(8) << "score" << std::setw(11) << "threshold"
              << "verdict\n";
    // Element and pin number are joined into one string before printing, since setw pads a single
    // item: pin 2 of element 3 shows as "3.2", padded as a whole.
    for (const auto& pin : run.pins) {
        std::cout << std::left << std::setw(7) << pin.plan_index << std::setw(10)
                  << (std::to_string(pin.element_number) + "." + std::to_string(pin.pin_number))
                  << std::setw(9) << channel_text(pin) << std::setw(8) << score_text(pin.score)
                  << std::setw(11) << score_text(pin.threshold) << to_text(pin.verdict) << '\n';
    }
}

// Prints the pins in the order pin_statistics returns them, without sorting here. A board without
// statistics is a usage error rather than an empty table, so a mistyped name does not end with
// status 0.
void weakest_pins(txresults::ResultsStore& store, const std::string& board) {
    const auto pins = store.pin_statistics(board);
    if (pins.empty()) {
        throw UsageError("no test runs of board " + board + " in " + store.url());
    }
    std::cout << std::left << std::setw(7) << "pin" << std::setw(10) << "element" << std::setw(7)
              << "runs" << std::setw(7) << "fails"
              << "median score\n";
    for (const auto& pin : pins) {
        std::cout << std::left << std::setw(7) << pin.plan_index << std::setw(10)
                  << (std::to_string(pin.element_number) + "." + std::to_string(pin.pin_number))
                  << std::setw(7) << pin.runs << std::setw(7) << pin.fails
                  << score_text(pin.median_score) << '\n';
    }
}

// Writes one line a pin, repeating the run's data on each; a run without pins leaves no line.
// Unlike the tables, the text is not passed through printable, since csv_field quotes line breaks,
// and the times are not converted to local time.
void export_csv(txresults::ResultsStore& store, const txresults::RunFilter& filter) {
    // These 18 names must match the fields of the row below in number and order; nothing checks
    // that they do.
    std::cout << csv_line({"run", "started", "ended", "tool", "station", "operator", "board",
                           "serial", "kind", "result", "pin", "element", "element_pin",
                           "mux_module", "mux_channel", "verdict", "score", "threshold"})
              << '\n';
    // Oldest first: the order in which a spreadsheet adds runs.
    auto runs = store.list_runs(filter);
    // The list comes newest first, hence the reverse walk. Its entries carry just a count of pins,
    // so each run is read again in full for its pin records.
    for (auto summary = runs.rbegin(); summary != runs.rend(); ++summary) {
        const auto run = store.read_run(summary->id);
        if (!run) {
            continue;  // removed in the meantime
        }
        for (const auto& pin : run->pins) {
            std::cout << csv_line({run->id, run->started.toString(Qt::ISODateWithMs).toStdString(),
                                   run->ended.toString(Qt::ISODateWithMs).toStdString(), run->tool,
                                   run->station, run->operator_name, run->board_name,
                                   run->serial.value_or(""), to_text(run->kind),
                                   to_text(run->result), std::to_string(pin.plan_index),
                                   std::to_string(pin.element_number),
                                   std::to_string(pin.pin_number), optional_number(pin.mux_module),
                                   optional_number(pin.mux_channel), to_text(pin.verdict),
                                   exact_number(pin.score), exact_number(pin.threshold)})
                      << '\n';
        }
    }
}

// A report of a kept run for a person to read; plan_path: the board file the run measured, for
// the elements' names, the pins' comments and the board photo.
void write_run_report(txresults::ResultsStore& store, const std::string& id,
                      const std::string& output, const std::string& plan_path) {
    // The output path is checked before the store is read or the plan loaded, so a bad file name
    // is reported first.
    const QString report = QFile::decodeName(output.c_str());
    if (const auto problem = txreport::report_path_problem(report)) {
        throw UsageError(problem->toStdString());
    }
    const std::optional<txresults::RunRecord> run = store.read_run(id);
    if (!run) {
        throw UsageError("no run " + id + " in " + store.url());
    }
    std::optional<txcore::Board> plan;
    // The plan is optional. One that cannot be loaded or hashed stops the command, while one whose
    // hash differs from the run's gives a warning on stderr and is used.
    if (!plan_path.empty()) {
        try {
            plan = txcore::load_board_from_ufiv(QFile::decodeName(plan_path.c_str()));
            if (txresults::file_hash(plan_path) != run->plan_hash) {
                std::cerr << PROGRAM << ": " << plan_path
                          << ": not the plan file the run measured; its names, comments and "
                             "photo are taken all the same\n";
            }
        } catch (const std::exception& e) {
            throw UsageError(plan_path + ": " + e.what());
        }
    }
    txreport::ReportRun content;
    try {
        // The report code takes a plain pointer: to the board inside the optional, or null when no
        // plan was given.
        content = txreport::report_run(*run, plan ? &*plan : nullptr);
        txreport::write_report(content, report);
    } catch (const std::exception& e) {
        // With a plan given, a txcore::ValueError is put down to the plan file and its path goes
        // in front of the message. Other errors, and a ValueError without a plan, keep their text
        // alone. Either way the command ends with EXIT_USAGE.
        throw UsageError((plan && dynamic_cast<const txcore::ValueError*>(&e) ? plan_path + ": "
                                                                              : std::string()) +
                         e.what());
    }
    std::cout << "report of run " << run->id << " written to " << output << '\n';
}

// Works through a RunRecorder, which handles the spool, rather than through the ResultsStore that
// the other commands use. A store that is not shared has nothing to send, which counts as success.
int sync(const std::string& url) {
    const txresults::RunRecorder recorder(url);
    if (!txresults::StoreAddress::parse(url).shared()) {
        std::cout << "nothing to send: " << url << " is a station's own store\n";
        return EXIT_DONE;
    }
    const txresults::SyncOutcome outcome = recorder.sync();
    std::cout << "sent " << outcome.sent << ", already there " << outcome.already_there << '\n';
    // Runs spooled for other stores are not part of this sync; they are mentioned but leave the
    // status at 0.
    if (outcome.waiting_elsewhere > 0) {
        std::cout << outcome.waiting_elsewhere << " runs wait for other stores\n";
    }
    return EXIT_DONE;
}

}  // namespace

// Parses the command line, makes the Qt application object, then runs the one chosen command. The
// commands report trouble by throwing, and the handlers at the end turn the exception's type into
// the exit status.
int main(int argc, char** argv) {
    CLI::App app(
        "Runs kept in the results store: list them, show one, rank a board's pins, "
        "export them, send the ones waiting in the spool, report one.");
    // Set before the option is declared, because capture_default_str() takes the variable's value
    // at that moment for the help text.
    std::string url = txresults::default_store_url();
    app.add_option("--results", url,
                   "Results store: sqlite:///path/file.sqlite or "
                   "postgresql://user@host[:port]/database (password from PGPASSWORD or "
                   "~/.pgpass)")
        ->capture_default_str();
    // Exactly one command must be given. The if chain below relies on it, and so do the commands
    // that share a variable.
    app.require_subcommand(1);

    // The options write into these variables by reference, so they must live until parsing is
    // over. board serves list, export and pins, and run_id below serves show and report; as one
    // command runs, they cannot overwrite each other's value.
    std::string board;
    std::string since;
    bool failed = false;
    const auto add_filter = [&](CLI::App* command) {
        command->add_option("--board", board, "Runs of this board only");
        command->add_option("--since", since, "Runs started on or after this day or moment");
        command->add_flag("--failed", failed, "Runs that failed or were interrupted only");
    };
    CLI::App* list = app.add_subcommand("list", "The runs, newest first");
    add_filter(list);
    std::string run_id;
    CLI::App* show = app.add_subcommand("show", "One run with its pins");
    show->add_option("RUN", run_id, "The run's id or its first characters (at least 4)")
        ->required();
    CLI::App* pins =
        app.add_subcommand("pins", "Every pin of a board over its test runs, the weakest first");
    pins->add_option("--board", board, "The board")->required();
    bool csv = false;
    CLI::App* export_command = app.add_subcommand("export", "Every pin of the runs, one a line");
    export_command->add_flag("--csv", csv, "As CSV (the one form there is)")->required();
    add_filter(export_command);
    CLI::App* sync_command =
        app.add_subcommand("sync", "Send the runs waiting in the spool for the store");
    std::string report_output;
    std::string report_plan;
    CLI::App* report = app.add_subcommand("report", "A report of one run: PDF (A4) or HTML");
    report->add_option("RUN", run_id, "The run's id or its first characters (at least 4)")
        ->required();
    report->add_option("--output", report_output, "The report: FILE.pdf or FILE.html")->required();
    report->add_option("--plan", report_plan,
                       "The board file the run measured: adds element names, pin comments and "
                       "the board photo");

    txcore::add_program_info(app, PROGRAM);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        // Thrown for requests such as --help: app.exit() prints the text and returns 0.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Called for its message; the return value is replaced by this tool's own status for bad
        // usage.
        app.exit(e);
        return EXIT_USAGE;
    }
    // Qt SQL loads its database drivers as plugins, through the application object; a report
    // draws with widgets.
    const auto application = txreport::tool_application(argc, argv, report->parsed());

    try {
        // Empty text counts as not given, so the filter's field stays unset and does not narrow
        // the runs. parse_since is called inside the try so that its UsageError reaches the
        // handler below.
        txresults::RunFilter filter;
        if (!board.empty()) {
            filter.board_name = board;
        }
        if (!since.empty()) {
            filter.since = parse_since(since);
        }
        filter.failed_only = failed;
        // Handled before the store is opened: sync reaches it through its own recorder, and for a
        // store that is not shared it has nothing to send. A CLI::App converts to true when its
        // command was given, which the tests below use too.
        if (*sync_command) {
            return sync(url);
        }
        // The station's own store is made on first use, as the tools make it.
        txresults::ResultsStore store(url, url == txresults::default_store_url());
        if (*list) {
            list_runs(store, filter);
        } else if (*show) {
            show_run(store, run_id);
        } else if (*pins) {
            weakest_pins(store, board);
        } else if (*export_command) {
            export_csv(store, filter);
        } else if (*report) {
            write_run_report(store, run_id, report_output, report_plan);
        }
        return EXIT_DONE;
    } catch (const UsageError& e) {
        std::cerr << PROGRAM << ": " << e.what() << '\n';
        return EXIT_USAGE;
    } catch (const txcore::ValueError& e) {
        // A value the libraries refuse, such as a store address that cannot be used, counts as the
        // user's input and gets status 2, not the 3 of a failing store.
        std::cerr << PROGRAM << ": " << e.what() << '\n';
        return EXIT_USAGE;
    } catch (const txresults::StoreUnreachable& e) {
        // Covers opening the store as well as the commands' reads, so a connection lost halfway
        // also ends with 3; lines already printed by then remain on stdout.
        std::cerr << PROGRAM << ": " << e.what() << '\n';
        return EXIT_STORE;
    } catch (const txresults::StoreError& e) {
        std::cerr << PROGRAM << ": " << e.what() << '\n';
        return EXIT_STORE;
    }
}
