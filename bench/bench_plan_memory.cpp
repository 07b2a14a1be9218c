// Peak memory of loading a plan the way the test-plan tab does, each in a process of its own
// (the peak of a process only grows): crafted archives whose document is a long array of
// zeros (16, 64, 127 and 250 MiB of JSON in archives of 16-255 KB; 127 MiB is just inside the
// document bound), and the 10,000-pin plan of bench_board_files. Counters: the child's peak
// resident memory in MB, its resident memory before the load, and whether the plan loaded.
//
// Run with "--load PATH" the program loads one plan and prints "<peak kB> <before kB> <0|1>".
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <zip.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <map>

#include "bench_plans.h"
#include "txcore/elements/board.h"
#include "txcore/filemanager/board_file.h"

namespace {

long peak_rss_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long current_rss_kb() {
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4 : 0;
}

int load_and_report(const char* path) {
    const long before = current_rss_kb();
    bool loaded = false;
    try {
        txcore::load_board_from_ufiv(QString::fromLocal8Bit(path), true, true, true);
        loaded = true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    std::printf("%ld %ld %d\n", peak_rss_kb(), before, loaded ? 1 : 0);
    return 0;
}

QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

// An archive whose only member, board.json, is `mib` MiB of "[0,0,...,0]", deflated.
QString crafted(int mib) {
    static std::map<int, QString> made;
    auto it = made.find(mib);
    if (it != made.end()) {
        return it->second;
    }
    QByteArray text(mib * 1024 * 1024, '0');
    text[0] = '[';
    for (int i = 2; i < text.size() - 1; i += 2) {
        text[i] = ',';
    }
    text[text.size() - 1] = ']';
    if (text.size() % 2 == 0) {
        text[text.size() - 2] = ' ';
    }
    const QString path = scratch().filePath(QString("zeros_%1.uzf").arg(mib));
    int code = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    zip_source_t* source =
        zip_source_buffer(archive, text.constData(), static_cast<zip_uint64_t>(text.size()), 0);
    const zip_int64_t index = zip_file_add(archive, "board.json", source, 0);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    zip_close(archive);
    return made.emplace(mib, path).first->second;
}

// The 10,000-pin plan of bench_board_files.
QString real_plan() {
    static const QString path =
        txcore::save_board_to_ufiv(scratch().filePath("plan_10000"), bench_plans::plan(10000));
    return path;
}

void measure(benchmark::State& state, const QString& path) {
    long peak = 0;
    long before = 0;
    int loaded = 0;
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--load", path});
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            state.SkipWithError("the loading process failed");
            return;
        }
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        if (figures.size() != 3) {
            state.SkipWithError("the loading process printed no figures");
            return;
        }
        peak = std::max(peak, figures[0].toLong());
        before = figures[1].toLong();
        loaded = figures[2].toInt();
    }
    state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1024.0;
    state.counters["rss_before_load_MB"] = static_cast<double>(before) / 1024.0;
    state.counters["loaded"] = loaded;
    state.counters["file_KB"] = static_cast<double>(QFile(path).size()) / 1024.0;
}

void BM_PeakMemoryCraftedZeros(benchmark::State& state) {
    measure(state, crafted(static_cast<int>(state.range(0))));
}

void BM_PeakMemoryPlan10000Pins(benchmark::State& state) {
    measure(state, real_plan());
}

}  // namespace

// Argument: MiB of JSON zeros.
BENCHMARK(BM_PeakMemoryCraftedZeros)
    ->Arg(16)
    ->Arg(64)
    ->Arg(127)
    ->Arg(250)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakMemoryPlan10000Pins)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--load") == 0) {
        return load_and_report(argv[2]);
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
