// The one player: a source of a show's bytes driven through the model of a
// line and a terminal (vt340/line_model.hpp) against a clock, the real one or
// a modelled one, into a sink that takes the bytes as the terminal processes
// them. The live watch, the recording, the line tool and the tests all play
// through it; each brings a source and a sink of its own.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "line_model.hpp"
#include "pty.hpp"
#include "steps.hpp"

namespace play {

// Where a show's bytes come from. Times are seconds on the player's clock.
struct Source {
    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    virtual ~Source() = default;
    // The bytes that have come by `now`: no more than `room` from a source that
    // can wait (steps, a file); from a program, all it wrote, since only XOFF
    // holds it.
    virtual std::string take(double now, std::size_t room) = 0;
    // The driver holds the writer, or lets it go on, at `now`.
    virtual void hold(bool /*held*/, double /*now*/) {}
    // The writer has ended: a program has exited, the steps or the file are
    // done.
    virtual bool exited(double now) = 0;
    // No more bytes will come.
    virtual bool ended(double now) { return exited(now); }
    // A descriptor that is readable when bytes come, for the real clock to
    // wait on; -1 for none.
    virtual int ready_fd() const { return -1; }
    // When the source has bytes again without being asked, at the latest.
    virtual double due() const { return std::numeric_limits<double>::infinity(); }
};

// A show's steps: each write as soon as the writer reaches it (held while the
// driver has no room), each sleep as long as it asks. The steps are taken one
// at a time as the writer reaches them: from memory, or read from a file as
// the show goes (play/steps.hpp), so that a file of any size plays in bounded
// memory.
struct StepsSource : Source {
    explicit StepsSource(const Steps& steps) : next(steps_in(steps)), fd(-1) {}
    explicit StepsSource(NextStep next, int fd = -1) : next(std::move(next)), fd(fd) {}
    std::string take(double now, std::size_t room) override;
    bool exited(double now) override { return over && ready <= now; }
    int ready_fd() const override { return over ? -1 : fd; }
    // While the steps have nothing yet, the descriptor says when they have.
    double due() const override { return waiting ? std::numeric_limits<double>::infinity() : ready; }

    NextStep next;
    int fd;                // readable when the steps have more, or -1
    Step step{};           // the writer's step, when it has one
    bool have = false;     // it has one
    bool over = false;     // there are no more
    bool waiting = false;  // the last look found none yet
    std::size_t done = 0;  // the bytes of it that the driver has taken
    double ready = 0;      // when the writer reaches it
};

// A program on a pseudo-terminal: what it writes, held with XOFF and XON as
// the driver holds it; its standard error, when kept, read as it comes.
struct ProgramSource : Source {
    explicit ProgramSource(Program& program) : program(program) {}
    std::string take(double now, std::size_t room) override;
    void hold(bool held, double now) override;
    bool exited(double now) override;
    bool ended(double now) override;
    int ready_fd() const override { return program.master; }

    Program& program;
    std::string errors;             // what it wrote to standard error
    double exited_at = -1;          // when it was seen to have exited
    double last_bytes = 0;          // when bytes last came
    double held_since = -1;         // when the current hold began, or -1
    bool seen_in_write = false;     // in the current hold
    std::size_t leaked = 0;         // bytes that came while it was held, after a grace for those in flight
    std::size_t held_in_write = 0;  // holds during which it was seen blocked in write(2)
};

// The bytes as the terminal processes them, and the player's turns.
struct Sink {
    // Bytes the terminal processed at `now`.
    std::function<void(std::string_view bytes, double now)> processed = {};
    // Once a turn, after the model has moved on; false ends the play.
    std::function<bool(double now)> turn = {};
    // The longest the real clock waits for bytes between two turns while the
    // model has nothing on its way.
    double longest_wait = 0.2;
    // A descriptor that ends the real clock's wait when it is readable (a
    // keyboard), or -1.
    int wake_fd = -1;
    // Whether the Played keeps every byte and when it crossed and was
    // processed; without, memory stays the same however long the show.
    bool record = true;
    // On the real clock: while it gives true, the show stands still; its
    // clock stops, nothing is taken from the source and the model does not
    // move on, while the turns go on. Only a source that waits for the
    // player's clock (steps, a file) is held so exactly: a program's own
    // sleeps go on.
    std::function<bool()> held = {};
};

enum class Pace {
    real,      // the real clock: the source's bytes as they come
    modelled,  // a modelled clock, computed at once: a step a quarter of a millisecond, and
               // at once over a pause in which nothing is on its way
};

// Plays `source` until it has ended and the terminal has processed every
// byte, or the sink's turn says to stop. What happened is recorded in the
// Played, its times from the moment the first byte left the writer.
Played play(Source& source, const Line& line, Pace pace, const Sink& sink = {});

// The steps through the line at the modelled pace, computed at once.
Played model_show(const Steps& steps, const Line& line);

// A program played: what the line did, and the program's own figures.
struct ProgramPlayed {
    Played played;
    int status = -1;                // exit status, or 128 + signal
    std::size_t leaked = 0;         // as ProgramSource counts them
    std::size_t held_in_write = 0;  // as ProgramSource counts them
};

// `program` played on a fresh pseudo-terminal through the line in real time.
// Throws std::runtime_error when it cannot be started.
ProgramPlayed play_on_line(const std::string& program, const Line& line);

}  // namespace play
