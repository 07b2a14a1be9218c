/*
 * Turns run enumerations into their stored words and back, compares records field by field, and
 * begins new runs. Both directions of the text conversion search the same table, so a word written
 * by to_text is read back as the value it came from. Record equality builds upwards: a run
 * compares its measurers and pins through their own operators. start_run fills in what the process
 * itself knows and leaves board, pins and outcome to the caller.
 */
#include "txresults/run_record.h"

#include <pwd.h>
#include <unistd.h>
#include <QSysInfo>
#include <QUuid>
#include <array>
#include <cstdlib>
#include <utility>

namespace txresults {

namespace {

// Each enumeration's words in one table, read both ways.
template <class E, std::size_t N>
using Words = std::array<std::pair<E, const char*>, N>;

// These words are stored in the database, so changing one leaves rows already written with a word
// the reader no longer accepts. The count must equal the number of rows: a larger one would leave
// a null word for value_of to compare.
constexpr Words<RunResult, 3> RESULT_WORDS{{
    {RunResult::PASS, "pass"},
    {RunResult::FAIL, "fail"},
    {RunResult::INTERRUPTED, "interrupted"},
}};
constexpr Words<RunKind, 2> KIND_WORDS{{
    {RunKind::TEST, "test"},
    {RunKind::REFERENCE, "reference"},
}};
constexpr Words<PinVerdict, 6> VERDICT_WORDS{{
    {PinVerdict::PASS, "pass"},
    {PinVerdict::OVER_THRESHOLD, "over threshold"},
    {PinVerdict::NOT_COMPARABLE, "not comparable"},
    {PinVerdict::SKIPPED, "skipped"},
    {PinVerdict::NO_REFERENCE, "no reference"},
    {PinVerdict::REFERENCE_STORED, "reference stored"},
}};

template <class E, std::size_t N>
const char* word_of(const Words<E, N>& words, E value) {
    for (const auto& [v, word] : words) {
        if (v == value) {
            return word;
        }
    }
    // Reached only for a value without a row, so a new enumerator needs one in its table too.
    return "";
}

template <class E, std::size_t N>
std::optional<E> value_of(const Words<E, N>& words, const std::string& text) {
    for (const auto& [v, word] : words) {
        // Compares the whole text and its case: "fail" gives FAIL, "Fail" gives nothing.
        if (text == word) {
            return v;
        }
    }
    return std::nullopt;
}

std::string login_name() {
    // The account database is asked first, by effective user id; USER serves only when it has no
    // entry, and the bare number when USER is unset as well.
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_name) {
        return entry->pw_name;
    }
    const char* user = std::getenv("USER");
    return user != nullptr ? user : std::to_string(::geteuid());
}

}  // namespace

const char* to_text(RunResult result) {
    return word_of(RESULT_WORDS, result);
}
const char* to_text(RunKind kind) {
    return word_of(KIND_WORDS, kind);
}
const char* to_text(PinVerdict verdict) {
    return word_of(VERDICT_WORDS, verdict);
}
std::optional<RunResult> run_result_from_text(const std::string& text) {
    return value_of(RESULT_WORDS, text);
}
std::optional<RunKind> run_kind_from_text(const std::string& text) {
    return value_of(KIND_WORDS, text);
}
std::optional<PinVerdict> pin_verdict_from_text(const std::string& text) {
    return value_of(VERDICT_WORDS, text);
}

bool MeasurerRecord::operator==(const MeasurerRecord& o) const {
    return address == o.address && manufacturer == o.manufacturer &&
           device_class == o.device_class && device_name == o.device_name &&
           firmware_version == o.firmware_version && hardware_version == o.hardware_version;
}

// Scores and thresholds compare exactly, without tolerance. Two absent optionals are equal; an
// absent score and a score of 0 are not.
bool PinRecord::operator==(const PinRecord& o) const {
    return plan_index == o.plan_index && element_number == o.element_number &&
           pin_number == o.pin_number && mux_module == o.mux_module &&
           mux_channel == o.mux_channel && verdict == o.verdict && score == o.score &&
           threshold == o.threshold && settings == o.settings && curve == o.curve &&
           reference_curve == o.reference_curve;
}

// The order of measurers and pins counts: the same pins in another order make a different run.
bool RunRecord::operator==(const RunRecord& o) const {
    return id == o.id && started == o.started && ended == o.ended && tool == o.tool &&
           station == o.station && operator_name == o.operator_name && board_name == o.board_name &&
           plan_hash == o.plan_hash && serial == o.serial && kind == o.kind && result == o.result &&
           measurers == o.measurers && pins == o.pins;
}

RunRecord start_run(const std::string& tool) {
    RunRecord run;
    run.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    // Milliseconds are what the store keeps, and what the clock gives.
    run.started = QDateTime::currentDateTimeUtc();
    // The run lasts no time until the caller sets its real end. Kind and result keep their
    // defaults, so a run nobody finishes reads as INTERRUPTED.
    run.ended = run.started;
    run.tool = tool;
    run.station = QSysInfo::machineHostName().toStdString();
    run.operator_name = login_name();
    return run;
}

}  // namespace txresults
