// The longest words the kernel passes to a program, 128 KiB with the final
// zero byte: shown whole on standard error, with no memory but the stack.
#include <gtest/gtest.h>

#include <regex>
#include <source_location>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "diagnostic.hpp"
#include "support.hpp"

namespace {

constexpr std::size_t longest = 128 * 1024 - 1;

// Bytes that are not UTF-8 and bytes that need escapes, over and over; and the
// same word quoted, by the rule written out byte for byte.
const std::string word = [] {
    std::string bytes;
    while (bytes.size() < longest)
        bytes += std::string("\xff\x80\xc3\"\\\x1b\x7f"
                             "a",
                             8);
    bytes.resize(longest);
    return bytes;
}();
const std::string word_quoted = [] {
    const char* const escapes[] = {R"(\xff)", R"(\x80)", R"(\xc3)", R"(\")", R"(\\)", R"(\x1b)", R"(\x7f)", "a"};
    std::string quoted = "\"";
    for (std::size_t i = 0; i < word.size(); ++i)
        quoted += escapes[i % 8];
    return quoted + "\"";
}();

// The second line of a stop, after its first, which names the place in main.
void expect_stop(const test::Traced& outcome, const std::string& second_line)
{
    EXPECT_EQ(101, outcome.status);
    static const std::regex first_line("tubeshow: thread 'main' stopped at src/main\\.cpp:[0-9]+:[0-9]+:\n");
    const auto end_of_first = outcome.errors.find('\n') + 1;
    EXPECT_TRUE(std::regex_match(outcome.errors.substr(0, end_of_first), first_line)) << outcome.errors.substr(0, 100);
    EXPECT_PRED_FORMAT2(test::same_bytes, second_line + "\n", outcome.errors.substr(end_of_first));
}

}  // namespace

TEST(LongWord, QuotedInPieces)
{
    const int fd = memfd_create("report", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    tubeshow::Report report{fd, 0, {}};
    tubeshow::put_quoted(report, word);
    tubeshow::finish(report);
    lseek(fd, 0, SEEK_SET);
    EXPECT_PRED_FORMAT2(test::same_bytes, word_quoted, play::read_to_end(fd));
    close(fd);
}

TEST(LongWord, StopShowsItWhole)
{
    const auto where = std::source_location::current();
    const test::Outcome outcome = test::run_forked(
        [&] { tubeshow::stop_quoted(tubeshow::no_device, "the device path is not valid UTF-8", word, where); });
    EXPECT_EQ(101, outcome.status);
    const std::string first_line = std::string("tubeshow: thread 'main' stopped at ") + where.file_name() + ":" +
                                   std::to_string(where.line()) + ":" + std::to_string(where.column()) + ":\n";
    EXPECT_PRED_FORMAT2(test::same_bytes, first_line + "the device path is not valid UTF-8: " + word_quoted + "\n",
                        outcome.errors);
}

TEST(LongWord, DevicePathThatIsNotUtf8)
{
    expect_stop(test::run_with_words({"tubeshow", word}), "the device path is not valid UTF-8: " + word_quoted);
}

TEST(LongWord, ProgramNameThatIsNotUtf8)
{
    expect_stop(test::run_with_words({word, "/dev/null"}), "the program name is not valid UTF-8: " + word_quoted);
}

TEST(LongWord, DevicePathTooLongToOpen)
{
    const test::Traced outcome = test::run_program({std::string(longest, 'a')});
    EXPECT_EQ(1, outcome.status);
    EXPECT_EQ("Error: Os { code: 36, kind: InvalidFilename, message: \"File name too long\" }\n", outcome.errors);
}
