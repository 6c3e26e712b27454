// A terminal at the far end of a serial line, modelled on the master side of a
// pseudo-terminal whose slave the program writes to. The slave is raw with
// IXON, as the README sets a line up, so the kernel holds the program's
// writes while the model's XOFF stands, as it does on a real line.
//
// Bytes the program writes are taken from the master at once into the host's
// queue (the serial driver's buffer); they cross the line at its rate into the
// terminal's input buffer, which the terminal draws from at its own speed.
// Above 3/4 full the terminal sends XOFF, below 1/4 XON, and the line carries
// nothing while XOFF stands.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tools {

struct Line {
    double bytes_per_second = 1920;  // 19200 baud at 10 bits a byte (8N1)
    // The terminal's input buffer and its drawing speed; a buffer of 0 takes
    // bytes as fast as the line brings them, and never sends XOFF.
    std::size_t terminal_buffer = 0;
    double drawn_per_second = 0;
    // The host's buffer: when this much waits for the line, the program's
    // writes are held until half of it has gone. 0: whatever the pty takes.
    std::size_t driver_buffer = 0;
    int forward_to = -1;  // a descriptor that gets each byte as it crosses
};

// A VT340 on a 19200-baud line: 256 bytes of input buffer, drawn at about 940
// bytes a second.
inline constexpr Line vt340_at_19200{1920, 256, 940, 0, -1};

struct Hold {
    double from;  // XOFF sent
    double to;    // XON sent
};

// Times in seconds from the moment the first byte left the program.
struct Played {
    int status = -1;              // exit status, or 128 + signal
    std::string bytes;            // in the order they crossed the line
    std::vector<double> crossed;  // when each byte reached the terminal
    double exited = 0;            // when the program ended
    std::vector<Hold> holds;      // the terminal's XOFFs
    std::size_t leaked = 0;       // bytes that left the program while an XOFF stood, after a grace for those in flight
    std::size_t held_in_write = 0;  // holds during which the program was seen blocked in write(2)
};

// Plays `program` on a fresh line and returns once it has ended and every byte
// it wrote has crossed.
Played play_on_line(const std::string& program, const Line& line);

// A raw pseudo-terminal pair, both ends close-on-exec, the slave with IXON and
// the default XOFF and XON characters. Returns false when none can be had.
bool open_line(int& master, int& slave);

// Starts `program` on the pseudo-terminal slave at `path`.
pid_t start_on(const std::string& program, const std::string& path);

}  // namespace tools
