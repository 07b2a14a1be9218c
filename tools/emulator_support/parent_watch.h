#pragma once
// An emulator started by a program or a test ends with it (--exit-with-parent): whatever way
// the starter leaves (help, usage error, exception, a signal, a crash), no emulator stays
// behind holding its line or port.

namespace txemu {

// Asks the kernel for SIGTERM, the emulator's unplug signal, when the process that started
// this one ends; when it has already ended, raises it at once. Linux only; elsewhere nothing.
void exit_with_parent();

}  // namespace txemu
