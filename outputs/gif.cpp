#include "gif.hpp"

#include <algorithm>
#include <array>
#include <gif_lib.h>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "file.hpp"
#include "recording.hpp"

namespace outputs {

namespace {

struct Gif {
    FileOut out;
    GifFileType* file = nullptr;
    int error = 0;
    Gif() = default;
    Gif(const Gif&) = delete;
    Gif& operator=(const Gif&) = delete;
    ~Gif()
    {
        if (file != nullptr)
            EGifCloseFile(file, &error);
    }
    // Throws the write that failed, where one did, else giflib's own word.
    [[noreturn]] void fail() const
    {
        throw std::runtime_error(fault_of(out, GifErrorString(file != nullptr ? file->Error : error)));
    }
};

// giflib's writes, into the temporary file. giflib is C: nothing is thrown
// through it, and a write that failed is kept for fail().
int write_out(GifFileType* file, const GifByteType* bytes, int size) noexcept
{
    return write_all(static_cast<Gif*>(file->UserData)->out, bytes, static_cast<std::size_t>(size)) ? size : 0;
}

struct Palette {
    ColorMapObject* map;
    explicit Palette(const vt340::ColourMap& colours)
    {
        std::array<GifColorType, std::tuple_size_v<vt340::ColourMap>> entries{};
        for (std::size_t i = 0; i < colours.size(); ++i)
            entries[i] = {colours[i].r, colours[i].g, colours[i].b};
        map = GifMakeMapObject(static_cast<int>(entries.size()), entries.data());
    }
    Palette(const Palette&) = delete;
    Palette& operator=(const Palette&) = delete;
    ~Palette() { GifFreeMapObject(map); }
};

// The screen's size and palette, then the application extension that makes
// players loop.
void begin(Gif& gif, const vt340::ColourMap& colours)
{
    const Palette palette(colours);
    constexpr int colour_resolution = 4;  // bits of a colour index
    static constexpr unsigned char netscape[] = "NETSCAPE2.0";
    static constexpr unsigned char forever[] = {1, 0, 0};  // sub-block 1, a loop count of 0
    EGifSetGifVersion(gif.file, true);
    const bool begun = EGifPutScreenDesc(gif.file, vt340::screen_width, vt340::screen_height, colour_resolution, 0,
                                         palette.map) == GIF_OK &&
                       EGifPutExtensionLeader(gif.file, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
                       EGifPutExtensionBlock(gif.file, sizeof netscape - 1, netscape) == GIF_OK &&
                       EGifPutExtensionBlock(gif.file, sizeof forever, forever) == GIF_OK &&
                       EGifPutExtensionTrailer(gif.file) == GIF_OK;
    if (!begun)
        gif.fail();
}

// The longest a GIF image stands: its delay is 16 bits of hundredths of a
// second, 655.35 s.
constexpr long longest_delay = 65535;

// The rows of the frame, standing for `delay` hundredths of a second, in a
// palette of its own where its colours are not the first frame's.
void put_image(Gif& gif, const Frame& frame, vt340::Rows rows, long delay, const vt340::ColourMap& first_colours)
{
    GraphicsControlBlock control{DISPOSE_DO_NOT, false, static_cast<int>(delay), NO_TRANSPARENT_COLOR};
    GifByteType extension[4];
    const auto size = static_cast<int>(EGifGCBToExtension(&control, extension));
    if (EGifPutExtension(gif.file, GRAPHICS_EXT_FUNC_CODE, size, extension) != GIF_OK)
        gif.fail();
    const Palette palette(frame.colours);
    if (EGifPutImageDesc(gif.file, 0, rows.first, vt340::screen_width, rows.last - rows.first, false,
                         frame.colours == first_colours ? nullptr : palette.map) != GIF_OK)
        gif.fail();
    for (int y = rows.first; y < rows.last; ++y) {
        // giflib takes the row as its own, unchanged.
        auto* row =
            const_cast<GifPixelType*>(frame.pixels.data() + static_cast<std::ptrdiff_t>(y) * vt340::screen_width);
        if (EGifPutLine(gif.file, row, vt340::screen_width) != GIF_OK)
            gif.fail();
    }
}

// The frame's changed rows over the one before, standing as long as it does:
// a frame longer than an image can stand goes on in images of its first
// changed row again, as it is, each as long as one can stand but the last.
// Counts the images in `images`.
void put(Gif& gif, const Frame& frame, const vt340::ColourMap& first_colours, int& images)
{
    long left = frame.milliseconds / 10;
    vt340::Rows rows = frame.changed;
    do {
        const long delay = std::min(left, longest_delay);
        put_image(gif, frame, rows, delay, first_colours);
        ++images;
        left -= delay;
        rows.last = rows.first + 1;
    } while (left > 0);
}

}  // namespace

GifSummary write_gif(const std::string& path, const Playback& playback, vt340::Screen& screen)
{
    Gif gif;
    open_target(gif.out, path);
    gif.file = EGifOpen(&gif, write_out, &gif.error);
    if (gif.file == nullptr)
        gif.fail();
    const vt340::ColourMap first_colours = screen.colours;
    begin(gif, first_colours);
    GifSummary summary;
    const bool ended = record_frames(playback, screen, [&](const Frame& frame) {
        summary.milliseconds += frame.milliseconds;
        put(gif, frame, first_colours, summary.frames);
    });
    if (!ended)
        throw std::runtime_error(path + ": the show was cut short");
    GifFileType* file = std::exchange(gif.file, nullptr);
    if (EGifCloseFile(file, &gif.error) != GIF_OK)
        gif.fail();
    put_in_place(gif.out);
    return summary;
}

}  // namespace outputs
