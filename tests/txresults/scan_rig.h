#pragma once
// A test rig for whole-board runs: the board emulator behind the multiplexer emulator, both real
// processes, and a board file whose pins lead to the rig's channels. A fault is planted by
// giving a channel another component. Tools are run as real processes.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/emulator_process.h"
#include "txcore/elements/board.h"
#include "txcore/filemanager/board_file.h"

namespace txtest {

struct ToolRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

inline ToolRun finish_tool(QProcess& process) {
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

inline ToolRun run_tool(
    const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    return finish_tool(process);
}

// Two runs of a program started together, both to their end.
inline std::pair<ToolRun, ToolRun> run_together(
    const QString& program, const QStringList& first, const QStringList& second,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess one;
    QProcess two;
    one.setProcessEnvironment(environment);
    two.setProcessEnvironment(environment);
    one.start(program, first);
    two.start(program, second);
    ToolRun a = finish_tool(one);
    return {a, finish_tool(two)};
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Twelve channels on three modules, components the comparison tells apart at 100 Hz, 5 V,
// 4750 Ohm.
inline const std::vector<std::pair<std::string, std::string>>& rig_components() {
    static const std::vector<std::pair<std::string, std::string>> components = {
        {"1:1", "resistor:1000"},  {"1:2", "resistor:2200"},  {"1:3", "capacitor:1e-6"},
        {"1:4", "diode"},          {"2:1", "resistor:4700"},  {"2:2", "resistor:470"},
        {"2:3", "resistor:1000"},  {"2:4", "capacitor:1e-7"}, {"3:1", "diode"},
        {"3:2", "resistor:10000"}, {"3:3", "open"},           {"3:4", "short"},
    };
    return components;
}

class ScanRig {
  public:
    // folder: where the rig's files go; name: its link names differ from other rigs' there.
    ScanRig(const QString& folder, const std::string& name) : folder_(folder) {
        rig_ = folder + "/" + QString::fromStdString(name) + "-rig.txt";
        state_ = folder + "/" + QString::fromStdString(name) + "-mux.state";
        settings_ = folder + "/" + QString::fromStdString(name) + "-settings.json";
        plant({});
        std::ofstream(settings_.toStdString())
            << "{\"sampling_rate\": 10000, \"internal_resistance\": 4750.0, "
               "\"max_voltage\": 5.0, \"probe_signal_frequency\": 100}\n";
        mux_ = std::make_unique<EmulatorProcess>(
            TXMUX_EMULATOR_PATH,
            std::vector<std::string>{"--chain", "A,A,A", "--state", state_.toStdString()},
            "ttyMUX0");
        start_board({});
    }

    // The board emulator again, with more options (--delay, say).
    void start_board(const std::vector<std::string>& extra) {
        board_.reset();
        std::vector<std::string> args{
            "--rig", rig_.toStdString(), "--mux-state", state_.toStdString(), "--noise", "0.002"};
        args.insert(args.end(), extra.begin(), extra.end());
        board_ = std::make_unique<EmulatorProcess>(IVM_EMULATOR_PATH, args, "ttyIVM0");
    }

    // Channels given other components than the good board's; {} for the good board.
    void plant(const std::map<std::string, std::string>& faults) {
        std::ofstream file(rig_.toStdString());
        for (const auto& [channel, component] : rig_components()) {
            const auto fault = faults.find(channel);
            file << channel << ' ' << (fault != faults.end() ? fault->second : component) << '\n';
        }
    }

    // A board file with one pin on each channel, two elements, named board_name.
    QString write_board(const QString& file_name, const std::string& board_name) const {
        std::vector<txcore::Pin> first;
        std::vector<txcore::Pin> second;
        const auto& components = rig_components();
        for (std::size_t i = 0; i < components.size(); ++i) {
            const std::string& channel = components[i].first;
            const auto colon = channel.find(':');
            const txcore::MultiplexerOutput output(std::stoi(channel.substr(colon + 1)),
                                                   std::stoi(channel.substr(0, colon)));
            (i < components.size() / 2 ? first : second)
                .emplace_back(double(i), 0.0, std::nullopt, std::vector<txcore::Measurement>{},
                              output);
        }
        txcore::Board board({txcore::Element(first), txcore::Element(second)}, std::nullopt);
        board.pcb = txcore::PCBInfo(board_name, std::nullopt, std::nullopt);
        return txcore::save_board_to_ufiv(folder_ + "/" + file_name, board);
    }

    QStringList devices() const {
        return {"--measurer", QString::fromStdString(board_->uri()), "--mux",
                QString::fromStdString(mux_->uri())};
    }
    QStringList reference_arguments(const QString& board) const {
        return QStringList{board, "--reference", "--settings", settings_} + devices();
    }
    QStringList test_arguments(const QString& board) const {
        return QStringList{board} + devices();
    }

  private:
    QString folder_;
    QString rig_;
    QString state_;
    QString settings_;
    std::unique_ptr<EmulatorProcess> mux_;
    std::unique_ptr<EmulatorProcess> board_;
};

}  // namespace txtest
