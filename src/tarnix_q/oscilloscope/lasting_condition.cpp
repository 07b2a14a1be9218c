/*
 * Condenses repeated attempts into few log lines: current_ holds the one condition going on, which
 * found starts or replaces, again counts and ended closes.
 */
#include "tarnix_q/oscilloscope/lasting_condition.h"

#include <fmt/format.h>

#include "txbase/log.h"

namespace tarnixq {

LastingCondition::LastingCondition(std::string subject) : subject_(std::move(subject)) {}

std::string LastingCondition::how_long(const Current& current, Clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - current.since).count();
    return fmt::format("for {:.1f} s, {} attempt{}", seconds, current.attempts,
                       current.attempts == 1 ? "" : "s");
}

void LastingCondition::found(const std::string& condition, Clock::time_point now) {
    // The whole text is compared: a changed detail in it makes a new condition, with its own start
    // and count.
    if (current_ && current_->condition == condition) {
        again(now);
        return;
    }
    if (current_) {
        TXLOG_WARNING("{}: {} (was {} {})", subject_, condition, current_->condition,
                      how_long(*current_, now));
    } else {
        TXLOG_WARNING("{}: {}", subject_, condition);
    }
    current_ = Current{condition, now, now, 1};
}

void LastingCondition::again(Clock::time_point now) {
    if (!current_) {
        return;
    }
    ++current_->attempts;
    // Measured from the last line written: found at 0 s, an attempt at 59 s stays silent, one at
    // 61 s logs "for 61.0 s, 3 attempts", and the next reminder is due from 121 s.
    if (now - current_->last_line >= REMINDER_INTERVAL) {
        current_->last_line = now;
        TXLOG_WARNING("{}: still {} ({})", subject_, current_->condition, how_long(*current_, now));
    }
}

void LastingCondition::ended(const std::string& outcome, Clock::time_point now) {
    if (!current_) {
        return;
    }
    TXLOG_INFO("{}: {} (was {} {})", subject_, outcome, current_->condition,
               how_long(*current_, now));
    current_.reset();
}

}  // namespace tarnixq
