// The watch's one write loop, on real descriptors: a pipe that a slow reader
// drains while a timer's signal cuts writes short, a full pipe that does not
// block, a pipe without a reader, /dev/full.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#include "write_all.hpp"

namespace {

// A pipe of one page where the kernel allows it, closed at the end: its
// capacity is what the kernel made it (a page of 64 KiB on some machines, or
// the default where the size cannot be set), -1 without a pipe.
struct Pipe {
    int fds[2] = {-1, -1};
    int capacity = -1;
    Pipe()
    {
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        capacity = fcntl(fds[1], F_SETPIPE_SZ, 4096);
        if (capacity < 0)
            capacity = fcntl(fds[1], F_GETPIPE_SZ);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe()
    {
        for (const int fd : fds)
            if (fd >= 0)
                close(fd);
    }
};

std::string text_of(std::size_t size)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + i % 23 + i / 4096 % 3);
    return text;
}

void on_alarm(int /*signal*/)
{
}

}  // namespace

// A reader that takes 1000 bytes at a time from a pipe of one page while a
// timer's SIGALRM (without SA_RESTART) comes every 200 µs to the writer: the
// writes are cut short, after some bytes or before any, and the text still
// arrives whole and in order.
TEST(WriteAll, ThroughShortWritesAndSignals)
{
    Pipe pipe;
    ASSERT_GT(pipe.capacity, 0) << std::strerror(errno);
    const std::string text = text_of(1 << 20);
    struct sigaction alarm = {};
    alarm.sa_handler = on_alarm;
    sigemptyset(&alarm.sa_mask);
    struct sigaction saved = {};
    ASSERT_EQ(0, sigaction(SIGALRM, &alarm, &saved));
    sigset_t only_alarm;
    sigemptyset(&only_alarm);
    sigaddset(&only_alarm, SIGALRM);
    // The reader's thread is made with SIGALRM blocked, so that the signals
    // come to the writer alone.
    pthread_sigmask(SIG_BLOCK, &only_alarm, nullptr);
    std::string read_back;
    std::thread reader([&] {
        char buffer[1000];
        for (ssize_t n; (n = read(pipe.fds[0], buffer, sizeof buffer)) != 0;)
            if (n > 0)
                read_back.append(buffer, static_cast<std::size_t>(n));
    });
    pthread_sigmask(SIG_UNBLOCK, &only_alarm, nullptr);
    const itimerval every{{0, 200}, {0, 200}};
    setitimer(ITIMER_REAL, &every, nullptr);
    std::string_view left = text;
    int stops = 0;
    while (outputs::write_until_stopped(pipe.fds[1], left) == EINTR)
        ++stops;
    const int error = outputs::write_all(pipe.fds[1], text);
    const itimerval never{};
    setitimer(ITIMER_REAL, &never, nullptr);
    close(pipe.fds[1]);
    pipe.fds[1] = -1;
    reader.join();
    sigaction(SIGALRM, &saved, nullptr);
    EXPECT_GT(stops, 0) << "no write to a pipe of " << pipe.capacity << " bytes was cut short: the test proves nothing";
    EXPECT_TRUE(left.empty());
    EXPECT_EQ(0, error) << std::strerror(error);
    ASSERT_EQ(2 * text.size(), read_back.size());
    EXPECT_TRUE(read_back == text + text) << "the bytes came out of order";
}

// Where the writes cannot go on, the errno of the one that failed; a full
// descriptor that does not block keeps what it did not take.
TEST(WriteAll, TheWriteThatFailed)
{
    {
        SCOPED_TRACE("a full pipe that does not block");
        Pipe pipe;
        ASSERT_GT(pipe.capacity, 0) << std::strerror(errno);
        ASSERT_EQ(0, fcntl(pipe.fds[1], F_SETFL, O_NONBLOCK));
        const auto capacity = static_cast<std::size_t>(pipe.capacity);
        const std::string text = text_of(capacity + 5904);
        std::string_view left = text;
        EXPECT_EQ(EAGAIN, outputs::write_until_stopped(pipe.fds[1], left));
        EXPECT_EQ(5904u, left.size()) << "the pipe's " << capacity << " bytes taken";
        EXPECT_EQ(EAGAIN, outputs::write_all(pipe.fds[1], "x"));
    }
    {
        SCOPED_TRACE("a pipe without a reader");
        Pipe pipe;
        close(pipe.fds[0]);
        pipe.fds[0] = -1;
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction saved = {};
        sigaction(SIGPIPE, &ignore, &saved);
        EXPECT_EQ(EPIPE, outputs::write_all(pipe.fds[1], "text"));
        sigaction(SIGPIPE, &saved, nullptr);
    }
    {
        SCOPED_TRACE("/dev/full");
        const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        EXPECT_EQ(ENOSPC, outputs::write_all(full, "text"));
        close(full);
    }
    EXPECT_EQ(0, outputs::write_all(STDOUT_FILENO, ""));
}
