#include "terminal.hpp"

#include <algorithm>
#include <array>
#include <chafa.h>
#include <cstring>
#include <sixel.h>
#include <stdexcept>
#include <string_view>
#include <sys/ioctl.h>
#include <utility>
#include <vector>

#include "controls.hpp"
#include "png_image.hpp"

namespace outputs {

namespace {

// Kitty and iTerm2 take an image in pieces of at most 4096 bytes of base64.
constexpr std::size_t base64_chunk = 4096;
// The most bands a kitty or iTerm2 picture is cut into; each is an image
// that replaces its own, so that a frame sends only the bands that changed.
constexpr int most_bands = 8;

struct Unref {
    void operator()(ChafaCanvasConfig* config) const { chafa_canvas_config_unref(config); }
    void operator()(ChafaCanvas* canvas) const { chafa_canvas_unref(canvas); }
    void operator()(ChafaSymbolMap* map) const { chafa_symbol_map_unref(map); }
    void operator()(ChafaTermInfo* info) const { chafa_term_info_unref(info); }
    void operator()(sixel_dither_t* dither) const { sixel_dither_unref(dither); }
    void operator()(sixel_output_t* output) const { sixel_output_unref(output); }
    void operator()(gchar* text) const { g_free(text); }
};
using Config = std::unique_ptr<ChafaCanvasConfig, Unref>;

// A part of the picture: the screen's rows [first, last) at the window's
// row `row`, counted from 1, `rows` cells high (kitty and iTerm2); for
// symbols, drawn through its canvas.
struct Strip {
    std::unique_ptr<ChafaCanvas, Unref> canvas;
    int first;
    int last;
    int row;
    int rows = 0;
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

// The size of the picture in pixels: the screen's own at most, inside the
// window above its last row where the cell size is known.
std::pair<int, int> image_size(const Window& window)
{
    double scale = 1;
    if (window.cell_width > 0 && window.cell_height > 0) {
        scale = std::min(scale, static_cast<double>(window.columns * window.cell_width) / vt340::screen_width);
        scale = std::min(scale,
                         static_cast<double>(std::max(1, window.rows - 1) * window.cell_height) / vt340::screen_height);
    }
    return {std::max(1, static_cast<int>(vt340::screen_width * scale)),
            std::max(1, static_cast<int>(vt340::screen_height * scale))};
}

// Kitty and iTerm2: the picture in whole cells (10x20 pixels where the
// size is not known), in at most most_bands bands of whole cell rows.
std::vector<Strip> cell_bands(int height, int cell_height)
{
    const int rows = std::max(1, (height + cell_height - 1) / cell_height);
    const int per_band = (rows + most_bands - 1) / most_bands;
    std::vector<Strip> bands;
    for (int top = 0; top < rows; top += per_band) {
        const int bottom = std::min(rows, top + per_band);
        bands.push_back(
            {nullptr, top * vt340::screen_height / rows, bottom * vt340::screen_height / rows, top + 1, bottom - top});
    }
    return bands;
}

}  // namespace

// A band of six rows of a sixel picture as libsixel encodes it, beginning
// with the colour register it draws in first, "#n", and the register it
// ends in. In a whole picture libsixel leaves out a band's first "#n" when
// the band before ended in that register.
struct SixelBand {
    std::string text;
    int first = 0;
    int last = 0;
};

// Sixel's libsixel objects, kept from frame to frame: the colour map as the
// dither's palette, and the output that encodes into `text`. The last
// picture in its parts: what comes before its bands (the image's start, its
// size and its colour registers) and its bands, of which a frame encodes
// again only those whose rows changed; no bands, and the next picture is
// encoded whole.
struct SixelEncoder {
    std::unique_ptr<sixel_dither_t, Unref> dither;
    std::unique_ptr<sixel_output_t, Unref> output;
    std::string text;
    bool text_lost = false;  // libsixel's text could not be kept whole
    std::string head;
    std::vector<SixelBand> bands;
};

struct Display {
    Output output;
    std::vector<Strip> strips;
    int width = 0;  // the picture, in pixels for sixel and in cells for kitty and iTerm2
    int height = 0;
    std::unique_ptr<ChafaTermInfo, Unref> terminal;
    std::vector<unsigned char> rgb;  // symbols: the screen's pixels, three bytes each
    std::vector<std::uint8_t> sent;  // the screen's pixels as the terminal has them
    vt340::ColourMap sent_colours{};
    // Sixel: the picture's colour-map entries, width x height, and the
    // screen's column that each of its columns shows.
    std::vector<unsigned char> entries;
    std::vector<std::size_t> columns;
    SixelEncoder sixel;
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

namespace {

// Sixel: the whole picture, one image, at the top-left corner. A terminal
// keeps a few images only (xterm 16, recycling the one nearest the top), and
// a whole picture on top of the others stands whole whichever it keeps.
// Kitty and iTerm2 replace an image by its id or its cells: bands.
void lay_out(Display& display, Colours colours, const Window& window)
{
    const auto [width, height] = image_size(window);
    if (display.output == Output::symbols) {
        display.strips = symbol_strips(colours, window);
        display.rgb.resize(std::size_t{3} * vt340::screen_width * vt340::screen_height);
    } else if (display.output == Output::sixel) {
        display.width = width;
        display.height = height;
        display.strips.push_back({nullptr, 0, vt340::screen_height, 1});
        display.entries.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        display.columns.resize(static_cast<std::size_t>(width));
        for (std::size_t x = 0; x < display.columns.size(); ++x)
            display.columns[x] = x * vt340::screen_width / display.columns.size();
    } else {
        const bool known = window.cell_width > 0 && window.cell_height > 0;
        const int cell_width = known ? window.cell_width : 10;
        const int cell_height = known ? window.cell_height : 20;
        display.width = std::max(1, (width + cell_width - 1) / cell_width);
        display.height = height;
        display.strips = cell_bands(height, cell_height);
    }
}

}  // namespace

DisplayPtr display_for(Output output, Colours colours, const Window& window)
{
    // One thread: libchafa's threads take a frame apart sooner but cost more
    // processor in all, and a frame of the show is done in milliseconds.
    chafa_set_n_threads(1);
    DisplayPtr display(new Display{output, {}, 0, 0, {}, {}, {}, {}, {}, {}, {}});
    lay_out(*display, colours, window);
    ChafaTermDb* db = chafa_term_db_get_default();
    display->terminal.reset(chafa_term_db_detect(db, environ));
    const std::unique_ptr<ChafaTermInfo, Unref> fallback(chafa_term_db_get_fallback_info(db));
    chafa_term_info_supplement(display->terminal.get(), fallback.get());
    return display;
}

namespace {

// Whether the strip's rows stand in the terminal as they are on the screen,
// so that it need not be sent again; then they do. Its rows outside
// `changed` stand as they were sent: only those inside are looked at.
bool already_sent(Display& display, const vt340::Screen& screen, const Strip& strip, vt340::Rows changed)
{
    const auto first = static_cast<std::ptrdiff_t>(std::max(strip.first, changed.first)) * vt340::screen_width;
    const auto last = static_cast<std::ptrdiff_t>(std::min(strip.last, changed.last)) * vt340::screen_width;
    const auto* const pixels = screen.pixels.begin();
    if (std::equal(pixels + first, pixels + last, display.sent.begin() + first))
        return true;
    std::copy(pixels + first, pixels + last, display.sent.begin() + first);
    return false;
}

// libsixel's writes, into the encoder's text. libsixel is C: nothing may be
// thrown through it, so a text that cannot grow is kept as lost.
int append_to(char* data, int size, void* encoder) noexcept
{
    auto& sixel = *static_cast<SixelEncoder*>(encoder);
    try {
        sixel.text.append(data, static_cast<std::size_t>(size));
    } catch (const std::exception&) {
        sixel.text_lost = true;
    }
    return size;
}

// Sixel: the screen's rows [first, last) into the picture, whose pixels are
// the screen's colour-map entries scaled to its size by the nearest pixel;
// the picture's rows that they are.
vt340::Rows to_entries(Display& display, const vt340::Screen& screen, vt340::Rows rows)
{
    const auto width = static_cast<std::size_t>(display.width);
    vt340::Rows drawn{display.height, 0};
    for (int y = 0; y < display.height; ++y) {
        const int from = y * vt340::screen_height / display.height;
        if (from < rows.first || from >= rows.last)
            continue;
        drawn = {std::min(drawn.first, y), y + 1};
        const auto* row = screen.pixels.data() + static_cast<std::ptrdiff_t>(from) * vt340::screen_width;
        auto* at = display.entries.data() + static_cast<std::size_t>(y) * width;
        // NOLINTBEGIN(cppcoreguidelines-pro-bounds-pointer-arithmetic): within the row
        if (width == vt340::screen_width) {
            // A copy, then the entries of the row in place: both loops of a
            // fixed length, which the compiler does many bytes at a time.
            std::memcpy(at, row, vt340::screen_width);
            for (int x = 0; x < vt340::screen_width; ++x)
                at[x] &= 0x0fu;
        } else {
            for (const std::size_t column : display.columns)
                *at++ = row[column] & 0x0fu;
        }
        // NOLINTEND(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    }
    return drawn;
}

// Throws a status that libsixel returned as a failure, in its own words.
void check_sixel(SIXELSTATUS status)
{
    if (SIXEL_FAILED(status))
        throw std::runtime_error(std::string("libsixel: ") + sixel_helper_format_error(status));
}

// Sixel's dither and output, made at the first picture.
void sixel_ready(SixelEncoder& sixel)
{
    if (sixel.output)
        return;
    sixel_output_t* out = nullptr;
    sixel_dither_t* dither = nullptr;
    check_sixel(sixel_output_new(&out, append_to, &sixel, nullptr));
    std::unique_ptr<sixel_output_t, Unref> output(out);
    check_sixel(sixel_dither_new(&dither, static_cast<int>(vt340::ColourMap{}.size()), nullptr));
    sixel.dither.reset(dither);
    sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
    sixel_dither_set_optimize_palette(dither, 1);  // every register, in the map's order
    sixel_output_set_palette_type(out, SIXEL_PALETTETYPE_RGB);
    sixel_output_set_encode_policy(out, SIXEL_ENCODEPOLICY_FAST);
    sixel_output_set_gri_arg_limit(out, 0);
    sixel.output = std::move(output);
}

constexpr int sixel_band_rows = 6;
constexpr std::string_view sixel_end = bytes::ST;

// The register number at `at` in `text`; -1 when there is none.
int number_at(std::string_view text, std::size_t at)
{
    int number = -1;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        number = std::max(number, 0) * 10 + (text[at] - '0');
    return number;
}

// Where the bands of a sixel image from libsixel begin: at the first "#n"
// that selects a register rather than defining it ("#n;2;r;g;b"); npos when
// there is none.
std::size_t bands_start(std::string_view image)
{
    for (std::size_t at = image.find('#'); at != std::string_view::npos; at = image.find('#', at + 1)) {
        std::size_t after = at + 1;
        while (after < image.size() && image[after] >= '0' && image[after] <= '9')
            ++after;
        if (after < image.size() && image[after] != ';')
            return at;
    }
    return std::string_view::npos;
}

// The bands of libsixel's image, from `at` to its end, each given the "#n"
// that libsixel left out, into `bands`; false when the image is not `count`
// bands that begin with a register.
bool bands_of(std::string_view image, std::size_t at, std::size_t count, std::vector<SixelBand>& bands)
{
    if (at == std::string_view::npos || !image.ends_with(sixel_end))
        return false;
    image.remove_suffix(sixel_end.size());
    int last = -1;  // libsixel's image begins in no register
    bands.clear();
    while (at <= image.size()) {
        const std::size_t end = std::min(image.find('-', at), image.size());
        SixelBand band;
        const std::string_view text = image.substr(at, end - at);
        if (!text.starts_with('#')) {
            if (last < 0)
                return false;
            band.text = '#';
            band.text += std::to_string(last);
        }
        band.text += text;
        band.first = number_at(band.text, 1);
        band.last = number_at(band.text, band.text.rfind('#') + 1);
        if (band.first < 0 || band.last < 0)
            return false;
        last = band.last;
        bands.push_back(std::move(band));
        at = end + 1;
    }
    return bands.size() == count;
}

// The picture from its parts, as libsixel encodes it whole.
void join_bands(SixelEncoder& sixel)
{
    sixel.text = sixel.head;
    int last = -1;
    for (const SixelBand& band : sixel.bands) {
        if (last >= 0)
            sixel.text += '-';
        const std::size_t left_out = band.first == last ? 1 + std::to_string(band.first).size() : 0;
        sixel.text.append(band.text, left_out);
        last = band.last;
    }
    sixel.text += sixel_end;
}

// The picture's rows [first, last) encoded by libsixel, into sixel.text;
// libsixel's status, a text that could not be kept a failed allocation.
SIXELSTATUS encode(Display& display, int first, int last, bool whole)
{
    SixelEncoder& sixel = display.sixel;
    sixel_dither_set_body_only(sixel.dither.get(), whole ? 0 : 1);
    sixel.text.clear();
    sixel.text_lost = false;
    const SIXELSTATUS status = sixel_encode(display.entries.data() + static_cast<std::ptrdiff_t>(first) * display.width,
                                            display.width, last - first, 8, sixel.dither.get(), sixel.output.get());
    return sixel.text_lost && !SIXEL_FAILED(status) ? SIXEL_BAD_ALLOCATION : status;
}

// The kept bands of the picture's rows `drawn` encoded again, as an image of
// those bands alone, and the picture joined from its parts into sixel.text;
// false when libsixel fails or its image is not what was asked for.
bool update_bands(Display& display, vt340::Rows drawn)
{
    SixelEncoder& sixel = display.sixel;
    if (!drawn.empty()) {
        const int first = drawn.first / sixel_band_rows;
        const int last = (drawn.last + sixel_band_rows - 1) / sixel_band_rows;
        std::vector<SixelBand> bands;
        const SIXELSTATUS status =
            encode(display, first * sixel_band_rows, std::min(display.height, last * sixel_band_rows), false);
        if (SIXEL_FAILED(status) ||
            !bands_of(sixel.text, bands_start(sixel.text), static_cast<std::size_t>(last - first), bands))
            return false;
        std::ranges::move(bands, sixel.bands.begin() + first);
    }
    join_bands(sixel);
    return true;
}

// The picture as a sixel image through libsixel, its 16 colour registers
// the screen's colour map, entry for entry, each pixel its entry's register.
// Where the last picture's parts are kept, only the bands of the rows that
// `changed` covers are encoded again. Adds it to `text`.
void sixel_of(Display& display, const vt340::Screen& screen, vt340::Rows changed, std::string& text)
{
    SixelEncoder& sixel = display.sixel;
    sixel_ready(sixel);
    const vt340::Rows drawn = to_entries(display, screen, changed);
    const auto count = static_cast<std::size_t>((display.height + sixel_band_rows - 1) / sixel_band_rows);
    if (sixel.bands.size() == count && update_bands(display, drawn)) {
        text += sixel.text;
        return;
    }
    static_assert(sizeof(vt340::Rgb) == 3, "a colour map entry is three bytes, red, green and blue");
    std::array<unsigned char, sizeof screen.colours> colours{};
    std::memcpy(colours.data(), screen.colours.data(), colours.size());
    sixel_dither_set_palette(sixel.dither.get(), colours.data());
    if (const SIXELSTATUS status = encode(display, 0, display.height, true); SIXEL_FAILED(status)) {
        sixel.bands.clear();
        check_sixel(status);
    }
    const std::size_t at = bands_start(sixel.text);
    if (bands_of(sixel.text, at, count, sixel.bands))
        sixel.head = sixel.text.substr(0, at);
    else
        sixel.bands.clear();
    text += sixel.text;
}

std::string base64_of(const std::string& bytes)
{
    const std::unique_ptr<gchar, Unref> text(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()),
                                                             bytes.size()));  // NOLINT: bytes as glib takes them
    return text.get();
}

// A band as a kitty image: its PNG, base64 as a whole, cut into chunks. The
// band's id (its row) replaces the image and its placement sent before;
// q=2 keeps the terminal from answering, C=1 the cursor where it is.
std::string kitty_image(const Display& display, const Strip& band, const std::string& png)
{
    const std::string payload = base64_of(png);
    std::string text;
    for (std::size_t at = 0; at < payload.size() || at == 0; at += base64_chunk) {
        const bool more = at + base64_chunk < payload.size();
        text += bytes::APC;
        text += 'G';
        if (at == 0)
            text += "a=T,f=100,q=2,C=1,i=" + std::to_string(band.row) + ",p=1,c=" + std::to_string(display.width) +
                    ",r=" + std::to_string(band.rows) + ",";
        text += more ? "m=1;" : "m=0;";
        text.append(payload, at, base64_chunk);
        text += bytes::ST;
    }
    return text;
}

// Kitty's delete of every image and its placements (a=d, d=A).
constexpr auto kitty_delete = bytes::join(bytes::APC, "Ga=d,d=A", bytes::ST);

// A band as an iTerm2 inline image, `rows` cells high, over the cells of the
// one before.
std::string iterm_image(const Display& display, const Strip& band, const std::string& png)
{
    return bytes::OSC + std::string("1337;File=inline=1;size=") + std::to_string(png.size()) +
           ";width=" + std::to_string(display.width) + ";height=" + std::to_string(band.rows) +
           ";preserveAspectRatio=0:" + base64_of(png) + bytes::BEL;
}

std::string symbols_of(Display& display, const Strip& strip)
{
    constexpr int stride = 3 * vt340::screen_width;
    chafa_canvas_draw_all_pixels(strip.canvas.get(), CHAFA_PIXEL_RGB8,
                                 display.rgb.data() + static_cast<std::ptrdiff_t>(strip.first) * stride,
                                 vt340::screen_width, strip.last - strip.first, stride);
    GString* printed = chafa_canvas_print(strip.canvas.get(), display.terminal.get());
    std::string text(printed->str, printed->len);
    g_string_free(printed, TRUE);
    return text;
}

// The strip in the terminal, added to `text`.
void strip_of(Display& display, const vt340::Screen& screen, const Strip& strip, vt340::Rows changed, std::string& text)
{
    if (display.output == Output::sixel) {
        sixel_of(display, screen, changed, text);
    } else if (display.output == Output::symbols) {
        text += symbols_of(display, strip);
    } else {
        const std::string png = encode_png(screen, {strip.first, strip.last});
        text += display.output == Output::kitty ? kitty_image(display, strip, png) : iterm_image(display, strip, png);
    }
}

void to_rgb(Display& display, const vt340::Screen& screen, vt340::Rows changed)
{
    const auto first = static_cast<std::size_t>(changed.first) * vt340::screen_width;
    const auto last = static_cast<std::size_t>(changed.last) * vt340::screen_width;
    for (std::size_t i = first; i < last; ++i) {
        const vt340::Rgb colour = screen.colours[screen.pixels[i] & 0x0fu];
        display.rgb[3 * i] = colour.r;
        display.rgb[3 * i + 1] = colour.g;
        display.rgb[3 * i + 2] = colour.b;
    }
}

}  // namespace

std::string frame_of(Display& display, const vt340::Screen& screen, vt340::Rows changed)
{
    std::string text;
    // Other colours, or a display that has sent nothing: every strip anew,
    // none taken for sent (no pixel is above 15).
    if (display.sent.empty() || screen.colours != display.sent_colours) {
        display.sent.assign(screen.pixels.size(), 0xff);
        display.sent_colours = screen.colours;
        display.sixel.bands.clear();
        changed = {0, vt340::screen_height};
    }
    if (display.output == Output::symbols)
        to_rgb(display, screen, changed);
    for (const Strip& strip : display.strips) {
        if (strip.last <= changed.first || strip.first >= changed.last || already_sent(display, screen, strip, changed))
            continue;
        text += bytes::CSI + std::to_string(strip.row) + ";1H";
        try {
            strip_of(display, screen, strip, changed, text);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(name_of(display.output) + std::string(": ") + e.what());
        }
    }
    return text;
}

std::string_view erase_images(Output output)
{
    return output == Output::kitty ? kitty_delete.view() : "";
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

}  // namespace outputs
