// The terminal that tubeshow-watch shows the show in: its keyboard, the
// signals that end the watch, the alternate screen and the writes to it.
#pragma once

#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <termios.h>

#include "terminal_out.hpp"
#include "viewer.hpp"

namespace preview {

// The signal that ends the watch (INT, TERM or HUP), or 0; and whether the
// window's size changed. Set by the handlers, which can share nothing else.
std::sig_atomic_t stop_signal();
bool take_resized();

// Installs the handlers of INT, TERM, HUP and WINCH.
void catch_signals();

// Ends this process by the signal that stopped the watch, as a shell expects
// of a command that it stopped.
[[noreturn]] void die_of(int signal);

// The terminal in non-canonical mode without echo, so that its answers and
// keys are read as they come and are not shown; Ctrl-C still interrupts.
struct Keyboard {
    int fd = -1;
    termios saved{};
    bool changed = false;

    Keyboard() = default;
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;
    ~Keyboard() { restore(); }
    void restore();
};

// Opens /dev/tty as the keyboard, when there is one.
void open_keyboard(Keyboard& keyboard);

// The session in the terminal on standard output.
struct Session {
    Keyboard keyboard;
    Answers answers;
    Environment environment;
    Choice choice;
    Window window;
    DisplayPtr display;
    int write_error = 0;  // the terminal took no more: its errno
};

// Asks the terminal what it shows (unless `forced`), says on standard error
// what was chosen and why, and makes the display. Nothing is sent to the
// screen yet.
void open_session(Session& session, std::optional<Output> forced);

// Sends `text` to the terminal whole; false when it takes no more (the first
// such error is kept) or, unless `through_signals`, a stop signal comes first.
bool send(Session& session, std::string_view text, bool through_signals = false);

// The alternate screen, cleared, without a cursor; and back, with kitty's
// images deleted and a frame that a signal cut short ended first.
void enter_screen(Session& session);
void leave_screen(Session& session);

// The window changed its size: the display made anew for it, the screen
// cleared.
void resize(Session& session);

// The last line of the window: "tubeshow-watch: the show is over", and where
// a key can be read, "; press a key to leave", then a key or a stop signal.
void wait_at_the_end(Session& session);

}  // namespace preview
