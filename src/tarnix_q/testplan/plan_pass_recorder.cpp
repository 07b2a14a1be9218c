/*
 * Gathers scored pins in a map between begin() and end() and turns that map into a run record. The
 * start time doubles as the running flag: pin_scored() ignores frames without it, and end() clears
 * it before emitting. end() and current_run() share make_run(), which reads board, path and stamp
 * from the session at that moment, so end() must come while the session still holds the plan the
 * pins were scored against.
 */
#include "tarnix_q/testplan/plan_pass_recorder.h"

#include <QFileInfo>

#include "tarnix_q/testplan/plan_session.h"

namespace tarnixq {

PlanPassRecorder::PlanPassRecorder(const PlanSession& session, std::string measurer_address,
                                   QObject* parent)
    : QObject(parent), session_(session), measurer_address_(std::move(measurer_address)) {}

void PlanPassRecorder::set_serial(const QString& serial) {
    const QString trimmed = serial.trimmed();
    if (trimmed == serial_) {
        return;
    }
    const bool was_running = running();
    // Ends the pass before serial_ changes, because make_run() puts the current serial_ into the
    // run.
    end();
    serial_ = trimmed;
    if (was_running) {
        begin();
    }
}

void PlanPassRecorder::begin() {
    if (!running()) {
        started_ = QDateTime::currentDateTimeUtc();
        pins_.clear();
    }
}

void PlanPassRecorder::pin_scored(int index, std::optional<double> score, double threshold,
                                  const std::optional<txcore::IVCurve>& live,
                                  const std::optional<txcore::IVCurve>& reference) {
    const auto& board = session_.get_board();
    if (!running() || !board || board->elements.empty() || index < 0 ||
        index >= static_cast<int>(board->elements.front().pins.size())) {
        return;
    }
    const txcore::Pin& pin = board->elements.front().pins[static_cast<std::size_t>(index)];
    txresults::PinRecord record;
    record.plan_index = index + 1;
    record.element_number = 1;  // a plan is the first element of its board
    record.pin_number = index + 1;
    if (pin.multiplexer_output) {
        record.mux_module = pin.multiplexer_output->module_number;
        record.mux_channel = pin.multiplexer_output->channel_number;
    }
    // A pin without any measurement keeps the record's default settings.
    if (const auto measurement = PlanSession::reference_measurement(pin)) {
        record.settings = measurement->settings;
    }
    record.threshold = threshold;
    record.curve = live;
    record.reference_curve = reference;
    // A score equal to the threshold does not pass: 0.2 against 0.2 is OVER_THRESHOLD. A negative
    // score is not copied into the record.
    if (score && *score >= 0.0) {
        record.score = score;
        record.verdict = *score < threshold ? txresults::PinVerdict::PASS
                                            : txresults::PinVerdict::OVER_THRESHOLD;
    } else {
        record.verdict = txresults::PinVerdict::NOT_COMPARABLE;
    }
    // Keyed by the zero-based index, so a later frame of the same pin replaces the earlier one.
    pins_[index] = std::move(record);
}

void PlanPassRecorder::end() {
    if (!running()) {
        return;
    }
    // Copied before the reset, since make_run() still needs it; pins_ is likewise emptied only
    // after the run is built. A slot of run_finished therefore finds the recorder idle and may
    // begin a new pass.
    const QDateTime started = *started_;
    started_.reset();
    if (pins_.empty()) {
        return;
    }
    const txresults::RunRecord run = make_run(started);
    pins_.clear();
    emit run_finished(run);
}

std::optional<txresults::RunRecord> PlanPassRecorder::current_run() const {
    if (!running() || pins_.empty()) {
        return std::nullopt;
    }
    return make_run(*started_);
}

txresults::RunRecord PlanPassRecorder::make_run(const QDateTime& started) const {
    txresults::RunRecord run = txresults::start_run("tarnix-q");
    run.started = started;
    run.ended = QDateTime::currentDateTimeUtc();
    run.kind = txresults::RunKind::TEST;
    if (!serial_.isEmpty()) {
        run.serial = serial_.toStdString();
    }
    const auto& board = session_.get_board();
    const QFileInfo file(session_.get_board_path());
    run.board_name = board && board->pcb && board->pcb->pcb_name && !board->pcb->pcb_name->empty()
                         ? *board->pcb->pcb_name
                         : file.completeBaseName().toStdString();
    if (const auto& stamp = session_.get_board_stamp()) {
        run.plan_hash = stamp->sha256.toHex().toStdString();
    }
    run.measurers.push_back({measurer_address_, {}, {}, {}, {}, {}});
    // Without a board the scored pins count as the whole plan, so the result cannot be
    // INTERRUPTED.
    const std::size_t plan_pins =
        board && !board->elements.empty() ? board->elements.front().pins.size() : pins_.size();
    bool failed = false;
    // The map yields pins in plan order, whatever order they were visited in.
    for (const auto& [index, pin] : pins_) {
        failed = failed || pin.verdict != txresults::PinVerdict::PASS;
        run.pins.push_back(pin);
    }
    // Failure outranks incompleteness: with 3 of 10 pins scored, one over the threshold gives
    // FAIL, three passes give INTERRUPTED.
    run.result = failed                        ? txresults::RunResult::FAIL
                 : run.pins.size() < plan_pins ? txresults::RunResult::INTERRUPTED
                                               : txresults::RunResult::PASS;
    return run;
}

}  // namespace tarnixq
