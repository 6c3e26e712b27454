// The bytes a VT340 is sent, taken apart as DEC's state diagram for its
// terminals takes them (vt100.net's "A parser for DEC's ANSI-compatible
// video terminals"): each byte moves the parser from one state to another and
// may give the terminal something to do, an event. The parser draws nothing;
// the screen (screen.cpp) hands each event to the part that acts on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vt340::parser {

// The diagram's states, by its names.
enum class State : std::uint8_t {
    ground,
    escape,
    escape_intermediate,
    csi_entry,
    csi_param,
    csi_intermediate,
    csi_ignore,
    dcs_entry,
    dcs_param,
    dcs_intermediate,
    dcs_passthrough,
    dcs_ignore,
    osc_string,
    sos_pm_apc_string,
};

// What the terminal is given to do, by the diagram's names for its actions.
// The parser's own actions (clear, collect, param, ignore, the OSC string's)
// are not events.
enum class Action : std::uint8_t {
    none,
    print,         // a graphic character, GL or GR
    execute,       // a C0 or C1 control
    esc_dispatch,  // an escape sequence's final byte; its intermediates collected
    csi_dispatch,  // a control sequence's final byte; its parameters, marker and intermediates collected
    hook,          // a device control string's final byte: its data follows
    put,           // a byte of a device control string's data
    unhook,        // the device control string has ended
};

struct Event {
    Action action = Action::none;
    unsigned char byte = 0;
    bool operator==(const Event&) const = default;
};

// A sequence's parameters, private marker and intermediates, as collected
// up to its final byte. A parameter not given is 0; each is at most 9999.
struct Collected {
    static constexpr int parameter_capacity = 16;
    static constexpr int intermediate_capacity = 2;
    std::array<int, parameter_capacity> parameters{};
    int count = 0;    // parameters begun
    char marker = 0;  // the private marker, 0x3c to 0x3f, as the first byte
    std::array<char, intermediate_capacity> intermediates{};
    int intermediate_count = 0;
};

struct Parser {
    State state = State::ground;
    Collected collected;
    bool swallowed = false;  // an escape sequence with more intermediates than there is room for
};

// One byte gives at most two events: leaving a device control string on a
// control that the diagram executes anywhere (CAN, SUB, C1) unhooks it first.
using Events = std::array<Event, 2>;

// The parser takes one byte; its events go into `events`, and how many
// there are comes back.
int step(Parser& parser, unsigned char byte, Events& events);

// How many of the bytes, from the first, step() would take as graphic
// characters in ground or as a device control string's data: each a print
// or a put and nothing else, the parser's state unchanged by them, so that a
// caller may hand them on as they are.
std::size_t run_length(const Parser& parser, std::string_view bytes);

}  // namespace vt340::parser
