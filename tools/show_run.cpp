// show-run: one whole show of a program on a raw pseudo-terminal, read as
// fast as the bytes come, through the player with no line between; its
// figures as "NAME VALUE" lines, for scripts/bench.
//
//   show-run [--slack NS] PROGRAM
//
// --slack NS: the program's timer slack, set here before it is started,
// which it inherits. The figures, times in seconds:
//   status     its exit status
//   bytes      how many reached the pseudo-terminal, and digest, an FNV-1a
//   digest     hash of them, to tell two shows' bytes apart
//   first      from its start to its first byte
//   overshoot  from its first byte to its last, beyond the show's pauses
//   late       how late its single pauses end, the median over the show:
//              from the last byte before a pause to the first after it, less
//              the pause
//   cpu        its user and system time
//   peak       the high-water mark of its resident memory, in KiB
//   slack      its timer slack, in nanoseconds, as it ran
// The show's pauses come from its transcript under strace (show-steps').
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <vector>

#include "player.hpp"
#include "timeline.hpp"
#include "transcript.hpp"

namespace {

std::uint64_t digest_of(const std::string& bytes)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : bytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return hash;
}

// A figure of /proc/PID/FILE: the number after `key` (or the file's first
// number for an empty key); -1 when there is none.
long proc_figure(pid_t pid, const char* file, const std::string& key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string word;
    while (in >> word)
        if (key.empty() || word == key) {
            long value = -1;
            if (key.empty())
                return std::strtol(word.c_str(), nullptr, 10);
            in >> value;
            return value;
        }
    return -1;
}

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values.empty() ? 0 : values[values.size() / 2];
}

// The median lateness of the show's single pauses, from when each byte came.
double lateness(const play::Timeline& show, const std::vector<double>& came)
{
    std::vector<double> late;
    for (const play::Pause& pause : show.pauses)
        if (pause.sleeps == 1 && pause.bytes_before > 0 && pause.bytes_before < came.size())
            late.push_back(came[pause.bytes_before] - came[pause.bytes_before - 1] -
                           static_cast<double>(pause.nanoseconds) / 1e9);
    return median(late);
}

int run(const std::string& path)
{
    const play::Timeline show = play::designed_timeline(transcript::show_steps(path));
    play::Program program;
    play::start_program(program, path, false);
    play::ProgramSource source(program);
    double first = -1;
    long peak = 0;
    long slack = -1;
    play::Sink sink;
    sink.processed = [&first](std::string_view, double now) { first = first < 0 ? now : first; };
    sink.turn = [&](double) {
        if (!program.exited) {
            peak = std::max(peak, proc_figure(program.pid, "status", "VmHWM:"));
            slack = slack < 0 ? proc_figure(program.pid, "timerslack_ns", "") : slack;
        }
        return true;
    };
    const play::Played played = play::play(source, play::no_line, play::Pace::real, sink);
    const double cpu = static_cast<double>(program.usage.ru_utime.tv_sec + program.usage.ru_stime.tv_sec) +
                       static_cast<double>(program.usage.ru_utime.tv_usec + program.usage.ru_stime.tv_usec) / 1e6;
    std::printf("status %d\nbytes %zu\ndigest %016" PRIx64 "\n", program.status, played.bytes.size(),
                digest_of(played.bytes));
    std::printf("first %.6f\novershoot %.6f\nlate %.9f\n", first,
                played.crossed.empty() ? 0 : played.crossed.back() - show.clock, lateness(show, played.crossed));
    std::printf("cpu %.6f\npeak %ld\nslack %ld\n", cpu, peak, slack);
    return program.status == 0 && played.bytes == show.bytes ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    const bool slack = argc == 4 && std::string(argv[1]) == "--slack";
    if (argc != 2 && !slack) {
        std::fprintf(stderr, "usage: show-run [--slack NS] PROGRAM\n");
        return 2;
    }
    if (slack && prctl(PR_SET_TIMERSLACK, std::strtoul(argv[2], nullptr, 10), 0, 0, 0) != 0) {
        std::perror("show-run: prctl");
        return 1;
    }
    try {
        return run(argv[argc - 1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "show-run: %s\n", e.what());
        return 1;
    }
}
