#include "gif_out.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gif_lib.h>
#include <tuple>
#include <unistd.h>
#include <utility>

#include "recording.hpp"

namespace preview {

namespace {

struct Gif {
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
    std::string fault() const { return GifErrorString(file != nullptr ? file->Error : error); }
};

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
bool begin(Gif& gif, const vt340::ColourMap& colours)
{
    const Palette palette(colours);
    constexpr int colour_resolution = 4;  // bits of a colour index
    static constexpr unsigned char netscape[] = "NETSCAPE2.0";
    static constexpr unsigned char forever[] = {1, 0, 0};  // sub-block 1, a loop count of 0
    EGifSetGifVersion(gif.file, true);
    return EGifPutScreenDesc(gif.file, vt340::screen_width, vt340::screen_height, colour_resolution, 0, palette.map) ==
               GIF_OK &&
           EGifPutExtensionLeader(gif.file, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(gif.file, sizeof netscape - 1, netscape) == GIF_OK &&
           EGifPutExtensionBlock(gif.file, sizeof forever, forever) == GIF_OK &&
           EGifPutExtensionTrailer(gif.file) == GIF_OK;
}

// The frame's changed rows over the one before, standing as long as it does
// (in hundredths of a second), in a palette of its own where its colours are
// not the first frame's.
bool put(Gif& gif, const Frame& frame, const vt340::ColourMap& first_colours)
{
    GraphicsControlBlock control{DISPOSE_DO_NOT, false, frame.milliseconds / 10, NO_TRANSPARENT_COLOR};
    GifByteType extension[4];
    const auto size = static_cast<int>(EGifGCBToExtension(&control, extension));
    if (EGifPutExtension(gif.file, GRAPHICS_EXT_FUNC_CODE, size, extension) != GIF_OK)
        return false;
    const Palette palette(frame.colours);
    if (EGifPutImageDesc(gif.file, 0, frame.changed.first, vt340::screen_width,
                         frame.changed.last - frame.changed.first, false,
                         frame.colours == first_colours ? nullptr : palette.map) != GIF_OK)
        return false;
    for (int y = frame.changed.first; y < frame.changed.last; ++y) {
        // giflib takes the row as its own, unchanged.
        auto* row =
            const_cast<GifPixelType*>(frame.pixels.data() + static_cast<std::ptrdiff_t>(y) * vt340::screen_width);
        if (EGifPutLine(gif.file, row, vt340::screen_width) != GIF_OK)
            return false;
    }
    return true;
}

}  // namespace

std::string write_gif(const std::string& path, const play::Timeline& timeline, vt340::Screen& screen,
                      GifSummary* summary)
{
    // Made as any new file is: giflib's own open makes it readable by its owner alone.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return path + ": " + std::strerror(errno);
    Gif gif;
    gif.file = EGifOpenFileHandle(fd, &gif.error);
    if (gif.file == nullptr) {
        close(fd);
        return path + ": " + gif.fault();
    }
    const vt340::ColourMap first_colours = screen.colours;
    if (!begin(gif, first_colours))
        return path + ": " + gif.fault();
    GifSummary counted;
    const bool recorded = record_frames(timeline, screen, [&](const Frame& frame) {
        ++counted.frames;
        counted.milliseconds += frame.milliseconds;
        return put(gif, frame, first_colours);
    });
    if (!recorded)
        return path + ": " + gif.fault();
    if (summary != nullptr)
        *summary = counted;
    GifFileType* file = std::exchange(gif.file, nullptr);
    if (EGifCloseFile(file, &gif.error) != GIF_OK)
        return path + ": " + gif.fault();
    return "";
}

}  // namespace preview
