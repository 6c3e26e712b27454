// A folder of a test's own, and a program started in a child: all that the
// tests of tubeshow-watch and the picture tests need of the tests' support.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test {

// A folder of the test's own in the temporary folder (TMPDIR), removed with
// all it holds at the end of the test.
struct TemporaryFolder {
    TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();

    std::filesystem::path path;
};

// In a child process: becomes `program` with `arguments` after its name,
// or exits with 126.
[[noreturn]] void exec(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace test
