// tubeshow-watch: the show as a VT340 on a serial line shows it, for everyone
// without the terminal. By default it plays the tubeshow installed beside it
// on a pseudo-terminal of its own, models the line and the terminal, draws
// each command on a VT340 screen of its own as the modelled terminal
// processes it, and shows that screen in the terminal it runs in; --gif and
// --png write the recording and the pictures instead, computed at once from
// the show's own scenes, linked in, without waiting for the show. The manual page,
// tubeshow-watch(1), has the rest.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "file.hpp"
#include "gif.hpp"
#include "live.hpp"
#include "options.hpp"
#include "png.hpp"
#include "scene_steps.hpp"
#include "session.hpp"
#include "steps.hpp"
#include "timeline.hpp"

using namespace watch;

namespace {

// The tubeshow in the same folder as this program.
std::string tubeshow_beside()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "tubeshow";
    const std::string self(path, static_cast<std::size_t>(n));
    return self.substr(0, self.rfind('/') + 1) + "tubeshow";
}

// Whether a replay was read whole, to its end.
bool read_whole(const play::StepReader& reader)
{
    return play::fault_of(reader).empty();
}

// The steps of `source`, each drawn into the pictures too as it goes by, if
// there are pictures.
play::NextStep taking_pictures(const play::NextStep& source, outputs::Pictures* pictures)
{
    if (pictures == nullptr)
        return source;
    return [source, pictures](play::Step& step) {
        const play::Next got = source(step);
        if (got == play::Next::step)
            outputs::draw_step(*pictures, step);
        return got;
    };
}

// --gif: the show of `next` at the pace chosen, into the recording, whole
// only where the replay was read whole. What went wrong is thrown: the
// replay's fault, where it has one, before the recording's.
// Returns whether the screen cut a command short.
bool record(const WatchOptions& options, const play::NextStep& next, const play::StepReader& reader)
{
    const outputs::Playback show = [&](const play::Processed& processed) -> std::optional<double> {
        const double end = options.designed_pace ? play::play_designed(next, processed)
                                                 : play::play_modelled(next, play::vt340_at(options.baud), processed);
        return read_whole(reader) ? std::optional(end) : std::nullopt;
    };
    outputs::GifSummary gif;
    const auto screen = std::make_unique<vt340::Screen>();
    try {
        gif = outputs::write_gif(options.gif, show, *screen);
    } catch (const std::runtime_error&) {
        play::check_read(reader, options.replay);
        throw;
    }
    std::fprintf(stderr, "tubeshow-watch: %s: %d frames, %.2f s\n", options.gif.c_str(), gif.frames,
                 static_cast<double>(gif.milliseconds) / 1000);
    return vt340::take_overrun(*screen);
}

// --png's folder, made where it is missing, which is said.
void make_folder(const std::string& folder)
{
    if (outputs::make_folder(folder))
        std::fprintf(stderr, "tubeshow-watch: %s: directory made\n", folder.c_str());
}

// Opens each of standard input, output and error that is closed on
// /dev/null, so that no file the watch opens takes its place, to be read as
// the replay or written into by a message. Returns whether standard input
// was closed. Where /dev/null cannot be opened the watch ends at once, and
// says why when standard error is open to say it.
bool fill_standard_descriptors()
{
    const bool input_closed = fcntl(STDIN_FILENO, F_GETFD) < 0;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) {
            std::fprintf(stderr, "tubeshow-watch: /dev/null: %s\n", std::strerror(errno));
            _exit(1);
        }
    return input_closed;
}

// The replay's descriptor, opened before anything is said or sent; -1 when
// there is none. What keeps it from being read is thrown.
int open_replay(const WatchOptions& options, bool input_closed)
{
    if (options.replay.empty())
        return -1;
    if (options.replay == "-" && input_closed)
        throw std::runtime_error("--replay -: standard input is closed");
    const int fd = play::open_show_file(options.replay);
    if (fd < 0)
        throw std::runtime_error(options.replay + ": " + std::strerror(errno));
    return fd;
}

// --gif and --png: the show computed at once and drawn into the files as it
// goes, a replay read no further ahead than that: a file of any size, or one
// without end, in the same memory. The pictures are taken from the steps as
// the recording's play takes them, so that standard input is read once for
// both, from `fd`, the replay's descriptor, or -1 for the show. What goes
// wrong is thrown.
void write_files(const WatchOptions& options, int fd)
{
    const play::Steps scenes = fd < 0 ? play::scene_steps() : play::Steps{};
    play::StepReader reader(fd);
    const play::NextStep source =
        fd < 0 ? play::steps_in(scenes) : [&reader](play::Step& step) { return play::next_step(reader, step); };
    const bool png = !options.png.empty();
    if (png)
        make_folder(options.png);
    std::size_t written = 0;
    const auto screen = std::make_unique<vt340::Screen>();
    outputs::Pictures pictures(*screen, [&](const outputs::Picture& picture) {
        outputs::write_picture(options.png, picture);
        ++written;
    });
    const play::NextStep next = taking_pictures(source, png ? &pictures : nullptr);
    bool cut_short = false;
    if (!options.gif.empty()) {
        cut_short = record(options, next, reader);
    } else {
        for (play::Step step; next(step) != play::Next::end;)
            ;
    }
    if (fd > STDIN_FILENO)
        close(fd);
    play::check_read(reader, options.replay);
    if (png) {
        outputs::draw_last(pictures);
        std::fprintf(stderr, "tubeshow-watch: %s: %zu picture%s\n", options.png.c_str(), written,
                     written == 1 ? "" : "s");
    }
    if (vt340::take_overrun(*screen) || cut_short)
        say_cut_short(options.replay.empty() ? "tubeshow's show" : options.replay);
}

}  // namespace

int main(int argc, char* argv[])
{
    const bool input_closed = fill_standard_descriptors();
    const ParsedOptions parsed = parse_watch_options(std::vector<std::string>(argv + 1, argv + argc));
    const WatchOptions& options = parsed.options;
    if (!parsed.fault.empty()) {
        std::fprintf(stderr, "tubeshow-watch: %s\n%s\n", parsed.fault.c_str(), watch_usage);
        return 2;
    }
    if (options.help) {
        std::printf("%s\n\n%s\n", watch_usage, watch_help);
        return 0;
    }
    try {
        const std::string tubeshow = tubeshow_beside();
        if (options.shows() && options.replay.empty() && access(tubeshow.c_str(), X_OK) != 0)
            throw std::runtime_error("cannot run " + tubeshow + ": " + std::strerror(errno));
        const int replay = open_replay(options, input_closed);
        if (!options.shows()) {
            outputs::remove_on_signals();
            write_files(options, replay);
            return 0;
        }
        catch_signals();
        Session session;
        open_session(session, options.output);
        const int status = watch_live(session, options, tubeshow, replay);
        if (stop_signal() != 0) {
            session.keyboard.restore();
            die_of(stop_signal());
        }
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tubeshow-watch: %s\n", e.what());
        // A stop signal that came too ends the watch as it would have.
        if (stop_signal() != 0)
            die_of(stop_signal());
        return 1;
    }
}
