// The show's steps from its own scenes, run in this process: the table of
// scenes that tubeshow plays, linked in with a writer of our own in place of
// the program's, which takes each write and pause down instead of making it.
// What tubeshow-watch records, with no child process and no strace.
#pragma once

#include "steps.hpp"

namespace play {

// Every write and pause of the whole show, in order, at once.
Steps scene_steps();

}  // namespace play
