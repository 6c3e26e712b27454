#include "screen.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "colour_table.hpp"
#include "parser.hpp"
#include "regis.hpp"
#include "sixel.hpp"
#include "state.hpp"
#include "text_screen.hpp"

namespace vt340 {

namespace {

using parser::Action;
using parser::Collected;

// ReGIS's first parameter says whether a drawing begins afresh or goes on
// with the command under way when the last one ended; what it does with
// the string's end is to wait for the next.
void regis_hook(Screen& screen, const Collected& collected)
{
    regis::enter(screen, collected.parameters[0]);
}

void regis_unhook(Screen& /*screen*/)
{
}

// The device control strings the VT340 knows, by their final byte and
// intermediates; a string that none takes is passed over to its end.
struct DeviceString {
    unsigned char final_byte;
    std::string_view intermediates;
    void (*hook)(Screen&, const Collected&);
    void (*put)(Screen&, unsigned char);
    void (*unhook)(Screen&);
};
// clang-format off
constexpr DeviceString device_strings[] = {
    // final  intermediates  hook                put                unhook
    {'p',     "",            regis_hook,         regis::take,       regis_unhook},          // ReGIS
    {'p',     "$",           colour_table::hook, colour_table::put, colour_table::unhook},  // DECRSTS
    {'q',     "",            sixel::hook,        sixel::put,        sixel::unhook},         // sixel
};
// clang-format on

int device_string_of(const Collected& collected, unsigned char final_byte)
{
    const std::string_view intermediates(collected.intermediates.data(),
                                         static_cast<std::size_t>(collected.intermediate_count));
    for (std::size_t i = 0; i < std::size(device_strings); ++i) {
        const DeviceString& d = device_strings[i];
        if (d.final_byte == final_byte && d.intermediates == intermediates && collected.marker == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// Each of the parser's events to the part of the terminal that acts on it.
void act(Screen& screen, parser::Event event)
{
    State& state = *screen.state;
    const Collected& collected = state.parser.collected;
    switch (event.action) {
    case Action::none: break;
    case Action::print: text_screen::print(screen, event.byte); break;
    case Action::execute: text_screen::execute(screen, event.byte); break;
    case Action::esc_dispatch: text_screen::escape(screen, collected, event.byte); break;
    case Action::csi_dispatch: text_screen::sequence(screen, collected, event.byte); break;
    case Action::hook:
        state.device_string = device_string_of(collected, event.byte);
        if (state.device_string >= 0)
            device_strings[state.device_string].hook(screen, collected);
        break;
    case Action::put:
        if (state.device_string >= 0)
            device_strings[state.device_string].put(screen, event.byte);
        break;
    case Action::unhook:
        if (state.device_string >= 0)
            device_strings[state.device_string].unhook(screen);
        state.device_string = -1;
        break;
    }
}

}  // namespace

ColourMap vt340_colour_map()
{
    // The factory colour map of the VT330/VT340 programmer reference manual,
    // as per cent of red, green and blue, 255 for 100 %; entry 7, the text
    // colour, at the 46 % grey measured on a VT340+ (the manual gives 53 %).
    using colour_table::from_percent;
    return {
        from_percent(0, 0, 0),    from_percent(20, 20, 80), from_percent(80, 13, 13), from_percent(20, 80, 20),
        from_percent(80, 20, 80), from_percent(20, 80, 80), from_percent(80, 80, 20), from_percent(46, 46, 46),
        from_percent(26, 26, 26), from_percent(33, 33, 60), from_percent(60, 26, 26), from_percent(33, 60, 33),
        from_percent(60, 33, 60), from_percent(33, 60, 60), from_percent(60, 60, 33), from_percent(80, 80, 80),
    };
}

Screen::Screen() : state(std::make_unique<State>())
{
}
Screen::Screen(const Screen& other)
    : pixels(other.pixels), colours(other.colours), state(std::make_unique<State>(*other.state))
{
}
Screen& Screen::operator=(const Screen& other)
{
    if (this != &other) {
        pixels = other.pixels;
        colours = other.colours;
        state = std::make_unique<State>(*other.state);
    }
    return *this;
}
Screen::Screen(Screen&&) noexcept = default;
Screen& Screen::operator=(Screen&&) noexcept = default;
Screen::~Screen() = default;

void feed(Screen& screen, std::string_view bytes)
{
    State& state = *screen.state;
    parser::Events events;
    while (!bytes.empty()) {
        // Text and a device control string's data, the bulk of what comes,
        // go to the text screen or the string's handler as they come.
        const std::size_t run = parser::run_length(state.parser, bytes);
        if (run > 0) {
            const bool text = state.parser.state == parser::State::ground;
            const auto put = text                       ? text_screen::print
                             : state.device_string >= 0 ? device_strings[state.device_string].put
                                                        : nullptr;
            if (put != nullptr)
                for (const char c : bytes.substr(0, run))
                    put(screen, static_cast<unsigned char>(c));
            bytes.remove_prefix(run);
            continue;
        }
        const int count = parser::step(state.parser, static_cast<unsigned char>(bytes.front()), events);
        for (int i = 0; i < count; ++i)
            act(screen, events[static_cast<std::size_t>(i)]);
        bytes.remove_prefix(1);
    }
}

Rows take_changes(Screen& screen)
{
    const Rows changed = screen.state->changed;
    screen.state->changed = {};
    return changed;
}

}  // namespace vt340
