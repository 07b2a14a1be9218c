// One curve read from the ASA analyser over XML-RPC on the loopback network, against the
// analyser emulator: trigger, wait until the analyser reports the measurement done, read 512
// points. Counters: the time per curve, the part of it spent waiting (the analyser's
// acquisition of 512 precharge and 512 measured samples, plus the polling granularity) and
// the part spent in the calls. Two sampling rates: 12254 Hz (the default, an 84 ms
// acquisition) and 1 MHz (1 ms), which shows the cost of the calls themselves. Two pollers:
// the binding polled every millisecond, and the measurer as the program drives it (readiness
// asked every 50 ms).
#include <benchmark/benchmark.h>

#include <cstdio>

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "txcore/ivmeasurer/asa/asa_library.h"
#include "txcore/ivmeasurer/asa/iv_measurer_asa.h"

namespace {

namespace asa = txcore::asa;
using Clock = std::chrono::steady_clock;

std::string emulator_port;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void report(benchmark::State& state, double waiting, double calls) {
    const double n = static_cast<double>(state.iterations());
    state.counters["ms_per_curve"] = 1000 * (waiting + calls) / n;
    state.counters["ms_waiting"] = 1000 * waiting / n;
    state.counters["ms_in_calls"] = 1000 * calls / n;
    state.counters["wait_share"] = waiting / (waiting + calls);
}

void BM_AsaCurveReadBinding(benchmark::State& state) {
    const std::string host = "127.0.0.1";
    asa::Server server{host.c_str(), emulator_port.c_str()};
    asa::AsaSettings settings;
    settings.sampling_rate_hz = static_cast<double>(state.range(0));
    settings.probe_signal_frequency_hz = settings.sampling_rate_hz >= 1e6 ? 10000 : 100;
    settings.number_points = 512;
    settings.number_charge_points = 512;
    settings.voltage_ampl_v = 5;
    settings.max_current_m_a = 5;
    settings.measure_flags = 1;
    settings.debug_model_type = asa::COMPONENT_MODEL_TYPE_CAPACITOR;
    settings.debug_model_nominal = 1e-7;
    settings.trigger_mode = asa::MODE_MANUAL;
    if (asa::SetSettings(&server, &settings) != asa::ASA_OK) {
        state.SkipWithError("SetSettings failed");
        return;
    }
    while (asa::GetLastOperationResult(&server) == asa::ASA_IN_PROGRESS) {
    }
    auto curve = std::make_unique<asa::IvCurve>();
    double waiting = 0;
    double calls = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        asa::TriggerMeasurement(&server);
        const auto triggered = Clock::now();
        int status = asa::GetLastOperationResult(&server);
        while (status == asa::ASA_IN_PROGRESS) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            status = asa::GetLastOperationResult(&server);
        }
        const auto done = Clock::now();
        status = asa::GetIVCurve(&server, curve.get(), 512) == asa::ASA_OK ? status : -1;
        const auto read = Clock::now();
        if (status != asa::ASA_OK || curve->length != 512) {
            state.SkipWithError("curve read failed");
            return;
        }
        waiting += seconds(done - triggered);
        calls += seconds(triggered - start) + seconds(read - done);
    }
    report(state, waiting, calls);
}
BENCHMARK(BM_AsaCurveReadBinding)->Arg(12254)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_AsaCurveReadMeasurer(benchmark::State& state) {
    txcore::IVMeasurerASA measurer("xmlrpc://127.0.0.1:" + emulator_port);
    const int rate = static_cast<int>(state.range(0));
    measurer.set_settings(
        txcore::MeasurementSettings(rate, 1000, 5, rate >= 1000000 ? 10000 : 100));
    double waiting = 0;
    double calls = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        measurer.trigger_measurement();
        const auto triggered = Clock::now();
        txcore::wait_until_ready([&] { return measurer.measurement_is_ready(); });
        const auto done = Clock::now();
        benchmark::DoNotOptimize(measurer.get_last_iv_curve(true));
        const auto read = Clock::now();
        waiting += seconds(done - triggered);
        calls += seconds(triggered - start) + seconds(read - done);
    }
    report(state, waiting, calls);
}
BENCHMARK(BM_AsaCurveReadMeasurer)->Arg(12254)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // The options first: --help and a bad option end the program here, before there is an
    // emulator to stop.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Whatever way the program ends from here on, the emulator ends with it.
    QProcess emulator;
    emulator.start(QStringLiteral(ASA_EMULATOR_PATH), {"--port", "0", "--exit-with-parent"});
    if (!emulator.waitForStarted(10000) || !emulator.waitForReadyRead(10000)) {
        fprintf(stderr, "bench_asa: the analyser emulator did not start\n");
        return 1;
    }
    const QString line = QString::fromUtf8(emulator.readLine()).trimmed();
    emulator_port = line.section(':', 1).toStdString();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    emulator.kill();
    emulator.waitForFinished(10000);
    return 0;
}
