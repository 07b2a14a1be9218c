#pragma once

namespace tarnixq {

// Shown by Qt as the application display name, next to window titles.
inline constexpr const char* VERSION = "1.4.0";

}  // namespace tarnixq
