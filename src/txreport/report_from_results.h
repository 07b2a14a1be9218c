#pragma once
// A report of a run kept in the results store. The store keeps what was measured; the plan
// the run measured adds what only the board file knows: the elements' names, the pins'
// comments, the board photo and the pins' places on it.

#include "txreport/report_run.h"
#include "txresults/run_record.h"

namespace txreport {

// plan: the board the run measured, when at hand; ValueError when it has another number of
// pins than the run.
ReportRun report_run(const txresults::RunRecord& record, const txcore::Board* plan = nullptr);

}  // namespace txreport
