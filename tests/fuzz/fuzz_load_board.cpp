// libFuzzer target: board files of every form, as archives and as JSON.
#include <spdlog/sinks/null_sink.h>

#include <QTemporaryDir>
#include <cstdlib>

#include "load_board_input.h"
#include "txbase/log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Quiet: the R8 detection logs every attempt.
    static const bool quiet = [] {
        txcore::install_logger(txcore::APP_LOGGER_NAME,
                               std::make_shared<spdlog::sinks::null_sink_mt>(), spdlog::level::off);
        return true;
    }();
    static QTemporaryDir dir;
    (void)quiet;
    if (!dir.isValid()) {
        std::abort();
    }
    board_fuzz::load_board_input(data, size, dir.path());
    return 0;
}
