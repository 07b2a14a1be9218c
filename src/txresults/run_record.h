#pragma once
// The records of the results database as plain values: one run of a whole board (a tarnix-scan
// run or a pass of the window's test plan) with its pins and their curves. A store writes a
// RunRecord in one transaction and reads it back whole, so whatever shows or prints a run (the
// command line, a report) needs nothing but these types.

#include <QDateTime>
#include <optional>
#include <string>
#include <vector>

#include "txcore/elements/iv_curve.h"
#include "txcore/elements/measurement_settings.h"

namespace txresults {

// How a run ended. FAIL: every pin was visited and one is over the threshold, not comparable,
// skipped or without a reference. INTERRUPTED: the run stopped before its last pin (Ctrl+C, a
// device that did not come back, the plan closed early).
enum class RunResult { PASS, FAIL, INTERRUPTED };

// A test run scores pins against their references; a reference run stores the references.
enum class RunKind { TEST, REFERENCE };

// What became of one pin. REFERENCE_STORED belongs to reference runs only.
enum class PinVerdict {
    PASS,
    OVER_THRESHOLD,
    NOT_COMPARABLE,
    SKIPPED,
    NO_REFERENCE,
    REFERENCE_STORED
};

// The words stored in the database and printed: "pass", "fail", "interrupted"; "test",
// "reference"; "pass", "over threshold", "not comparable", "skipped", "no reference",
// "reference stored". The readers return nothing for any other word.
const char* to_text(RunResult result);
const char* to_text(RunKind kind);
const char* to_text(PinVerdict verdict);
std::optional<RunResult> run_result_from_text(const std::string& text);
std::optional<RunKind> run_kind_from_text(const std::string& text);
std::optional<PinVerdict> pin_verdict_from_text(const std::string& text);

// One measurer of the run, as it introduced itself.
struct MeasurerRecord {
    std::string address;  // "virtual", "com:///dev/ttyACM0", "xmlrpc://host:port"
    std::string manufacturer;
    std::string device_class;
    std::string device_name;
    std::string firmware_version;  // dotted, empty when unknown
    std::string hardware_version;  // dotted, empty when unknown

    bool operator==(const MeasurerRecord& o) const;
};

struct PinRecord {
    int plan_index = 0;             // from 1 in plan order: "pin 7" of tarnix-scan and the window
    int element_number = 0;         // from 1 in board order
    int pin_number = 0;             // from 1 within its element
    std::optional<int> mux_module;  // the pin's multiplexer output, when it has one
    std::optional<int> mux_channel;
    PinVerdict verdict = PinVerdict::SKIPPED;
    std::optional<double> score;      // a fraction, 0 = identical curves; scored pins only
    std::optional<double> threshold;  // the score at which the pin fails; test runs only
    std::optional<txcore::MeasurementSettings> settings;  // those of the measured curve
    std::optional<txcore::IVCurve> curve;                 // measured: test curve or new reference
    std::optional<txcore::IVCurve> reference_curve;       // what a test curve was scored against

    bool operator==(const PinRecord& o) const;
};

struct RunRecord {
    std::string id;     // unique for all stations and stores (a UUID); sending it twice is harmless
    QDateTime started;  // UTC, millisecond precision
    QDateTime ended;
    std::string tool;           // "tarnix-scan", "tarnix-q"
    std::string station;        // host name
    std::string operator_name;  // login name
    std::string board_name;     // the board file's board name, else its file name
    std::string plan_hash;      // SHA-256 of the board file as read at the start, lowercase hex
    std::optional<std::string> serial;  // the board's serial number, when given
    RunKind kind = RunKind::TEST;
    RunResult result = RunResult::INTERRUPTED;
    std::vector<MeasurerRecord> measurers;
    std::vector<PinRecord> pins;  // in plan order

    bool operator==(const RunRecord& o) const;
};

// A new run: a fresh id, started now, station and operator of this process.
RunRecord start_run(const std::string& tool);

// One line of a run list: the run without its pins, with their counts.
struct RunSummary {
    std::string id;
    QDateTime started;
    QDateTime ended;
    std::string tool;
    std::string station;
    std::string operator_name;
    std::string board_name;
    std::optional<std::string> serial;
    RunKind kind = RunKind::TEST;
    RunResult result = RunResult::INTERRUPTED;
    int pins = 0;
    int failed_pins = 0;  // over threshold, not comparable, skipped or without reference
};

// Which runs a list shows; every condition given must hold.
struct RunFilter {
    std::optional<std::string> board_name;
    std::optional<QDateTime> since;  // started at or after
    bool failed_only = false;        // result FAIL or INTERRUPTED
};

// One pin of a board across all its test runs.
struct PinStatistics {
    int plan_index = 0;
    int element_number = 0;
    int pin_number = 0;
    int runs = 0;                        // test runs that visited the pin
    int fails = 0;                       // of them, over threshold
    std::optional<double> median_score;  // of the scored ones; absent when none was scored
};

}  // namespace txresults
