#pragma once
// The maker's board libraries live from program start to exit: they are loaded once, before
// anything could open a board (the port dialog included), with their logging callbacks
// registered, and they are never unloaded. At the very end, after the last library call,
// empty callbacks are registered so that no library calls into a program that is being
// taken apart. The multiplexer library is the exception: it is loaded when the first
// multiplexer is made (a program without one must not need the file).

namespace txcore {

// Loads the board libraries and registers their logging callbacks. A current-model library
// that cannot be loaded stops the start: its error (OSError, NotImplementedError) goes to
// the caller. An older-model library that cannot be loaded is only logged.
void load_device_libraries();

// Registers the empty logging callback with every library that was loaded (the multiplexer
// library included, when it was).
void detach_device_libraries() noexcept;

}  // namespace txcore
