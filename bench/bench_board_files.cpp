// Board files: saving and loading plans of 1,000 and 10,000 pins, each pin with one 100-point
// reference curve, and, on the same archive, the time Python 3's zipfile + json take to read
// it (bench_board_files_read.py, timed inside Python so that its start-up is left out).
#include <benchmark/benchmark.h>

#include <time.h>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>

#include "bench_plans.h"
#include "txcore/elements/board.h"
#include "txcore/filemanager/board_file.h"
#include "txcore/filemanager/json_reader.h"
#include "txcore/filemanager/schema_validation.h"
#include "txcore/filemanager/zip_archive.h"

namespace {

using bench_plans::plan;

// One saved archive per size, shared by the load benchmarks of this run.
const QString& archive_for(int pins) {
    static QTemporaryDir dir;
    static std::map<int, QString> paths;
    auto it = paths.find(pins);
    if (it == paths.end()) {
        const QString path =
            txcore::save_board_to_ufiv(dir.filePath(QString("plan_%1").arg(pins)), plan(pins));
        it = paths.emplace(pins, path).first;
    }
    return it->second;
}

struct Seconds {
    double wall = 0;
    double cpu = 0;
};

// Mean seconds of our own load, per size, for the ratios reported by the Python benchmark.
std::map<int, Seconds>& our_load_seconds() {
    static std::map<int, Seconds> seconds;
    return seconds;
}

// CPU seconds of this process: on a machine shared with other work, wall time also counts
// the waits for a core.
double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_SaveBoard(benchmark::State& state) {
    const int pins = static_cast<int>(state.range(0));
    const txcore::Board board = plan(pins);
    QTemporaryDir dir;
    QString path;
    for (auto _ : state) {
        path = txcore::save_board_to_ufiv(dir.filePath("plan"), board);
    }
    state.counters["file_MB"] = static_cast<double>(QFileInfo(path).size()) / 1e6;
}

void BM_LoadBoard(benchmark::State& state) {
    const int pins = static_cast<int>(state.range(0));
    const bool validate = state.range(1) != 0;
    const QString& path = archive_for(pins);
    Seconds total;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double start_cpu = process_cpu_seconds();
        txcore::Board board = txcore::load_board_from_ufiv(path, validate);
        total.cpu += process_cpu_seconds() - start_cpu;
        total.wall +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(board);
    }
    if (validate) {
        const auto n = static_cast<double>(state.iterations());
        our_load_seconds()[pins] = {total.wall / n, total.cpu / n};
    }
    state.counters["file_MB"] = static_cast<double>(QFileInfo(path).size()) / 1e6;
}

// The document text of a saved plan, for the benchmarks of the load's stages.
const std::string& document_text_for(int pins) {
    static std::map<int, std::string> texts;
    auto it = texts.find(pins);
    if (it == texts.end()) {
        QTemporaryDir dir;
        txcore::extract_zip_archive(archive_for(pins), dir.path());
        QFile file(dir.filePath(QString("plan_%1.json").arg(pins)));
        file.open(QIODevice::ReadOnly);
        it = texts.emplace(pins, file.readAll().toStdString()).first;
    }
    return it->second;
}

// The stages of a load, apart: unpacking the archive, parsing the text into a document
// (freeing it included), checking it against the schema, and building the board from it.
// Unpacking as a load does it: the document kept in memory, the other members written out.
void BM_LoadStageUnpack(benchmark::State& state) {
    const QString& path = archive_for(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QTemporaryDir dir;
        std::optional<QByteArray> document;
        benchmark::DoNotOptimize(txcore::extract_zip_archive(path, dir.path(), document));
        benchmark::DoNotOptimize(document);
    }
}
void BM_LoadStageParse(benchmark::State& state) {
    const std::string& text = document_text_for(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        txcore::Json document = txcore::parse_json_text(text);
        benchmark::DoNotOptimize(document);
        txcore::discard_json(std::move(document));
    }
}
void BM_LoadStageValidate(benchmark::State& state) {
    const txcore::Json document =
        txcore::parse_json_text(document_text_for(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        txcore::validate_json(document, txcore::path_to_ufiv_schema());
    }
}
void BM_LoadStageBuild(benchmark::State& state) {
    const txcore::Json document =
        txcore::parse_json_text(document_text_for(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(txcore::Board::create_from_json(document, false, {}));
    }
}

void BM_PythonReadArchive(benchmark::State& state) {
    const int pins = static_cast<int>(state.range(0));
    const QString& path = archive_for(pins);
    Seconds total;
    for (auto _ : state) {
        QProcess python;
        python.start("python3", {BOARD_BENCH_PYTHON_SCRIPT, path, "1"});
        if (!python.waitForFinished(600000) || python.exitCode() != 0) {
            state.SkipWithError("python3 could not read the archive");
            return;
        }
        const QList<QByteArray> fields = python.readAllStandardOutput().trimmed().split(' ');
        bool wall_ok = false;
        bool cpu_ok = false;
        const double wall = fields.value(0).toDouble(&wall_ok);
        const double cpu = fields.value(1).toDouble(&cpu_ok);
        if (!wall_ok || !cpu_ok) {
            state.SkipWithError("python3 printed no times");
            return;
        }
        state.SetIterationTime(wall);
        total.wall += wall;
        total.cpu += cpu;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["python_cpu_ms"] = total.cpu / n * 1e3;
    const auto ours = our_load_seconds().find(pins);
    if (ours != our_load_seconds().end()) {
        state.counters["ours_cpu_ms"] = ours->second.cpu * 1e3;
        state.counters["ours_over_python_wall"] = ours->second.wall / (total.wall / n);
        state.counters["ours_over_python_cpu"] = ours->second.cpu / (total.cpu / n);
    }
}

}  // namespace

BENCHMARK(BM_SaveBoard)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// Second argument: with (1) or without (0) schema validation.
BENCHMARK(BM_LoadBoard)
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadStageUnpack)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadStageParse)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadStageValidate)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadStageBuild)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonReadArchive)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// QProcess wants an application object.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
