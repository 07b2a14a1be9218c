/*
 * Installs the application's logger at level info with a thread-safe sink on standard error, and
 * returns it.
 */
#include "tarnix_q/logger.h"

#include <spdlog/sinks/stdout_sinks.h>

#include "txbase/log.h"

namespace tarnixq {

std::shared_ptr<spdlog::logger> set_logger() {
    return txcore::install_logger(txcore::APP_LOGGER_NAME,
                                  std::make_shared<spdlog::sinks::stderr_sink_mt>(),
                                  spdlog::level::info);
}

}  // namespace tarnixq
