/*
 * Repeats the look for a medium on a timer and emits a signal only when its presence has changed.
 * The remembered name lives in this object and each check updates it, so the result of one tick is
 * the baseline for the next.
 */
#include "tarnix_q/screenshot/external_media_watchdog.h"

#include <QTimer>
#include <cmath>
#include <limits>

#include "txbase/errors.h"

namespace tarnixq {

int polling_interval_ms(double frequency) {
    // Written as a negated comparison so that NaN, for which every comparison is false, is
    // rejected too.
    if (!(frequency > 0.0) || !std::isfinite(frequency)) {
        throw txcore::ValueError("Polling frequency must be a positive number of hertz, not " +
                                 std::to_string(frequency));
    }
    // Below about 0.0005 Hz the period no longer fits a timer's int milliseconds.
    const double ms = std::floor(1000.0 / frequency);
    // The limit is applied before the cast, since converting a double outside the range of int is
    // undefined. 3 Hz gives 333 ms.
    return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                : static_cast<int>(ms);
}

// The timer is set up but not started. The name passed in is the baseline of the first check:
// without one, a medium that is already mounted is announced as CONNECTED.
ExternalMediaWatchdog::ExternalMediaWatchdog(double check_frequency,
                                             std::optional<QString> external_media_path,
                                             QString directory_name,
                                             std::optional<QString> external_media_name,
                                             QObject* parent, MountProbe probe)
    : QObject(parent),
      external_media_path_(std::move(external_media_path)),
      directory_name_(std::move(directory_name)),
      external_media_name_(std::move(external_media_name)),
      probe_(std::move(probe)),
      timer_(new QTimer(this)) {
    timer_->setInterval(polling_interval_ms(check_frequency));
    connect(timer_, &QTimer::timeout, this, &ExternalMediaWatchdog::check);
}

int ExternalMediaWatchdog::interval_ms() const {
    return timer_->interval();
}

// Must run on the thread the timer lives on, as must stop(). The first check comes one full
// interval later.
void ExternalMediaWatchdog::start() {
    timer_->start();
}

void ExternalMediaWatchdog::stop() {
    timer_->stop();
}

void ExternalMediaWatchdog::check() {
    if (const auto changed =
            look_for_external_media(external_media_path_, external_media_name_, probe_)) {
        emit external_media_state_changed(*changed);
    }
}

}  // namespace tarnixq
