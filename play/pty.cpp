#include "pty.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <spawn.h>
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

std::string start_program(Program& program, const std::string& path, bool keep_errors)
{
    int errors[2] = {-1, -1};
    if (!open_line(program.master, program.slave) || (keep_errors && pipe2(errors, O_CLOEXEC) != 0))
        return std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    program.errors = errors[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (keep_errors)
        posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    const std::string device = ptsname(program.master);
    const char* const argv[] = {"tubeshow", device.c_str(), nullptr};
    const int error = posix_spawn(&program.pid, path.c_str(), &actions, nullptr, const_cast<char* const*>(argv),
                                  environ);  // NOLINT: the C interface
    posix_spawn_file_actions_destroy(&actions);
    if (keep_errors)
        close(errors[1]);
    if (error == 0)
        return "";
    program.pid = -1;
    return "cannot run " + path + ": " + std::strerror(error);
}

void hold_program(const Program& program, bool held)
{
    const char control = held ? vt340::xoff : vt340::xon;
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
