// show-steps: one whole show of a tubeshow under strace, its sleeps answered
// at once, onto /dev/null, printed for the scripts that are not written in
// C++. COMMAND is the program, or a command that runs it (qemu-aarch64 -L ...
// tubeshow); /dev/null is added as its last word.
//
//   show-steps COMMAND...          the show's steps file (play/steps.hpp):
//                                  "tubeshow steps 1" and a line feed, then
//                                  "W N", a line feed and the N bytes of one
//                                  write to the device, or "S N" and a line
//                                  feed for a sleep of N nanoseconds
//   show-steps --bytes COMMAND...  the bytes alone, as the device received them
//   show-steps --c-table COMMAND... the steps as two C tables, for a program
//                                  that plays them (scripts/bench's floor):
//                                  bytes[], every byte written, and steps[],
//                                  each {length, 0, 0} for a write of so many
//                                  of them or {0, seconds, nanoseconds} for a
//                                  sleep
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
    const play::Steps steps = transcript::show_steps(command);
    const std::string text = bytes_only ? play::written_bytes(steps) : play::steps_text(steps);
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void print_c_table(const std::vector<std::string>& command)
{
    const play::Steps steps = transcript::show_steps(command);
    std::printf("static const char bytes[] = \"");
    for (const char c : play::written_bytes(steps))
        std::printf("\\x%02x", static_cast<unsigned char>(c));
    std::printf("\";\nstatic const struct { unsigned long length; long seconds, nanoseconds; } steps[] = {\n");
    for (const play::Step& step : steps)
        std::printf("    {%zu, %llu, %llu},\n", step.bytes.size(),
                    static_cast<unsigned long long>(step.nanoseconds / 1'000'000'000),
                    static_cast<unsigned long long>(step.nanoseconds % 1'000'000'000));
    std::printf("};\n");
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
    const bool option = mode == "--bytes" || mode == "--calls" || mode == "--c-table";
    const std::vector<std::string> command(argv + (option ? 2 : 1), argv + argc);
    if (command.empty() || command[0].starts_with("-")) {
        std::fprintf(stderr, "usage: show-steps [--bytes | --calls | --c-table] COMMAND...\n");
        return 2;
    }
    try {
        if (mode == "--calls")
            print_calls(command);
        else if (mode == "--c-table")
            print_c_table(command);
        else
            print_steps(command, mode == "--bytes");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "show-steps: %s\n", e.what());
        return 1;
    }
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}
