// A terminal at the far end of a serial line, modelled on the master side of a
// pseudo-terminal whose slave the program writes to. The slave is raw with
// IXON, as the README sets a line up, so the kernel holds the program's
// writes while the model's XOFF stands, as it does on a real line.
//
// Bytes the program writes are taken from the master at once into the host's
// queue (the serial driver's buffer); they cross the line at its rate into the
// terminal's receive buffer, which the terminal processes at its own speed.
// When `xoff_at` bytes wait there, the terminal sends XOFF, and XON once no
// more than `xon_at` wait; the line carries nothing while XOFF stands.
//
// The same model runs in two ways: play_on_line() around the real program, in
// real time; model_show() on a log of the program's writes and pauses (the
// syscall shim's), computed at once, for a recording of the show at the
// modelled terminal's pace.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

#include "transcript.hpp"

namespace tools {

// The terminal at the far end: a receive buffer of 0 takes bytes as fast as
// the line brings them and never sends XOFF.
struct Terminal {
    std::size_t receive_buffer = 0;
    std::size_t xoff_at = 0;      // bytes waiting when it sends XOFF
    std::size_t xon_at = 0;       // bytes waiting when it sends XON again
    double text_per_second = 0;   // bytes processed a second outside a ReGIS drawing
    double regis_per_second = 0;  // and inside one
};

// A VT340 with its factory settings.
//
// Documented: a receive buffer of 1024 bytes, and XOFF sent when 64 bytes
// wait (the "Receive XOFF Point" of its set-up, whose default is 64), which
// leaves 960 bytes for what is still on its way. The point at which it sends
// XON again is not documented: the model sends it once the buffer is empty.
//
// Assumed: text is processed at 9400 bit/s, 940 bytes a second (the rate the
// VT330/VT340 Text Programming manual, EK-VT3XX-TP-002, gives on p. 265; a
// VT340+ was measured at about 13,000 bit/s). No rate for ReGIS is documented
// or measured; the model takes the text rate for it too, so that a ReGIS
// byte costs what a character does. That is the only figure there is, and a
// lower bound of a sort: the terminal draws a command's pixels after parsing
// it, and a command that fills a band or a disc surely costs more than a
// character; the real terminal is slower there than the model, if anything.
inline constexpr Terminal vt340{1024, 64, 0, 940, 940};

struct Line {
    double bytes_per_second = 1920;  // 19200 baud at 10 bits a byte (8N1)
    Terminal terminal{};
    // The host's buffer: when this much waits for the line, the program's
    // writes are held until half of it has gone. 0: whatever the pty takes.
    std::size_t driver_buffer = 0;
    // A descriptor that gets each byte as the terminal processes it (as it
    // crosses, for a terminal without a buffer); with `by_command`, broken
    // into drawings command by command for the ReGIS xterm (by_command.hpp).
    int forward_to = -1;
    bool by_command = false;
};

// A VT340 on a 19200-baud line.
inline constexpr Line vt340_at_19200{1920, vt340, 0, -1, false};

struct Hold {
    double from;  // XOFF sent
    double to;    // XON sent
};

// Times in seconds from the moment the first byte left the program.
struct Played {
    int status = -1;                // exit status, or 128 + signal
    std::string bytes;              // in the order they crossed the line
    std::vector<double> crossed;    // when each byte reached the terminal
    std::vector<double> processed;  // when the terminal processed each byte
    double exited = 0;              // when the program ended
    std::vector<Hold> holds;        // the terminal's XOFFs
    std::size_t leaked = 0;  // bytes that left the program while an XOFF stood, after a grace for those in flight
    std::size_t held_in_write = 0;  // holds during which the program was seen blocked in write(2)
};

// Plays `program` on a fresh line and returns once it has ended and every byte
// it wrote has been processed.
Played play_on_line(const std::string& program, const Line& line);

// What play_on_line() gives for a program that makes these steps, computed from
// the model alone: the program writes at once unless the line holds it, and
// its pauses last exactly as long as asked. `forward_to` is not used.
Played model_show(const std::vector<transcript::Step>& steps, const Line& line);

// A raw pseudo-terminal pair, both ends close-on-exec, the slave with IXON and
// the default XOFF and XON characters. Returns false when none can be had.
bool open_line(int& master, int& slave);

// Starts `program` on the pseudo-terminal slave at `path`.
pid_t start_on(const std::string& program, const std::string& path);

}  // namespace tools
