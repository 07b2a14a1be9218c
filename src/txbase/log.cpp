/*
 * Builds the line formatter with its two custom flags and places named loggers in spdlog's global
 * registry. Both ways of creating a logger end in replace_logger under one mutex, so the swap of
 * an old logger for a new one is not interleaved with another. app_logger first looks in the
 * registry without that mutex and takes it only when no logger is found.
 */
#include "txbase/log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <mutex>
#include <string_view>

namespace txcore {

namespace {

void append(std::string_view text, spdlog::memory_buf_t& dest) {
    dest.append(text.data(), text.data() + text.size());
}

// Level names as operators and log readers know them: WARNING, not "warn".
class LevelNameFlag final : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        append(level_name(msg.level), dest);
    }
    // spdlog clones a formatter together with its custom flags; this flag holds no state, so a
    // fresh instance is a full copy.
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelNameFlag>();
    }

  private:
    static std::string_view level_name(spdlog::level::level_enum level) {
        switch (level) {
            case spdlog::level::trace:
                return "TRACE";
            case spdlog::level::debug:
                return "DEBUG";
            case spdlog::level::info:
                return "INFO";
            case spdlog::level::warn:
                return "WARNING";
            case spdlog::level::err:
                return "ERROR";
            case spdlog::level::critical:
                return "CRITICAL";
            default:
                return "NOTSET";
        }
    }
};

// The module: the source file name without its folders and extension
// ("/src/tarnix_q/application.cpp" -> "application").
class ModuleFlag final : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        // A record made without the SPDLOG_LOGGER_* macros carries no source location, so its file
        // name is null.
        if (msg.source.filename == nullptr || *msg.source.filename == '\0') {
            append("(unknown)", dest);
            return;
        }
        std::string_view name(msg.source.filename);
        const auto slash = name.find_last_of("/\\");
        if (slash != std::string_view::npos) {
            name.remove_prefix(slash + 1);
        }
        const auto dot = name.find_last_of('.');
        // Only the last extension goes, so "a.test.cpp" gives "a.test"; a name whose only dot
        // comes first, such as ".cpp", stays whole instead of becoming empty.
        if (dot != std::string_view::npos && dot > 0) {
            name = name.substr(0, dot);
        }
        append(name, dest);
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<ModuleFlag>();
    }
};

// A function-local static is constructed on the first call, so logging works even during the
// static initialisation of another source file.
std::mutex& logger_creation_mutex() {
    static std::mutex m;
    return m;
}

}  // namespace

std::unique_ptr<spdlog::formatter> make_log_formatter(const std::string& pattern) {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    // The flags must be added before set_pattern, which compiles the pattern and looks up custom
    // flags at that moment.
    formatter->add_flag<LevelNameFlag>('J');
    formatter->add_flag<ModuleFlag>('K');
    formatter->set_pattern(pattern);
    return formatter;
}

namespace {

// Callers hold logger_creation_mutex().
std::shared_ptr<spdlog::logger> replace_logger(const std::string& name, spdlog::sink_ptr sink,
                                               spdlog::level::level_enum level) {
    // This changes the caller's sink itself: a sink shared with another logger takes on this level
    // and format there too.
    sink->set_level(level);
    sink->set_formatter(make_log_formatter());
    auto logger = std::make_shared<spdlog::logger>(name, std::move(sink));
    logger->set_level(level);
    // register_logger throws when the name is taken, so the old logger is dropped first. Code that
    // still holds the old shared_ptr keeps writing to the old sink.
    spdlog::drop(name);
    spdlog::register_logger(logger);
    return logger;
}

}  // namespace

std::shared_ptr<spdlog::logger> install_logger(const std::string& name, spdlog::sink_ptr sink,
                                               spdlog::level::level_enum level) {
    std::lock_guard<std::mutex> lock(logger_creation_mutex());
    return replace_logger(name, std::move(sink), level);
}

std::shared_ptr<spdlog::logger> app_logger() {
    if (auto logger = spdlog::get(APP_LOGGER_NAME)) {
        return logger;
    }
    std::lock_guard<std::mutex> lock(logger_creation_mutex());
    // Another thread may have installed the logger while this one waited for the mutex; without
    // this second look the default would replace it.
    if (auto logger = spdlog::get(APP_LOGGER_NAME)) {
        return logger;
    }
    return replace_logger(APP_LOGGER_NAME, std::make_shared<spdlog::sinks::stderr_sink_mt>(),
                          spdlog::level::info);
}

}  // namespace txcore
