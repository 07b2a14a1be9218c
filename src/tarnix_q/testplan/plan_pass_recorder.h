#pragma once
// One pass of the test-plan tab kept as a run of the results store, as tarnix-scan keeps a
// run of a whole board.
//
// A pass begins when the operator enters the test-plan tab with a plan, and ends when the tab
// is left, the plan is closed or another one is loaded, the board's serial number is changed,
// or the window closes. Each pin keeps the last frame scored while it was on show: the score
// the operator saw when moving on, with the live curve and the reference it was scored
// against. The result: pass when every pin of the plan scored under the threshold; fail when
// a pin was over the threshold or could not be compared; interrupted when pins were left
// unvisited and none failed. A pass in which no pin was scored is no run.
//
// The recorder only builds the run; whoever receives run_finished writes it (on a thread of
// its own: a shared store may keep a connection waiting).

#include <QDateTime>
#include <QObject>
#include <QString>
#include <map>
#include <optional>
#include <string>

#include "txcore/elements/iv_curve.h"
#include "txresults/run_record.h"

namespace tarnixq {

class PlanSession;

class PlanPassRecorder : public QObject {
    Q_OBJECT

  public:
    // measurer_address: channel A's device, the one the plan tabs measure with.
    PlanPassRecorder(const PlanSession& session, std::string measurer_address,
                     QObject* parent = nullptr);

    // The board under test; a change ends the pass of the previous board.
    void set_serial(const QString& serial);
    const QString& serial() const { return serial_; }

    bool running() const { return started_.has_value(); }
    // The test-plan tab was entered (a pass already running goes on).
    void begin();
    // A frame of the pin on show was scored; score absent or negative: not comparable.
    void pin_scored(int index, std::optional<double> score, double threshold,
                    const std::optional<txcore::IVCurve>& live,
                    const std::optional<txcore::IVCurve>& reference);
    // The pass is over; its run goes out through run_finished when a pin was scored.
    void end();
    // The pass so far as a run (ended now, the pins scored until now), for a report while
    // the pass goes on; absent when no pass runs or no pin was scored yet.
    std::optional<txresults::RunRecord> current_run() const;

  signals:
    void run_finished(const txresults::RunRecord& run);

  private:
    txresults::RunRecord make_run(const QDateTime& started) const;

    const PlanSession& session_;
    std::string measurer_address_;
    QString serial_;
    std::optional<QDateTime> started_;
    std::map<int, txresults::PinRecord> pins_;
};

}  // namespace tarnixq
