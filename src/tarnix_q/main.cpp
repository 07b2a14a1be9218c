// The process entry: logger, application object, event loop. A failed start is reported
// and ends the process with status 1; the command-line parser ends it by itself for help
// (0) and usage errors (2).
#include <QApplication>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarnix_q/application.h"
#include "tarnix_q/command_line.h"
#include "tarnix_q/logger.h"
#include "tarnix_q/unexpected_error.h"
#include "txcore/measurementmanager/device_libraries.h"

namespace {

// Ends the process without destroying anything: a thread that would not stop may still use
// the application's objects.
[[noreturn]] void end_now(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    spdlog::shutdown();
    std::_Exit(status);
}

// The board libraries stay loaded until the process ends and may log until then. Their
// logging callbacks are replaced by empty ones on the way out, after the last library call:
// this object is made before the application and so ends after it, on every return from main.
// (Not on aboutToQuit: that also ends the port selection's event loop, while boards are still
// being probed.)
struct DeviceLibrariesAtExit {
    ~DeviceLibrariesAtExit() { txcore::detach_device_libraries(); }
};

// --help and --version answer before Qt's application object exists: that object ends the
// process when there is no display, and neither answer needs one. Anything else, a usage
// error included, is left to the application's own parsing, which comes after Qt has taken
// out its options.
std::optional<tarnixq::CommandLineExit> answer_without_display(int argc, char** argv) {
    std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    const std::string program =
        argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toStdString()
                 : std::string("tarnix-q");
    try {
        tarnixq::parse_command_line(arguments, program);
    } catch (const tarnixq::CommandLineExit& e) {
        if (e.status() == 0) {
            return e;
        }
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answer = answer_without_display(argc, argv)) {
        std::fputs(answer->text().c_str(), stdout);
        return 0;
    }
    tarnixq::milliseconds_since_program_start();
    const auto logger = tarnixq::set_logger();
    DeviceLibrariesAtExit device_libraries_at_exit;

    std::unique_ptr<tarnixq::Application> app;
    try {
        app = std::make_unique<tarnixq::Application>(argc, argv);
    } catch (const tarnixq::CommandLineExit& e) {
        std::fputs(e.text().c_str(), e.to_stdout() ? stdout : stderr);
        return e.status();
    } catch (...) {
        const tarnixq::ErrorDescription error = tarnixq::describe_current_exception();
        // The application object is gone: a plain one hosts the fatal error window.
        QApplication host(argc, argv);
        tarnixq::report_fatal_error(error);
        return 1;
    }

    // Unexpected errors of event handlers are caught by Application::notify from here on.
    int status = 0;
    try {
        status = app->start_app();
    } catch (...) {
        tarnixq::report_fatal_error(tarnixq::describe_current_exception());
        status = 1;
    }
    logger->flush();
    if (app->threads_left_running()) {
        end_now(status);
    }
    app.reset();
    return status;
}
