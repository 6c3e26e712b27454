// Processes of ours: how one ended, and a function run in a child with a
// deadline, its standard error captured.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>

namespace play {

// The exit status of a wait status: the program's, or 128 + the signal that
// ended it, as a shell gives it.
int exit_status(int wait_status);

// How a child ended: its exit status (or 128 + the signal; -1 when it was
// killed at its deadline), and what it wrote to standard error.
struct Ended {
    int status;
    std::string errors;
};

// Runs `body` in a child process, its standard error captured; `meanwhile`,
// when given, runs here with the child's pid. The child, and whatever it
// started, is killed when `deadline` passes first; then the status is -1.
// The child dies with this process, and in its process group with Ctrl-C.
Ended run_child(const std::function<void()>& body, const std::function<void(pid_t)>& meanwhile,
                std::chrono::milliseconds deadline);

// What `fd` gives from where it stands to its end; throws std::runtime_error
// on a failed read.
std::string read_to_end(int fd);

}  // namespace play
