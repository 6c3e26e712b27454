#include "parser.hpp"

#include <algorithm>

#include "controls.hpp"
#include "units.hpp"

namespace vt340::parser {

namespace {

constexpr unsigned char CAN = 0x18;
constexpr unsigned char SUB = 0x1a;
constexpr auto ESC = static_cast<unsigned char>(bytes::ESC);
constexpr unsigned char DEL = 0x7f;
constexpr unsigned char DCS = 0x90;
constexpr unsigned char SOS = 0x98;
constexpr unsigned char CSI = 0x9b;
constexpr unsigned char ST = 0x9c;
constexpr unsigned char OSC = 0x9d;
constexpr unsigned char PM = 0x9e;
constexpr unsigned char APC = 0x9f;

// The C0 controls that the diagram executes, or ignores inside a device
// control string's introducer: all but CAN, SUB and ESC, which it takes
// wherever they come.
bool c0(unsigned char c)
{
    return c < 0x20 && c != CAN && c != SUB && c != ESC;
}

bool in(unsigned char c, unsigned char low, unsigned char high)
{
    return c >= low && c <= high;
}

// The events of one step, as they come.
struct Taken {
    Events& events;
    int count = 0;
};

void add(Taken& taken, Action action, unsigned char byte)
{
    taken.events[static_cast<std::size_t>(taken.count++)] = {action, byte};
}

// The state's entry action: an escape sequence, a control sequence and a
// device control string each begin with nothing collected.
void enter(Parser& p, State state)
{
    p.state = state;
    if (state == State::escape || state == State::csi_entry || state == State::dcs_entry) {
        p.collected = {};
        p.swallowed = false;
    }
}

// Leaving the state the parser is in for `state`, by the diagram's exit
// action: a device control string unhooks its handler.
void transition(Parser& p, Taken& taken, State state)
{
    if (p.state == State::dcs_passthrough)
        add(taken, Action::unhook, 0);
    enter(p, state);
}

// collect: an intermediate, or the private marker at a parameter string's
// start. One more than there is room for swallows the sequence.
bool collect(Collected& q, unsigned char c)
{
    if (in(c, 0x3c, 0x3f)) {
        q.marker = static_cast<char>(c);
        return true;
    }
    if (q.intermediate_count == Collected::intermediate_capacity)
        return false;
    q.intermediates[static_cast<std::size_t>(q.intermediate_count++)] = static_cast<char>(c);
    return true;
}

// param: a digit of the parameter under way, or ';' for the next. One more
// parameter than there is room for swallows the sequence.
bool param(Collected& q, unsigned char c)
{
    q.count = std::max(q.count, 1);
    if (c == ';') {
        if (q.count == Collected::parameter_capacity)
            return false;
        ++q.count;
        return true;
    }
    int& value = q.parameters[static_cast<std::size_t>(q.count - 1)];
    value = units::with_digit(value, c, units::parameter_limit);
    return true;
}

// The transitions that the diagram takes from any state.
bool anywhere(Parser& p, Taken& taken, unsigned char c)
{
    if (c == CAN || c == SUB ||
        (in(c, 0x80, 0x9f) && c != DCS && c != SOS && c != CSI && c != ST && c != OSC && c != PM && c != APC)) {
        transition(p, taken, State::ground);
        add(taken, Action::execute, c);
    } else if (c == ST) {
        transition(p, taken, State::ground);
    } else if (c == ESC) {
        transition(p, taken, State::escape);
    } else if (c == DCS) {
        transition(p, taken, State::dcs_entry);
    } else if (c == CSI) {
        transition(p, taken, State::csi_entry);
    } else if (c == OSC) {
        transition(p, taken, State::osc_string);
    } else if (c == SOS || c == PM || c == APC) {
        transition(p, taken, State::sos_pm_apc_string);
    } else {
        return false;
    }
    return true;
}

void escape(Parser& p, Taken& taken, unsigned char c)
{
    if (c0(c)) {
        add(taken, Action::execute, c);
    } else if (in(c, 0x20, 0x2f)) {
        collect(p.collected, c);
        p.state = State::escape_intermediate;
    } else if (c == '[') {
        enter(p, State::csi_entry);
    } else if (c == ']') {
        enter(p, State::osc_string);
    } else if (c == 'P') {
        enter(p, State::dcs_entry);
    } else if (c == 'X' || c == '^' || c == '_') {
        enter(p, State::sos_pm_apc_string);
    } else if (c != DEL) {
        add(taken, Action::esc_dispatch, c);
        enter(p, State::ground);
    }
}

void escape_intermediate(Parser& p, Taken& taken, unsigned char c)
{
    if (c0(c)) {
        add(taken, Action::execute, c);
    } else if (in(c, 0x20, 0x2f)) {
        p.swallowed = p.swallowed || !collect(p.collected, c);
    } else if (c != DEL) {
        // An escape sequence with more intermediates than a VT340 knows
        // means nothing to it.
        if (!p.swallowed)
            add(taken, Action::esc_dispatch, c);
        enter(p, State::ground);
    }
}

// A control sequence, from CSI to its final byte: csi_entry, csi_param and
// csi_intermediate, and csi_ignore for one that is malformed.
void csi(Parser& p, Taken& taken, unsigned char c)
{
    const bool entry = p.state == State::csi_entry;
    const bool parameters = entry || p.state == State::csi_param;
    if (c0(c)) {
        add(taken, Action::execute, c);
    } else if (in(c, 0x40, 0x7e)) {
        if (p.state != State::csi_ignore)
            add(taken, Action::csi_dispatch, c);
        enter(p, State::ground);
    } else if (c == DEL || p.state == State::csi_ignore) {
        // DEL, and the rest of a malformed sequence up to its final byte,
        // are ignored
    } else if (in(c, 0x20, 0x2f)) {
        p.state = collect(p.collected, c) ? State::csi_intermediate : State::csi_ignore;
    } else if (parameters && (in(c, '0', '9') || c == ';')) {
        p.state = param(p.collected, c) ? State::csi_param : State::csi_ignore;
    } else if (entry && in(c, 0x3c, 0x3f)) {
        collect(p.collected, c);
        p.state = State::csi_param;
    } else {
        p.state = State::csi_ignore;  // ':', a marker after the first byte, a parameter after an intermediate
    }
}

// A device control string's introducer, from DCS to its final byte:
// dcs_entry, dcs_param and dcs_intermediate, and dcs_ignore for one that is
// malformed, up to the string's end.
void dcs(Parser& p, Taken& taken, unsigned char c)
{
    const bool entry = p.state == State::dcs_entry;
    const bool parameters = entry || p.state == State::dcs_param;
    if (c < 0x20 || c == DEL) {
        // ignored
    } else if (in(c, 0x40, 0x7e)) {
        p.state = State::dcs_passthrough;
        add(taken, Action::hook, c);
    } else if (in(c, 0x20, 0x2f)) {
        p.state = collect(p.collected, c) ? State::dcs_intermediate : State::dcs_ignore;
    } else if (parameters && (in(c, '0', '9') || c == ';')) {
        p.state = param(p.collected, c) ? State::dcs_param : State::dcs_ignore;
    } else if (entry && in(c, 0x3c, 0x3f)) {
        collect(p.collected, c);
        p.state = State::dcs_param;
    } else {
        p.state = State::dcs_ignore;
    }
}

}  // namespace

int step(Parser& parser, unsigned char byte, Events& events)
{
    Taken taken{events};
    const bool c0_or_c1 = byte < 0x20 || (byte >= 0x80 && byte < 0xa0);
    if (c0_or_c1 && anywhere(parser, taken, byte))
        return taken.count;
    // Above the C1 controls, GR's bytes take the transitions of GL's; a
    // graphic character is printed as it came.
    const unsigned char c = byte >= 0xa0 ? static_cast<unsigned char>(byte - 0x80) : byte;
    switch (parser.state) {
    case State::ground: add(taken, c0(c) ? Action::execute : Action::print, byte); break;
    case State::escape: escape(parser, taken, c); break;
    case State::escape_intermediate: escape_intermediate(parser, taken, c); break;
    case State::csi_entry:
    case State::csi_param:
    case State::csi_intermediate:
    case State::csi_ignore: csi(parser, taken, c); break;
    case State::dcs_entry:
    case State::dcs_param:
    case State::dcs_intermediate:
    case State::dcs_ignore:
        if (parser.state != State::dcs_ignore)
            dcs(parser, taken, c);
        break;
    case State::dcs_passthrough:
        if (c != DEL)
            add(taken, Action::put, byte);
        break;
    case State::osc_string:
    case State::sos_pm_apc_string: break;  // their contents mean nothing to a VT340
    }
    return taken.count;
}

std::size_t run_length(const Parser& parser, std::string_view bytes)
{
    if (parser.state != State::ground && parser.state != State::dcs_passthrough)
        return 0;
    // In ground DEL is printed, in a string ignored; C0 controls are put
    // there, but the run stops at them all the same.
    const bool ground = parser.state == State::ground;
    std::size_t n = 0;
    for (const char b : bytes) {
        const auto byte = static_cast<unsigned char>(b);
        if (byte < 0x20 || (byte >= 0x80 && byte < 0xa0) || (!ground && (byte & 0x7f) == DEL))
            break;
        ++n;
    }
    return n;
}

}  // namespace vt340::parser
