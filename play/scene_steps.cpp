// The writer's two calls, as the scenes make them: emit() and pause() of
// writer.hpp, defined here for the scenes linked into this library.
#include "scene_steps.hpp"

#include "scenes.hpp"
#include "writer.hpp"

namespace {

// The show being taken down. The scenes reach the writer through its two
// calls alone, which carry nothing but the device and the text or duration.
thread_local play::Steps* taken = nullptr;

}  // namespace

namespace tubeshow {

// One write(2) of the program's; an empty text makes none.
void emit(int /*device*/, std::string_view text, std::source_location /*where*/)
{
    if (!text.empty())
        taken->push_back(play::write_of(std::string(text)));
}

// One sleep of the program's; a zero duration makes none.
void pause(Duration duration, std::source_location /*where*/)
{
    const std::uint64_t nanoseconds = duration.seconds * 1'000'000'000 + duration.nanoseconds;
    if (nanoseconds != 0)
        taken->push_back(play::sleep_of(nanoseconds));
}

}  // namespace tubeshow

namespace play {

Steps scene_steps()
{
    Steps steps;
    taken = &steps;
    for (const tubeshow::Scene& scene : tubeshow::show)
        scene.play(-1);
    taken = nullptr;
    return steps;
}

}  // namespace play
