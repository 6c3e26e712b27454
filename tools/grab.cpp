// grab: shows what an X server under Xvfb draws in one area of its screen,
// as it changes, in the terminal on standard output, for scripts/watch
// without a display. One process: it reads the screen where Xvfb keeps it,
// a memory-mapped XWD file (Xvfb -fbdir), looks at the area up to 25 times
// a second, and turns each picture that differs from the last one sent into
// sixel, kitty or iTerm2 images, or into colour symbols, with libchafa.
//
//   grab --screen FILE --area WxH+X+Y [--output sixel|kitty|iterm|symbols]
//        [--until FILE] [--while PID] [--fps N] [--stats]
//
// Without --output it asks the terminal what it shows, and its first line
// says what it chose and why. The picture is fitted into the terminal's
// window, never larger than the area itself in images; it is drawn on the
// alternate screen without a cursor, and the screen and the cursor come back
// at the end, on Ctrl-C, SIGTERM and SIGHUP.
//
// --until FILE: the show is over when FILE exists: half a second later the
// last picture is sent and, in a terminal, a key ends it. --while PID: the
// process that draws (the xterm) must live; it is a fault when it ends
// first. --stats: the frames sent and the time and processor they took, on
// standard error at the end.
#include <algorithm>
#include <cerrno>
#include <chafa.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "grab_screen.hpp"
#include "viewer.hpp"

using namespace tools;
using namespace preview;

namespace {

// Set by the signal handlers, read by the loop; a handler can share nothing else.
volatile std::sig_atomic_t stop_signal = 0;
volatile std::sig_atomic_t resized = 0;

void on_stop(int signal)
{
    stop_signal = signal;
}

void on_resize(int /*signal*/)
{
    resized = 1;
}

// Writes all of `text`; false when the terminal takes no more, or when a
// signal that stops the watch comes first.
bool write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR && stop_signal == 0)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The alternate screen, cleared, without a cursor; and back. A frame that a
// signal cut short is ended first (ST), so that the terminal reads the rest
// as controls again.
constexpr std::string_view enter_screen = "\x1b[?1049h\x1b[2J\x1b[?25l";
constexpr std::string_view leave_screen = "\x1b\\\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr std::string_view home = "\x1b[H";
constexpr std::string_view clear = "\x1b[2J";
// Kitty keeps every image sent; each frame deletes the ones before it.
constexpr std::string_view kitty_delete = "\x1b_Ga=d,d=A\x1b\\";

// The terminal's window: characters, and the pixels of a character cell (0
// when unknown).
struct Window {
    int columns = 80;
    int rows = 24;
    int cell_width = 0;
    int cell_height = 0;
};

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

struct Unref {
    void operator()(ChafaCanvasConfig* config) const { chafa_canvas_config_unref(config); }
    void operator()(ChafaCanvas* canvas) const { chafa_canvas_unref(canvas); }
    void operator()(ChafaSymbolMap* map) const { chafa_symbol_map_unref(map); }
    void operator()(ChafaTermInfo* info) const { chafa_term_info_unref(info); }
};
using Canvas = std::unique_ptr<ChafaCanvas, Unref>;

// The picture in the terminal: one canvas for an image, or one for each
// line of symbols, so that a frame redraws only the lines whose pixels
// changed. Strip i is drawn from the area's pixel rows [starts[i],
// starts[i + 1]), at the window's row i + 1 for symbols and at the top for
// an image.
struct Picture {
    std::vector<Canvas> strips;
    std::vector<int> starts;
};

// Fits the area into the window: images at most at the area's own size
// (the last row kept for the closing line), in the window's cells where its
// cell size is known; symbols as large as the window allows.
Picture picture_for(Output output, Colours colours, const Window& window, const Area& area)
{
    const std::unique_ptr<ChafaCanvasConfig, Unref> config(chafa_canvas_config_new());
    const int rows = window.rows > 1 ? window.rows - 1 : 1;
    chafa_canvas_config_set_dither_mode(config.get(), CHAFA_DITHER_MODE_NONE);
    chafa_canvas_config_set_preprocessing_enabled(config.get(), FALSE);
    Picture picture;
    if (output == Output::symbols) {
        const float ratio = window.cell_width > 0
                                ? static_cast<float>(window.cell_width) / static_cast<float>(window.cell_height)
                                : 0.5F;
        int columns = window.columns;
        int lines = rows;
        chafa_calc_canvas_geometry(area.width, area.height, &columns, &lines, ratio, TRUE, FALSE);
        chafa_canvas_config_set_geometry(config.get(), columns, 1);
        chafa_canvas_config_set_pixel_mode(config.get(), CHAFA_PIXEL_MODE_SYMBOLS);
        // Half blocks and the full block are in the Linux console's font too.
        const std::unique_ptr<ChafaSymbolMap, Unref> symbols(chafa_symbol_map_new());
        const auto tags = colours == Colours::palette_16
                              ? CHAFA_SYMBOL_TAG_HALF | CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_SPACE
                              : CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_SPACE;
        chafa_symbol_map_add_by_tags(symbols.get(), static_cast<ChafaSymbolTags>(tags));
        chafa_canvas_config_set_symbol_map(config.get(), symbols.get());
        chafa_canvas_config_set_canvas_mode(config.get(), colours == Colours::direct ? CHAFA_CANVAS_MODE_TRUECOLOR
                                                          : colours == Colours::palette_256
                                                              ? CHAFA_CANVAS_MODE_INDEXED_240
                                                              : CHAFA_CANVAS_MODE_INDEXED_16_8);
        chafa_canvas_config_set_optimizations(config.get(), CHAFA_OPTIMIZATION_REUSE_ATTRIBUTES);
        // Fewer symbols tried for each cell than libchafa's default (0.5):
        // the show is solid shapes and thick text, and it costs half as much.
        chafa_canvas_config_set_work_factor(config.get(), 0.2F);
        for (int line = 0; line < lines; ++line) {
            picture.strips.emplace_back(chafa_canvas_new(config.get()));
            picture.starts.push_back(line * area.height / lines);
        }
        picture.starts.push_back(area.height);
        return picture;
    }

    double scale = 1;
    if (window.cell_width > 0) {
        scale = std::min(scale, static_cast<double>(window.columns * window.cell_width) / area.width);
        scale = std::min(scale, static_cast<double>(rows * window.cell_height) / area.height);
    }
    const int width = std::max(1, static_cast<int>(area.width * scale));
    const int height = std::max(1, static_cast<int>(area.height * scale));
    if (output == Output::sixel) {
        // Cells of one pixel: the sixel image has exactly the size chosen. Its
        // 16 colour registers are all a VT340 has.
        chafa_canvas_config_set_pixel_mode(config.get(), CHAFA_PIXEL_MODE_SIXELS);
        chafa_canvas_config_set_cell_geometry(config.get(), 1, 1);
        chafa_canvas_config_set_geometry(config.get(), width, height);
        chafa_canvas_config_set_canvas_mode(config.get(), CHAFA_CANVAS_MODE_INDEXED_16);
    } else {
        // Kitty and iTerm2 place the image in cells; without the cell size,
        // 10x20 pixels are taken.
        const int cell_width = window.cell_width > 0 ? window.cell_width : 10;
        const int cell_height = window.cell_width > 0 ? window.cell_height : 20;
        chafa_canvas_config_set_pixel_mode(config.get(),
                                           output == Output::kitty ? CHAFA_PIXEL_MODE_KITTY : CHAFA_PIXEL_MODE_ITERM2);
        chafa_canvas_config_set_cell_geometry(config.get(), cell_width, cell_height);
        chafa_canvas_config_set_geometry(config.get(), (width + cell_width - 1) / cell_width,
                                         (height + cell_height - 1) / cell_height);
        chafa_canvas_config_set_canvas_mode(config.get(), CHAFA_CANVAS_MODE_TRUECOLOR);
    }
    picture.strips.emplace_back(chafa_canvas_new(config.get()));
    picture.starts = {0, area.height};
    return picture;
}

// The text that brings the strips with changed rows up to date.
std::string frame_of(const Picture& picture, Output output, const Area& area, const Rows& changed,
                     const std::vector<unsigned char>& rgb, ChafaTermInfo* terminal)
{
    std::string text;
    const int stride = 3 * area.width;
    for (std::size_t i = 0; i < picture.strips.size(); ++i) {
        const int top = picture.starts[i];
        const int bottom = picture.starts[i + 1];
        if (bottom <= changed.first || top >= changed.last)
            continue;
        ChafaCanvas* canvas = picture.strips[i].get();
        chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, rgb.data() + static_cast<std::size_t>(top) * stride,
                                     area.width, bottom - top, stride);
        GString* printed = chafa_canvas_print(canvas, terminal);
        text += output == Output::symbols ? "\x1b[" + std::to_string(i + 1) + ";1H" : std::string(home);
        if (output == Output::kitty)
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

double seconds_since(const timespec& start)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

void add_nanoseconds(timespec& t, long nanoseconds)
{
    t.tv_nsec += nanoseconds;
    t.tv_sec += t.tv_nsec / 1'000'000'000;
    t.tv_nsec %= 1'000'000'000;
}

bool before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

int usage()
{
    std::fprintf(stderr, "usage: grab --screen FILE --area WxH+X+Y [--output sixel|kitty|iterm|symbols] "
                         "[--until FILE] [--while PID] [--fps N] [--stats]\n");
    return 2;
}

// The terminal in non-canonical mode without echo, so that its answers and
// keys are read as they come and are not shown; Ctrl-C still interrupts.
struct Keyboard {
    int fd = -1;
    termios saved{};
    bool changed = false;

    Keyboard() = default;
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;
    ~Keyboard() { restore(); }
    void restore()
    {
        if (changed)
            tcsetattr(fd, TCSAFLUSH, &saved);
        changed = false;
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
};

void open_keyboard(Keyboard& keyboard)
{
    keyboard.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keyboard.fd < 0 || tcgetattr(keyboard.fd, &keyboard.saved) != 0)
        return;
    termios raw = keyboard.saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    keyboard.changed = tcsetattr(keyboard.fd, TCSANOW, &raw) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string screen_path;
    std::string until;
    Area area;
    std::optional<Output> forced;
    pid_t drawer = 0;
    long fps = 25;
    bool stats = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (option == "--stats") {
            stats = true;
            continue;
        }
        if (value == nullptr)
            return usage();
        ++i;
        bool valid = true;
        if (option == "--screen") {
            screen_path = value;
        } else if (option == "--area") {
            valid = parse_area(value, area);
        } else if (option == "--output") {
            forced = output_named(value);
            valid = forced.has_value();
        } else if (option == "--until") {
            until = value;
        } else if (option == "--while") {
            drawer = static_cast<pid_t>(std::atol(value));
            valid = drawer > 0;
        } else if (option == "--fps") {
            fps = std::atol(value);
            valid = fps >= 1 && fps <= 100;
        } else {
            valid = false;
        }
        if (!valid)
            return usage();
    }
    if (screen_path.empty() || area.width == 0)
        return usage();

    Screen screen;
    if (const std::string fault = map_screen(screen_path, screen); !fault.empty()) {
        std::fprintf(stderr, "grab: %s\n", fault.c_str());
        return 1;
    }
    if (!within(screen, area)) {
        std::fprintf(stderr, "grab: the area %dx%d+%d+%d is not within the screen of %dx%d\n", area.width, area.height,
                     area.left, area.top, screen.width, screen.height);
        return 1;
    }

    struct sigaction stop {};
    stop.sa_handler = on_stop;
    sigemptyset(&stop.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &stop, nullptr);
    struct sigaction resize {};
    resize.sa_handler = on_resize;
    sigemptyset(&resize.sa_mask);
    sigaction(SIGWINCH, &resize, nullptr);

    const Environment environment = environment_of_process();
    Keyboard keyboard;
    Answers answers;
    answers.terminal = isatty(STDOUT_FILENO) != 0;
    if (answers.terminal) {
        open_keyboard(keyboard);
        if (keyboard.changed)
            answers = ask(keyboard.fd, environment, 500);
    }
    Choice choice = choose(answers, environment);
    if (forced) {
        choice.output = *forced;
        choice.why = std::string(name_of(*forced)) + ", as --output asks";
    }
    std::fprintf(stderr, "watch: %s\n", choice.why.c_str());

    // One thread: libchafa's threads take the frame apart sooner but cost
    // more processor in all, and a frame of the show is done in milliseconds.
    chafa_set_n_threads(1);
    const Colours colours = colours_of(environment);
    const std::unique_ptr<ChafaTermInfo, Unref> terminal(chafa_term_db_detect(chafa_term_db_get_default(), environ));
    chafa_term_info_supplement(terminal.get(), chafa_term_db_get_fallback_info(chafa_term_db_get_default()));
    Window window = window_of(STDOUT_FILENO, answers);
    Picture picture = picture_for(choice.output, colours, window, area);

    int write_error = 0;
    const auto send = [&](std::string_view text) {
        if (write_all(STDOUT_FILENO, text))
            return true;
        if (stop_signal == 0 && write_error == 0)
            write_error = errno != 0 ? errno : EIO;
        return false;
    };
    send(enter_screen);
    std::vector<unsigned char> raw;
    std::vector<unsigned char> rgb;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    timespec next = start;
    const long period = 1'000'000'000 / fps;
    long frames = 0;
    long late = 0;
    std::size_t bytes = 0;
    double ending_at = -1;
    std::string fault;  // told once the terminal's own screen is back
    while (write_error == 0) {
        if (stop_signal != 0)
            break;
        if (resized != 0) {
            resized = 0;
            window = window_of(STDOUT_FILENO, answers);
            picture = picture_for(choice.output, colours, window, area);
            raw.clear();
            if (!send(clear))
                break;
        }
        const double now = seconds_since(start);
        struct stat status_of_until {};
        if (ending_at < 0 && !until.empty() && stat(until.c_str(), &status_of_until) == 0)
            ending_at = now + 0.5;  // the show has written its last bytes; the xterm draws them
        const bool last = ending_at >= 0 && now >= ending_at;
        if (drawer > 0 && !last && kill(drawer, 0) != 0 && errno == ESRCH) {
            fault = "process " + std::to_string(drawer) + ", which draws the show, ended before it";
            break;
        }
        if (const Rows changed = take_area(screen, area, raw, rgb); !changed.empty()) {
            const std::string text = frame_of(picture, choice.output, area, changed, rgb, terminal.get());
            if (!send(text))
                break;
            ++frames;
            bytes += text.size();
        }
        if (last) {
            const std::string line = "\x1b[" + std::to_string(window.rows) + ";1H\x1b[0mwatch: the show is over" +
                                     (keyboard.changed ? "; press a key to leave" : "");
            send(line);
            if (keyboard.changed) {
                tcflush(keyboard.fd, TCIFLUSH);
                pollfd key{keyboard.fd, POLLIN, 0};
                while (stop_signal == 0 && poll(&key, 1, -1) < 0 && errno == EINTR)
                    ;
            }
            break;
        }
        add_nanoseconds(next, period);
        timespec now_ts{};
        clock_gettime(CLOCK_MONOTONIC, &now_ts);
        if (before(next, now_ts)) {
            ++late;
            next = now_ts;
            continue;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR && stop_signal == 0 &&
               resized == 0)
            ;
    }
    if (choice.output == Output::kitty)
        write_all(STDOUT_FILENO, kitty_delete);
    write_all(STDOUT_FILENO, leave_screen);
    if (write_error != 0)
        fault = std::string("the terminal takes no more: ") + std::strerror(write_error);
    if (!fault.empty())
        std::fprintf(stderr, "grab: %s\n", fault.c_str());
    if (stats) {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        const double seconds = seconds_since(start);
        std::fprintf(stderr,
                     "grab: %ld frames in %.1f s, %ld ticks late; %.2f s of processor (%.3f of a core); %zu bytes a "
                     "frame\n",
                     frames, seconds, late, cpu, cpu / seconds,
                     frames > 0 ? bytes / static_cast<std::size_t>(frames) : 0);
    }
    if (stop_signal != 0) {
        // Dies of the signal, as the shell expects of a command it stopped.
        const int signal = stop_signal;
        std::signal(signal, SIG_DFL);
        keyboard.restore();
        raise(signal);
    }
    return fault.empty() ? 0 : 1;
}
