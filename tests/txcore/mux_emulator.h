#pragma once
// The multiplexer emulator as a real process for one test, with its state file (what it has
// switched onto lines A and B) read directly, not through the library under test.

#include <QTemporaryDir>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/emulator_process.h"

namespace txtest {

class MuxEmulator {
  public:
    explicit MuxEmulator(const std::string& chain = "A,AB,0,A",
                         const std::vector<std::string>& extra = {})
        : state_(dir_.filePath("mux.state").toStdString()),
          process_(TXMUX_EMULATOR_PATH, arguments(chain, extra), "ttyMUX0") {}

    std::string uri() const { return process_.uri(); }
    EmulatorProcess& process() { return process_; }

    // "2:17" or "off"; empty when the file or the line is missing.
    std::string line(const char* name) const {
        std::ifstream in(state_);
        std::string text;
        const std::string prefix = std::string(name) + "=";
        while (std::getline(in, text)) {
            if (text.rfind(prefix, 0) == 0) {
                return text.substr(prefix.size());
            }
        }
        return {};
    }
    std::string line_a() const { return line("line_a"); }
    std::string line_b() const { return line("line_b"); }

    // How many requests of that command the emulator answered (its --debug log).
    int requests(const std::string& command) const {
        const std::string text = process_.log();
        const std::string needle = "request " + command + " ";
        int count = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
            ++count;
        }
        return count;
    }

  private:
    std::vector<std::string> arguments(const std::string& chain,
                                       const std::vector<std::string>& extra) const {
        std::vector<std::string> args{"--chain", chain, "--state", state_, "--debug"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    QTemporaryDir dir_;  // outlives the process, which is stopped first
    std::string state_;
    EmulatorProcess process_;
};

}  // namespace txtest
