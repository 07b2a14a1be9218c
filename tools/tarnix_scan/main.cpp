// tarnix-scan: runs a whole board. Walks every pin of a board file in plan order, switches the
// multiplexer to the pin's channel, measures it and stores the curve: as the pin's reference
// (--reference) or as a test measurement scored against the reference, as the operator window
// scores it. The board file is written through the atomic save, and only after a complete run.
//
// Exit status: 0 every pin passed; 1 a pin over the threshold, skipped or not comparable;
// 2 bad usage or input that cannot be read (or an output that cannot be written), found before
// any device is touched where it can be; 3 a device failed, refused or answered nonsense after
// one reconnection and retry; 130 interrupted (Ctrl+C), nothing written.
#include <CLI/CLI.hpp>

#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QString>
#include <QSysInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "txbase/errors.h"
#include "txcore/analogmultiplexer/multiplexer_address.h"
#include "txcore/devicebinding/qorb_binding.h"
#include "txcore/filemanager/board_file.h"
#include "txcore/filemanager/settings_file.h"
#include "txcore/ivmeasurer/measurer_address.h"
#include "txcore/measurementmanager/compare_ivc.h"
#include "txcore/measurementmanager/measurement_plan.h"
#include "txcore/measurementmanager/measurement_system.h"
#include "txcore/product/operating_modes.h"
#include "txcore/program_info.h"
#include "txreport/report_file.h"

namespace {

constexpr int EXIT_PASS = 0;
constexpr int EXIT_FAULT = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_DEVICE = 3;
constexpr int EXIT_INTERRUPTED = 130;

constexpr char PROGRAM[] = "tarnix-scan";

// The first Ctrl+C asks for a stop after the current pin; the second stops at once. Either way
// nothing is written: the board file is replaced only after the last pin, and only when no
// Ctrl+C came before that moment. SIGINT is taken by a thread of its own, so that it never
// interrupts a device call half-way (a serial read cut short would look like a lost device).
std::atomic<int> interrupts{0};
// Held while a line is printed and while the board file is put in place; the second Ctrl+C
// takes it too, so it never cuts a line short and never comes between the last check for an
// interrupt and the replacement of the file.
std::mutex commit_mutex;
// The finished board file beside the output, until it replaces it; removed on the way out.
std::string staged_output;
// The report beside its target likewise, moved there together with the board file.
std::string staged_report;

void remove_staged_output() {
    if (!staged_output.empty()) {
        ::unlink(staged_output.c_str());
        staged_output.clear();
    }
    if (!staged_report.empty()) {
        ::unlink(staged_report.c_str());
        staged_report.clear();
    }
}

// A result line on stdout, flushed at once: a stop on the second Ctrl+C loses none of them,
// whether stdout is a terminal, a file or a pipe.
void print_line(const std::string& line) {
    std::lock_guard<std::mutex> lock(commit_mutex);
    std::cout << line << std::endl;
}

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
            if (interrupts.fetch_add(1) >= 1) {
                std::lock_guard<std::mutex> lock(commit_mutex);
                std::cout.flush();
                remove_staged_output();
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

// A failure of a device rather than of the user's input: lost, failed, refused or answered
// nonsense. Such a pin gets one reconnection and one retry, and the run ends with exit 3.
bool is_device_error(const std::exception& e) {
    return dynamic_cast<const txcore::RuntimeError*>(&e) != nullptr ||
           dynamic_cast<const txcore::OSError*>(&e) != nullptr ||
           dynamic_cast<const txcore::DeviceError*>(&e) != nullptr;
}

// The error's text, or its class when it has none: a printed failure always says something.
std::string describe(const std::exception& e) {
    const std::string text = e.what();
    return text.empty() ? txcore::error_class_name(e) : text;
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
    bool exact;  // the settings are those of this operating mode
};

// The operating mode of stored settings, whose noise amplitudes the comparison takes. Settings
// of no mode (the analyser's, say) take the nearest one: the amplitude nearest to theirs, and
// the current range nearest to their full-scale current, on a ratio scale. Absent only for
// settings that make no full-scale current.
std::optional<Mode> mode_of(const txcore::MeasurementSettings& settings) {
    const auto frequency = txcore::find_frequency(settings.probe_signal_frequency);
    const auto voltage = txcore::find_voltage(settings.max_voltage);
    const auto current = txcore::find_current(settings.internal_resistance);
    if (frequency && voltage && current &&
        txcore::FREQUENCY_TO_MEASURER_SETTINGS.at(*frequency).discretization_frequency ==
            settings.sampling_rate) {
        return Mode{*voltage, *current, true};
    }
    const double full_scale = settings.max_voltage / settings.internal_resistance;
    if (!(settings.max_voltage > 0) || !(full_scale > 0) || !std::isfinite(full_scale)) {
        return std::nullopt;
    }
    const auto distance = [](double a, double b) { return std::fabs(std::log(a / b)); };
    Mode nearest{txcore::Voltage::VOLTAGE_5V, txcore::Current::CURRENT_2_5MA, false};
    double best = INFINITY;
    for (const auto& [mode, volts] : txcore::VOLTAGE_TO_MAX_VOLTAGE) {
        if (distance(settings.max_voltage, volts) < best) {
            best = distance(settings.max_voltage, volts);
            nearest.voltage = mode;
        }
    }
    // A current range is named by the current its resistor passes at the highest amplitude.
    const double top_volts = txcore::VOLTAGE_TO_MAX_VOLTAGE.at(txcore::Voltage::VOLTAGE_12V);
    best = INFINITY;
    for (const auto& [mode, ohms] : txcore::CURRENT_TO_RESISTANCE) {
        if (distance(full_scale, top_volts / ohms) < best) {
            best = distance(full_scale, top_volts / ohms);
            nearest.current = mode;
        }
    }
    return nearest;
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

    // Switches to the pin, measures it with settings and stores the curve with `store`.
    void measure_pin(int index, const txcore::MeasurementSettings& settings,
                     const std::function<void()>& store) {
        try {
            attempt(index, settings, store);
            return;
        } catch (const std::exception& e) {
            if (!is_device_error(e)) {
                throw;
            }
            std::cerr << PROGRAM << ": " << pin_label(index, *plan_.get_pin_with_index(index))
                      << ": " << describe(e) << "; reconnecting" << std::endl;
        }
        // The devices may have dropped what they were told: send the settings again.
        sent_.reset();
        reconnect();
        try {
            attempt(index, settings, store);
        } catch (const std::exception& e) {
            if (!is_device_error(e)) {
                throw;
            }
            throw DeviceFailure(describe(e));
        }
    }

  private:
    void attempt(int index, const txcore::MeasurementSettings& settings,
                 const std::function<void()>& store) {
        if (!sent_ || !(*sent_ == settings)) {
            // The channel still on belongs to the previous pin, measured with other settings:
            // nothing is connected while the new ones are sent, so no component ever gets
            // more than its own settings.
            for (const auto& multiplexer : system_.multiplexers()) {
                multiplexer->disconnect_all_channels();
            }
            system_.set_settings(settings);
            sent_ = settings;
        }
        plan_.go_pin(index);
        system_.measure_iv_curves();
        store();
    }

    // Closes and reopens every device, as MeasurementSystem::reconnect does, but keeps the
    // reason of each one that does not come back. DeviceFailure naming them.
    void reconnect() {
        std::string failures;
        const auto again = [&](const std::string& what, auto& device) {
            try {
                device.close_device();
                device.open_device();
            } catch (const std::exception& e) {
                if (!is_device_error(e)) {
                    throw;
                }
                failures += (failures.empty() ? "" : "; ") + what + ": " + describe(e);
            }
        };
        for (const auto& measurer : system_.measurers()) {
            again("measurer " + measurer->url(), *measurer);
        }
        for (const auto& multiplexer : system_.multiplexers()) {
            again("multiplexer " + multiplexer->url(), *multiplexer);
        }
        if (!failures.empty()) {
            throw DeviceFailure("reconnection failed: " + failures);
        }
    }

    txcore::MeasurementSystem& system_;
    txcore::MeasurementPlan& plan_;
    std::optional<txcore::MeasurementSettings> sent_;
};

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The file the save writes for --output (the save adds ".uzf" when it is missing).
std::string output_file(const std::string& output) {
    return ends_with(output, ".uzf") ? output : output + ".uzf";
}

// Room a measured pin may take in the board file: a curve of up to 1000 points (the
// analyser's longest) as two arrays of numbers in text, with its settings; generous, since the
// archive compresses it.
constexpr qint64 BYTES_PER_PIN = 64 * 1024;

// Why the finished board could not be written where --output says, found before the first pin
// rather than after the last one; absent when nothing stands in the way.
std::optional<std::string> output_problem(const std::string& output, const std::string& board_path,
                                          const txcore::Board& board) {
    const QFileInfo target(QFile::decodeName(output_file(output).c_str()));
    const QString folder = target.absolutePath();
    const std::string name = output + ": ";
    if (!QFileInfo(folder).isDir()) {
        return name + "no such folder: " + folder.toStdString();
    }
    // Writing a file is the one test of writability that holds for every user and file system.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".tarnix-scan-XXXXXX")));
    if (!probe.open()) {
        return name + "cannot write in " + folder.toStdString() + ": " +
               probe.errorString().toStdString();
    }
    probe.close();
    std::size_t pins = 0;
    for (const auto& element : board.elements) {
        pins += element.pins.size();
    }
    const qint64 needed = QFileInfo(QFile::decodeName(board_path.c_str())).size() +
                          static_cast<qint64>(pins) * BYTES_PER_PIN;
    const qint64 available = QStorageInfo(folder).bytesAvailable();
    if (available >= 0 && available < needed) {
        return name + "only " + std::to_string(available) + " bytes free in " +
               folder.toStdString() + ", the board may need " + std::to_string(needed);
    }
    return std::nullopt;
}

// The login name of the user running the scan: the operator a report names.
std::string login_name() {
    if (const passwd* entry = ::getpwuid(::geteuid())) {
        return entry->pw_name;
    }
    return qEnvironmentVariable("USER").toStdString();
}

// --report: why it cannot be written, found before the first pin; absent when nothing stands in
// the way.
std::optional<std::string> report_problem(const std::string& report, bool reference_run) {
    if (reference_run) {
        return "--report is for test runs: a reference run scores nothing";
    }
    if (const auto problem = txreport::report_path_problem(QFile::decodeName(report.c_str()))) {
        return problem->toStdString();
    }
    return std::nullopt;
}

// The report of a finished test run, written under a name of its own beside its target (in
// staged_report, so that a Ctrl+C removes it) and moved there with the board file; the reason
// when it cannot be written.
std::optional<std::string> stage_scan_report(const std::string& report,
                                             const std::string& board_path,
                                             const txcore::Board& board,
                                             const std::vector<txreport::PinOutcome>& outcomes,
                                             const QDateTime& started, double threshold,
                                             bool passed) {
    txreport::ReportRun run;
    run.header.board = board.pcb && board.pcb->pcb_name && !board.pcb->pcb_name->empty()
                           ? QString::fromStdString(*board.pcb->pcb_name)
                           : QFileInfo(QFile::decodeName(board_path.c_str())).completeBaseName();
    run.header.started = started;
    run.header.station = QSysInfo::machineHostName();
    run.header.operator_name = QString::fromStdString(login_name());
    run.header.result = passed ? QStringLiteral("pass") : QStringLiteral("fail");
    run.header.threshold = threshold;
    if (board.image && !board.image->isNull()) {
        run.photo = board.image;
    }
    const QFileInfo target(QFile::decodeName(report.c_str()));
    QFile staged(target.absoluteDir().filePath(QStringLiteral(".tarnix-scan-%1.%2")
                                                   .arg(QCoreApplication::applicationPid())
                                                   .arg(target.suffix())));
    {
        std::lock_guard<std::mutex> lock(commit_mutex);
        staged_report = QFile::encodeName(staged.fileName()).toStdString();
    }
    try {
        run.pins = txreport::pins_from_board(board, outcomes, threshold);
        if (!staged.open(QIODevice::WriteOnly)) {
            return staged.errorString().toStdString();
        }
        txreport::write_report(run, *txreport::report_format(target.fileName()), staged);
        if (!staged.flush()) {
            return staged.errorString().toStdString();
        }
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    return std::nullopt;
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
    std::string report_path;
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
    app.add_option("--report", report_path,
                   "Report of the test run to write: FILE.pdf or FILE.html");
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
    if (!report_path.empty()) {
        if (const auto problem = report_problem(report_path, reference_run)) {
            return fail(EXIT_USAGE, *problem);
        }
    }
    // Made after SIGINT is blocked, so that any thread it starts inherits the block.
    const auto application = txreport::tool_application(argc, argv, !report_path.empty());
    const QDateTime started = QDateTime::currentDateTime();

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
            return fail(EXIT_USAGE, e.what());  // the message names the file
        }
    }

    if (const auto problem = output_problem(output_path, board_path, *board)) {
        return fail(EXIT_USAGE, *problem);
    }

    txcore::MeasurementSystem::Measurers measurers;
    txcore::MeasurementSystem::Multiplexers multiplexers;
    try {
        txcore::check_measurer_address(measurer_address);
        // Made closed: a bad address of the multiplexer stops the run before the measurer opens.
        multiplexers.push_back(txcore::create_multiplexer(mux_address, true));
    } catch (const txcore::ValueError& e) {
        return fail(EXIT_USAGE, e.what());
    } catch (const std::exception& e) {
        return fail(EXIT_DEVICE, describe(e));  // its library cannot be loaded
    }
    try {
        txcore::MeasurerAddressOptions open_options;
        // The first settings the measurer receives are those of the first pin, and after a
        // reconnection those of the pin measured again: never the device's defaults.
        open_options.default_settings_on_open = false;
        measurers.push_back(txcore::create_measurer(measurer_address, open_options));
        multiplexers.front()->open_device();
    } catch (const std::exception& e) {
        return fail(EXIT_DEVICE, describe(e));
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
    bool told_nearest = false;
    Scanner scanner(system, plan);
    std::vector<txreport::PinOutcome> outcomes;  // for the report
    using txreport::Verdict;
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
            outcomes.push_back({Verdict::SKIPPED, std::nullopt});
            print_line(
                label + ": skipped, " +
                (txcore::complete_output(pin) ? "output not reachable" : "no multiplexer output"));
            continue;
        }
        const auto& reference = references[static_cast<std::size_t>(index)];
        if (!reference_run && !reference) {
            ++not_comparable;
            outcomes.push_back({Verdict::NO_REFERENCE, std::nullopt});
            print_line(label + ": no reference");
            continue;
        }
        const txcore::MeasurementSettings settings =
            reference ? reference->settings : *default_settings;
        try {
            scanner.measure_pin(index, settings, [&] {
                if (reference_run) {
                    plan.save_last_measurement_as_reference(true);
                } else {
                    plan.append_last_measurement_as_test();
                }
            });
        } catch (const DeviceFailure& e) {
            return fail(EXIT_DEVICE, label + ": device failure: " + e.what());
        } catch (const std::exception& e) {
            // Not the device's (those are retried above): the settings the user gave do not
            // fit the measurer.
            return fail(EXIT_USAGE, label + ": " + describe(e));
        }
        ++measured;
        if (reference_run) {
            outcomes.push_back({Verdict::REFERENCE_STORED, std::nullopt});
            print_line(label + ": reference stored");
            continue;
        }
        const auto mode = mode_of(reference->settings);
        if (!mode) {
            ++not_comparable;
            outcomes.push_back({Verdict::NOT_COMPARABLE, std::nullopt});
            print_line(label + ": not comparable");
            continue;
        }
        if (!mode->exact && !told_nearest) {
            told_nearest = true;
            std::cerr << PROGRAM << ": " << label
                      << ": settings of no operating mode; compared with the noise tolerance of "
                      << txcore::name(mode->voltage) << ", " << txcore::name(mode->current)
                      << std::endl;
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
        outcomes.push_back({failed ? Verdict::OVER_THRESHOLD : Verdict::PASS, score});
        print_line(label + ": score " + score_text(score) + (failed ? " over threshold" : ""));
    }
    if (interrupts > 0) {
        return fail(EXIT_INTERRUPTED, "interrupted; nothing written");
    }

    // The board is written under a name of its own beside the output and moved over it only
    // when no Ctrl+C came in the meantime; a Ctrl+C during the save leaves the output as it was.
    const std::string target = output_file(output_path);
    const QString staged =
        QFileInfo(QFile::decodeName(target.c_str()))
            .absoluteDir()
            .filePath(
                QStringLiteral(".tarnix-scan-%1.uzf").arg(QCoreApplication::applicationPid()));
    {
        std::lock_guard<std::mutex> lock(commit_mutex);
        staged_output = QFile::encodeName(staged).toStdString();
    }
    try {
        txcore::save_board_to_ufiv(staged, plan);
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(commit_mutex);
        remove_staged_output();
        return fail(EXIT_USAGE, output_path + ": " + describe(e));
    }
    const bool passed = over + not_comparable + skipped_count == 0;
    if (!report_path.empty()) {
        if (const auto problem = stage_scan_report(report_path, board_path, plan, outcomes, started,
                                                   threshold, passed)) {
            std::lock_guard<std::mutex> lock(commit_mutex);
            remove_staged_output();
            return fail(EXIT_USAGE, report_path + ": report not written: " + *problem);
        }
    }
    {
        std::lock_guard<std::mutex> lock(commit_mutex);
        if (interrupts > 0) {
            remove_staged_output();
            std::cerr << PROGRAM << ": interrupted; nothing written" << std::endl;
            return EXIT_INTERRUPTED;
        }
        if (std::rename(staged_output.c_str(), target.c_str()) != 0) {
            const std::string reason = std::strerror(errno);
            remove_staged_output();
            std::cerr << PROGRAM << ": " << output_path << ": " << reason << std::endl;
            return EXIT_USAGE;
        }
        staged_output.clear();
        if (!staged_report.empty() &&
            std::rename(staged_report.c_str(), report_path.c_str()) != 0) {
            const std::string reason = std::strerror(errno);
            remove_staged_output();
            std::cerr << PROGRAM << ": " << report_path << ": " << reason << std::endl;
            return EXIT_USAGE;
        }
        staged_report.clear();
    }
    print_line("measured " + std::to_string(measured) + ", over threshold " + std::to_string(over) +
               ", not comparable " + std::to_string(not_comparable) + ", skipped " +
               std::to_string(skipped_count));
    return passed ? EXIT_PASS : EXIT_FAULT;
}
