// The one PNG encoder, read back through libpng: the pixels and the palette
// it was given, and its failures said and their memory freed.
#include <gtest/gtest.h>

#include <cstddef>
#include <malloc.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// AddressSanitizer, where it is built in: GCC says so by a macro, clang by
// a feature.
#if defined(__SANITIZE_ADDRESS__)
#define TUBESHOW_TEST_ASAN
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TUBESHOW_TEST_ASAN
#endif
#endif
#if defined(TUBESHOW_TEST_ASAN)
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// The runtime's own interface, as clang's sanitizer/allocator_interface.h
// declares it: GCC installs no such header.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();  // NOLINT(bugprone-reserved-identifier)
#endif
#endif

#include "pictures.hpp"
#include "png_image.hpp"
#include "screen.hpp"

namespace {

// A screen whose pixel values run through every entry, some with high bits
// set, and a colour map of its own.
std::unique_ptr<vt340::Screen> patterned()
{
    auto screen = std::make_unique<vt340::Screen>();
    for (std::size_t i = 0; i < screen->pixels.size(); ++i)
        screen->pixels[i] = static_cast<std::uint8_t>((i / 7 + i / vt340::screen_width) % 16);
    screen->pixels[3] = 0x1f;
    screen->pixels[std::size_t{vt340::screen_width} * 101] = 0xf2;
    for (std::size_t n = 0; n < screen->colours.size(); ++n)
        screen->colours[n] = {static_cast<std::uint8_t>(n * 16), static_cast<std::uint8_t>(255 - n),
                              static_cast<std::uint8_t>(n * 3)};
    return screen;
}

// The entries of the screen's rows [first, last), as the PNG must hold them.
std::vector<std::uint8_t> entries_of(const vt340::Screen& screen, int first, int last)
{
    std::vector<std::uint8_t> entries(screen.pixels.begin() + std::ptrdiff_t{first} * vt340::screen_width,
                                      screen.pixels.begin() + std::ptrdiff_t{last} * vt340::screen_width);
    for (std::uint8_t& entry : entries)
        entry &= 0x0fu;
    return entries;
}

// The bytes of the heap in use. AddressSanitizer's allocator keeps a heap
// of its own, which mallinfo2 does not see, and counts it itself (a freed
// block held in its quarantine counts as free).
std::size_t heap_in_use()
{
#if defined(TUBESHOW_TEST_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

}  // namespace

// A PNG of the screen's rows, whole or a band of them, decodes to those rows'
// colour-map entries (their low four bits) and to the colour map as its
// palette.
TEST(PngImage, DecodesToTheScreensEntriesAndColourMap)
{
    const auto screen = patterned();
    struct Case {
        int first, last;
    };
    for (const Case c : {Case{0, 480}, Case{100, 140}, Case{479, 480}}) {
        SCOPED_TRACE("rows " + std::to_string(c.first) + " to " + std::to_string(c.last));
        std::string png;
        ASSERT_NO_THROW(png = outputs::encode_png(*screen, {c.first, c.last}));
        const test::Png d = test::read_png(png);
        EXPECT_EQ("", d.fault);
        EXPECT_EQ(800u, d.width);
        EXPECT_EQ(static_cast<std::uint32_t>(c.last - c.first), d.height);
        EXPECT_EQ(std::vector<vt340::Rgb>(screen->colours.begin(), screen->colours.end()), d.palette);
        EXPECT_EQ(entries_of(*screen, c.first, c.last), d.pixels);
    }
}

// libpng's own failure (it takes no image of no rows) is thrown in its own
// words after "libpng: ", rows off the screen as the caller's mistake, and
// neither keeps memory: a thousand failures leave the heap as it was, give
// or take a few allocations' worth.
TEST(PngImage, FailuresAreSaidAndFreed)
{
    const auto screen = patterned();
    std::string said;
    try {
        outputs::encode_png(*screen, {5, 5});
    } catch (const std::runtime_error& e) {
        said = e.what();
    }
    EXPECT_TRUE(said.starts_with("libpng: ") && said.size() > 8) << said;
    struct Case {
        vt340::Rows rows;
        const char* fault;
    };
    const Case cases[] = {
        {{-1, 10}, "rows -1 to 10 are not on the screen"},
        {{470, 481}, "rows 470 to 481 are not on the screen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("rows " + std::to_string(c.rows.first) + " to " + std::to_string(c.rows.last));
        try {
            outputs::encode_png(*screen, c.rows);
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(c.fault, e.what());
        }
    }
    const std::size_t before = heap_in_use();
    for (int i = 0; i < 1000; ++i)
        EXPECT_THROW(outputs::encode_png(*screen, {5, 5}), std::runtime_error);
    EXPECT_LT(heap_in_use(), before + 4096) << "libpng's memory of a failed image is not freed";
}
