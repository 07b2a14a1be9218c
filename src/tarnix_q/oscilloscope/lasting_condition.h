#pragma once
// A condition of a device that lasts while the worker keeps trying (a board missing,
// incompatible or silent; the devices lost): the instrument runs for weeks, and one line per
// attempt would fill the disk. The condition is logged when it starts, at most once a
// REMINDER_INTERVAL while it lasts, and when it ends, with how long it lasted and how many
// attempts found it. A different condition of the same subject ends the old one first.

#include <chrono>
#include <optional>
#include <string>

namespace tarnixq {

class LastingCondition {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds REMINDER_INTERVAL{60};

    // `subject` begins every line: "Board on com:///dev/ttyACM1".
    explicit LastingCondition(std::string subject);

    // An attempt found `condition` ("missing: no device file yet", "incompatible firmware
    // 0.9.0, ..."). A new condition is logged as a warning (in the same line as the end of
    // the one it replaces); the same one again logs nothing but the reminder when one is due.
    void found(const std::string& condition, Clock::time_point now = Clock::now());
    // One more attempt that found the current condition unchanged; nothing without one.
    void again(Clock::time_point now = Clock::now());
    // The condition is over (an attempt succeeded): logs its end with `outcome` ("usable",
    // "reconnected"). Nothing when no condition was going on.
    void ended(const std::string& outcome, Clock::time_point now = Clock::now());
    // Forgets the condition without a line (the subject is given up, e.g. replaced).
    void reset() { current_.reset(); }

    bool active() const { return current_.has_value(); }
    // Attempts that found the current condition; 0 without one.
    int attempts() const { return current_ ? current_->attempts : 0; }
    const std::string& subject() const { return subject_; }

  private:
    struct Current {
        std::string condition;
        Clock::time_point since;
        Clock::time_point last_line;
        int attempts = 0;
    };
    // "for 12.3 s, 25 attempts"
    static std::string how_long(const Current& current, Clock::time_point now);

    std::string subject_;
    std::optional<Current> current_;
};

}  // namespace tarnixq
