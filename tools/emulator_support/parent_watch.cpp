#include "parent_watch.h"

#include <csignal>

#ifdef __linux__
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace txemu {

void exit_with_parent() {
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Started by a program that ended before the request above: we were handed to init (or a
    // subreaper) already, and no signal will come.
    if (::getppid() == 1) {
        std::raise(SIGTERM);
    }
#endif
}

}  // namespace txemu
