// The show taken down from the scenes in this process is the show that the
// program plays: the same writes and pauses as its transcript, which the
// program's own tests hold against the show they expect.
#include <gtest/gtest.h>

#include "scene_steps.hpp"
#include "transcript.hpp"

TEST(SceneSteps, TheProgramsOwnShow)
{
    const play::Steps steps = play::scene_steps();
    EXPECT_EQ(transcript::show_steps(TUBESHOW_BINARY), steps);
    EXPECT_EQ(steps, play::scene_steps()) << "a second show differs from the first";
}
