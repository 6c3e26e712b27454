// The bytes a VT340 is sent, taken apart as DEC's state diagram for its
// terminals takes them (vt100.net's "A parser for DEC's ANSI-compatible
// video terminals"): each byte moves the parser from one state to another and
// may give the terminal something to do, an event. The parser draws nothing;
// the screen (screen.cpp) hands each event to the part that acts on it.
#pragma once

#include <array>
#include <cstdint>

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
    int count = 0;  // parameters begun
    char marker = 0;  // the private marker, 0x3c to 0x3f, as the first byte
    std::array<char, intermediate_capacity> intermediates{};
    int intermediate_count = 0;
};

struct Parser {
    State state = State::ground;
    Collected collected;
};

// One byte gives at most two events: leaving a device control string on a
// control that the diagram executes anywhere (CAN, SUB) unhooks it first.
struct Events {
    std::array<Event, 2> events{};
    int count = 0;
};

// The parser takes one byte.
Events step(Parser& parser, unsigned char byte);

}  // namespace vt340::parser
