#pragma once
// Every run kept, whatever the store does: a run goes to the store its address names; when
// that is a shared store that cannot take it (away, or refusing), the run waits in a local
// SQLite spool and is sent with the next run or by sync(). A run's id makes sending
// idempotent, so a run that was sent and not yet removed from the spool is never stored twice.

#include <optional>
#include <string>

#include "txresults/results_store.h"

namespace txcore {
struct IVMeasurerIdentityInformation;
}

namespace txresults {

// $XDG_DATA_HOME/tarnix-q/results-spool.sqlite.
std::string default_spool_path();

// A measurer as recorded with a run.
MeasurerRecord measurer_record(const std::string& address,
                               const txcore::IVMeasurerIdentityInformation& identity);

// SHA-256 of a file's bytes in lowercase hex; OSError when it cannot be read.
std::string file_hash(const std::string& path);

struct RecordOutcome {
    bool spooled = false;       // the store did not take the run; it waits in the spool
    std::string reason;         // why, when spooled
    int sent_from_spool = 0;    // earlier runs sent along with this one
    int waiting = 0;            // runs waiting in the spool for this store afterwards
    std::string spool_problem;  // why earlier runs could not be sent along, when they could not
};

struct SyncOutcome {
    int sent = 0;
    int already_there = 0;      // sent before; only removed from the spool now
    int waiting_elsewhere = 0;  // runs in the spool for other stores
};

class RunRecorder {
  public:
    // url: the store's address (checked here: ValueError). A SQLite store has no spool: its
    // failures are the caller's to show.
    explicit RunRecorder(std::string url, std::string spool_path = default_spool_path());

    const std::string& url() const { return url_; }

    // Opens the store now and brings its schema up to date; the reason when it cannot, so a
    // run can say at its start that its results will wait in the spool.
    std::optional<std::string> check() const;

    // Stores the run, then sends what waits in the spool for the same store. StoreError or
    // StoreUnreachable when the run could be kept nowhere (the spool's reason included).
    RecordOutcome record(const RunRecord& run) const;

    // Sends what waits in the spool for this store, each run in its own transaction, oldest
    // first. StoreUnreachable, StoreError as the store says; what was sent stays sent.
    SyncOutcome sync() const;

  private:
    bool shared() const;
    SyncOutcome send_spooled(ResultsStore& store) const;

    std::string url_;
    std::string spool_path_;
};

}  // namespace txresults
