#pragma once
// The score of a frame comes from the core library, where the command-line tools score their
// curves the same way.

#include "tarnix_q/product/operating_modes.h"
#include "txcore/measurementmanager/compare_ivc.h"

namespace tarnixq {

using txcore::compare_ivc;
using txcore::MIN_VAR_TABLE;
using txcore::MinVar;

}  // namespace tarnixq
