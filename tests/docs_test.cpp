// The README and the manual page show what a stop looks like with a run that
// anyone can repeat, tubeshow /dev/full; that example must be what the program
// really says, place in the source included.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support.hpp"

using namespace test;

namespace {

std::string contents(const char* path)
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
