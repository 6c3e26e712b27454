// The show live in the terminal: tubeshow on a pseudo-terminal of the
// watch's own (or the bytes of a file), through the modelled line and
// terminal (or at the pace they come), drawn on the screen as the modelled
// terminal processes them and shown in the session's terminal.
#pragma once

#include <string>

#include "options.hpp"
#include "session.hpp"

namespace watch {

// Plays it until the show is over and a key is pressed, or a stop signal or
// the terminal's end comes first. Returns tubeshow's exit status (0 for a
// replay, or where a key ended the watch). That tubeshow cannot be run, the
// replay cannot be read, the terminal takes no more or its pictures cannot be
// made is thrown as std::runtime_error once the terminal's own screen is
// back. After a stop signal, stop_signal() is set. `replay` is the replay's
// descriptor, opened before the session, or -1.
int watch_live(Session& session, const WatchOptions& options, const std::string& tubeshow, int replay);

// Says on standard error, once a replay is over, that the screen stopped a
// command of it that asked for more drawing than its bytes allow (a flood of
// macrographs, say), as the live watch and the files alike say it.
void say_cut_short(const std::string& path);

}  // namespace watch
