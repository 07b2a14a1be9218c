#pragma once
// The program's log: one named spdlog logger, "tarnix-q", that every library writes to.
//
// Lines read "2026-12-15 10:11:12,345 - INFO - application.parse_args: message": local time
// to the millisecond, the level name, the source file name without folders or extension,
// the function name, the message. The file and function names only exist when the record
// is made through the SPDLOG_LOGGER_* macros, so always log through TXLOG_* below (or
// SPDLOG_LOGGER_* with a logger of your own), never through logger->info() directly.
//
// Messages use fmt's "{}" placeholders: TXLOG_INFO("{} translation installed", "English").

#include <spdlog/spdlog.h>

#include <memory>
#include <string>

namespace txcore {

// Name of the program's logger.
inline constexpr const char* APP_LOGGER_NAME = "tarnix-q";

// The line format of the program's logger. Besides spdlog's own flags it uses two of ours:
// %J is the level name (DEBUG, INFO, WARNING, ERROR, CRITICAL) and %K the source file name
// without folders and extension.
inline constexpr const char* APP_LOG_PATTERN = "%Y-%m-%d %H:%M:%S,%e - %J - %K.%!: %v";

// A formatter for `pattern` that knows our flags %J and %K. Other loggers with formats of
// their own (e.g. "[%Y-%m-%d %H:%M:%S,%e %J] [Name] %v") use it too.
std::unique_ptr<spdlog::formatter> make_log_formatter(const std::string& pattern = APP_LOG_PATTERN);

// Replaces the named logger by one that writes to `sink` only, at `level` (logger and sink),
// in the program's line format. It is not the spdlog default logger and hands nothing on to
// any other logger.
std::shared_ptr<spdlog::logger> install_logger(const std::string& name, spdlog::sink_ptr sink,
                                               spdlog::level::level_enum level);

// The program's logger. Made on first use (standard error, INFO) when nobody installed it
// yet, so libraries, tools and tests can log before or without the application's set-up.
std::shared_ptr<spdlog::logger> app_logger();

}  // namespace txcore

#define TXLOG_DEBUG(...) SPDLOG_LOGGER_DEBUG(::txcore::app_logger(), __VA_ARGS__)
#define TXLOG_INFO(...) SPDLOG_LOGGER_INFO(::txcore::app_logger(), __VA_ARGS__)
#define TXLOG_WARNING(...) SPDLOG_LOGGER_WARN(::txcore::app_logger(), __VA_ARGS__)
#define TXLOG_ERROR(...) SPDLOG_LOGGER_ERROR(::txcore::app_logger(), __VA_ARGS__)
#define TXLOG_CRITICAL(...) SPDLOG_LOGGER_CRITICAL(::txcore::app_logger(), __VA_ARGS__)
