#include "session.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

#include "controls.hpp"
#include "signals.hpp"
#include "write_all.hpp"

namespace watch {

namespace {

volatile std::sig_atomic_t stopped_by = 0;
volatile std::sig_atomic_t resized = 0;

void on_stop(int signal)
{
    stopped_by = signal;
}

void on_resize(int /*signal*/)
{
    resized = 1;
}

// The alternate screen (DECSET 1049, the cursor saved), erased (ED 2),
// without the text cursor (DECRST 25).
constexpr auto alternate_screen = bytes::join(bytes::CSI, "?1049h", bytes::CSI, "2J", bytes::CSI, "?25l");
// Back: a string that a signal cut short ended (ST), the renditions off
// (SGR 0), the text cursor shown (DECSET 25) and the normal screen with its
// cursor as it was (DECRST 1049).
constexpr auto normal_screen = bytes::join(bytes::ST, bytes::CSI, "0m", bytes::CSI, "?25h", bytes::CSI, "?1049l");
constexpr auto clear = bytes::join(bytes::CSI, "2J");
// A line of the watch's own: the renditions off (SGR 0), the line erased
// (EL 2).
constexpr auto blank_line = bytes::join(bytes::CSI, "0m", bytes::CSI, "2K");
// How long the terminal may take to answer its queries.
constexpr int answer_ms = 500;
// How long a watch that is ending waits for the terminal to take its last
// bytes: with the answer time, well inside the second in which a stop
// signal must end it.
constexpr std::chrono::milliseconds leaving_time{300};

using Clock = std::chrono::steady_clock;

// The first line, cut to the window's width, on its last row.
std::string status_line(const Session& session, const std::string& text)
{
    const auto width = static_cast<std::size_t>(std::max(1, session.window.columns - 1));
    return bytes::CSI + std::to_string(session.window.rows) + ";1H" + std::string(blank_line) + text.substr(0, width);
}

std::string first_line(const Session& session)
{
    return "tubeshow-watch: " + session.choice.why;
}

// A descriptor of the terminal on standard output of the watch's own, that
// does not block; standard output itself where it is no terminal.
int output_of_session()
{
    const char* name = isatty(STDOUT_FILENO) != 0 ? ttyname(STDOUT_FILENO) : nullptr;
    const int fd = name != nullptr ? open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK) : -1;
    return fd >= 0 ? fd : STDOUT_FILENO;
}

// Waits until the terminal takes bytes again: for ever, or to `deadline`
// when the watch is ending. False when a signal or the deadline comes
// first.
bool wait_for_room(int fd, bool ending, Clock::time_point deadline)
{
    int timeout = -1;
    if (ending)
        timeout = static_cast<int>(
            std::max<long>(0, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    pollfd out{fd, POLLOUT, 0};
    const int ready = poll(&out, 1, timeout);
    return ready > 0 || (ready < 0 && errno == EINTR && ending && Clock::now() < deadline);
}

}  // namespace

std::sig_atomic_t stop_signal()
{
    return stopped_by;
}

bool take_resized()
{
    const bool was = resized != 0;
    resized = 0;
    return was;
}

void catch_signals()
{
    struct sigaction stop = {};
    stop.sa_handler = on_stop;
    sigemptyset(&stop.sa_mask);
    // Every signal from outside that would end the process, so that the
    // terminal gets its screen and keyboard back first; those that its own
    // faults raise keep their default.
    for (const int signal : outputs::outside_signals)
        sigaction(signal, &stop, nullptr);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        sigaction(signal, &stop, nullptr);
    struct sigaction resize = {};
    resize.sa_handler = on_resize;
    sigemptyset(&resize.sa_mask);
    sigaction(SIGWINCH, &resize, nullptr);
}

void die_of(int signal)
{
    std::signal(signal, SIG_DFL);
    raise(signal);
    _exit(128 + signal);
}

void Keyboard::restore()
{
    if (changed && stuck) {
        tcflush(fd, TCIOFLUSH);
        tcsetattr(fd, TCSANOW, &saved);
    } else if (changed) {
        while (tcsetattr(fd, TCSAFLUSH, &saved) != 0 && errno == EINTR)
            ;
    }
    changed = false;
    if (fd >= 0)
        close(fd);
    fd = -1;
}

namespace {

// Opens /dev/tty as the keyboard, when there is one.
void open_keyboard(Keyboard& keyboard)
{
    keyboard.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keyboard.fd < 0 || tcgetattr(keyboard.fd, &keyboard.saved) != 0)
        return;
    termios raw = keyboard.saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    keyboard.changed = tcsetattr(keyboard.fd, TCSANOW, &raw) == 0;
}

}  // namespace

void open_session(Session& session, std::optional<outputs::Output> forced)
{
    session.environment = outputs::environment_of_process();
    session.answers.terminal = isatty(STDOUT_FILENO) != 0;
    if (session.answers.terminal) {
        open_keyboard(session.keyboard);
        if (session.keyboard.changed)
            session.answers = outputs::ask(session.keyboard.fd, session.environment, answer_ms);
    }
    session.choice = outputs::choose(session.answers, session.environment);
    if (forced)
        session.choice = {*forced, std::string(outputs::name_of(*forced)) + ", as --output asks"};
    std::fprintf(stderr, "%s\n", first_line(session).c_str());
    session.out = output_of_session();
    session.window = outputs::window_of(STDOUT_FILENO, session.answers);
    session.display =
        outputs::display_for(session.choice.output, outputs::colours_of(session.environment), session.window);
}

bool send(Session& session, std::string_view text, bool through_signals)
{
    const auto deadline = Clock::now() + leaving_time;
    while (!text.empty() && !session.gone) {
        if (stop_signal() != 0 && !through_signals)
            return false;
        const int error = outputs::write_until_stopped(session.out, text);
        if (error == EAGAIN) {
            if (!wait_for_room(session.out, through_signals, deadline) && through_signals) {
                session.keyboard.stuck = true;
                return false;
            }
        } else if (error != 0 && error != EINTR) {
            session.gone = true;
            throw std::runtime_error(std::string("the terminal takes no more: ") + std::strerror(error));
        }
    }
    return text.empty();
}

void enter_screen(Session& session)
{
    send(session, std::string(alternate_screen) + status_line(session, first_line(session)));
}

void leave_screen(Session& session)
{
    std::string text(outputs::erase_images(session.choice.output));
    text += normal_screen;
    if (!send(session, text, true) && session.keyboard.stuck) {
        // What the terminal has not taken is dropped: the way back to its
        // screen, then, is all it is given, as far as it takes it.
        tcflush(session.out, TCOFLUSH);
        const ssize_t n = write(session.out, normal_screen.view().data(), normal_screen.view().size());
        static_cast<void>(n);
    }
}

void resize(Session& session)
{
    session.window = outputs::window_of(STDOUT_FILENO, session.answers);
    session.display =
        outputs::display_for(session.choice.output, outputs::colours_of(session.environment), session.window);
    std::string text(outputs::erase_images(session.choice.output));
    text += clear;
    send(session, text + status_line(session, first_line(session)));
}

void tell(Session& session, const std::string& text)
{
    send(session, status_line(session, text.empty() ? first_line(session) : text));
}

void wait_at_the_end(Session& session)
{
    const std::string line = status_line(session, std::string("tubeshow-watch: the show is over") +
                                                      (session.keyboard.changed ? "; press a key to leave" : ""));
    // The keys pressed before the message are dropped before it is sent:
    // a key typed once it shows is the one that leaves.
    if (session.keyboard.changed)
        tcflush(session.keyboard.fd, TCIFLUSH);
    if (!send(session, line) || !session.keyboard.changed)
        return;
    pollfd key{session.keyboard.fd, POLLIN, 0};
    while (stop_signal() == 0 && poll(&key, 1, -1) < 0 && errno == EINTR)
        ;
}

}  // namespace watch
