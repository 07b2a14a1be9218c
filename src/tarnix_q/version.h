#pragma once

#include "txbase/build_config.h"

namespace tarnixq {

// Shown by Qt as the application display name, next to window titles: the project's version.
inline constexpr const char* VERSION = txcore::PROJECT_VERSION;

}  // namespace tarnixq
