// Reading what the syscall shim logged: the writes and sleeps of a run, in order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// One write(2) with the bytes it accepted, or one sleep with what it asked for.
struct Call {
    enum Kind { write, sleep } kind;
    std::string bytes;
    std::uint64_t seconds = 0;
    std::uint64_t nanoseconds = 0;
};

// The records of a log, in order; throws std::runtime_error on one cut short
// or unknown.
std::vector<Call> parse_log(std::string_view log);

// What `fd` gives from where it stands to its end; throws std::runtime_error
// on a failed read.
std::string read_to_end(int fd);

// Everything written to `fd` since its start.
std::string read_from_start(int fd);

// One whole run of `program` onto /dev/null with `shim` preloaded, logging and
// skipping its sleeps; throws std::runtime_error when it fails.
std::vector<Call> recorded_show(const std::string& program, const std::string& shim);

}  // namespace tools
