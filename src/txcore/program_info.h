#pragma once
// What every program of the project answers alike: --version with the one version of the
// project, and --help ending with the name of the program's manual page. Header only: it
// serves the CLI11 parser of each program.

#include <CLI/CLI.hpp>
#include <string>

#include "txbase/build_config.h"

namespace txcore {

// "tarnix-scan 1.4.0".
inline std::string version_text(const std::string& program) {
    return program + " " + PROJECT_VERSION;
}

// Adds --version (printed to standard output, status 0: CLI11 raises CLI::CallForVersion, a
// CLI::Success like the help) and, for a program with a manual page, a help footer naming it.
inline void add_program_info(CLI::App& app, const std::string& program, bool has_manual = true) {
    app.set_version_flag("--version", version_text(program));
    if (has_manual) {
        app.footer("See the manual page: man " + program + "\n");
    }
}

}  // namespace txcore
