#pragma once
// Runs to write and a store of the first schema version, shared by the SQLite and PostgreSQL
// suites.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QUuid>
#include <cmath>
#include <string>
#include <vector>

#include "txresults/results_store.h"
#include "txresults/run_record.h"

namespace txtest {

inline txcore::IVCurve sine_curve(double ohms, int points = 100) {
    std::vector<double> currents;
    std::vector<double> voltages;
    for (int k = 0; k < points; ++k) {
        const double v = 5.0 * std::sin(2 * M_PI * k / points);
        voltages.push_back(v);
        currents.push_back(v / ohms);
    }
    return txcore::IVCurve(currents, voltages);
}

// A run of `pins` pins of board `board`; pin p scores scores[p] (a pin without a score when
// the list is shorter) against the threshold 0.15.
inline txresults::RunRecord sample_run(const std::string& board, const std::vector<double>& scores,
                                       int pins = -1) {
    txresults::RunRecord run = txresults::start_run("test");
    run.board_name = board;
    run.plan_hash = std::string(64, 'a');
    run.serial = "SN-0001";
    run.result = txresults::RunResult::PASS;
    run.measurers = {{"com:///dev/ttyIVM0", "Vortan", "tarnix", "IVM-10", "1.2.3", "2.0"}};
    const txcore::MeasurementSettings settings(10000, 4750, 5, 100);
    const int count = pins < 0 ? static_cast<int>(scores.size()) : pins;
    for (int p = 0; p < count; ++p) {
        txresults::PinRecord pin;
        pin.plan_index = p + 1;
        pin.element_number = p / 2 + 1;
        pin.pin_number = p % 2 + 1;
        pin.mux_module = 1;
        pin.mux_channel = p + 1;
        pin.settings = settings;
        pin.curve = sine_curve(1000 + 0.1 * p);
        pin.reference_curve = sine_curve(1000);
        pin.threshold = 0.15;
        if (static_cast<std::size_t>(p) < scores.size()) {
            pin.score = scores[static_cast<std::size_t>(p)];
            pin.verdict = *pin.score >= 0.15 ? txresults::PinVerdict::OVER_THRESHOLD
                                             : txresults::PinVerdict::PASS;
            if (*pin.score >= 0.15) {
                run.result = txresults::RunResult::FAIL;
            }
        } else {
            pin.verdict = txresults::PinVerdict::NOT_COMPARABLE;
            run.result = txresults::RunResult::FAIL;
        }
        run.pins.push_back(pin);
    }
    return run;
}

// The first released layout, as a station of that version made it, holding one run with one
// pin: the starting point of a migration.
inline std::string write_v1_store(QSqlDatabase db) {
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    const std::vector<std::string> statements = {
        "CREATE TABLE schema_version (version INTEGER NOT NULL)",
        "INSERT INTO schema_version (version) VALUES (1)",
        "CREATE TABLE runs ("
        " id TEXT PRIMARY KEY, started TEXT NOT NULL, ended TEXT NOT NULL, tool TEXT NOT NULL,"
        " station TEXT NOT NULL, operator TEXT NOT NULL, board TEXT NOT NULL,"
        " plan_hash TEXT NOT NULL, serial TEXT, kind TEXT NOT NULL, result TEXT NOT NULL)",
        "CREATE TABLE run_measurers ("
        " run_id TEXT NOT NULL REFERENCES runs (id), position INTEGER NOT NULL,"
        " address TEXT NOT NULL, manufacturer TEXT NOT NULL, device_class TEXT NOT NULL,"
        " device_name TEXT NOT NULL, firmware_version TEXT NOT NULL,"
        " hardware_version TEXT NOT NULL, PRIMARY KEY (run_id, position))",
        "CREATE TABLE pins ("
        " run_id TEXT NOT NULL REFERENCES runs (id), plan_index INTEGER NOT NULL,"
        " element_number INTEGER NOT NULL, pin_number INTEGER NOT NULL, mux_module INTEGER,"
        " mux_channel INTEGER, verdict TEXT NOT NULL, score DOUBLE PRECISION,"
        " threshold DOUBLE PRECISION, settings TEXT, curve TEXT,"
        " PRIMARY KEY (run_id, plan_index))",
        "CREATE TABLE outbox (run_id TEXT PRIMARY KEY REFERENCES runs (id), target TEXT NOT NULL)",
        "INSERT INTO runs VALUES ('" + id +
            "', '2026-01-05T08:00:00.000Z', '2026-01-05T08:01:00.000Z', 'tarnix-scan', "
            "'bench-1', 'anna', 'old board', '" +
            std::string(64, 'b') + "', NULL, 'test', 'fail')",
        "INSERT INTO pins VALUES ('" + id +
            "', 1, 1, 1, 2, 7, 'over threshold', 0.5, 0.15, "
            "'{\"sampling_rate\": 10000, \"internal_resistance\": 4750.0, \"max_voltage\": 5.0, "
            "\"probe_signal_frequency\": 100}', "
            "'{\"voltages\": [0.0, 1.0], \"currents\": [0.0, 0.001]}')",
    };
    QSqlQuery query(db);
    for (const auto& statement : statements) {
        if (!query.exec(QString::fromStdString(statement))) {
            throw std::runtime_error(statement + ": " + query.lastError().text().toStdString());
        }
    }
    return id;
}

// Makes the SQLite store at path (when it is not there) and has it refuse every run with
// `reason`, as a store's keeper may; what a failed write looks like to the writer. Throws
// std::runtime_error when the store cannot be set up.
inline void make_store_refuse_runs(const QString& path, const std::string& reason) {
    txresults::ResultsStore made("sqlite://" + path.toStdString());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "refusing");
        db.setDatabaseName(path);
        QSqlQuery query(db);
        if (!db.open() ||
            !query.exec(QString::fromStdString("CREATE TRIGGER refuse BEFORE INSERT ON runs "
                                               "BEGIN SELECT RAISE(ABORT, '" +
                                               reason + "'); END"))) {
            throw std::runtime_error("cannot make the store refuse: " +
                                     query.lastError().text().toStdString());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("refusing");
}

}  // namespace txtest
