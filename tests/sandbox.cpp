/*
 * Gives a test a scratch directory that lives as long as its object, and replaces a forked child
 * with another program.
 */
#include "sandbox.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace test {

TemporaryFolder::TemporaryFolder()
{
    std::string name = (std::filesystem::temp_directory_path() / "tubeshow-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so the path is stored only afterwards.
    if (mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("cannot make a folder " + name + ": " + std::strerror(errno));
    path = name;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

[[noreturn]] void exec(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails; _exit skips the exit handlers inherited from the parent.
    _exit(126);
}

}  // namespace test
