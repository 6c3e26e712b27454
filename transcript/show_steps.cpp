// show-steps: one whole show of a tubeshow under strace, its sleeps answered
// at once, onto /dev/null, printed for the scripts that are not written in
// C++. COMMAND is the program, or a command that runs it (qemu-aarch64 -L ...
// tubeshow); /dev/null is added as its last word.
//
//   show-steps COMMAND...          "W N", a line feed and the N bytes of one
//                                  write to the device, or "S N" and a line
//                                  feed for a sleep of N nanoseconds
//   show-steps --bytes COMMAND...  the bytes alone, as the device received them
//   show-steps --calls COMMAND...  "start-up N" for the calls before the open
//                                  of the device, then each call made from
//                                  the open on and how often, "write 1668",
//                                  in the order they first came
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "transcript.hpp"

namespace {

void print_steps(const std::vector<std::string>& command, bool bytes_only)
{
    for (const play::Step& step : transcript::show_steps(command)) {
        if (step.kind == play::Step::sleep) {
            if (!bytes_only)
                std::printf("S %llu\n", static_cast<unsigned long long>(step.nanoseconds));
            continue;
        }
        if (!bytes_only)
            std::printf("W %zu\n", step.bytes.size());
        std::fwrite(step.bytes.data(), 1, step.bytes.size(), stdout);
    }
}

void print_calls(std::vector<std::string> command)
{
    command.emplace_back("/dev/null");
    const transcript::Run ran = transcript::run(command);
    if (ran.status != 0)
        throw std::runtime_error(command[0] + " did not play a whole show: status " + std::to_string(ran.status));
    const std::vector<transcript::Call> calls = transcript::as_asked(ran.calls);
    const std::vector<transcript::Call> show = transcript::from_open(calls, "/dev/null");
    if (show.empty())
        throw std::runtime_error(command[0] + " never opened /dev/null");
    std::vector<std::pair<std::string, std::size_t>> counts;
    for (const transcript::Call& call : show) {
        std::size_t i = 0;
        while (i < counts.size() && counts[i].first != call.name)
            ++i;
        if (i == counts.size())
            counts.emplace_back(call.name, 0);
        ++counts[i].second;
    }
    std::printf("start-up %zu\n", transcript::open_of(calls, "/dev/null"));
    for (const auto& [name, count] : counts)
        std::printf("%s %zu\n", name.c_str(), count);
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::string_view mode = argc > 1 ? argv[1] : "";
    const bool option = mode == "--bytes" || mode == "--calls";
    const std::vector<std::string> command(argv + (option ? 2 : 1), argv + argc);
    if (command.empty() || command[0].starts_with("-")) {
        std::fprintf(stderr, "usage: show-steps [--bytes | --calls] COMMAND...\n");
        return 2;
    }
    try {
        if (mode == "--calls")
            print_calls(command);
        else
            print_steps(command, mode == "--bytes");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "show-steps: %s\n", e.what());
        return 1;
    }
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}
