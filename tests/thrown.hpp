// What a call throws, for the tests of the code that says its failures by
// throwing std::runtime_error.
#pragma once

#include <stdexcept>
#include <string>

namespace test {

// The what() of the std::runtime_error that `call` throws, or "" when it
// throws none.
template <class Call> std::string thrown_by(Call&& call)
{
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

}  // namespace test
