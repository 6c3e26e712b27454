/*
 * Runs a function in a forked child and collects its standard error through a pipe, all under one
 * deadline. The parent first drains the pipe to its end and only then polls for the exit status,
 * so a child that writes much never blocks on a full pipe. When either phase runs out of time, the
 * child's process tree is killed and the child reaped.
 */
#include "process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace play {

namespace {

using Clock = std::chrono::steady_clock;

int milliseconds_until(Clock::time_point deadline)
{
    // A deadline already past gives a negative count, which poll would take as a wait without
    // limit; hence the floor of 0.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

// What `fd` gives until its end; false when the deadline came first.
bool read_until(int fd, Clock::time_point deadline, std::string& bytes)
{
    char buffer[4096];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, milliseconds_until(deadline));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return false;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // A failed read counts as the end too; what came before it stays in `bytes`.
        if (n <= 0)
            return true;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// The status of `child` once it has ended; -1 when the deadline came first.
int wait_until(pid_t child, Clock::time_point deadline)
{
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child)
            return exit_status(status);
        if (ended < 0 && errno != EINTR)
            throw std::runtime_error("waitpid failed");
        // Looked at only after waitpid, so a child that has already ended gives its status even
        // when the deadline has passed.
        if (Clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// `pid` and every process below it: strace's program does not die with
// strace, and may have left its process group.
void kill_tree(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::vector<pid_t> children;
    if (DIR* const dir = opendir(tasks.c_str())) {
        while (const dirent* const task = readdir(dir)) {
            // The kernel lists children per thread, so each task is read; "." and ".." have no
            // such file and are skipped.
            FILE* const listed = std::fopen((tasks + "/" + task->d_name + "/children").c_str(), "r");
            for (int child = 0; listed != nullptr && std::fscanf(listed, "%d", &child) == 1;)
                children.push_back(child);
            if (listed != nullptr)
                std::fclose(listed);
        }
        closedir(dir);
    }
    kill(pid, SIGSTOP);  // so that it starts nothing more meanwhile
    for (const pid_t child : children)
        kill_tree(child);
    kill(pid, SIGKILL);
}

}  // namespace

int exit_status(int wait_status)
{
    // An exit with 3 gives 3; death by SIGKILL (9) gives 137.
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

Ended run_child(const std::function<void()>& body, const std::function<void(pid_t)>& meanwhile,
                std::chrono::milliseconds deadline)
{
    const auto end = Clock::now() + deadline;
    int errors[2] = {-1, -1};
    if (pipe2(errors, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent pid shows it.
        if (getppid() != parent)
            _exit(126);
        dup2(errors[1], STDERR_FILENO);
        body();
        // Skips the exit handlers and stdio buffers inherited through fork, which are the parent's
        // to run and flush.
        _exit(0);
    }
    // While the parent held this writing end, the read below would never see the pipe's end.
    close(errors[1]);
    if (meanwhile)
        meanwhile(child);
    Ended ran{-1, {}};
    // The end comes only when every process holding the pipe has closed it, descendants included.
    const bool ended = read_until(errors[0], end, ran.errors);
    close(errors[0]);
    ran.status = ended ? wait_until(child, end) : -1;
    if (ran.status < 0) {
        kill_tree(child);
        waitpid(child, nullptr, 0);
    }
    return ran;
}

std::string read_to_end(int fd)
{
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error("a read failed");
        if (n == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace play
