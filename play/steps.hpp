// A show as the device sees it: the bytes of each write and each sleep, in
// order. One type for every source of a show (the program under strace, the
// scenes run in this process, a file), and one file format for them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace play {

// One step of a show: the bytes one write(2) gave the device, or one sleep.
struct Step {
    enum Kind { write, sleep } kind;
    std::string bytes;
    std::uint64_t nanoseconds = 0;
    bool operator==(const Step&) const = default;
};
using Steps = std::vector<Step>;

inline Step write_of(std::string bytes)
{
    return {Step::write, std::move(bytes), 0};
}
inline Step sleep_of(std::uint64_t nanoseconds)
{
    return {Step::sleep, {}, nanoseconds};
}

// The steps file: its first line, then for each step "W N", a line feed and
// the N bytes of the write, or "S N" and a line feed for a sleep of N
// nanoseconds, at most a day: a longer one is the file's fault, since no
// recording could hold it.
inline constexpr std::string_view steps_header = "tubeshow steps 1\n";
inline constexpr std::uint64_t longest_sleep = 86'400'000'000'000;

// The steps in that format, header first.
std::string steps_text(const Steps& steps);

// A show's steps as they are read from a descriptor, a steps file's or any
// other file's, in memory however long the file: a steps file's writes come
// in pieces of at most 64 KiB, and any other file's bytes as writes of what
// each read gives.
struct StepReader {
    explicit StepReader(int fd, bool wait = true) : fd(fd), wait(wait) {}
    int fd;     // -1: the buffer is all there is
    bool wait;  // a read waits for bytes; else a step may be "not yet"
    enum Format { unknown, steps, bytes } format = unknown;
    std::string buffer;  // read, and from `used` on not yet given out
    std::size_t used = 0;
    std::uint64_t write_left = 0;  // bytes still to come of a steps file's write
    bool at_end = false;
    int error = 0;               // the errno that ended the reading, or 0
    bool malformed = false;      // a steps file that breaks off or is not one
    std::size_t line = 1;        // of the file, on which what is unread begins
    std::uint64_t too_long = 0;  // a sleep longer than longest_sleep, on `line`, that ended the reading
};

enum class Next { step, not_yet, end };

// The reader's next step: Next::end at the end of the file, at an error or at
// a steps file's fault; Next::not_yet when a reader that does not wait has
// nothing now.
Next next_step(StepReader& reader, Step& step);

// What ended the reading before the file's end: the read's error, "not a
// whole steps file", or "line N: a pause of S s is longer than a day"; ""
// when nothing did.
std::string fault_of(const StepReader& reader);

// Throws that fault, as std::runtime_error "PATH: fault", where there is one.
void check_read(const StepReader& reader, const std::string& path);

// Opens a show's file for reading, standard input for "-"; -1, with errno,
// when it cannot be.
int open_show_file(const std::string& path);

// Where a show's steps come from, one at a time.
using NextStep = std::function<Next(Step& step)>;

// The steps of `steps`, which must outlive what is made.
NextStep steps_in(const Steps& steps);

// The bytes of the writes, in order.
std::string written_bytes(const Steps& steps);

// The sleeps added up.
std::uint64_t total_nanoseconds(const Steps& steps);

}  // namespace play
