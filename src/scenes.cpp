#include "scenes.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "primitives.hpp"
#include "regis.hpp"
#include "writer.hpp"

namespace tubeshow {

namespace {

// The show's four pauses; a longer rest is two of them in a row, each its own
// sleep, as the show was timed.
constexpr Duration s2{2, 0};
constexpr Duration s1{1, 0};
constexpr Duration ms500{0, 500'000'000};
constexpr Duration ms100{0, 100'000'000};

}  // namespace

// Plain text on the terminal's text screen, before any graphics.
void intro_lines(int device)
{
    emit(device, "Yo let's go!\r\n");
    pause(s1);
    emit(device, "Who likes terminals?\r\n");
    pause(s1);
    emit(device, "Old-fashioned trash?\r\n");
    // The third line stands 2 s, and the screen 1 s more before the first
    // title: 3 s in all.
    pause(s2);
    pause(s1);
}

void title_screens(int device)
{
    emit(device, ENTER_REGIS);
    emit(device, "S(E)");
    emit(device, "P[10,10]W(I(W))T(S02)\"How about a terminal with GFX?\"");
    emit(device, LEAVE_REGIS);
    pause(s1);

    // Drawn over the first screen: COLOR in green, GRAPHICS? in magenta.
    emit(device, ENTER_REGIS);
    emit(device, "P[10,30]W(I(G))T(S03)\"COLOR \"W(I(M))T(S03)\"GRAPHICS?\"");
    emit(device, LEAVE_REGIS);
    pause(s2);
}

// The background takes colour-map entries 1, 2, 3 and 0 in turn; the screen is
// left erased in entry 0.
void background_flashes(int device)
{
    for (const std::string_view flash : {"S(I1) S(E)", "S(I2) S(E)", "S(I3) S(E)", "S(I0) S(E)"}) {
        emit(device, ENTER_REGIS);
        emit(device, flash);
        emit(device, LEAVE_REGIS);
        pause(ms100);
    }
    emit(device, ENTER_REGIS);
    emit(device, "S(E)");
    emit(device, LEAVE_REGIS);
}

namespace {

// A message that slides in on its row.
struct Slide {
    Message message;
    std::int64_t y;
};

// Each on a row of its own, 35 apart.
// clang-format off
constexpr Slide slides[] = {
    // message                                       y
    {"Hey Brightharbour!",                           5},
    {"This is a ReGIS demo :)",                     40},
    {"Terminal graphics started in the 60ies...",   75},
    {"... and still work in 2024!",                110},
    {"Okay, we need something fancy now...",       145},
};
// clang-format on

}  // namespace

// Each message slides in from beyond the left edge, 20 units a frame, and
// stops at x = 10. text_at wipes the row before each frame.
void slide_messages(int device)
{
    for (const Slide& slide : slides) {
        for (std::int64_t x = -410; x <= 10; x += 20) {
            pause(ms100);  // before every frame, a message's first too
            text_at(device, slide.message, x, slide.y);
        }
        // A message stands 1 s once it is in place; the next one's first frame
        // comes after its own 100 ms.
        pause(s1);
    }
    // The last message stands 1 s more before the ripple erases the screen:
    // 2 s in all.
    pause(s1);
}

namespace {

// The ring climbs on phases ending in 8 and falls on multiples of ten, so no
// phase repeats at a turn.
constexpr std::uint64_t climbing[] = {18, 28, 38, 48, 58, 68, 78, 88, 98, 108, 118, 128, 138, 148};
constexpr std::uint64_t falling[] = {140, 130, 120, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10};

}  // namespace

void ripple_sequence(int device)
{
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto run : {std::span(climbing), std::span(falling)}) {
            for (const std::uint64_t phase : run) {
                fancy(device, phase);
                pause(ms100);
            }
        }
    }
}

namespace {

struct Step {
    std::int64_t dx;
    std::int64_t dy;
};

// The figure's outline as relative steps, each drawn 3 times its size by v3.
// Run A is the closed outline; B a four-sided shape inside it; C a shape
// closed on its first point, then the arc; D two strokes after the arc.
// clang-format off
constexpr Step run_a[] = {
    // dx   dy          point reached, from the frame's position
    {  1,   1},      // (3, 3)
    { 45,  17},      // (138, 54)
    { 14,  -9},      // (180, 27)
    { -1,  -3},      // (177, 18)
    {-12,  -5},      // (141, 3)
    { -9,  -3},      // (114, -6)
    {  9,   3},      // (141, 3)
    { 17,  -9},      // (192, -24)
    { -1,  -1},      // (189, -27)
    { -7,  -4},      // (168, -39)
    {  8,  -3},      // (192, -48)
    {  0, -14},      // (192, -90)
    {-18, -10},      // (138, -120)
    {-14,   3},      // (96, -111)
    { -4,  -2},      // (84, -117)
    { -5,   2},      // (69, -111)
    {  0,  18},      // (69, -57)
    { 10,   6},      // (99, -39)
    { -4,   2},      // (87, -33)
    { -1,   1},      // (84, -30)
    { 10,   8},      // (114, -6)
    {-22,  -9},      // (48, -33)
    {-16,  11},      // (0, 0)
};
constexpr Step run_b[] = {
    {  0, -11},      // (76, -98)
    { 14,   8},      // (118, -74)
    {  0,  11},      // (118, -41)
    {-14,  -8},      // (76, -65)
};
constexpr Step run_c[] = {
    {  9,   5},      // (127, -24)
    {  0, -19},      // (127, -81)
    {-19, -10},      // (70, -111)
    {  3,  -1},      // (79, -114)
    { 19,  10},      // (136, -84)
    {  2,  -1},      // (142, -87)
    {-15,  -8},      // (97, -111)
    { 15,   8},      // (142, -87)
    {  2,   2},      // (148, -81)
    { 15,  -3},      // (193, -90)
    {-15,   3},      // (148, -81)
    { -2,  -2},      // (142, -87)
    { -2,   1},      // (136, -84)
    {  0,  19},      // (136, -27)
    { -3,   1},      // (127, -24)
};
constexpr Step run_d[] = {
    { -5,   2},
    { 11,  -4},
};
// clang-format on

// The shape the steps make, checked where the program is compiled.
struct Point {
    std::int64_t x;
    std::int64_t y;
};

// Where a run of steps started at `from` ends, in screen units.
constexpr Point end_of(std::span<const Step> run, Point from = {0, 0})
{
    for (const Step step : run)
        from = {from.x + 3 * step.dx, from.y + 3 * step.dy};
    return from;
}

constexpr bool closes(std::span<const Step> run)
{
    const Point end = end_of(run);
    return end.x == 0 && end.y == 0;
}

// Every point of the run lies within 0 to 193 across and -120 to 54 down from
// the frame's position.
constexpr bool within_bounds(std::span<const Step> run, Point from)
{
    for (std::size_t i = 0; i <= run.size(); ++i) {
        const Point point = end_of(run.first(i), from);
        if (point.x < 0 || point.x > 193 || point.y < -120 || point.y > 54)
            return false;
    }
    return true;
}

constexpr Point moved(Point from, Point by)
{
    return {from.x + by.x, from.y + by.y};
}

constexpr Point start_b = moved(end_of(run_a), {76, -65});          // "P[+76,-65]"
constexpr Point start_c = moved(end_of(run_b, start_b), {24, 26});  // "P[+24,+26]"
static_assert(std::size(run_a) == 23 && std::size(run_b) == 4 && std::size(run_c) == 15 && std::size(run_d) == 2);
static_assert(closes(run_a), "run A returns to the frame's position");
static_assert(closes(run_b), "run B closes on its start");
static_assert(closes(std::span(run_c).subspan(1)), "run C's last 14 steps close on its first point");
static_assert(within_bounds(run_a, {0, 0}) && within_bounds(run_b, start_b) && within_bounds(run_c, start_c),
              "the figure stays within its bounds");

void strokes(int device, std::span<const Step> run)
{
    for (const Step step : run)
        v3(device, step.dx, step.dy);
}

}  // namespace

// The figure climbs 16 right and 8 up a frame; each frame erases the screen
// and draws the whole figure anew, and the last one stays under the captions.
void fly_figure(int device)
{
    for (std::int64_t k = 0; k < 10; ++k) {
        emit(device, ENTER_REGIS);
        emit(device, "S(E)");
        emit(device, "W(I(W))");
        // Writes 4, 28, 33 and 49 each end by opening a vector command for the steps.
        emit(device, join("P[", decimal(100 + 16 * k), ",", decimal(270 - 8 * k), "]V(W(S1))V"));
        strokes(device, run_a);
        emit(device, "P[+76,-65]V(W(S1))V");
        strokes(device, run_b);
        emit(device, "P[+24,+26]V(W(S1))V");
        strokes(device, run_c);
        emit(device, "C(A+125C)[+10,-11](E)V");
        strokes(device, run_d);
        emit(device, LEAVE_REGIS);
        pause(ms100);
    }
    text_at(device, "Where have you been?", 120, 260);
    pause(s1);
    text_at(device, "Get a VT340!", 180, 290);
    // The second caption stands 2 s, and the screen 100 ms more before the
    // logo erases it: 2.1 s in all.
    pause(s2);
    pause(ms100);
}

// White, yellow and blue shaded shapes, then RISC in blue and -V in yellow.
void draw_logo(int device)
{
    emit(device, ENTER_REGIS);
    emit(device, "S(E)");
    emit(device, "W(I(W))");
    emit(device, "P[112,37]V(W(S1))(B)[+100,][,+105][-100,](E)");
    emit(device, "W(I(Y))");
    emit(device, "P[150,39]V(W(S1))(B)[+60,][,+30][-60,](E)");
    emit(device, "P[114,70]V(W(S1))(B)[+58,+58][+37,-58][-95,](E)");
    emit(device, "W(I(W))");
    emit(device, "P[144,70]C(W(S1))[+31]C(W(S1,E))[+0]");
    emit(device, "W(I(B))");
    emit(device, "P[140,70]C(W(S1))[+20]C(W(S1,E))[+0]");
    emit(device, "P[120,50]V(W(S1))(B)[+25,][,+40][-25,](E)");
    emit(device, "P[114,50]V(W(S1))(B)[+6,][,+90][-6,](E)");
    emit(device, "P[120,140]V(W(S1))(B)[,-40][+40,+40][-40,](E)");
    emit(device, "P[210,140]V(W(S1))(B)[,-40][-25,+40][+25,](E)");
    emit(device, "P[80,160]W(I(B))T(S03)\"RISC\"W(I(Y))T(S03)\"-V\"");
    emit(device, LEAVE_REGIS);
}

namespace {

struct Credit {
    Message text;
    std::int64_t x;
    std::int64_t y;
    std::optional<Duration> pause_after;
};

constexpr std::optional<Duration> no_pause;

// The question's band ends just above the logo; the other lines stand 35 apart,
// each band overlapping the one above by a unit, the last ending at y 471.
// clang-format off
constexpr Credit credits[] = {
    // text                                        x    y  pause after
    {"Is this the future?",                       10,   0, s2},
    {"Cheers to Pemberquill,",                    40, 260, no_pause},
    {"Glimmerstock, Wirebench, Solderpit,",       74, 295, no_pause},
    {"as well as the communities around",         82, 330, no_pause},
    {"Open Source Firmware, Plan 9 and RISC-V",   40, 365, ms500},
    {"fly to the sky on GIGI and shout to ...",   44, 400, no_pause},
    {"Yours truly - Tovanryx",                   190, 435, no_pause},  // main closes the device next
};
// clang-format on

}  // namespace

void closing_credits(int device)
{
    for (const Credit& credit : credits) {
        text_at(device, credit.text, credit.x, credit.y);
        if (credit.pause_after)
            pause(*credit.pause_after);
    }
}

}  // namespace tubeshow
