/*
 * Delivers runs to their store and falls back to a local spool when a shared store fails. record
 * tries the store first; success also sends earlier spooled runs, while failure writes the run to
 * the spool marked with the store's address. That address is the key by which send_spooled later
 * finds the runs, for record and sync alike. Stores are opened for each call, so the recorder
 * holds no connection between calls.
 */
#include "txresults/run_recorder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sstream>

#include "txbase/data_root.h"
#include "txcore/ivmeasurer/iv_measurer_base.h"

namespace txresults {

namespace {

// {1, 2, 3} gives "1.2.3"; an empty version gives an empty text.
std::string dotted(const std::vector<int>& version) {
    std::ostringstream text;
    for (std::size_t i = 0; i < version.size(); ++i) {
        text << (i ? "." : "") << version[i];
    }
    return text.str();
}

std::string spool_url(const std::string& path) {
    return "sqlite://" + path;
}

}  // namespace

std::string default_spool_path() {
    return QDir(txcore::user_data_dir())
        .filePath(QStringLiteral("results-spool.sqlite"))
        .toStdString();
}

MeasurerRecord measurer_record(const std::string& address,
                               const txcore::IVMeasurerIdentityInformation& identity) {
    return {address,
            identity.manufacturer,
            identity.device_class,
            identity.device_name,
            dotted(identity.firmware_version),
            dotted(identity.hardware_version)};
}

std::string file_hash(const std::string& path) {
    QFile file(QFile::decodeName(path.c_str()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the open file to its end and returns false when reading fails, so a partial
    // hash is never returned.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        throw txcore::OSError(path + ": " + file.errorString().toStdString());
    }
    return hash.result().toHex().toStdString();
}

RunRecorder::RunRecorder(std::string url, std::string spool_path)
    : url_(std::move(url)), spool_path_(std::move(spool_path)) {
    // Called only for its ValueError; the parsed address is dropped and shared() parses again.
    StoreAddress::parse(url_);
}

bool RunRecorder::shared() const {
    return StoreAddress::parse(url_).shared();
}

std::optional<std::string> RunRecorder::check() const {
    try {
        // Only the default store may have its folder made; for another address a missing folder is
        // reported as unreachable.
        ResultsStore store(url_, url_ == default_store_url());
        return std::nullopt;
    } catch (const StoreUnreachable& e) {
        return std::string(e.what());
    } catch (const StoreError& e) {
        return std::string(e.what());
    }
}

RecordOutcome RunRecorder::record(const RunRecord& run) const {
    RecordOutcome outcome;
    if (!shared()) {
        ResultsStore store(url_, url_ == default_store_url());
        // Errors pass to the caller here. A false result, the run being there already, counts as
        // kept.
        store.insert_run(run);
        return outcome;
    }
    try {
        ResultsStore store(url_);
        store.insert_run(run);
        // Earlier runs follow this one; a spool that cannot be read does not undo it.
        if (QFileInfo::exists(QString::fromStdString(spool_path_))) {
            try {
                // Errors need their own catch here: in the outer one, a StoreError from the spool
                // would put a run the store already holds into the spool.
                outcome.sent_from_spool = send_spooled(store).sent;
            } catch (const txcore::Error& e) {
                outcome.spool_problem = e.what();
            }
        }
        return outcome;
    } catch (const StoreUnreachable& e) {
        outcome.reason = e.what();
    } catch (const StoreError& e) {
        outcome.reason = e.what();
    }
    try {
        // The first spooled run may find no folder yet, so it is created.
        ResultsStore spool(spool_url(spool_path_), true);
        spool.insert_run(run, url_);
        outcome.spooled = true;
        // Counts this run too: with two earlier ones waiting for the same address, waiting is 3.
        outcome.waiting = static_cast<int>(spool.outbox(url_).size());
    } catch (const txcore::Error& e) {
        throw StoreError(outcome.reason + "; and the spool cannot keep it: " + e.what());
    }
    return outcome;
}

SyncOutcome RunRecorder::sync() const {
    if (!shared()) {
        return {};
    }
    // Opened before looking for a spool, so an unreachable store is reported even when nothing
    // waits.
    ResultsStore store(url_);
    if (!QFileInfo::exists(QString::fromStdString(spool_path_))) {
        return {};
    }
    return send_spooled(store);
}

SyncOutcome RunRecorder::send_spooled(ResultsStore& store) const {
    SyncOutcome outcome;
    ResultsStore spool(spool_url(spool_path_));
    // The ids are taken as a list up front, so removing runs inside the loop does not disturb it.
    for (const std::string& id : spool.outbox(url_)) {
        const std::optional<RunRecord> run = spool.read_run(id);
        if (run) {
            // Removed from the spool only after the store's commit: a stop in between sends it
            // again next time, and the store then finds it there already.
            if (store.insert_run(*run)) {
                ++outcome.sent;
            } else {
                ++outcome.already_there;
            }
        }
        // Skipped when insert_run throws: if the second of three runs fails, the first is gone
        // from the spool and the other two still wait.
        spool.remove_run(id);
    }
    outcome.waiting_elsewhere = spool.outbox_elsewhere(url_);
    return outcome;
}

}  // namespace txresults
