/*
 * Turns signals into flags for the watch to poll, and takes the terminal from its first questions
 * back to its normal state. open_session() comes before the screen calls, since they use the
 * choice, window and display it fills in; enter_screen() and leave_screen() then bracket the
 * frames. Screen output goes through send(), whose first write error stays in the session and
 * stops later sends.
 */
#include "session.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace preview {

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

constexpr std::string_view alternate_screen = "\x1b[?1049h\x1b[2J\x1b[?25l";
constexpr std::string_view normal_screen = "\x1b\\\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr std::string_view clear = "\x1b[2J";
constexpr std::string_view kitty_delete = "\x1b_Ga=d,d=A\x1b\\";
// How long the terminal may take to answer its queries.
constexpr int answer_ms = 500;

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
    // The flags stay 0, without SA_RESTART, so a signal makes a blocked write() fail with EINTR
    // and send() gets to look at the stop signal.
    struct sigaction stop = {};
    stop.sa_handler = on_stop;
    sigemptyset(&stop.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &stop, nullptr);
    struct sigaction resize = {};
    resize.sa_handler = on_resize;
    sigemptyset(&resize.sa_mask);
    sigaction(SIGWINCH, &resize, nullptr);
}

void die_of(int signal)
{
    // on_stop() would only set a flag, so the default action must be back before raise(). Should
    // the signal be blocked, _exit() still gives the status a shell uses for it, 143 for SIGTERM
    // (15).
    std::signal(signal, SIG_DFL);
    raise(signal);
    _exit(128 + signal);
}

void Keyboard::restore()
{
    // TCSAFLUSH also drops unread input, so that a late answer or the key that ended the wait does
    // not reach the shell.
    if (changed)
        tcsetattr(fd, TCSAFLUSH, &saved);
    changed = false;
    if (fd >= 0)
        close(fd);
    fd = -1;
}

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

void open_session(Session& session, std::optional<Output> forced)
{
    session.environment = environment_of_process();
    session.answers.terminal = isatty(STDOUT_FILENO) != 0;
    if (session.answers.terminal) {
        open_keyboard(session.keyboard);
        if (session.keyboard.changed)
            session.answers = ask(session.keyboard.fd, session.environment, answer_ms);
    }
    session.choice = choose(session.answers, session.environment);
    // Even a forced output comes after the questions, because window_of() may need the answers for
    // the cell size.
    if (forced)
        session.choice = {*forced, std::string(name_of(*forced)) + ", as --output asks"};
    std::fprintf(stderr, "tubeshow-watch: %s\n", session.choice.why.c_str());
    session.window = window_of(STDOUT_FILENO, session.answers);
    session.display = display_for(session.choice.output, colours_of(session.environment), session.window);
}

bool send(Session& session, std::string_view text, bool through_signals)
{
    while (!text.empty() && session.write_error == 0) {
        const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR && (stop_signal() == 0 || through_signals))
            continue;
        if (n < 0 && errno == EINTR)
            return false;
        // A write of 0 bytes counts as EIO; otherwise the loop could go round forever.
        if (n <= 0)
            session.write_error = n < 0 ? errno : EIO;
        else
            text.remove_prefix(static_cast<std::size_t>(n));
    }
    return text.empty();
}

void enter_screen(Session& session)
{
    send(session, alternate_screen);
}

void leave_screen(Session& session)
{
    std::string text(session.choice.output == Output::kitty ? kitty_delete : "");
    text += normal_screen;
    // A stop signal stays set once it has come, so without `true` a further EINTR could leave the
    // terminal on the alternate screen.
    send(session, text, true);
}

void resize(Session& session)
{
    session.window = window_of(STDOUT_FILENO, session.answers);
    session.display = display_for(session.choice.output, colours_of(session.environment), session.window);
    send(session, clear);
}

void wait_at_the_end(Session& session)
{
    const std::string line = "\x1b[" + std::to_string(session.window.rows) +
                             ";1H\x1b[0mtubeshow-watch: the show is over" +
                             (session.keyboard.changed ? "; press a key to leave" : "");
    if (!send(session, line) || !session.keyboard.changed)
        return;
    // Keys typed during the show must not end the wait at once.
    tcflush(session.keyboard.fd, TCIFLUSH);
    pollfd key{session.keyboard.fd, POLLIN, 0};
    while (stop_signal() == 0 && poll(&key, 1, -1) < 0 && errno == EINTR)
        ;
}

}  // namespace preview
