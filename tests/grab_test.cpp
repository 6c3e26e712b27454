// How the frame grabber reads a screen kept as an XWD file, from files
// written here by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "grab_screen.hpp"

namespace fs = std::filesystem;

TEST(GrabScreen, Area)
{
    tools::Area area;
    ASSERT_TRUE(tools::parse_area("800x480+3+3", area));
    EXPECT_EQ(800, area.width);
    EXPECT_EQ(480, area.height);
    EXPECT_EQ(3, area.left);
    EXPECT_EQ(3, area.top);
    for (const char* bad : {"800x480", "800x480+3", "0x480+3+3", "800x480+-3+3", "800x480+3+3x", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(tools::parse_area(bad, area));
    }
}

namespace {

void put_big_endian(std::string& file, std::uint32_t value)
{
    for (const int shift : {24, 16, 8, 0})
        file += static_cast<char>((value >> shift) & 0xffu);
}

// An XWD file of a screen of 4x3 pixels as Xvfb -fbdir keeps it: the header
// (25 fields and a name), two colour-map entries, then 32-bit pixels with
// the least significant byte first, red in bits 16 to 23. The pixel at (x,
// y) has red 10x + y, green 100 + y, blue 200 + x.
std::string xwd_file(std::uint32_t bits_per_pixel = 32, std::uint32_t red_mask = 0xff0000)
{
    const std::string name = "Xvfb main window";
    const std::uint32_t fields[25] = {
        static_cast<std::uint32_t>(100 + name.size() + 1),  // header_size
        7,                                                  // file_version
        2,                                                  // pixmap_format: Z pixmap
        24,                                                 // pixmap_depth
        4,                                                  // pixmap_width
        3,                                                  // pixmap_height
        0,                                                  // xoffset
        0,                                                  // byte_order: least significant byte first
        32,                                                 // bitmap_unit
        0,                                                  // bitmap_bit_order
        32,                                                 // bitmap_pad
        bits_per_pixel,
        20,  // bytes_per_line: 16 and 4 of padding
        4,   // visual_class: TrueColor
        red_mask,
        0x00ff00,
        0x0000ff,
        8,    // bits_per_rgb
        256,  // colormap_entries
        2,    // ncolors
        4,
        3,
        0,
        0,
        0,  // window width, height, x, y, border width
    };
    std::string file;
    for (const std::uint32_t field : fields)
        put_big_endian(file, field);
    file += name;
    file += '\0';
    file += std::string(24, '\x55');  // two colour-map entries of 12 bytes
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            file += static_cast<char>(200 + x);     // blue
            file += static_cast<char>(100 + y);     // green
            file += static_cast<char>(10 * x + y);  // red
            file += '\0';
        }
        file += std::string(4, '\x77');
    }
    return file;
}

struct TemporaryFile {
    std::string path;
    explicit TemporaryFile(const std::string& contents)
    {
        char name[] = "/tmp/tubeshow-grab-XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        if (fd >= 0) {
            EXPECT_EQ(static_cast<ssize_t>(contents.size()), write(fd, contents.data(), contents.size()));
            close(fd);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() { fs::remove(path); }
};

}  // namespace

// The area 2x2+1+1 comes out as RGB; a second look finds nothing new, and a
// change to one pixel of the file is a change of its row alone.
TEST(GrabScreen, TakesTheAreaAndItsChanges)
{
    const std::string contents = xwd_file();
    const TemporaryFile file(contents);
    tools::Screen screen;
    ASSERT_EQ("", tools::map_screen(file.path, screen));
    EXPECT_EQ(4, screen.width);
    EXPECT_EQ(3, screen.height);
    const tools::Area area{2, 2, 1, 1};
    ASSERT_TRUE(tools::within(screen, area));
    EXPECT_FALSE(tools::within(screen, {2, 2, 3, 1}));
    EXPECT_FALSE(tools::within(screen, {2, 3, 1, 1}));

    std::vector<unsigned char> raw;
    std::vector<unsigned char> rgb;
    tools::Rows rows = tools::take_area(screen, area, raw, rgb);
    EXPECT_EQ(0, rows.first);
    EXPECT_EQ(2, rows.last);
    const std::vector<unsigned char> expected = {
        11, 101, 201, 21, 101, 202,  // (1, 1), (2, 1)
        12, 102, 201, 22, 102, 202,  // (1, 2), (2, 2)
    };
    EXPECT_EQ(expected, rgb);
    EXPECT_TRUE(tools::take_area(screen, area, raw, rgb).empty());

    // The red of (2, 2): the mapping is shared, so the change shows at once.
    const std::size_t offset = contents.size() - (20 - 4 * 2) + 2;
    const int fd = open(file.path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(1, pwrite(fd, "\x63", 1, static_cast<off_t>(offset)));
    close(fd);
    rows = tools::take_area(screen, area, raw, rgb);
    EXPECT_EQ(1, rows.first);
    EXPECT_EQ(2, rows.last);
    EXPECT_EQ(0x63, rgb[9]);  // the red of the area's fourth pixel
}

TEST(GrabScreen, RefusesWhatIsNoScreen)
{
    const TemporaryFile sixteen_bits(xwd_file(16));
    const TemporaryFile odd_mask(xwd_file(32, 0xfc0000));
    const TemporaryFile cut(xwd_file().substr(0, 200));
    const TemporaryFile tiny("P6 4 3 255\n");
    struct Case {
        std::string path;
        const char* fault;
    };
    const Case cases[] = {
        {"/nonexistent/Xvfb_screen0", "/nonexistent/Xvfb_screen0: No such file or directory"},
        {"/", "/: "},
        {sixteen_bits.path, ": the screen's pixels are not 32 bits with 8 each of red, green and blue"},
        {odd_mask.path, ": the screen's pixels are not 32 bits with 8 each of red, green and blue"},
        {cut.path, ": the XWD header does not fit the file"},
        {tiny.path, ": too short for an XWD file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        tools::Screen screen;
        const std::string fault = tools::map_screen(c.path, screen);
        EXPECT_NE(std::string::npos, fault.find(c.fault)) << fault;
        EXPECT_EQ(nullptr, screen.pixels);
    }
}
