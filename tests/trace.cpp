/*
 * Turns the expected scenes into the system calls they should cause, written the way strace prints
 * them, and compares that list with a recorded one. Each expected call carries a description of
 * its place in the show, which the comparison puts into its failure message.
 */
#include "trace.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <sstream>

#include "expected.hpp"

void transcript::PrintTo(const Call& call, std::ostream* out)
{
    *out << call.name;
    // A call with neither arguments nor a result prints as its bare name.
    if (call.arguments.empty() && call.result.empty())
        return;
    *out << "(";
    for (std::size_t i = 0; i < call.arguments.size(); ++i)
        *out << (i == 0 ? "" : ", ") << call.arguments[i];
    *out << ") = " << call.result;
}

namespace test {

namespace {

// A sleep of that long, as strace shows its duration.
Call sleep_of(std::uint64_t nanoseconds)
{
    // Split into whole seconds and the rest: 1'500'000'000 ns gives tv_sec=1, tv_nsec=500000000.
    const std::string seconds = std::to_string(nanoseconds / 1'000'000'000);
    return {
        "nanosleep", {"{tv_sec=" + seconds + ", tv_nsec=" + std::to_string(nanoseconds % 1'000'000'000) + "}"}, "0"};
}

}  // namespace

std::vector<Expected> expected_show_calls(const std::string& device, int fd)
{
    const std::string descriptor = std::to_string(fd);
    std::vector<Expected> calls{{{"open", {quoted_bytes(device), "O_RDWR|O_NOCTTY|O_CLOEXEC"}, descriptor},
                                 "at the open, before the first scene"}};
    // Kept across scenes, so that a pause which opens a scene is described by the last write of
    // the scene before.
    std::string last_text = "(none yet)";
    for (const Scene& scene : expected_show()) {
        for (const Event& event : scene.events) {
            std::string where = std::string("in scene ") + scene.name + " at ";
            if (event.kind == Event::write) {
                const std::string size = std::to_string(event.bytes.size());
                last_text = quoted_bytes(event.bytes);
                where += "command text ";
                where += last_text;
                // The size stands both as the count asked for and as the result, so a short write
                // counts as a difference.
                calls.push_back({{"write", {descriptor, last_text, size}, size}, where});
            } else {
                where += "the pause of " + std::to_string(event.nanoseconds / 1'000'000) + " ms after command text ";
                where += last_text;
                calls.push_back({sleep_of(event.nanoseconds), where});
            }
        }
    }
    calls.push_back({{"close", {descriptor}, "0"}, "at the close, after the last scene"});
    // strace shows ? as the result because exit_group does not return.
    calls.push_back({{"exit_group", {"0"}, "?"}, "at the exit, after the close"});
    return calls;
}

testing::AssertionResult same_calls(const char* expected_expression, const char* actual_expression,
                                    const std::vector<Expected>& expected, const std::vector<Call>& actual)
{
    const auto differs =
        std::ranges::mismatch(expected, actual, [](const Expected& e, const Call& a) { return e.call == a; });
    // Both lists must be used up: the comparison stops at the end of the shorter one, so a missing
    // or an extra call at the end also fails.
    if (differs.in1 == expected.end() && differs.in2 == actual.end())
        return testing::AssertionSuccess();
    const auto first = static_cast<std::size_t>(differs.in1 - expected.begin());
    std::ostringstream out;
    out << expected_expression << " and " << actual_expression << " first differ at call " << first << " of "
        << expected.size() << " and " << actual.size() << ", "
        << (first < expected.size() ? expected[first].where : "after the last call expected") << ":";
    out << "\n  expected: ";
    if (first < expected.size())
        PrintTo(expected[first].call, &out);
    else
        out << "(end)";
    out << "\n  actual:   ";
    if (first < actual.size())
        PrintTo(actual[first], &out);
    else
        out << "(end)";
    out << "\n  the calls before it:";
    // Up to three calls of context: a difference at call 5 lists calls 2, 3 and 4. Everything
    // before the difference matched, so these indexes exist in both lists.
    for (std::size_t i = first < 3 ? 0 : first - 3; i < first; ++i) {
        out << "\n    [" << i << "] ";
        PrintTo(actual[i], &out);
    }
    return testing::AssertionFailure() << out.str();
}

}  // namespace test
