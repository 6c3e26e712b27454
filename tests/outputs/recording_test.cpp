// The recording and the pictures of a show made up here, and the GIF and PNG
// files they become, read back through giflib and libpng.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "expected.hpp"
#include "gif.hpp"
#include "pictures.hpp"
#include "png.hpp"
#include "process.hpp"
#include "recording.hpp"
#include "sandbox.hpp"
#include "support.hpp"
#include "thrown.hpp"

namespace fs = std::filesystem;
using outputs::Frame;
using outputs::Picture;
using vt340::Rows;
using vt340::Screen;

namespace {

// "A" in the text screen's first cell at once, "B" in the second at 120 ms,
// when the show ends: plain text, in cells of 10x20 pixels from the top-left
// corner.
std::optional<double> two_letters(const play::Processed& processed)
{
    processed("A", 0) && processed("B", 0.12);
    return 0.12;
}

// The same as steps: "A", a pause of 200 ms and "B".
play::Steps two_letters_steps()
{
    return {play::write_of("A"), play::sleep_of(200'000'000), play::write_of("B")};
}

// Whether any pixel of the cell at column `column` of the first text row is
// drawn.
bool cell_drawn(const std::uint8_t* pixels, int column)
{
    for (int y = 0; y < 20; ++y)
        for (int x = 10 * column; x < 10 * column + 10; ++x)
            if (pixels[y * vt340::screen_width + x] != 0)
                return true;
    return false;
}

struct Recorded {
    std::vector<vt340::Rows> changed;
    std::vector<long> milliseconds;
    std::vector<std::vector<std::uint8_t>> pixels;
};

Recorded record(const outputs::Playback& show)
{
    Recorded recorded;
    const auto screen = std::make_unique<vt340::Screen>();
    EXPECT_TRUE(outputs::record_frames(show, *screen, [&](const Frame& frame) {
        recorded.changed.push_back(frame.changed);
        recorded.milliseconds.push_back(frame.milliseconds);
        recorded.pixels.emplace_back(frame.pixels.begin(), frame.pixels.end());
    })) << "the show played to its end";
    return recorded;
}

}  // namespace

// Frames at 0, 50, 100 and 150 ms: "A" stands from the first, "B" from the
// fourth, the tick after it came; the frames in between are merged into the
// first, and the last is held for 3 s.
TEST(Recording, FramesAtTheTicksOfItsClock)
{
    const Recorded recorded = record(two_letters);
    ASSERT_EQ(2u, recorded.changed.size());
    EXPECT_EQ((std::vector<long>{150, 3000}), recorded.milliseconds);
    EXPECT_EQ((vt340::Rows{0, 480}), recorded.changed[0]) << "the first frame is the whole picture";
    EXPECT_TRUE(cell_drawn(recorded.pixels[0].data(), 0));
    EXPECT_FALSE(cell_drawn(recorded.pixels[0].data(), 1));
    EXPECT_TRUE(cell_drawn(recorded.pixels[1].data(), 1));
    EXPECT_FALSE(recorded.changed[1].empty());
    EXPECT_GE(recorded.changed[1].first, 0);
    EXPECT_LE(recorded.changed[1].last, 20) << "the second frame is the rows in which B differs";
}

// The terminal told to wait (S(T30), half a second) holds up what comes
// after, each time it is told, the second wait as the first: the screen is
// erased in entry 3 at 500 ms, not at once, in entry 5 at 1000 ms, and the
// recording is longer by as much. Each frame's first pixel, in order.
TEST(Recording, EveryDelayOfTheTerminalHoldsUpWhatFollows)
{
    struct Case {
        const char* drawing;
        std::vector<long> milliseconds;
        std::vector<int> first_pixels;
    };
    const Case cases[] = {
        {"\x1bP1pS(T30)S(I3)S(E)\x1b\\", {500, 3000}, {0, 3}},
        {"\x1bP1pS(T30)S(I3)S(E)S(T30)S(I5)S(E)\x1b\\", {500, 500, 3000}, {0, 3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::escaped(c.drawing));
        const Recorded recorded = record([&c](const play::Processed& processed) {
            processed(c.drawing, 0);
            return 0.0;
        });
        EXPECT_EQ(c.milliseconds, recorded.milliseconds);
        std::vector<int> first_pixels;
        first_pixels.reserve(recorded.pixels.size());
        for (const std::vector<std::uint8_t>& pixels : recorded.pixels)
            first_pixels.push_back(pixels.at(0));
        EXPECT_EQ(c.first_pixels, first_pixels);
    }
}

// A byte that comes a thousand million seconds after the one before, some
// 32 years, is recorded at once: "A" stands that long, to the tick, then "B"
// for the hold; its ticks would take hours to go through one by one.
TEST(Recording, ALongTimeWithNothingDrawnTakesNoLongerThanAShortOne)
{
    const play::Ended ended = play::run_child(
        [] {
            const Recorded recorded = record([](const play::Processed& processed) {
                processed("A", 0) && processed("B", 1e9);
                return 1e9;
            });
            for (const long milliseconds : recorded.milliseconds)
                std::fprintf(stderr, "%ld ", milliseconds);
            std::fprintf(stderr, "%s", cell_drawn(recorded.pixels.back().data(), 1) ? "B" : "no B");
        },
        {}, std::chrono::seconds(20));
    ASSERT_EQ(0, ended.status) << "still recording after 20 s; it said: " << ended.errors;
    EXPECT_EQ("1000000000000 3000 B", ended.errors);
}

TEST(Recording, PicturesAtEachPauseAndTheLast)
{
    std::vector<std::size_t> numbers;
    std::vector<bool> b_drawn;
    std::vector<double> clocks;
    const auto screen = std::make_unique<vt340::Screen>();
    outputs::Pictures pictures(*screen, [&](const Picture& picture) {
        numbers.push_back(picture.number);
        b_drawn.push_back(cell_drawn(picture.screen.pixels.data(), 1));
        clocks.push_back(picture.clock);
    });
    for (const play::Step& step : two_letters_steps())
        outputs::draw_step(pictures, step);
    outputs::draw_last(pictures);
    EXPECT_EQ((std::vector<std::size_t>{1, 2}), numbers);
    EXPECT_EQ((std::vector<bool>{false, true}), b_drawn);
    EXPECT_EQ((std::vector<double>{0, 0.2}), clocks);
    EXPECT_EQ("0001-000.000s.png", outputs::picture_name(1, 0, false));
    EXPECT_EQ("0198-037.600s-last.png", outputs::picture_name(198, 37.6, true));
}

// Read back: the frames' delays, the VT340's colour map as the palette, and
// the last frame laid over the first gives the screen at the end. A show cut
// short (its file could not be read to the end) leaves no GIF.
TEST(Recording, GifHoldsTheFramesInTheScreensColours)
{
    const test::TemporaryFolder folder;
    const std::string cut = folder.path / "cut.gif";
    EXPECT_EQ(cut + ": the show was cut short", test::thrown_by([&] {
                  outputs::write_gif(
                      cut,
                      [](const play::Processed& processed) -> std::optional<double> {
                          processed("A", 0);
                          return std::nullopt;
                      },
                      *std::make_unique<vt340::Screen>());
              }));
    EXPECT_TRUE(fs::is_empty(folder.path)) << "neither the GIF nor its temporary file";
    const std::string path = folder.path / "show.gif";
    ASSERT_NO_THROW(outputs::write_gif(path, two_letters, *std::make_unique<vt340::Screen>()));
    const test::Gif gif = test::read_gif(path);
    ASSERT_EQ("", gif.fault);
    EXPECT_EQ(800, gif.width);
    EXPECT_EQ(480, gif.height);
    ASSERT_EQ(2u, gif.images.size());
    const vt340::ColourMap colours = vt340::vt340_colour_map();
    EXPECT_EQ(std::vector<vt340::Rgb>(colours.begin(), colours.end()), gif.colours);
    std::vector<int> delays;
    delays.reserve(gif.images.size());
    for (const test::GifImage& image : gif.images)
        delays.push_back(image.centiseconds);
    EXPECT_EQ((std::vector<int>{15, 300}), delays) << "hundredths of a second";
    EXPECT_EQ((std::vector<int>{0, 0, 800, 480}),
              (std::vector<int>{gif.images[0].left, gif.images[0].top, gif.images[0].width, gif.images[0].height}))
        << "the first image is the whole screen";
    const Recorded recorded = record(two_letters);
    EXPECT_EQ(recorded.pixels[1], test::laid(gif, 2));
}

// A frame that stands longer than a GIF's image can (its delay is 16 bits of
// hundredths of a second, 655.35 s) stands its whole time, in images of at
// most that long: the first with what changed, those after it a row of the
// same picture again. "A" stands for the pause, "B" for the hold.
TEST(Recording, GifFrameLongerThanAnImageStandsItsWholeTime)
{
    const struct {
        double pause;
        std::vector<int> delays_of_a;
    } cases[] = {
        {655.3, {65530}},
        {655.35, {65535}},
        {655.4, {65535, 5}},
        {700, {65535, 4465}},
        {1310.7, {65535, 65535}},
        {86'400,
         [] {
             std::vector<int> day(131, 65535);
             day.push_back(8'640'000 - 131 * 65535);
             return day;
         }()},
    };
    const test::TemporaryFolder folder;
    const std::string path = folder.path / "long.gif";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pause);
        const outputs::Playback show = [&c](const play::Processed& processed) {
            processed("A", 0) && processed("B", c.pause);
            return c.pause;
        };
        outputs::GifSummary summary;
        ASSERT_NO_THROW(summary = outputs::write_gif(path, show, *std::make_unique<vt340::Screen>()));
        const test::Gif gif = test::read_gif(path);
        ASSERT_EQ("", gif.fault);
        ASSERT_GE(gif.images.size(), 2u);
        std::vector<int> delays;
        for (std::size_t i = 0; i < gif.images.size(); ++i) {
            const test::GifImage& image = gif.images[i];
            delays.push_back(image.centiseconds);
            ASSERT_EQ(800, image.width);
            if (i > 0 && i + 1 < gif.images.size()) {
                EXPECT_EQ(1, image.height) << "image " << i << " is A's picture again";
            }
        }
        std::vector<int> expected = c.delays_of_a;
        expected.push_back(300);
        EXPECT_EQ(expected, delays) << "hundredths of a second";
        EXPECT_EQ(static_cast<int>(expected.size()), summary.frames);
        EXPECT_EQ(std::lround(c.pause * 1000) + 3000, summary.milliseconds);
        const Recorded recorded = record(show);
        ASSERT_EQ(2u, recorded.pixels.size());
        EXPECT_EQ(recorded.pixels[0], test::laid(gif, gif.images.size() - 1))
            << "A stands as it was drawn until B comes";
        EXPECT_EQ(recorded.pixels[1], test::laid(gif, gif.images.size()));
    }
}

// At the designed pace, each write drawn as it is made, the recording is as
// long as the show's pauses, 37.6 s, and the 3 s that the last frame holds,
// in the summary and in the GIF's own delays alike.
TEST(Recording, AtTheDesignedPaceTheShowsPausesAndTheHold)
{
    const play::Steps steps = test::expected_whole_show();
    ASSERT_EQ(37'600'000'000u, play::total_nanoseconds(steps));
    const test::TemporaryFolder folder;
    const std::string path = folder.path / "designed.gif";
    outputs::GifSummary summary;
    const outputs::Playback show = [&steps](const play::Processed& processed) {
        return play::play_designed(play::steps_in(steps), processed);
    };
    ASSERT_NO_THROW(summary = outputs::write_gif(path, show, *std::make_unique<vt340::Screen>()));
    EXPECT_EQ(37'600 + outputs::recording_hold_ms, summary.milliseconds);
    const test::Gif gif = test::read_gif(path);
    ASSERT_EQ("", gif.fault);
    long centiseconds = 0;
    for (const test::GifImage& image : gif.images)
        centiseconds += image.centiseconds;
    EXPECT_EQ(static_cast<std::size_t>(summary.frames), gif.images.size());
    EXPECT_EQ(3760 + 300, centiseconds);
}

TEST(Recording, PngsNamedInShowOrder)
{
    const test::TemporaryFolder folder;
    const std::string pictures = folder.path / "pictures";
    ASSERT_NO_THROW(outputs::make_folder(pictures));
    ASSERT_NO_THROW(outputs::make_folder(pictures)) << "a folder that is there already is taken as it is";
    const auto screen = std::make_unique<vt340::Screen>();
    outputs::Pictures taken(*screen, [&](const Picture& picture) { outputs::write_picture(pictures, picture); });
    for (const play::Step& step : two_letters_steps())
        ASSERT_NO_THROW(outputs::draw_step(taken, step));
    ASSERT_NO_THROW(outputs::draw_last(taken));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(pictures))
        names.push_back(entry.path().filename());
    std::ranges::sort(names);
    ASSERT_EQ((std::vector<std::string>{"0001-000.000s.png", "0002-000.200s-last.png"}), names);

    const test::Png png = test::read_png_file(pictures + "/" + names[1]);
    ASSERT_EQ("", png.fault);
    EXPECT_EQ(800u, png.width);
    EXPECT_EQ(480u, png.height);
    const vt340::ColourMap map = vt340::vt340_colour_map();
    EXPECT_EQ(std::vector<vt340::Rgb>(map.begin(), map.end()), png.palette) << "the palette is the colour map";
    EXPECT_EQ(record(two_letters).pixels.back(), png.pixels) << "the last picture is the screen at the end";

    // A folder that cannot be made is said.
    EXPECT_EQ("/nonexistent/pictures: No such file or directory",
              test::thrown_by([] { outputs::make_folder("/nonexistent/pictures"); }));
}
