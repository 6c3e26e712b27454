// A terminal at the far end of a serial line, and the host's serial driver
// between the program and the line.
//
// Bytes the program writes go into the driver's buffer; they cross the line at
// its rate into the terminal's receive buffer, which the terminal processes at
// its own speed. When `xoff_at` bytes wait there, the terminal sends XOFF, and
// XON once no more than `xon_at` wait; the line carries nothing while XOFF
// stands. The driver takes the program's writes while its buffer has room,
// XOFF or not; a program whose write finds it full is held in write(2) until
// fewer than `wakeup` bytes wait. A driver without a buffer is a
// pseudo-terminal read at once: it takes everything, except while the
// terminal's XOFF stands, when it holds the program.
//
// The model moves step by step through queue_write() and advance(); the player
// (play/player.hpp) drives it, against the real clock or a modelled one.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace play {

// The flow control characters that a terminal sends to stop the line and to
// let it go on (DC3 and DC1).
inline constexpr char xoff = '\x13';
inline constexpr char xon = '\x11';

// The terminal at the far end: a receive buffer of 0 takes bytes as fast as
// the line brings them and never sends XOFF.
struct Terminal {
    std::size_t receive_buffer = 0;
    std::size_t xoff_at = 0;      // bytes waiting when it sends XOFF
    std::size_t xon_at = 0;       // bytes waiting when it sends XON again
    double bytes_per_second = 0;  // processed
};

// A VT340 with its factory settings.
//
// Documented: a receive buffer of 1024 bytes, and XOFF sent when 64 bytes
// wait (the "Receive XOFF Point" of its set-up, whose default is 64), which
// leaves 960 bytes for what is still on its way. The point at which it sends
// XON again is not documented: the model sends it once the buffer is empty.
//
// Assumed: every byte is processed at 9400 bit/s, 940 bytes a second (the
// rate that the VT330/VT340 Text Programming manual, EK-VT3XX-TP-002, gives
// for text on p. 265; a VT340+ was measured at about 13,000 bit/s). No rate
// for ReGIS is documented or measured; the model takes the text rate for it
// too, so that a ReGIS byte costs what a character does: a lower bound of a
// sort, since a command that fills a band or a disc surely costs more.
inline constexpr Terminal vt340_terminal{1024, 64, 0, 940};

// The host's side: how much of the program's output the driver holds.
struct Driver {
    std::size_t buffer = 0;  // 0: a pseudo-terminal, which the terminal's XOFF holds at once
    std::size_t wakeup = 0;  // a held program goes on once fewer bytes than this wait
};

// Linux's serial drivers keep a transmit buffer of one page, 4096 bytes on
// the usual 4 KiB pages, which takes writes while the line is stopped; the
// writer sleeps while it is full. USB serial (usb-serial's generic write, as
// ftdi_sio, pl2303 and cp210x use it) wakes it as each transfer completes,
// so that it goes on as soon as there is room; the UART core (8250 and the
// others) once fewer than 256 bytes (WAKEUP_CHARS) are left. From the
// kernel's source (usb-serial.c, generic.c, serial_core.c, 8250_port.c,
// 6.1); not measured on an adapter.
inline constexpr Driver usb_serial_driver{4096, 4096};
inline constexpr Driver uart_driver{4096, 256};

struct Line {
    double bytes_per_second = 1920;  // 0: no line, each byte there as it is written
    Terminal terminal{};
    Driver driver{};
};

// A byte on a line of 8 data bits, no parity and one stop bit takes ten bit
// times: its start bit too.
constexpr double bytes_per_second_at(long baud)
{
    return static_cast<double>(baud) / 10;
}

// A VT340 on a line of `baud` from a USB serial adapter, as tubeshow-watch
// models it; and the same terminal behind a pseudo-terminal, where its XOFF
// holds the program at once.
constexpr Line vt340_at(long baud)
{
    return {bytes_per_second_at(baud), vt340_terminal, usb_serial_driver};
}
inline constexpr Line vt340_at_19200 = vt340_at(19200);
inline constexpr Line vt340_at_19200_on_a_pty{bytes_per_second_at(19200), vt340_terminal, {}};

// No line at all: the bytes there as they are written, as on a pseudo-terminal
// read at once.
inline constexpr Line no_line{0, {}, {}};

struct Hold {
    double from;  // XOFF sent
    double to;    // XON sent
};

// What the line did, in seconds from the moment the first byte left the
// program.
struct Played {
    std::string bytes;               // in the order they crossed the line
    std::vector<double> crossed;     // when each byte reached the terminal
    std::vector<double> processed;   // when the terminal processed each byte
    double exited = 0;               // when the program ended
    std::vector<Hold> holds;         // the terminal's XOFFs
    std::vector<Hold> writer_holds;  // the driver's: while the program's writes were held
};

// The driver, the line and the terminal as they stand.
struct LineState {
    std::deque<char> queue;      // in the driver's buffer, waiting for the line
    std::deque<char> received;   // in the terminal's receive buffer, not processed yet
    double line_credit = 0;      // bytes the line may carry now
    double time_credit = 0;      // seconds the terminal has for processing
    bool terminal_stop = false;  // the terminal's XOFF stands
    bool writer_held = false;    // the driver holds the program's writes
};

// How many bytes of a write the driver takes now.
std::size_t room(const LineState& state, const Line& line);

// The driver takes `bytes` from the program into its buffer (no more than
// room() allows).
void queue_write(LineState& state, std::string_view bytes);

// Moves the model on by `dt` seconds, to `now`: bytes cross the line, the
// terminal processes what it has and sends XOFF or XON, and the driver holds
// the program or lets it go on. Returns the bytes processed. When `record` is
// given, what happened goes there.
std::string advance(LineState& state, const Line& line, double dt, double now, Played* record = nullptr);

// Whether nothing waits in the driver or the terminal.
bool idle(const LineState& state);

// Whether moving on, by any time, changes nothing: nothing waits, no XOFF or
// hold stands, and the line's and the terminal's credit are what an idle
// line keeps. A clock may then jump to the next byte that comes.
bool at_rest(const LineState& state, const Line& line);

}  // namespace play
