// The terminal that tubeshow-watch shows the show in: its keyboard, the
// signals that end the watch, the alternate screen and the writes to it.
#pragma once

#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <termios.h>

#include "terminal.hpp"
#include "viewer.hpp"

namespace watch {

// The signal that ends the watch (INT, TERM or HUP), or 0; and whether the
// window's size changed. Set by the handlers, which can share nothing else.
std::sig_atomic_t stop_signal();
bool take_resized();

// Installs the handlers of INT, TERM, HUP, QUIT and WINCH.
void catch_signals();

// Ends this process by the signal that stopped the watch, as a shell expects
// of a command that it stopped.
[[noreturn]] void die_of(int signal);

// The terminal in non-canonical mode without echo, so that its answers and
// keys are read as they come and are not shown; Ctrl-C still interrupts.
// Restored, its input is dropped: the keys pressed during the show and the
// one that ended it are not left for the shell. When the terminal stopped
// taking output (`stuck`), what waits for it is dropped too, since waiting
// for it to drain would never end.
struct Keyboard {
    int fd = -1;
    termios saved{};
    bool changed = false;
    bool stuck = false;

    Keyboard() = default;
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;
    ~Keyboard() { restore(); }
    void restore();
};

// The session in the terminal on standard output, written through a
// descriptor of its own that does not block (standard output itself where
// it is no terminal), so that a terminal that stops reading cannot keep a
// stop signal from ending the watch.
struct Session {
    Keyboard keyboard;
    int out = -1;
    outputs::Answers answers;
    outputs::Environment environment;
    outputs::Choice choice;
    outputs::Window window;
    outputs::DisplayPtr display;
    bool gone = false;  // the terminal took no more: nothing more is sent
};

// Asks the terminal what it shows (unless `forced`), says on standard error
// what was chosen and why (the first line), and makes the display. Nothing
// is sent to the screen yet.
void open_session(Session& session, std::optional<outputs::Output> forced);

// Sends `text` to the terminal whole; false when, unless `through_signals`,
// a stop signal comes first. Through signals, it waits for the terminal for
// a little while only (the watch is ending), and marks the keyboard stuck
// when it does not read. A terminal that takes no more is thrown as
// std::runtime_error, "the terminal takes no more: cause", once: after that
// nothing is sent, and false is returned.
bool send(Session& session, std::string_view text, bool through_signals = false);

// The alternate screen, cleared, without a cursor, with the first line on
// the window's last row; and back, with kitty's images deleted and a frame
// that a signal cut short ended first. These and the calls below send as
// send() does, and throw what it throws.
void enter_screen(Session& session);
void leave_screen(Session& session);

// The window changed its size: the display made anew for it, the screen
// cleared, the first line on its last row again.
void resize(Session& session);

// A line of the watch's on the window's last row in place of the first line,
// or with "" the first line again.
void tell(Session& session, const std::string& text);

// The last line of the window: "tubeshow-watch: the show is over", and where
// a key can be read, "; press a key to leave", then a key or a stop signal.
void wait_at_the_end(Session& session);

}  // namespace watch
