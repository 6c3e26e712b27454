// The ReGIS xterm as the far end of the line, drawing command by command.
//
// xterm collects a ReGIS drawing and parses it when its string terminator,
// ESC \, arrives, so a whole frame appears at once; a VT340 performs each
// command as it receives it. forward_by_command() passes the bytes on
// unchanged, except that wherever what has come so far ends between two
// complete elements of a drawing (a command letter, an option set in
// parentheses, a coordinate in brackets, a quoted string), it ends the drawing
// there, so that xterm draws what it has, and resumes it with ESC P 0 p before
// the next byte. With the parameter 0, xterm keeps its parser's state across
// the break: the position, the writing controls (the temporary ones of the
// current command too), the text size, the current command, its open curve
// or bounded sequence. tests/regis_test.cpp checks that the picture comes out
// the same, in the xterm that scripts/regis-xterm builds: with its patch, a
// curve appears at the end of the string that draws it, where xterm alone
// shows it only once something else marks the picture as changed.
#pragma once

#include <string>
#include <string_view>

namespace preview {

// Where the stream stands.
struct Drawing {
    enum At {
        text,         // outside a drawing
        text_escape,  // after ESC, outside a drawing
        introducer,   // after ESC P: the parameters up to the final byte
        regis,        // inside a drawing
        regis_escape  // after ESC, inside a drawing
    } at = text;
    int depth = 0;  // open parentheses
    bool in_brackets = false;
    char quote = 0;            // the quote of the string being read, or 0
    char closed_quote = 0;     // a string just ended: the same quote again would go on with it
    bool no_breaks = false;    // a macrograph (@) in this drawing: it is passed whole
    bool suspended = false;    // the drawing was ended here, ESC P 0 p not sent yet
    bool held_escape = false;  // suspended, and an ESC came that is not passed on yet
};

// Appends `bytes` to `out` for the ReGIS xterm, breaking the drawing as above
// when `bytes` ends between two elements of it. Fed one byte at a time, it
// breaks at every such place.
void forward_by_command(Drawing& drawing, std::string_view bytes, std::string& out);

}  // namespace preview
