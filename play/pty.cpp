#include "pty.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "line_model.hpp"

namespace play {

namespace {

// A raw pseudo-terminal pair, both ends close-on-exec, the slave with IXON and
// the default XOFF and XON characters, so that the kernel holds the program's
// writes while an XOFF sent from the master stands. Returns false when none
// can be had.
bool open_line(int& master, int& slave)
{
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return false;
    termios line{};
    tcgetattr(slave, &line);
    cfmakeraw(&line);
    line.c_iflag |= IXON;
    tcsetattr(slave, TCSANOW, &line);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    return true;
}

}  // namespace

Program::~Program()
{
    end_program(*this);
    for (const int fd : {master, slave, errors})
        if (fd >= 0)
            close(fd);
}

namespace {

// In the child, where every signal waits: becomes the program on the slave,
// or exits with 126. It dies with this process, however this one ends, so
// that no show plays on into a pseudo-terminal that nobody reads. The
// signals that this process handles take their default actions again before
// they are let through with `mask`: a SIGTERM that came before the exec
// would otherwise run this process's handler in the child (the watch's only
// notes it) and leave the program to start and play on.
[[noreturn]] void become(const Program& program, const std::string& path, int errors, pid_t parent,
                         const sigset_t& mask)
{
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action = {};
        if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN && action.sa_handler != SIG_DFL)
            std::signal(signal, SIG_DFL);
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(126);
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing < 0 || dup2(nothing, STDIN_FILENO) < 0 || dup2(nothing, STDOUT_FILENO) < 0 ||
        (errors >= 0 && dup2(errors, STDERR_FILENO) < 0))
        _exit(126);
    const std::string device = ptsname(program.master);
    execl(path.c_str(), "tubeshow", device.c_str(), static_cast<char*>(nullptr));
    _exit(126);
}

}  // namespace

void start_program(Program& program, const std::string& path, bool keep_errors)
{
    int errors[2] = {-1, -1};
    if (!open_line(program.master, program.slave) || (keep_errors && pipe2(errors, O_CLOEXEC) != 0))
        throw std::runtime_error(std::string("cannot open a pseudo-terminal: ") + std::strerror(errno));
    program.errors = errors[0];
    if (access(path.c_str(), X_OK) != 0) {
        const int error = errno;
        if (keep_errors)
            close(errors[1]);
        throw std::runtime_error("cannot run " + path + ": " + std::strerror(error));
    }
    const pid_t parent = getpid();
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    program.pid = fork();
    const int error = errno;
    if (program.pid == 0)
        become(program, path, errors[1], parent, before);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (keep_errors)
        close(errors[1]);
    if (program.pid < 0)
        throw std::runtime_error("cannot start " + path + ": " + std::strerror(error));
}

void hold_program(const Program& program, bool held)
{
    const char control = held ? xoff : xon;
    while (write(program.master, &control, 1) < 0 && errno == EINTR)
        ;
}

bool program_exited(Program& program)
{
    int status = 0;
    if (!program.exited && program.pid > 0 && wait4(program.pid, &status, WNOHANG, &program.usage) == program.pid) {
        program.exited = true;
        program.status = exit_status(status);
    }
    return program.exited;
}

void end_program(Program& program)
{
    if (program.pid <= 0 || program.exited)
        return;
    kill(program.pid, SIGTERM);
    int status = 0;
    while (wait4(program.pid, &status, 0, &program.usage) < 0 && errno == EINTR)
        ;
    program.exited = true;
    program.status = exit_status(status);
}

bool in_write(pid_t pid)
{
    std::ifstream calls("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return calls >> number && number == SYS_write;
}

}  // namespace play
