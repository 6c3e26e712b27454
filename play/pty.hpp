// A program on a pseudo-terminal of ours, as tubeshow is on its serial line:
// started with the slave as its device, read from the master, held and let go
// with XOFF and XON as a terminal would, and ended.
#pragma once

#include <string>
#include <sys/resource.h>
#include <sys/types.h>

#include "process.hpp"

namespace play {

// A program running with a pseudo-terminal's slave as its device.
struct Program {
    int master = -1;
    int slave = -1;   // kept open, so that the master never reads end-of-file
    int errors = -1;  // the reading end of its standard error, or -1
    pid_t pid = -1;
    bool exited = false;
    int status = -1;  // exit_status() once exited
    rusage usage{};   // its resources, once exited

    Program() = default;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program();
};

// Starts `path` as "tubeshow DEVICE" on a fresh pseudo-terminal, standard
// input and output /dev/null, standard error a pipe of ours when
// `keep_errors`, else ours. What keeps it from starting is thrown as
// std::runtime_error: "cannot run PATH: cause" and the like.
void start_program(Program& program, const std::string& path, bool keep_errors);

// Sends XOFF (held) or XON to the program.
void hold_program(const Program& program, bool held);

// Whether the program has exited, reaped without waiting.
bool program_exited(Program& program);

// Ends a program that is still running with SIGTERM and waits for it.
void end_program(Program& program);

// Whether the process sits in write(2) now.
bool in_write(pid_t pid);

}  // namespace play
