// What the documents say of the program and the show: the README and the
// manual page show what a stop looks like with a run that anyone can repeat,
// tubeshow /dev/full, which must be what the program really says, place in
// the source included; and the show's counts, quoted in several documents,
// are the expected show's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "expected.hpp"
#include "support.hpp"
#include "trace.hpp"

using namespace test;

namespace {

std::string contents(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace

TEST(Documentation, StopExampleIsWhatTheProgramSays)
{
    const Traced outcome = run_program({"/dev/full"});
    ASSERT_EQ(101, outcome.status) << outcome.errors;
    const std::string place = outcome.errors.substr(0, outcome.errors.find('\n') + 1);
    const std::string cause = outcome.errors.substr(place.size());
    ASSERT_EQ(
        "writing to the device failed: Os { code: 28, kind: StorageFull, message: \"No space left on device\" }\n",
        cause);

    // The README shows both lines as they are, indented as a code block.
    const std::string readme = contents(README_FILE);
    EXPECT_NE(std::string::npos, readme.find("    " + place + "    " + cause)) << "README.md lacks:\n"
                                                                               << outcome.errors;
    // The manual page folds the second line; the place stands whole.
    const std::string manual = contents(MANUAL_PAGE);
    EXPECT_NE(std::string::npos, manual.find("\n" + place)) << "the manual page lacks:\n" << place;
}

namespace {

// The expected show's counts, by their names in docs/development.md.
std::map<std::string, std::string> show_counts()
{
    const Events show = expected_whole_show();
    const double pauses = static_cast<double>(total_nanoseconds(show)) / 1e9;
    char tenths[32];
    std::snprintf(tenths, sizeof tenths, "%.1f", pauses);
    return {
        {"writes, one a command text", std::to_string(count(show, Event::write))},
        {"bytes", std::to_string(written_bytes(show).size())},
        {"seconds of pauses", tenths},
        {"seconds of pauses, rounded", std::to_string(std::lround(pauses))},
        {"sleeps", std::to_string(count(show, Event::sleep))},
        {"system calls from the open to the exit", std::to_string(expected_show_calls("/dev/null", 3).size())},
    };
}

// "about N seconds" as a pattern: N any number, a space any run of white space.
std::regex pattern_of(const std::string& quote)
{
    std::string pattern;
    for (const char c : quote) {
        if (c == 'N')
            pattern += "([0-9][0-9.]*)";
        else if (c == ' ')
            pattern += "\\s+";
        else
            pattern += std::string(std::isalnum(static_cast<unsigned char>(c)) != 0 ? "" : "\\") + c;
    }
    return std::regex("\\b" + pattern + "\\b");
}

}  // namespace

TEST(Documentation, ShowCountsAreQuotedRight)
{
    const std::string source = SOURCE_DIR;
    const std::string development = contents(source + "/docs/development.md");
    const std::size_t section = development.find("## The show's counts");
    ASSERT_NE(std::string::npos, section) << "docs/development.md has no section of the show's counts";
    const std::string table = development.substr(section, development.find("\n## ", section + 1) - section);
    const std::string cmake = contents(source + "/CMakeLists.txt");
    const std::size_t description = cmake.find("CPACK_DEBIAN_PACKAGE_DESCRIPTION \"");
    ASSERT_NE(std::string::npos, description);
    const std::map<std::string, std::string> documents = {
        {"README.md", contents(source + "/README.md")},
        {"man/tubeshow.1.in", contents(source + "/man/tubeshow.1.in")},
        {"CHANGELOG.md", contents(source + "/CHANGELOG.md")},
        {"CMakeLists.txt's package description",
         cmake.substr(description, cmake.find("\")", description) - description)},
        {"docs/benchmark.md", contents(source + "/docs/benchmark.md")},
    };
    const std::map<std::string, std::string> counts = show_counts();
    std::size_t rows = 0;
    static const std::regex row("\n\\| ([^|]+) \\| ([0-9.]+) \\| ([^|\n]+) \\|");
    for (auto it = std::sregex_iterator(table.begin(), table.end(), row); it != std::sregex_iterator(); ++it, ++rows) {
        const std::string name = (*it)[1];
        const std::string value = (*it)[2];
        SCOPED_TRACE(name);
        ASSERT_EQ(1u, counts.count(name)) << "the test knows no count of this name";
        EXPECT_EQ(counts.at(name), value) << "docs/development.md's value, against the expected show";
        const std::string quotes = (*it)[3];
        static const std::regex quoted("`([^`]+)`");
        for (auto q = std::sregex_iterator(quotes.begin(), quotes.end(), quoted); q != std::sregex_iterator(); ++q) {
            const std::string quote = (*q)[1];
            const std::regex pattern = pattern_of(quote);
            std::size_t found = 0;
            for (const auto& [document, text] : documents) {
                for (auto m = std::sregex_iterator(text.begin(), text.end(), pattern); m != std::sregex_iterator();
                     ++m, ++found)
                    EXPECT_EQ(value, (*m)[1]) << document << " quotes \"" << (*m)[0] << "\"";
            }
            EXPECT_GT(found, 0u) << "\"" << quote << "\" is quoted nowhere";
        }
    }
    EXPECT_EQ(counts.size(), rows) << "rows of the table of the show's counts";
}
