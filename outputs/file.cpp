#include "file.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

FileOut::~FileOut()
{
    if (fd >= 0)
        close(fd);
    if (!path.empty()) {
        forget(path.c_str());
        unlink(path.c_str());
    }
}

void open_beside(FileOut& file, const std::string& target)
{
    file.target = target;
    std::string path = folder_of(target) + "/." + name_of(target) + ".XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        fail(target, errno);
    file.fd = fd;
    file.path = path;
    keep(file.path.c_str());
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
    if (file.error == 0 && rename(file.path.c_str(), file.target.c_str()) != 0)
        file.error = errno;
    if (file.error != 0)
        fail(file.target, file.error);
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
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

}  // namespace outputs
