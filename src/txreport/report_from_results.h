#pragma once
// A report of a run kept in the results store. The store keeps what was measured; the plan
// the run measured adds what only the board file knows: the elements' names, the pins'
// comments, the board photo and the pins' places on it.

#include "txreport/report_run.h"
#include "txresults/run_record.h"

namespace txreport {

// plan: the board the run measured, when at hand; the run may have measured only some of its
// pins (those left out are not in the report). ValueError when the run has a pin the plan
// has not.
ReportRun report_run(const txresults::RunRecord& record, const txcore::Board* plan = nullptr);

}  // namespace txreport
