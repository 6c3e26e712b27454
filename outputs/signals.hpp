// The signals whose default action ends the process (signal(7)'s "Term" and
// "Core"), apart from the real-time ones, SIGRTMIN to SIGRTMAX, which end it
// too: those that come from outside it, and those that its own faults raise.
// The files remove their temporary files on all of them; the live watch
// gives the terminal back on those from outside, and leaves a fault's to its
// default.
#pragma once

#include <csignal>

namespace outputs {

inline constexpr int outside_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGPIPE, SIGALRM,
    SIGTERM,   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

inline constexpr int fault_signals[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

}  // namespace outputs
