// tarnix-scan: runs a whole board. Walks every pin of a board file in plan order, switches the
// multiplexer to the pin's channel, measures it and stores the curve: as the pin's reference
// (--reference) or as a test measurement scored against the reference, as the operator window
// scores it. The board file is written through the atomic save, and only after a complete run.
//
// Exit status: 0 every pin passed; 1 a pin over the threshold, skipped or not comparable;
// 2 bad usage or input that cannot be read (or an output that cannot be written); 3 a device
// failed after one reconnection and retry; 130 interrupted (Ctrl+C).
#include <CLI/CLI.hpp>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <QFile>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "txcore/analogmultiplexer/multiplexer_address.h"
#include "txcore/errors.h"
#include "txcore/filemanager/board_file.h"
#include "txcore/filemanager/settings_file.h"
#include "txcore/ivmeasurer/measurer_address.h"
#include "txcore/measurementmanager/compare_ivc.h"
#include "txcore/measurementmanager/measurement_plan.h"
#include "txcore/measurementmanager/measurement_system.h"
#include "txcore/product/operating_modes.h"
#include "txcore/program_info.h"

namespace {

constexpr int EXIT_PASS = 0;
constexpr int EXIT_FAULT = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_DEVICE = 3;
constexpr int EXIT_INTERRUPTED = 130;

constexpr char PROGRAM[] = "tarnix-scan";

// The first Ctrl+C asks for a stop after the current pin; the second stops at once. Nothing has
// been written by then: the board file is saved only after the last pin. SIGINT is taken by a
// thread of its own, so that it never interrupts a device call half-way (a serial read cut short
// would look like a lost device).
std::atomic<int> interrupts{0};
std::atomic<bool> saving{false};

void watch_interrupts() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        for (;;) {
            int signal = 0;
            if (::sigwait(&set, &signal) != 0) {
                return;
            }
            // While the board file is being replaced the save finishes first; the run then
            // ends as interrupted.
            if (interrupts.fetch_add(1) >= 1 && !saving.load()) {
                static const char message[] = "tarnix-scan: interrupted; nothing written\n";
                [[maybe_unused]] const ssize_t written =
                    ::write(STDERR_FILENO, message, sizeof message - 1);
                ::_exit(EXIT_INTERRUPTED);
            }
        }
    }).detach();
}

int fail(int status, const std::string& message) {
    std::cerr << PROGRAM << ": " << message << '\n';
    return status;
}

bool is_device_error(const std::exception& e) {
    return dynamic_cast<const txcore::RuntimeError*>(&e) != nullptr ||
           dynamic_cast<const txcore::OSError*>(&e) != nullptr;
}

std::string pin_label(int index, const txcore::Pin& pin) {
    std::string label = "pin " + std::to_string(index + 1);
    if (pin.multiplexer_output && pin.multiplexer_output->module_number &&
        pin.multiplexer_output->channel_number) {
        label += " (" + std::to_string(*pin.multiplexer_output->module_number) + ":" +
                 std::to_string(*pin.multiplexer_output->channel_number) + ")";
    }
    return label;
}

std::string score_text(double score) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(3) << score;
    return text.str();
}

struct Mode {
    txcore::Voltage voltage;
    txcore::Current current;
};

// The operating mode of stored settings; absent when they match none, and then the noise
// amplitudes of the comparison are not known.
std::optional<Mode> mode_of(const txcore::MeasurementSettings& settings) {
    const auto frequency = txcore::find_frequency(settings.probe_signal_frequency);
    const auto voltage = txcore::find_voltage(settings.max_voltage);
    const auto current = txcore::find_current(settings.internal_resistance);
    if (!frequency || !voltage || !current ||
        txcore::FREQUENCY_TO_MEASURER_SETTINGS.at(*frequency).discretization_frequency !=
            settings.sampling_rate) {
        return std::nullopt;
    }
    return Mode{*voltage, *current};
}

class DeviceFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One multiplexer and one measurer driven together; a device error gets one reconnection and
// one retry.
class Scanner {
  public:
    Scanner(txcore::MeasurementSystem& system, txcore::MeasurementPlan& plan)
        : system_(system), plan_(plan) {}

    // Switches to the pin and measures it with settings; the curve is then the measurer's last.
    void measure_pin(int index, const txcore::MeasurementSettings& settings) {
        try {
            attempt(index, settings);
            return;
        } catch (const std::exception& e) {
            if (!is_device_error(e)) {
                throw;
            }
            std::cerr << PROGRAM << ": " << pin_label(index, *plan_.get_pin_with_index(index))
                      << ": " << e.what() << "; reconnecting\n";
        }
        // The devices may have dropped what they were told: send the settings again.
        sent_.reset();
        bool reconnected = false;
        try {
            reconnected = system_.reconnect();
        } catch (const std::exception& e) {
            if (!is_device_error(e)) {
                throw;
            }
        }
        if (!reconnected) {
            throw DeviceFailure("reconnection failed");
        }
        try {
            attempt(index, settings);
        } catch (const std::exception& e) {
            if (!is_device_error(e)) {
                throw;
            }
            throw DeviceFailure(e.what());
        }
    }

  private:
    void attempt(int index, const txcore::MeasurementSettings& settings) {
        plan_.go_pin(index);
        if (!sent_ || !(*sent_ == settings)) {
            system_.set_settings(settings);
            sent_ = settings;
        }
        system_.measure_iv_curves();
    }

    txcore::MeasurementSystem& system_;
    txcore::MeasurementPlan& plan_;
    std::optional<txcore::MeasurementSettings> sent_;
};

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app(
        "Measure every pin of a board through a multiplexer, storing reference curves "
        "or scoring test curves against them. Pins are numbered from 1 in plan order.");
    std::string board_path;
    std::string measurer_address;
    std::string mux_address;
    bool reference_run = false;
    std::string settings_path;
    std::string output_path;
    double threshold = 0.15;
    app.add_option("BOARD", board_path, "Board file (.uzf or .json)")->required();
    app.add_option("--measurer", measurer_address,
                   "Measurer address: virtual, com://<serial path> or xmlrpc://host[:port]")
        ->required();
    app.add_option("--mux", mux_address, "Multiplexer address: virtual or com://<serial path>")
        ->required();
    app.add_flag("--reference", reference_run,
                 "Store each curve as the pin's reference (its test measurements go)");
    app.add_option("--settings", settings_path,
                   "Settings for pins without reference (a settings object as tarnix-search "
                   "prints it); --reference only");
    app.add_option("--output", output_path,
                   "Board file to write (default: BOARD when it is a .uzf file)");
    app.add_option("--threshold", threshold, "Score at which a pin fails")
        ->check(CLI::Range(0.0, 1.0))
        ->capture_default_str();
    watch_interrupts();
    txcore::add_program_info(app, "tarnix-scan");
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return EXIT_USAGE;
    }

    if (output_path.empty()) {
        if (!ends_with(board_path, ".uzf")) {
            return fail(EXIT_USAGE, "--output is needed when BOARD is not a .uzf file");
        }
        output_path = board_path;
    }
    if (!settings_path.empty() && !reference_run) {
        return fail(EXIT_USAGE, "--settings is for --reference runs only");
    }

    // Everything that can be read is read before any device is touched.
    std::optional<txcore::Board> board;
    std::optional<txcore::MeasurementSettings> default_settings;
    try {
        board = txcore::load_board_from_ufiv(QFile::decodeName(board_path.c_str()));
    } catch (const std::exception& e) {
        return fail(EXIT_USAGE, board_path + ": " + e.what());
    }
    if (!settings_path.empty()) {
        try {
            default_settings = txcore::read_settings_file(QFile::decodeName(settings_path.c_str()));
        } catch (const std::exception& e) {
            return fail(EXIT_USAGE, settings_path + ": " + e.what());
        }
    }

    txcore::MeasurementSystem::Measurers measurers;
    txcore::MeasurementSystem::Multiplexers multiplexers;
    try {
        measurers.push_back(txcore::create_measurer(measurer_address));
        multiplexers.push_back(txcore::create_multiplexer(mux_address));
    } catch (const txcore::ValueError& e) {
        return fail(EXIT_USAGE, e.what());
    } catch (const std::exception& e) {
        return fail(EXIT_DEVICE, e.what());
    }
    txcore::MeasurementSystem system(std::move(measurers), std::move(multiplexers));
    txcore::MeasurementPlan plan(std::move(*board), system.measurer(0),
                                 system.multiplexers().front().get());

    // Which pins are measured, and with what; a pin that cannot be measured stops the run
    // before anything is.
    const std::vector<int> unreachable = plan.get_pins_without_multiplexer_outputs();
    const auto skipped = [&](int index) {
        return std::find(unreachable.begin(), unreachable.end(), index) != unreachable.end();
    };
    std::vector<std::optional<txcore::Measurement>> references;
    for (const auto& [index, pin] : plan.all_pins_iterator()) {
        try {
            references.push_back(pin.get_reference_measurement());
        } catch (const txcore::ValueError& e) {
            return fail(EXIT_USAGE, board_path + ": " + pin_label(index, pin) + ": " + e.what());
        }
        if (reference_run && !skipped(index) && !references.back() && !default_settings) {
            return fail(EXIT_USAGE, pin_label(index, pin) +
                                        " has no reference to take settings from; give --settings");
        }
    }

    const int total = plan.pins_number();
    const bool progress = ::isatty(STDERR_FILENO) == 1;
    int measured = 0;
    int over = 0;
    int not_comparable = 0;
    int skipped_count = 0;
    Scanner scanner(system, plan);
    for (int index = 0; index < total; ++index) {
        if (interrupts > 0) {
            return fail(EXIT_INTERRUPTED, "interrupted; nothing written");
        }
        const txcore::Pin pin = *plan.get_pin_with_index(index);
        const std::string label = pin_label(index, pin);
        if (progress) {
            std::cerr << "pin " << index + 1 << " of " << total << '\n';
        }
        if (skipped(index)) {
            ++skipped_count;
            std::cout << label << ": skipped, "
                      << (txcore::complete_output(pin) ? "output not reachable"
                                                       : "no multiplexer output")
                      << '\n';
            continue;
        }
        const auto& reference = references[static_cast<std::size_t>(index)];
        if (!reference_run && !reference) {
            ++not_comparable;
            std::cout << label << ": no reference\n";
            continue;
        }
        const txcore::MeasurementSettings settings =
            reference ? reference->settings : *default_settings;
        try {
            scanner.measure_pin(index, settings);
            if (reference_run) {
                plan.save_last_measurement_as_reference(true);
            } else {
                plan.append_last_measurement_as_test();
            }
        } catch (const DeviceFailure& e) {
            return fail(EXIT_DEVICE, label + ": device failure: " + e.what());
        } catch (const std::exception& e) {
            return fail(is_device_error(e) ? EXIT_DEVICE : EXIT_USAGE, label + ": " + e.what());
        }
        ++measured;
        if (reference_run) {
            std::cout << label << ": reference stored" << std::endl;
            continue;
        }
        const auto mode = mode_of(reference->settings);
        if (!mode) {
            ++not_comparable;
            std::cout << label << ": not comparable\n";
            continue;
        }
        double score = 0;
        try {
            const txcore::IVCurve curve =
                plan.get_pin_with_index(index)->get_non_reference_measurements().back().ivc;
            score = txcore::compare_ivc(reference->ivc, curve, mode->voltage, mode->current);
        } catch (const std::exception& e) {
            return fail(EXIT_USAGE, label + ": cannot compare: " + e.what());
        }
        const bool failed = score >= threshold;
        over += failed ? 1 : 0;
        std::cout << label << ": score " << score_text(score) << (failed ? " over threshold" : "")
                  << std::endl;
    }
    if (interrupts > 0) {
        return fail(EXIT_INTERRUPTED, "interrupted; nothing written");
    }

    saving = true;
    try {
        txcore::save_board_to_ufiv(QFile::decodeName(output_path.c_str()), plan);
    } catch (const std::exception& e) {
        return fail(EXIT_USAGE, output_path + ": " + e.what());
    }
    std::cout << "measured " << measured << ", over threshold " << over << ", not comparable "
              << not_comparable << ", skipped " << skipped_count << std::endl;
    return over + not_comparable + skipped_count > 0 ? EXIT_FAULT : EXIT_PASS;
}
