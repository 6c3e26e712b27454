#include "file.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "signals.hpp"
#include "write_all.hpp"

namespace outputs {

namespace {

// The temporary files being written, for the signal handler: the recording's
// and a picture's at once.
std::atomic<const char*> being_written[2]{};

// Keeps `path` for the handler while it is written.
void keep(const char* path)
{
    for (std::atomic<const char*>& slot : being_written) {
        const char* empty = nullptr;
        if (slot.compare_exchange_strong(empty, path))
            return;
    }
}

void forget(const char* path)
{
    for (std::atomic<const char*>& slot : being_written) {
        const char* kept = path;
        slot.compare_exchange_strong(kept, nullptr);
    }
}

void remove_and_die(int signal)
{
    for (const std::atomic<const char*>& slot : being_written)
        if (const char* path = slot.load(); path != nullptr)
            unlink(path);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

[[noreturn]] void fail(const std::string& target, int error)
{
    throw std::runtime_error(target + ": " + std::strerror(error));
}

std::string folder_of(const std::string& target)
{
    const std::size_t slash = target.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
}

std::string name_of(const std::string& target)
{
    const std::size_t slash = target.rfind('/');
    return slash == std::string::npos ? target : target.substr(slash + 1);
}

// Where a file replaced in its place goes: the target, or where the
// symbolic links from it end, so that a link stays a link and what it points
// to is written, existing or new. Links are followed as the kernel follows
// them, 40 at most.
std::string at_the_end_of_links(const std::string& target)
{
    std::string path = target;
    for (int links = 0;; ++links) {
        char link[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), link, sizeof link);
        if (n < 0)
            return path;
        if (n == sizeof link)
            fail(target, ENAMETOOLONG);
        if (links == 40)
            fail(target, ELOOP);
        const std::string_view to(link, static_cast<std::size_t>(n));
        path = to.starts_with('/') ? std::string(to) : folder_of(path).append("/").append(to);
    }
}

// Whatever is not a regular file (a device, a FIFO, a terminal, a pipe as
// /dev/stdout) is written as it stands, never replaced; a regular file that
// no path names (standard output's, deleted) is emptied first.
void write_through(FileOut& file, bool regular)
{
    file.fd = open(file.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (regular ? O_TRUNC : 0));
    if (file.fd < 0)
        fail(file.target, errno);
}

}  // namespace

FileOut::~FileOut()
{
    if (fd >= 0)
        close(fd);
    // Removed before it is forgotten: a signal in between finds it gone.
    if (!path.empty()) {
        unlink(path.c_str());
        forget(path.c_str());
    }
}

void open_target(FileOut& file, const std::string& target)
{
    file.target = target;
    struct stat node = {};
    const bool there = stat(target.c_str(), &node) == 0;
    if (there && !S_ISREG(node.st_mode)) {
        write_through(file, false);
        return;
    }
    const std::string place = at_the_end_of_links(target);
    if (struct stat at_place = {}; there && (stat(place.c_str(), &at_place) != 0 || at_place.st_dev != node.st_dev ||
                                             at_place.st_ino != node.st_ino)) {
        write_through(file, true);
        return;
    }
    std::string path = folder_of(place) + "/." + name_of(place) + ".XXXXXX";
    // No signal comes between the file's making and its keeping for the
    // handler.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    const int error = errno;
    if (fd >= 0) {
        file.fd = fd;
        file.path = path;
        file.place = place;
        keep(file.path.c_str());
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    // What keeps a file from being made there is the folder's: missing, no
    // folder, not to be written.
    if (fd < 0)
        fail(folder_of(place), error);
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0)
        fail(target, errno);
}

bool write_all(FileOut& file, const void* bytes, std::size_t size)
{
    if (file.error == 0)
        file.error = write_all(file.fd, std::string_view(static_cast<const char*>(bytes), size));
    return file.error == 0;
}

void put_in_place(FileOut& file)
{
    const int fd = file.fd;
    file.fd = -1;
    if (close(fd) != 0 && file.error == 0)
        file.error = errno;
    if (file.error == 0 && !file.path.empty() && rename(file.path.c_str(), file.place.c_str()) != 0)
        file.error = errno;
    if (file.error != 0)
        fail(file.target, file.error);
    if (file.path.empty())
        return;
    forget(file.path.c_str());
    file.path.clear();
}

std::string fault_of(const FileOut& file, const std::string& otherwise)
{
    return file.target + ": " + (file.error != 0 ? std::strerror(file.error) : otherwise);
}

void remove_on_signals()
{
    struct sigaction action = {};
    action.sa_handler = remove_and_die;
    // One handler at a time: the files are removed once, and the signal
    // that came first ends the process.
    sigfillset(&action.sa_mask);
    for (const int signal : outside_signals)
        sigaction(signal, &action, nullptr);
    for (const int signal : fault_signals)
        sigaction(signal, &action, nullptr);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        sigaction(signal, &action, nullptr);
}

}  // namespace outputs
