// One comparison of two 100-point curves in the comparison library, loaded as the program
// loads it. Three kinds of pairs: near-identical (noisy measurements of one resistor), similar
// (1 kOhm against 1.5 kOhm) and unrelated (1 kOhm against an open circuit), each with the noise
// amplitudes of the default mode and with negligible ones, which rule out early exits.
#include <benchmark/benchmark.h>

#include <QLibrary>
#include <cmath>
#include <random>
#include <vector>

#include "txcore/measurementmanager/ivc_comparator.h"

namespace {

struct Curve {
    std::vector<double> v;
    std::vector<double> i;
};

// 5 V through 4750 Ohm, as the default mode measures; rn <= 0 is an open circuit.
Curve resistor(double rn, std::mt19937* random = nullptr) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    Curve c;
    for (int k = 0; k < 100; ++k) {
        const double u = 5.0 * std::sin(2.0 * 3.14159265358979 * k / 99.0);
        double v = rn > 0 ? u * rn / (rn + 4750.0) : u;
        double i = rn > 0 ? v / rn : 0.0;
        if (random != nullptr) {
            v += unit(*random) * 0.25;
            i += unit(*random) * 5.0 / 4850.0 * 0.05;
        }
        c.v.push_back(v);
        c.i.push_back(i);
    }
    return c;
}

struct Library {
    Library() : library(txcore::ivcmp_library_path()) {
        if (library.load()) {
            set = reinterpret_cast<void (*)(double, double)>(library.resolve("SetMinVarVC"));
            compare =
                reinterpret_cast<double (*)(const double*, const double*, size_t, const double*,
                                            const double*, size_t)>(library.resolve("CompareIVC"));
        }
    }
    QLibrary library;
    void (*set)(double, double) = nullptr;
    double (*compare)(const double*, const double*, size_t, const double*, const double*,
                      size_t) = nullptr;
};

void run(benchmark::State& state, const Curve& a, const Curve& b) {
    static Library lib;
    if (lib.compare == nullptr) {
        state.SkipWithError("comparison library not loaded");
        return;
    }
    const bool default_noise = state.range(0) != 0;
    lib.set(default_noise ? 0.3 : 1e-6, default_noise ? 0.0005 : 1e-9);
    double score = 0.0;
    for (auto _ : state) {
        score = lib.compare(a.v.data(), a.i.data(), a.v.size(), b.v.data(), b.i.data(), b.v.size());
        benchmark::DoNotOptimize(score);
    }
    state.counters["score"] = score;
}

void BM_CompareIVC_NoisySame(benchmark::State& state) {
    std::mt19937 random(1);
    const Curve a = resistor(1000, &random);
    const Curve b = resistor(1000, &random);
    run(state, a, b);
}

void BM_CompareIVC_Similar(benchmark::State& state) {
    run(state, resistor(1000), resistor(1500));
}

void BM_CompareIVC_Unrelated(benchmark::State& state) {
    run(state, resistor(1000), resistor(0));
}

// Argument: 1 for the default mode's noise amplitudes, 0 for negligible ones.
BENCHMARK(BM_CompareIVC_NoisySame)->Arg(1)->Arg(0);
BENCHMARK(BM_CompareIVC_Similar)->Arg(1)->Arg(0);
BENCHMARK(BM_CompareIVC_Unrelated)->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
