#pragma once
// How operators reach technical support; shown in the error windows.

namespace tarnixq {

inline constexpr const char* TECHNICAL_SUPPORT_EMAIL = "support@tarnix.example";

}  // namespace tarnixq
