#pragma once
// Registers with Qt every type that crosses a thread as a queued signal argument (operating
// modes, curve payloads, states). Called once, before any queued connection carries them;
// calling it again is harmless. Add new cross-thread types to meta_types.cpp.

namespace tarnixq {

void register_meta_types();

}  // namespace tarnixq
