// The VT340's byte parser on its own: byte sequences and the events they
// give, as DEC's state diagram has them, written out by hand.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "parser.hpp"

using vt340::parser::Action;
using vt340::parser::Parser;
using vt340::parser::State;

namespace {

// The events of `bytes`, one a word: the action's name and its byte, in hex
// where it is not a graphic character ("print A", "execute 0a").
std::string events_of(Parser& parser, std::string_view bytes)
{
    // Indexed by the numeric value of Action, so the names must stand in the order of that
    // enumeration.
    static constexpr std::string_view names[] = {"none",         "print", "execute", "esc_dispatch",
                                                 "csi_dispatch", "hook",  "put",     "unhook"};
    std::string out;
    for (const char b : bytes) {
        vt340::parser::Events events;
        // One byte can give more than one event: the CAN in "\x1bPq#\x18" gives unhook and then
        // execute 18. Only the first `count` entries are read. The cast matters where plain char
        // is signed: 0x9b would otherwise arrive as a negative number.
        const int count = vt340::parser::step(parser, static_cast<unsigned char>(b), events);
        for (int i = 0; i < count; ++i) {
            const auto& e = events[static_cast<std::size_t>(i)];
            if (!out.empty())
                out += ", ";
            out += names[static_cast<int>(e.action)];
            // An unhook is written without a byte, so the expected texts have "unhook" alone, even
            // where a control such as 0x85 brought it about.
            if (e.action == Action::unhook)
                continue;
            // Space and DEL fall outside this range and come out as "20" and "7f", so that a space
            // cannot be mistaken for the separator. For 0xe9 the high half, 14, picks 'e' and the
            // low half picks '9'.
            if (e.byte > 0x20 && e.byte < 0x7f) {
                out += ' ';
                out += static_cast<char>(e.byte);
            } else {
                constexpr char hex[] = "0123456789abcdef";
                out += ' ';
                out += hex[e.byte >> 4];
                out += hex[e.byte & 15];
            }
        }
    }
    return out;
}

// Starts from a new parser on each call, so no case depends on the one before. The overload above
// goes on from the state its caller's parser is in.
std::string events_of(std::string_view bytes)
{
    Parser parser;
    return events_of(parser, bytes);
}

// What was collected for the sequence that `bytes` ends with: its
// parameters, marker and intermediates, as "marker|p1;p2|intermediates".
std::string collected_of(std::string_view bytes)
{
    Parser parser;
    // Run for its effect on `parser` alone; the events are dropped.
    events_of(parser, bytes);
    const auto& q = parser.collected;
    // The fill constructor gives one marker character, or an empty string when the marker is 0,
    // which stands for none.
    std::string out(q.marker != 0 ? 1 : 0, q.marker);
    out += '|';
    for (int i = 0; i < q.count; ++i) {
        if (i > 0)
            out += ';';
        out += std::to_string(q.parameters[static_cast<std::size_t>(i)]);
    }
    out += '|';
    // The count bounds what is copied, so the array needs no terminating zero.
    out.append(q.intermediates.data(), static_cast<std::size_t>(q.intermediate_count));
    return out;
}

}  // namespace

TEST(Parser, EventsOfEachState)
{
    struct Case {
        const char* what;
        // Built from a literal up to its first zero byte, so a case with a NUL in it would be cut
        // short.
        std::string bytes;
        std::string events;
    };
    const Case cases[] = {
        {"text and its controls", "A\r\n\x7f", "print A, execute 0d, execute 0a, print 7f"},
        {"GR's characters are printed as they came", "\xe9\xa0", "print e9, print a0"},
        {"a C1 control is executed", "\x84\x85\x8d", "execute 84, execute 85, execute 8d"},
        {"an escape sequence",
         "\x1b"
         "7\x1b#6\x1b(0",
         "esc_dispatch 7, esc_dispatch 6, esc_dispatch 0"},
        {"a C0 control inside an escape sequence is carried out", "\x1b\n7", "execute 0a, esc_dispatch 7"},
        {"DEL inside one is ignored",
         "\x1b\x7f"
         "8",
         "esc_dispatch 8"},
        {"ESC begins afresh",
         "\x1b(\x1b"
         "8",
         "esc_dispatch 8"},
        {"a control sequence", "\x1b[2;3H", "csi_dispatch H"},
        {"its 8-bit introducer",
         "\x9b"
         "5C",
         "csi_dispatch C"},
        {"a C0 control inside it is carried out and the sequence goes on", "\x1b[2\nC", "execute 0a, csi_dispatch C"},
        {"a private marker after the first byte swallows it", "\x1b[1?hA", "print A"},
        {"a colon swallows it", "\x1b[1:2mA", "print A"},
        {"a parameter after an intermediate swallows it", "\x1b[ 1qA", "print A"},
        {"a C0 control inside a swallowed one is still carried out", "\x1b[?1;?\rhA", "execute 0d, print A"},
        {"seventeen parameters are one too many", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17mA", "print A"},
        {"sixteen are not", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16m", "csi_dispatch m"},
        {"three intermediates are one too many", "\x1b[1 !\"pA", "print A"},
        {"an escape sequence with three intermediates means nothing", "\x1b !\"pA", "print A"},
        {"CAN cancels a sequence and is carried out",
         "\x1b[2\x18"
         "C",
         "execute 18, print C"},
        {"SUB too",
         "\x1b(\x1a"
         "B",
         "execute 1a, print B"},
        {"a device control string", "\x1bP1p\r\nP[1]\x1b\\",
         "hook p, put 0d, put 0a, put P, put [, put 1, put ], "
         "unhook, esc_dispatch \\"},
        {"ended by the 8-bit ST",
         "\x90q#\x9c"
         "A",
         "hook q, put #, unhook, print A"},
        {"CAN ends it and is carried out",
         "\x1bPq#\x18"
         "A",
         "hook q, put #, unhook, execute 18, print A"},
        {"a C1 control ends it and is carried out", "\x1bPq#\x85", "hook q, put #, unhook, execute 85"},
        {"DEL inside it is ignored",
         "\x1bPq#\x7f"
         "1",
         "hook q, put #, put 1"},
        {"C0 controls inside its introducer are ignored", "\x1bP1\n$p", "hook p"},
        {"a colon in its introducer swallows the string", "\x1bP1:2q#1\x1b\\A", "esc_dispatch \\, print A"},
        {"OSC, SOS, PM and APC strings mean nothing to it",
         "\x1b]0;title\a\x1b\\\x1bXsos\x1b\\\x1b^pm\x9c\x1b_apc\x9c"
         "A",
         "esc_dispatch \\, esc_dispatch \\, print A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.events, events_of(c.bytes));
    }
}

TEST(Parser, CollectsParametersMarkerAndIntermediates)
{
    struct Case {
        std::string bytes;
        std::string collected;
    };
    // An empty parameter before a semicolon counts as 0, and no parameter at all leaves the count
    // at 0. 99999 is held at 9999. "\x1b[3)" stops before its final byte, so it shows what is
    // collected midway; with } added the same values are still there after the dispatch.
    const Case cases[] = {
        {"\x1b[H", "||"},    {"\x1b[;5H", "|0;5|"}, {"\x1b[?25l", "?|25|"}, {"\x1b[99999m", "|9999|"},
        {"\x1b[3)", "|3|)"}, {"\x1b[3)}", "|3|)"},  {"\x1bP2$p", "|2|$"},   {"\x1bP0;1;0q", "|0;1;0|"},
        {"\x1b(B", "||("},   {"\x1b$)A", "||$)"},
    };
    for (const Case& c : cases) {
        // Leaves out the leading ESC, which every case here begins with, to keep the trace
        // printable.
        SCOPED_TRACE(c.bytes.substr(1));
        EXPECT_EQ(c.collected, collected_of(c.bytes));
    }
}

// The collected state does not leak from one sequence into the next.
TEST(Parser, EachSequenceBeginsAfresh)
{
    Parser parser;
    // Fills all that can leak: a marker, three parameters and an intermediate, then a device
    // control string with its own parameter and intermediate. The next sequence has none of these,
    // so whatever is found afterwards would be left over. Both calls must share this parser.
    events_of(parser, "\x1b[?1;2;3 q\x1bP5$p\x1b\\");
    EXPECT_EQ("csi_dispatch C", events_of(parser, "\x1b[C"));
    EXPECT_EQ(0, parser.collected.count);
    EXPECT_EQ(0, parser.collected.marker);
    EXPECT_EQ(0, parser.collected.intermediate_count);
    EXPECT_EQ(State::ground, parser.state);
}
