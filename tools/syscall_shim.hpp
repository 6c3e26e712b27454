// A test-only stand-in for write(2) and nanosleep(2), interposed ahead of libc:
// linked into the unit tests, or loaded into the program with LD_PRELOAD.
//
// By default both calls go straight to the kernel. Two things can be switched on:
// - a log: every write on a descriptor other than 0, 1, 2 and the log itself is
//   made for real and recorded, and every sleep is recorded and skipped. With
//   LD_PRELOAD the log is the descriptor named by SHIM_LOG_FD. SHIM_SKIP_SLEEPS
//   skips the sleeps without a log.
// - a script for one descriptor: the results its next writes return.
#pragma once

#include <cstddef>

extern "C" {

// Starts (fd >= 0) or stops (fd < 0) the log.
void shim_log_to(int fd);

// The next writes on `fd` take their results from `results`, in order: a value
// n >= 0 writes at most n bytes for real (0: returns 0 and writes nothing), a
// negative value -e fails with errno e. Writes after the script go to the kernel.
void shim_script_writes(int fd, const long* results, std::size_t count);
}
