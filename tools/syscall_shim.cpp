/*
 * Defines write and nanosleep in place of libc's, passing them to the kernel by raw system calls
 * while optionally logging them or answering them from a script. The settings are plain globals
 * without locking: the constructor sets the log and the sleep switch from the environment, and the
 * two shim_ functions change the log and the script at run time.
 */
#include "syscall_shim.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

// Log records: 'W', a 4-byte length and the bytes accepted; or 'S', then the
// seconds and nanoseconds asked for as two 8-byte values (host byte order).

namespace {

// A negative descriptor means no log.
int log_fd = -1;
int script_fd = -1;
long script[64];
std::size_t script_length = 0;
std::size_t script_next = 0;

long kernel_write(int fd, const void* data, std::size_t size)
{
    // Calling write here would enter the replacement below again, so the shim's own output uses
    // the system call directly.
    return syscall(SYS_write, fd, data, size);
}

void log_bytes(const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const long n = kernel_write(log_fd, bytes, size);
        // The kernel may accept part of the data, so the loop goes on with the rest. Anything but
        // an interruption aborts, since a record with a hole would misplace every later one.
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            std::abort();
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

void log_write(const void* data, std::size_t size)
{
    // A fixed 4-byte type, because parse_log reads exactly that many bytes for the length.
    const auto length = static_cast<std::uint32_t>(size);
    log_bytes("W", 1);
    log_bytes(&length, sizeof length);
    log_bytes(data, size);
}

void log_sleep(const timespec* request)
{
    const auto seconds = static_cast<std::uint64_t>(request->tv_sec);
    const auto nanoseconds = static_cast<std::uint64_t>(request->tv_nsec);
    log_bytes("S", 1);
    log_bytes(&seconds, sizeof seconds);
    log_bytes(&nanoseconds, sizeof nanoseconds);
}

bool skip_sleeps = false;

__attribute__((constructor)) void read_environment()
{
    // As a constructor this runs before main, so the program's calls from main on already find the
    // log set.
    if (const char* fd = std::getenv("SHIM_LOG_FD"))
        log_fd = std::atoi(fd);
    skip_sleeps = std::getenv("SHIM_SKIP_SLEEPS") != nullptr;
}

}  // namespace

extern "C" {

void shim_log_to(int fd)
{
    log_fd = fd;
}

void shim_script_writes(int fd, const long* results, std::size_t count)
{
    if (count > sizeof script / sizeof script[0])
        std::abort();
    // The results are copied, so the caller's array need not outlive this call.
    std::memcpy(script, results, count * sizeof results[0]);
    script_fd = fd;
    script_length = count;
    script_next = 0;
}

ssize_t write(int fd, const void* data, std::size_t size)
{
    long n = 0;
    if (fd == script_fd && script_next < script_length) {
        const long result = script[script_next++];
        if (result < 0) {
            errno = static_cast<int>(-result);
            return -1;
        }
        // A scripted result is an upper bound: with size 10, a result of 4 writes 4 bytes and a
        // result of 20 writes 10. The kernel may still accept fewer or fail.
        n = result == 0 ? 0 : kernel_write(fd, data, std::min(size, static_cast<std::size_t>(result)));
    } else {
        n = kernel_write(fd, data, size);
    }
    // Logged after the write and with n, not size, so a short write records the accepted bytes and
    // a failed or empty one leaves no record.
    if (n > 0 && log_fd >= 0 && fd > STDERR_FILENO && fd != log_fd)
        log_write(data, static_cast<std::size_t>(n));
    return n;
}

int nanosleep(const timespec* request, timespec* remaining)
{
    if (log_fd >= 0)
        log_sleep(request);
    // A skipped sleep reports full success and leaves remaining untouched.
    if (log_fd >= 0 || skip_sleeps)
        return 0;
    return static_cast<int>(syscall(SYS_nanosleep, request, remaining));
}
}
