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

// The steps of a steps file, or the bytes of any other file as one write;
// standard input for "-".
play::Steps steps_of_file(const std::string& path)
{
    FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (in == nullptr)
        throw std::runtime_error(path + ": " + std::strerror(errno));
    std::string bytes;
    char chunk[65536];
    for (std::size_t n = 0; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        bytes.append(chunk, n);
    const bool failed = std::ferror(in) != 0;
    if (in != stdin)
        std::fclose(in);
    if (failed)
        throw std::runtime_error(path + ": cannot be read");
    if (std::optional<play::Steps> steps = play::parse_steps(bytes))
        return *std::move(steps);
    return {play::write_of(std::move(bytes))};
}

// --gif and --png: the show's timeline computed at once, drawn into files.
int write_files(const WatchOptions& options)
{
    const play::Steps steps = options.replay.empty() ? play::scene_steps() : steps_of_file(options.replay);
    const play::Timeline timeline = options.designed_pace
                                        ? play::designed_timeline(steps)
                                        : play::modelled_timeline(steps, vt340::vt340_at(options.baud));
    std::string fault;
    if (!options.gif.empty()) {
        out::GifSummary gif;
        fault = out::write_gif(options.gif, timeline, *std::make_unique<vt340::Screen>(), &gif);
        if (fault.empty())
            std::fprintf(stderr, "tubeshow-watch: %s: %d frames, %.2f s\n", options.gif.c_str(), gif.frames,
                         static_cast<double>(gif.milliseconds) / 1000);
    }
    if (fault.empty() && !options.png.empty()) {
        std::size_t pictures = 0;
        fault = out::write_pictures(options.png, timeline, *std::make_unique<vt340::Screen>(), &pictures);
        if (fault.empty())
            std::fprintf(stderr, "tubeshow-watch: %s: %zu pictures\n", options.png.c_str(), pictures);
    }
    if (!fault.empty())
        std::fprintf(stderr, "tubeshow-watch: %s\n", fault.c_str());
    return fault.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[])
{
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
    const std::string tubeshow = tubeshow_beside();
    if (options.shows() && options.replay.empty() && access(tubeshow.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "tubeshow-watch: cannot run %s: %s\n", tubeshow.c_str(), std::strerror(errno));
        return 1;
    }
    try {
        if (!options.shows()) {
            out::remove_on_signals();
            return write_files(options);
        }
        catch_signals();
        Session session;
        open_session(session, options.output);
        const int status = watch_live(session, options, tubeshow);
        if (stop_signal() != 0) {
            session.keyboard.restore();
            die_of(stop_signal());
        }
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tubeshow-watch: %s\n", e.what());
        return 1;
    }
}
