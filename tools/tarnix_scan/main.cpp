// tarnix-scan: runs a whole board. Walks every pin of a board file in plan order, switches the
// multiplexer to the pin's channel, measures it and stores the curve: as the pin's reference
// (--reference), as a further reference from another good board (--reference --add) or as a
// test measurement scored against the references, as the operator window scores it. Without
// devices, --learn-tolerance sets each pin's threshold from the spread of its references. The
// board file is written through the atomic save, and only after a complete run.
//
// Exit status: 0 every pin passed; 1 a pin over the threshold, skipped or not comparable;
// 2 bad usage or input that cannot be read (or an output that cannot be written), found before
// any device is touched where it can be; 3 a device failed, refused or answered nonsense after
// one reconnection and retry; 130 interrupted (Ctrl+C), nothing written.
//
// Every run that measured is recorded in the results store (--results, by default the station's
// own SQLite file), interrupted ones too; a store that fails never stops the measurement and
// never changes the exit status: it is said on stderr.
#include <CLI/CLI.hpp>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QString>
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
#include "txcore/measurementmanager/pin_score.h"
#include "txcore/product/operating_modes.h"
#include "txcore/program_info.h"
#include "txreport/report_file.h"
#include "txreport/report_from_results.h"
#include "txresults/run_recorder.h"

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

// The run as it goes, recorded once it ends however it ends.
class RunLog {
  public:
    RunLog(txresults::RunRecorder recorder, txresults::RunRecord run)
        : recorder_(std::move(recorder)), run_(std::move(run)) {}

    void add(txresults::PinRecord pin) { run_.pins.push_back(std::move(pin)); }
    txresults::RunRecord& run() { return run_; }

    // Says at the start when the store cannot be reached, so the operator knows before the
    // board is measured.
    void check() {
        if (const auto reason = recorder_.check()) {
            std::cerr << PROGRAM << ": results: " << *reason
                      << (shared() ? "; the run will wait in the spool"
                                   : "; the run may not be recorded")
                      << std::endl;
        }
    }

    // Records the run and returns status, the exit status the measurement decided.
    int finish(txresults::RunResult result, int status) {
        run_.result = result;
        run_.ended = QDateTime::currentDateTimeUtc();
        try {
            const txresults::RecordOutcome outcome = recorder_.record(run_);
            if (outcome.spooled) {
                std::cerr << PROGRAM << ": results: " << outcome.reason << "; run " << run_.id
                          << " waits in the spool (" << outcome.waiting
                          << " waiting), sent with the next run or by tarnix-results sync"
                          << std::endl;
            } else {
                print_line("run " + run_.id + " recorded");
            }
            if (outcome.sent_from_spool > 0) {
                std::cerr << PROGRAM << ": results: " << outcome.sent_from_spool
                          << " earlier runs sent from the spool" << std::endl;
            }
            if (!outcome.spool_problem.empty()) {
                std::cerr << PROGRAM
                          << ": results: earlier runs not sent: " << outcome.spool_problem
                          << std::endl;
            }
        } catch (const std::exception& e) {
            std::cerr << PROGRAM << ": results: run " << run_.id << " not recorded: " << e.what()
                      << std::endl;
        }
        return status;
    }

  private:
    bool shared() const { return txresults::StoreAddress::parse(recorder_.url()).shared(); }

    txresults::RunRecorder recorder_;
    txresults::RunRecord run_;
};

// The options that do not go together; absent when they do.
std::optional<std::string> usage_problem(bool learn_tolerance, bool reference_run,
                                         bool add_reference, const std::string& measurer,
                                         const std::string& mux) {
    if (learn_tolerance) {
        if (reference_run || !measurer.empty() || !mux.empty()) {
            return std::string(
                "--learn-tolerance measures nothing: it takes no --reference, "
                "--measurer or --mux");
        }
        return std::nullopt;
    }
    if (add_reference && !reference_run) {
        return std::string("--add goes with --reference");
    }
    if (measurer.empty()) {
        return std::string("--measurer is required");
    }
    if (mux.empty()) {
        return std::string("--mux is required");
    }
    return std::nullopt;
}

// The comparison of curves measured with `settings`, in the noise tolerance of their mode;
// absent when they have none.
std::optional<txcore::CurveComparison> comparison_for(const txcore::MeasurementSettings& settings) {
    const auto mode = mode_of(settings);
    if (!mode) {
        return std::nullopt;
    }
    return [mode](const txcore::IVCurve& reference, const txcore::IVCurve& test) {
        return txcore::compare_ivc(reference, test, mode->voltage, mode->current);
    };
}

// A test pin's result: the closest reference when there are several, the pin's own threshold
// when it has one.
std::string verdict_text(const txcore::PinScore& result) {
    std::string text = "score " + score_text(result.score);
    std::string details;
    if (result.reference_count > 1) {
        details = "reference " + std::to_string(result.reference + 1) + " of " +
                  std::to_string(result.reference_count);
    }
    if (result.own_threshold) {
        details += (details.empty() ? "" : ", ") + std::string("pin threshold ") +
                   score_text(result.threshold);
    }
    if (!details.empty()) {
        text += " (" + details + ")";
    }
    return result.passed() ? text : text + " over threshold";
}

// Why a --reference --add run cannot add a reference to some pin; absent when every pin takes
// one.
std::optional<std::string> full_pin(const txcore::Board& board) {
    int index = 0;
    for (const auto& element : board.elements) {
        for (const auto& pin : element.pins) {
            if (pin.get_reference_measurements().size() >= txcore::MAX_REFERENCES) {
                return pin_label(index, pin) + " holds " + std::to_string(txcore::MAX_REFERENCES) +
                       " references already, the most a pin takes";
            }
            ++index;
        }
    }
    return std::nullopt;
}

// --report: why it cannot be written, found before the first pin; absent when nothing stands in
// the way.
std::optional<std::string> report_problem(const std::string& report, bool reference_run,
                                          bool learn_tolerance) {
    if (reference_run) {
        return "--report is for test runs: a reference run scores nothing";
    }
    if (learn_tolerance) {
        return "--report is for test runs: --learn-tolerance measures nothing";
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
                                             const txresults::RunRecord& run,
                                             const txcore::Board& plan) {
    const QFileInfo target(QFile::decodeName(report.c_str()));
    QFile staged(target.absoluteDir().filePath(QStringLiteral(".tarnix-scan-%1.%2")
                                                   .arg(QCoreApplication::applicationPid())
                                                   .arg(target.suffix())));
    {
        std::lock_guard<std::mutex> lock(commit_mutex);
        staged_report = QFile::encodeName(staged.fileName()).toStdString();
    }
    try {
        const txreport::ReportRun content = txreport::report_run(run, &plan);
        if (!staged.open(QIODevice::WriteOnly)) {
            return staged.errorString().toStdString();
        }
        txreport::write_report(content, *txreport::report_format(target.fileName()), staged);
        if (!staged.flush()) {
            return staged.errorString().toStdString();
        }
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

// The report a run writes beside its board file: where, and of which run.
struct ReportRequest {
    std::string path;
    const txresults::RunRecord* run = nullptr;
};

// Writes the board as the run's output: under a name of its own beside the output, moved over
// it only when no Ctrl+C came in the meantime, so a Ctrl+C during the save leaves the output as
// it was; the same for the report, when one is asked for. Absent when written, else the exit
// status.
std::optional<int> write_output(const txcore::Board& board, const std::string& output_path,
                                const ReportRequest& report = {}) {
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
        txcore::save_board_to_ufiv(staged, board);
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(commit_mutex);
        remove_staged_output();
        return fail(EXIT_USAGE, output_path + ": " + describe(e));
    }
    if (report.run) {
        if (const auto problem = stage_scan_report(report.path, *report.run, board)) {
            std::lock_guard<std::mutex> lock(commit_mutex);
            remove_staged_output();
            return fail(EXIT_USAGE, report.path + ": report not written: " + *problem);
        }
    }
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
    if (!staged_report.empty() && std::rename(staged_report.c_str(), report.path.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        remove_staged_output();
        std::cerr << PROGRAM << ": " << report.path << ": " << reason << std::endl;
        return EXIT_USAGE;
    }
    staged_report.clear();
    return std::nullopt;
}

// --learn-tolerance: each pin's threshold from the spread of its references; a pin with a
// single reference gets none, so the board's threshold applies there. Measures nothing.
int learn_tolerances(txcore::Board& board, const std::string& output_path) {
    int learned = 0;
    int kept = 0;
    int index = 0;
    for (auto& element : board.elements) {
        for (auto& pin : element.pins) {
            const std::string label = pin_label(index++, pin);
            std::vector<txcore::Measurement> references;
            try {
                references = pin.get_reference_measurements();
            } catch (const txcore::ValueError& e) {
                return fail(EXIT_USAGE, label + ": " + e.what());
            }
            const auto compare =
                references.empty() ? std::nullopt : comparison_for(references.front().settings);
            std::optional<double> threshold;
            std::optional<double> spread;
            if (compare) {
                try {
                    spread = txcore::reference_spread(pin, *compare);
                    threshold = txcore::learned_threshold(pin, *compare);
                } catch (const std::exception& e) {
                    return fail(EXIT_USAGE, label + ": cannot compare: " + describe(e));
                }
            }
            pin.threshold = threshold;
            if (threshold) {
                ++learned;
                print_line(label + ": threshold " + score_text(*threshold) + " from " +
                           std::to_string(references.size()) + " references (spread " +
                           score_text(*spread) + ")");
            } else {
                ++kept;
                print_line(label + ": " +
                           (references.empty()       ? std::string("no reference")
                            : references.size() == 1 ? std::string("1 reference")
                                                     : std::string("not comparable")) +
                           ", board threshold");
            }
        }
    }
    if (interrupts > 0) {
        return fail(EXIT_INTERRUPTED, "interrupted; nothing written");
    }
    if (const auto status = write_output(board, output_path)) {
        return *status;
    }
    print_line("learned " + std::to_string(learned) + ", board threshold " + std::to_string(kept));
    return EXIT_PASS;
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
    bool add_reference = false;
    bool learn_tolerance = false;
    std::string settings_path;
    std::string output_path;
    double threshold = 0.15;
    std::string serial;
    std::string results_url = txresults::default_store_url();
    app.add_option("BOARD", board_path, "Board file (.uzf or .json)")->required();
    app.add_option("--measurer", measurer_address,
                   "Measurer address: virtual, com://<serial path> or xmlrpc://host[:port] "
                   "(required unless --learn-tolerance)");
    app.add_option("--mux", mux_address,
                   "Multiplexer address: virtual or com://<serial path> (required unless "
                   "--learn-tolerance)");
    app.add_flag("--reference", reference_run,
                 "Store each curve as the pin's only reference (its test measurements, other "
                 "references and threshold go)");
    app.add_flag("--add", add_reference,
                 "With --reference: add each curve as a further reference (another good board); "
                 "the pin's references and test measurements stay");
    app.add_flag("--learn-tolerance", learn_tolerance,
                 "Measure nothing: set each pin's threshold from the spread of its references "
                 "(a pin with a single reference keeps the board's threshold)");
    app.add_option("--settings", settings_path,
                   "Settings for pins without reference (a settings object as tarnix-search "
                   "prints it); --reference only");
    app.add_option("--output", output_path,
                   "Board file to write (default: BOARD when it is a .uzf file)");
    app.add_option("--threshold", threshold,
                   "Score at which a pin fails when it has no threshold of its own")
        ->check(CLI::Range(0.0, 1.0))
        ->capture_default_str();
    app.add_option("--serial", serial, "Serial number of the board measured, kept with the run");
    app.add_option("--results", results_url,
                   "Results store: sqlite:///path/file.sqlite or "
                   "postgresql://user@host[:port]/database (password from PGPASSWORD or "
                   "~/.pgpass)")
        ->capture_default_str();
    std::string report_path;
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
    if (const auto problem = usage_problem(learn_tolerance, reference_run, add_reference,
                                           measurer_address, mux_address)) {
        return fail(EXIT_USAGE, *problem);
    }
    if (!report_path.empty()) {
        if (const auto problem = report_problem(report_path, reference_run, learn_tolerance)) {
            return fail(EXIT_USAGE, *problem);
        }
    }
    // Qt SQL loads its database drivers as plugins, through the application object (a report
    // draws with widgets: then a QApplication); made after SIGINT is blocked, so that any
    // thread it starts inherits the block.
    const auto application = txreport::tool_application(argc, argv, !report_path.empty());

    std::optional<txresults::RunRecorder> recorder;
    try {
        recorder.emplace(results_url);
    } catch (const txcore::ValueError& e) {
        return fail(EXIT_USAGE, e.what());
    }
    txresults::RunRecord record = txresults::start_run(PROGRAM);
    record.kind = reference_run ? txresults::RunKind::REFERENCE : txresults::RunKind::TEST;
    if (!serial.empty()) {
        record.serial = serial;
    }

    // Everything that can be read is read before any device is touched.
    std::optional<txcore::Board> board;
    std::optional<txcore::MeasurementSettings> default_settings;
    try {
        // The plan as it was read: the hash before the board, so that both see the same bytes
        // unless the file changes in between, which the hash then shows.
        record.plan_hash = txresults::file_hash(board_path);
        board = txcore::load_board_from_ufiv(QFile::decodeName(board_path.c_str()));
    } catch (const std::exception& e) {
        return fail(EXIT_USAGE, board_path + ": " + e.what());
    }
    record.board_name =
        board->pcb && board->pcb->pcb_name && !board->pcb->pcb_name->empty()
            ? *board->pcb->pcb_name
            : QFileInfo(QFile::decodeName(board_path.c_str())).completeBaseName().toStdString();
    // Element and pin numbers of each plan index: the plan walks the elements in order.
    std::vector<std::pair<int, int>> pin_numbers;
    for (std::size_t e = 0; e < board->elements.size(); ++e) {
        for (std::size_t p = 0; p < board->elements[e].pins.size(); ++p) {
            pin_numbers.emplace_back(static_cast<int>(e) + 1, static_cast<int>(p) + 1);
        }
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
    if (learn_tolerance) {
        return learn_tolerances(*board, output_path);
    }
    try {
        if (const auto problem = add_reference ? full_pin(*board) : std::nullopt) {
            return fail(EXIT_USAGE, board_path + ": " + *problem);
        }
    } catch (const txcore::ValueError& e) {
        return fail(EXIT_USAGE, board_path + ": " + e.what());
    }
    RunLog log(std::move(*recorder), std::move(record));
    log.check();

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
    for (const auto& measurer : measurers) {
        txresults::MeasurerRecord identity{measurer->url(), {}, {}, {}, {}, {}};
        try {
            identity =
                txresults::measurer_record(measurer->url(), measurer->get_identity_information());
        } catch (const std::exception&) {
            // Recorded by address only; the measurement finds out whether the device works.
        }
        log.run().measurers.push_back(std::move(identity));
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
    using txresults::PinVerdict;
    using txresults::RunResult;
    for (int index = 0; index < total; ++index) {
        if (interrupts > 0) {
            return log.finish(RunResult::INTERRUPTED,
                              fail(EXIT_INTERRUPTED, "interrupted; nothing written"));
        }
        const txcore::Pin pin = *plan.get_pin_with_index(index);
        const std::string label = pin_label(index, pin);
        if (progress) {
            std::cerr << "pin " << index + 1 << " of " << total << '\n';
        }
        txresults::PinRecord record_of_pin;
        record_of_pin.plan_index = index + 1;
        record_of_pin.element_number = pin_numbers[static_cast<std::size_t>(index)].first;
        record_of_pin.pin_number = pin_numbers[static_cast<std::size_t>(index)].second;
        if (pin.multiplexer_output) {
            record_of_pin.mux_module = pin.multiplexer_output->module_number;
            record_of_pin.mux_channel = pin.multiplexer_output->channel_number;
        }
        if (skipped(index)) {
            ++skipped_count;
            record_of_pin.verdict = PinVerdict::SKIPPED;
            log.add(record_of_pin);
            print_line(
                label + ": skipped, " +
                (txcore::complete_output(pin) ? "output not reachable" : "no multiplexer output"));
            continue;
        }
        const auto& reference = references[static_cast<std::size_t>(index)];
        if (!reference_run && !reference) {
            ++not_comparable;
            record_of_pin.verdict = PinVerdict::NO_REFERENCE;
            log.add(record_of_pin);
            print_line(label + ": no reference");
            continue;
        }
        const txcore::MeasurementSettings settings =
            reference ? reference->settings : *default_settings;
        try {
            scanner.measure_pin(index, settings, [&] {
                if (reference_run && add_reference) {
                    plan.add_last_measurement_as_reference();
                } else if (reference_run) {
                    plan.save_last_measurement_as_reference(true);
                } else {
                    plan.append_last_measurement_as_test();
                }
            });
        } catch (const DeviceFailure& e) {
            return log.finish(RunResult::INTERRUPTED,
                              fail(EXIT_DEVICE, label + ": device failure: " + e.what()));
        } catch (const std::exception& e) {
            // Not the device's (those are retried above): the settings the user gave do not
            // fit the measurer.
            return log.finish(RunResult::INTERRUPTED, fail(EXIT_USAGE, label + ": " + describe(e)));
        }
        ++measured;
        const txcore::Pin measured_pin = *plan.get_pin_with_index(index);
        record_of_pin.settings = settings;
        if (reference_run) {
            record_of_pin.verdict = PinVerdict::REFERENCE_STORED;
            // The curve this run stored: the pin's only reference, or its newest with --add.
            record_of_pin.curve = measured_pin.get_reference_measurements().back().ivc;
            log.add(record_of_pin);
            print_line(label + (add_reference ? ": reference added" : ": reference stored"));
            continue;
        }
        const txcore::IVCurve curve = measured_pin.get_non_reference_measurements().back().ivc;
        record_of_pin.curve = curve;
        record_of_pin.reference_curve = reference->ivc;
        record_of_pin.threshold = threshold;
        const auto mode = mode_of(reference->settings);
        if (!mode) {
            ++not_comparable;
            record_of_pin.verdict = PinVerdict::NOT_COMPARABLE;
            log.add(record_of_pin);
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
        txcore::PinScore result;
        try {
            result = txcore::score_pin(measured_pin, curve, threshold,
                                       *comparison_for(reference->settings));
        } catch (const std::exception& e) {
            return log.finish(RunResult::INTERRUPTED,
                              fail(EXIT_USAGE, label + ": cannot compare: " + e.what()));
        }
        over += result.passed() ? 0 : 1;
        record_of_pin.score = result.score;
        record_of_pin.threshold = result.threshold;
        record_of_pin.reference_curve =
            measured_pin.get_reference_measurements().at(result.reference).ivc;
        record_of_pin.verdict = result.passed() ? PinVerdict::PASS : PinVerdict::OVER_THRESHOLD;
        log.add(record_of_pin);
        print_line(label + ": " + verdict_text(result));
    }
    if (interrupts > 0) {
        return log.finish(RunResult::INTERRUPTED,
                          fail(EXIT_INTERRUPTED, "interrupted; nothing written"));
    }
    const bool all_pass = over + not_comparable + skipped_count == 0;
    const RunResult result = all_pass ? RunResult::PASS : RunResult::FAIL;

    if (!report_path.empty()) {
        log.run().result = result;
    }
    if (const auto status = write_output(
            plan, output_path, {report_path, report_path.empty() ? nullptr : &log.run()})) {
        return log.finish(*status == EXIT_INTERRUPTED ? RunResult::INTERRUPTED : result, *status);
    }
    print_line("measured " + std::to_string(measured) + ", over threshold " + std::to_string(over) +
               ", not comparable " + std::to_string(not_comparable) + ", skipped " +
               std::to_string(skipped_count));
    return log.finish(result, all_pass ? EXIT_PASS : EXIT_FAULT);
}
