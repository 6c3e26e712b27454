/*
 * Runs a program with the syscall shim preloaded and turns the binary log it leaves into a list of
 * calls. recorded_show makes an in-memory file, lets the child inherit its descriptor, waits for
 * the child to end, then reads the file back through read_from_start and hands the bytes to
 * parse_log. Failures the code detects come out as std::runtime_error.
 */
#include "shim_log.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tools {

// Records: 'W', a 4-byte length and the bytes; or 'S', then the seconds and
// nanoseconds as two 8-byte values (host byte order).
std::vector<Call> parse_log(std::string_view log)
{
    std::vector<Call> calls;
    // Copies the next size bytes out and moves the view past them. memcpy is needed because the
    // numbers follow a one-byte kind and so may lie unaligned.
    auto take = [&log](void* into, std::size_t size) {
        if (log.size() < size)
            throw std::runtime_error("the shim's log is cut short");
        std::memcpy(into, log.data(), size);
        log.remove_prefix(size);
    };
    while (!log.empty()) {
        const char kind = log.front();
        log.remove_prefix(1);
        if (kind == 'W') {
            std::uint32_t length = 0;
            take(&length, sizeof length);
            Call call{Call::write, std::string(length, '\0')};
            take(call.bytes.data(), length);
            calls.push_back(std::move(call));
        } else if (kind == 'S') {
            Call call{Call::sleep, {}};
            take(&call.seconds, sizeof call.seconds);
            take(&call.nanoseconds, sizeof call.nanoseconds);
            calls.push_back(std::move(call));
        } else {
            throw std::runtime_error("the shim's log holds an unknown record");
        }
    }
    return calls;
}

std::string read_to_end(int fd)
{
    std::string all;
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        // A signal may interrupt the read before any byte arrives; that is no failure, so it is
        // tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error("a read failed");
        if (n == 0)
            return all;
        all.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string read_from_start(int fd)
{
    // The child's writes through the inherited descriptor move an offset shared with this process,
    // so reading without the rewind would begin at the end.
    if (lseek(fd, 0, SEEK_SET) != 0)
        throw std::runtime_error("cannot rewind the shim's log");
    return read_to_end(fd);
}

std::vector<Call> recorded_show(const std::string& program, const std::string& shim)
{
    // Flags 0 leave close-on-exec off, so the descriptor stays open under the same number across
    // execve.
    const int log = memfd_create("shim-log", 0);
    if (log < 0)
        throw std::runtime_error("memfd_create failed");
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        const std::string preload = "LD_PRELOAD=" + shim;
        const std::string log_fd = "SHIM_LOG_FD=" + std::to_string(log);
        // These two variables are the child's whole environment; nothing of the caller's is passed
        // on.
        char* const environment[] = {const_cast<char*>(preload.c_str()), const_cast<char*>(log_fd.c_str()), nullptr};
        char* const arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>("/dev/null"), nullptr};
        execve(program.c_str(), arguments, environment);
        // Reached only when execve failed. _exit leaves the parent's buffered output and exit
        // handlers alone, and 127 makes the status check below throw.
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the recorded show did not end with status 0: " + program);
    std::vector<Call> calls = parse_log(read_from_start(log));
    close(log);
    return calls;
}

}  // namespace tools
