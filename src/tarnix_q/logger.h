#pragma once
// Set-up of the application's log (the logger itself and the TXLOG_* macros are in
// txbase/log.h, so that the libraries write to the same log).

#include <spdlog/spdlog.h>

#include <memory>

namespace tarnixq {

// Makes the "tarnix-q" logger: level INFO, one handler to standard error at INFO, the
// program's line format, nothing handed on to other loggers. Called first thing in main().
std::shared_ptr<spdlog::logger> set_logger();

}  // namespace tarnixq
