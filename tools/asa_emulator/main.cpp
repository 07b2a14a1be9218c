// asa_emulator: an ASA analyser on the loopback network, speaking the analyser's XML-RPC over
// HTTP, for tests, benchmarks and trying the ASA measurers without the instrument.
//
//   asa_emulator [--port N] [--status METHOD=CODE]... [--stall METHOD]... [--drop METHOD]...
//
// --port 0 picks a free port. Once listening it prints "listening 127.0.0.1:<port>" on
// standard output. Faults can also be staged while it runs, one command per line on standard
// input, each answered with "ok" (or "error: ...") on standard output:
//   status METHOD CODE   the method answers that status and does nothing else
//   stall METHOD         the method's requests are read and never answered
//   drop METHOD          the method's requests close the connection without an answer
//   http_error METHOD    the method's requests get an HTTP 500 reply instead of XML-RPC
//   clear METHOD | clear all
//   buttons GRAY BLUE    the probe buttons the analyser reports
//   setting FIELD VALUE  overwrites a field of the reported settings, unchecked
//   curve_points N       curves are cut to at most N points (0: no limit)
// METHOD is the wire name without "asa.", e.g. get_iv_curve. It runs until SIGTERM.

#include <unistd.h>
#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <iostream>
#include <sstream>
#include <string>

#include "asa_emulator.h"
#include "parent_watch.h"
#include "txbase/log.h"
#include "txcore/program_info.h"

namespace {

std::string run_command(asaemu::AnalyserModel& model, const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    std::string method;
    in >> verb;
    if (verb.empty()) {
        return {};
    }
    if (verb == "status" || verb == "stall" || verb == "drop" || verb == "http_error" ||
        verb == "clear") {
        if (!(in >> method)) {
            return "error: " + verb + " needs a method";
        }
    }
    if (verb == "status") {
        int code = 0;
        if (!(in >> code) || code < -128 || code > 127) {
            return "error: status needs a code from -128 to 127";
        }
        model.set_fault(method, {asaemu::Fault::Kind::Status, code});
    } else if (verb == "stall") {
        model.set_fault(method, {asaemu::Fault::Kind::Stall, 0});
    } else if (verb == "drop") {
        model.set_fault(method, {asaemu::Fault::Kind::Drop, 0});
    } else if (verb == "http_error") {
        model.set_fault(method, {asaemu::Fault::Kind::HttpError, 0});
    } else if (verb == "clear") {
        if (method == "all") {
            model.clear_faults();
        } else {
            model.clear_fault(method);
        }
    } else if (verb == "buttons") {
        int gray = 0;
        int blue = 0;
        if (!(in >> gray >> blue) || gray < 0 || blue < 0) {
            return "error: buttons needs two values";
        }
        model.set_buttons(gray, blue);
    } else if (verb == "curve_points") {
        int points = 0;
        if (!(in >> points) || points < 0) {
            return "error: curve_points needs a count (0: no limit)";
        }
        model.set_curve_points(points);
    } else if (verb == "setting") {
        std::string field;
        double value = 0;
        if (!(in >> field >> value) || !model.overwrite_setting(field, value)) {
            return "error: setting needs a field of the settings record and a number";
        }
    } else {
        return "error: unknown command " + verb;
    }
    return "ok";
}

bool parse_status_option(const std::string& text, std::string* method, int* code) {
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0) {
        return false;
    }
    try {
        std::size_t used = 0;
        *code = std::stoi(text.substr(eq + 1), &used);
        *method = text.substr(0, eq);
        return used == text.size() - eq - 1 && *code >= -128 && *code <= 127;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"An emulated ASA analyser speaking XML-RPC on 127.0.0.1."};
    int port = 8888;
    std::vector<std::string> statuses;
    std::vector<std::string> stalls;
    std::vector<std::string> drops;
    bool debug = false;
    bool exit_with_parent = false;
    app.add_option("--port", port, "TCP port on 127.0.0.1; 0 picks a free one")
        ->check(CLI::Range(0, 65535));
    app.add_option("--status", statuses, "METHOD=CODE: the method answers this status");
    app.add_option("--stall", stalls, "METHOD: its requests are never answered");
    app.add_option("--drop", drops, "METHOD: its requests close the connection");
    app.add_flag("--debug", debug, "log every request");
    app.add_flag("--exit-with-parent", exit_with_parent,
                 "End (as on SIGTERM) when the process that started the emulator ends");
    txcore::add_program_info(app, "asa_emulator", /*has_manual=*/false);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 2;
    }

    if (exit_with_parent) {
        txemu::exit_with_parent();
    }
    asaemu::AnalyserModel model;
    for (const std::string& s : statuses) {
        std::string method;
        int code = 0;
        if (!parse_status_option(s, &method, &code)) {
            std::cerr << "asa_emulator: --status wants METHOD=CODE, got " << s << "\n";
            return 2;
        }
        model.set_fault(method, {asaemu::Fault::Kind::Status, code});
    }
    for (const std::string& m : stalls) {
        model.set_fault(m, {asaemu::Fault::Kind::Stall, 0});
    }
    for (const std::string& m : drops) {
        model.set_fault(m, {asaemu::Fault::Kind::Drop, 0});
    }
    txcore::app_logger()->set_level(debug ? spdlog::level::debug : spdlog::level::info);

    QCoreApplication application(argc, argv);
    asaemu::AnalyserServer server(model);
    if (!server.listen(static_cast<quint16>(port))) {
        std::cerr << "asa_emulator: cannot listen on 127.0.0.1:" << port << ": "
                  << server.error().toStdString() << "\n";
        return 1;
    }
    std::cout << "listening 127.0.0.1:" << server.port() << std::endl;

    std::string pending;
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            commands.setEnabled(false);  // no more commands; keep serving
            return;
        }
        pending.append(chunk, static_cast<std::size_t>(n));
        std::size_t newline;
        while ((newline = pending.find('\n')) != std::string::npos) {
            const std::string reply = run_command(model, pending.substr(0, newline));
            pending.erase(0, newline + 1);
            if (!reply.empty()) {
                std::cout << reply << std::endl;
            }
        }
        if (pending.size() > 4096) {
            pending.clear();
        }
    });
    return application.exec();
}
