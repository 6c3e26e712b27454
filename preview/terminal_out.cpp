#include "terminal_out.hpp"

#include <algorithm>
#include <chafa.h>
#include <numeric>
#include <sys/ioctl.h>
#include <utility>
#include <vector>

namespace preview {

namespace {

// Kitty keeps every image sent; each frame deletes the ones before it.
constexpr std::string_view kitty_delete = "\x1b_Ga=d,d=A\x1b\\";
constexpr int sixel_band = 6;  // the pixel rows of one line of sixels

struct Unref {
    void operator()(ChafaCanvasConfig* config) const { chafa_canvas_config_unref(config); }
    void operator()(ChafaCanvas* canvas) const { chafa_canvas_unref(canvas); }
    void operator()(ChafaSymbolMap* map) const { chafa_symbol_map_unref(map); }
    void operator()(ChafaTermInfo* info) const { chafa_term_info_unref(info); }
};
using Config = std::unique_ptr<ChafaCanvasConfig, Unref>;

// A canvas drawn from the screen's rows [first, last) at the window's row
// `row`, counted from 1.
struct Strip {
    std::unique_ptr<ChafaCanvas, Unref> canvas;
    int first;
    int last;
    int row;
};

Config config_of(ChafaPixelMode mode, ChafaCanvasMode colours)
{
    Config config(chafa_canvas_config_new());
    chafa_canvas_config_set_dither_mode(config.get(), CHAFA_DITHER_MODE_NONE);
    chafa_canvas_config_set_preprocessing_enabled(config.get(), FALSE);
    chafa_canvas_config_set_pixel_mode(config.get(), mode);
    chafa_canvas_config_set_canvas_mode(config.get(), colours);
    return config;
}

// Symbols: one line of the window a strip, so that a frame redraws only the
// lines whose pixels changed. Half blocks and the full block are in the
// Linux console's font too.
std::vector<Strip> symbol_strips(Colours colours, const Window& window)
{
    const ChafaCanvasMode mode = colours == Colours::direct        ? CHAFA_CANVAS_MODE_TRUECOLOR
                                 : colours == Colours::palette_256 ? CHAFA_CANVAS_MODE_INDEXED_240
                                                                   : CHAFA_CANVAS_MODE_INDEXED_16_8;
    const Config config = config_of(CHAFA_PIXEL_MODE_SYMBOLS, mode);
    const float ratio = window.cell_width > 0 && window.cell_height > 0
                            ? static_cast<float>(window.cell_width) / static_cast<float>(window.cell_height)
                            : 0.5F;
    int columns = window.columns;
    int lines = std::max(1, window.rows - 1);
    chafa_calc_canvas_geometry(vt340::screen_width, vt340::screen_height, &columns, &lines, ratio, TRUE, FALSE);
    chafa_canvas_config_set_geometry(config.get(), columns, 1);
    const std::unique_ptr<ChafaSymbolMap, Unref> symbols(chafa_symbol_map_new());
    const auto tags = colours == Colours::palette_16
                          ? CHAFA_SYMBOL_TAG_HALF | CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_SPACE
                          : CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_SPACE;
    chafa_symbol_map_add_by_tags(symbols.get(), static_cast<ChafaSymbolTags>(tags));
    chafa_canvas_config_set_symbol_map(config.get(), symbols.get());
    chafa_canvas_config_set_optimizations(config.get(), CHAFA_OPTIMIZATION_REUSE_ATTRIBUTES);
    // Fewer symbols tried for each cell than libchafa's default (0.5): the
    // show is solid shapes and thick text, and it costs half as much.
    chafa_canvas_config_set_work_factor(config.get(), 0.2F);
    std::vector<Strip> strips;
    strips.reserve(static_cast<std::size_t>(lines));
    for (int line = 0; line < lines; ++line)
        strips.push_back({std::unique_ptr<ChafaCanvas, Unref>(chafa_canvas_new(config.get())),
                          line * vt340::screen_height / lines, (line + 1) * vt340::screen_height / lines, line + 1});
    return strips;
}

// Images: the whole picture in one, or for sixel in a terminal whose cell
// size is known, in bands of whole cells and whole lines of sixels, each
// placed at its cell row, so that a frame sends only the bands whose pixels
// changed. Kitty and iTerm2 place an image in cells: without the cell size,
// 10x20 pixels are taken.
std::vector<Strip> image_strips(Output output, const Window& window)
{
    const bool cells_known = window.cell_width > 0 && window.cell_height > 0;
    double scale = 1;
    if (cells_known) {
        scale = std::min(scale, static_cast<double>(window.columns * window.cell_width) / vt340::screen_width);
        scale = std::min(scale,
                         static_cast<double>(std::max(1, window.rows - 1) * window.cell_height) / vt340::screen_height);
    }
    const int width = std::max(1, static_cast<int>(vt340::screen_width * scale));
    const int height = std::max(1, static_cast<int>(vt340::screen_height * scale));
    std::vector<Strip> strips;
    if (output != Output::sixel) {
        const Config config = config_of(output == Output::kitty ? CHAFA_PIXEL_MODE_KITTY : CHAFA_PIXEL_MODE_ITERM2,
                                        CHAFA_CANVAS_MODE_TRUECOLOR);
        const int cell_width = cells_known ? window.cell_width : 10;
        const int cell_height = cells_known ? window.cell_height : 20;
        chafa_canvas_config_set_cell_geometry(config.get(), cell_width, cell_height);
        chafa_canvas_config_set_geometry(config.get(), (width + cell_width - 1) / cell_width,
                                         (height + cell_height - 1) / cell_height);
        strips.push_back(
            {std::unique_ptr<ChafaCanvas, Unref>(chafa_canvas_new(config.get())), 0, vt340::screen_height, 1});
        return strips;
    }
    // Cells of one pixel: the sixel image has exactly the size chosen. Its 16
    // colour registers are all a VT340 has.
    const Config config = config_of(CHAFA_PIXEL_MODE_SIXELS, CHAFA_CANVAS_MODE_INDEXED_16);
    chafa_canvas_config_set_cell_geometry(config.get(), 1, 1);
    const int band = cells_known ? std::lcm(sixel_band, window.cell_height) : height;
    for (int top = 0; top < height; top += band) {
        const int bottom = std::min(height, top + band);
        chafa_canvas_config_set_geometry(config.get(), width, bottom - top);
        strips.push_back({std::unique_ptr<ChafaCanvas, Unref>(chafa_canvas_new(config.get())),
                          top * vt340::screen_height / height, bottom * vt340::screen_height / height,
                          1 + (cells_known ? top / window.cell_height : 0)});
    }
    return strips;
}

}  // namespace

struct Display {
    Output output;
    std::vector<Strip> strips;
    std::unique_ptr<ChafaTermInfo, Unref> terminal;
    std::vector<unsigned char> rgb;  // the screen's pixels, three bytes each
    std::vector<std::uint8_t> sent;  // the screen's pixels as the terminal has them
    vt340::ColourMap sent_colours{};
};

void DisplayEnd::operator()(Display* display) const
{
    delete display;  // NOLINT(cppcoreguidelines-owning-memory): the one owner is the DisplayPtr
}

Window window_of(int fd, const Answers& answers)
{
    Window window;
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        window.columns = size.ws_col;
        window.rows = size.ws_row;
        window.cell_width = size.ws_xpixel / size.ws_col;
        window.cell_height = size.ws_ypixel / size.ws_row;
    }
    if (window.cell_width == 0 || window.cell_height == 0)
        if (!cell_size_of(answers, window.cell_width, window.cell_height))
            window.cell_width = window.cell_height = 0;
    return window;
}

DisplayPtr display_for(Output output, Colours colours, const Window& window)
{
    // One thread: libchafa's threads take a frame apart sooner but cost more
    // processor in all, and a frame of the show is done in milliseconds.
    chafa_set_n_threads(1);
    DisplayPtr display(
        new Display{output,
                    output == Output::symbols ? symbol_strips(colours, window) : image_strips(output, window),
                    {},
                    std::vector<unsigned char>(std::size_t{3} * vt340::screen_width * vt340::screen_height),
                    {},
                    {}});
    ChafaTermDb* db = chafa_term_db_get_default();
    display->terminal.reset(chafa_term_db_detect(db, environ));
    const std::unique_ptr<ChafaTermInfo, Unref> fallback(chafa_term_db_get_fallback_info(db));
    chafa_term_info_supplement(display->terminal.get(), fallback.get());
    return display;
}

namespace {

// Whether the strip's rows stand in the terminal as they are on the screen,
// so that it need not be sent again; then they do.
bool already_sent(Display& display, const vt340::Screen& screen, const Strip& strip)
{
    const auto first = static_cast<std::ptrdiff_t>(strip.first) * vt340::screen_width;
    const auto last = static_cast<std::ptrdiff_t>(strip.last) * vt340::screen_width;
    const auto* const pixels = screen.pixels.begin();
    if (std::equal(pixels + first, pixels + last, display.sent.begin() + first))
        return true;
    std::copy(pixels + first, pixels + last, display.sent.begin() + first);
    return false;
}

}  // namespace

std::string frame_of(Display& display, const vt340::Screen& screen, vt340::Rows changed)
{
    constexpr int stride = 3 * vt340::screen_width;
    // Other colours, or a display that has sent nothing: every strip anew,
    // none taken for sent (no pixel is above 15).
    if (display.sent.empty() || screen.colours != display.sent_colours) {
        display.sent.assign(screen.pixels.size(), 0xff);
        display.sent_colours = screen.colours;
        changed = {0, vt340::screen_height};
    }
    const auto first = static_cast<std::size_t>(changed.first) * vt340::screen_width;
    const auto last = static_cast<std::size_t>(changed.last) * vt340::screen_width;
    for (std::size_t i = first; i < last; ++i) {
        const vt340::Rgb colour = screen.colours[screen.pixels[i] & 0x0fu];
        display.rgb[3 * i] = colour.r;
        display.rgb[3 * i + 1] = colour.g;
        display.rgb[3 * i + 2] = colour.b;
    }
    std::string text;
    for (Strip& strip : display.strips) {
        if (strip.last <= changed.first || strip.first >= changed.last || already_sent(display, screen, strip))
            continue;
        chafa_canvas_draw_all_pixels(strip.canvas.get(), CHAFA_PIXEL_RGB8,
                                     display.rgb.data() + static_cast<std::ptrdiff_t>(strip.first) * stride,
                                     vt340::screen_width, strip.last - strip.first, stride);
        GString* printed = chafa_canvas_print(strip.canvas.get(), display.terminal.get());
        text += "\x1b[" + std::to_string(strip.row) + ";1H";
        if (display.output == Output::kitty)
            text += kitty_delete;
        text.append(printed->str, printed->len);
        g_string_free(printed, TRUE);
    }
    return text;
}

const char* name_of(Output output)
{
    switch (output) {
    case Output::sixel: return "sixel images";
    case Output::kitty: return "kitty images";
    case Output::iterm: return "iTerm2 images";
    case Output::symbols: return "colour symbols";
    }
    return "";
}

}  // namespace preview
