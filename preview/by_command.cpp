#include "by_command.hpp"

namespace preview {

namespace {

constexpr char escape = '\x1b';
constexpr std::string_view end_drawing = "\x1b\\";
constexpr std::string_view resume_drawing = "\x1bP0p";

// Moves the state on by one byte that has been passed on.
void step(Drawing& d, char c)
{
    switch (d.at) {
    case Drawing::text:
        if (c == escape)
            d.at = Drawing::text_escape;
        break;
    case Drawing::text_escape:
        d.at = c == 'P' ? Drawing::introducer : c == escape ? Drawing::text_escape : Drawing::text;
        break;
    case Drawing::introducer:
        // Parameters and intermediates up to the final byte; only p opens ReGIS.
        if (c >= 0x40 && c <= 0x7e) {
            if (c == 'p')
                d = Drawing{.at = Drawing::regis};
            else
                d.at = Drawing::text;
        }
        break;
    case Drawing::regis:
        if (d.quote != 0) {
            if (c == d.quote) {
                d.quote = 0;
                d.closed_quote = c;
            }
            break;
        }
        // A quote right after a string's closing one is a quote inside it,
        // which reads the same here as a new string.
        d.closed_quote = 0;
        switch (c) {
        case escape: d.at = Drawing::regis_escape; break;
        case '"':
        case '\'': d.quote = c; break;
        case '(': ++d.depth; break;
        case ')': d.depth -= d.depth > 0 ? 1 : 0; break;
        case '[': d.in_brackets = true; break;
        case ']': d.in_brackets = false; break;
        case '@': d.no_breaks = true; break;
        default: break;
        }
        break;
    case Drawing::regis_escape: d.at = c == '\\' ? Drawing::text : Drawing::regis; break;
    }
}

bool between_elements(const Drawing& d)
{
    return d.at == Drawing::regis && d.depth == 0 && !d.in_brackets && d.quote == 0 && d.closed_quote == 0 &&
           !d.no_breaks;
}

}  // namespace

void forward_by_command(Drawing& drawing, std::string_view bytes, std::string& out)
{
    for (const char c : bytes) {
        if (drawing.suspended) {
            // The ESC \ that ends the drawing has been sent already; any other
            // byte resumes it first.
            if (!drawing.held_escape && c == escape) {
                drawing.held_escape = true;
                continue;
            }
            if (drawing.held_escape && c == '\\') {
                drawing = Drawing{};
                continue;
            }
            out += resume_drawing;
            if (drawing.held_escape) {
                out += escape;
                step(drawing, escape);
            }
            drawing.suspended = false;
            drawing.held_escape = false;
        }
        out += c;
        step(drawing, c);
    }
    if (!drawing.suspended && between_elements(drawing)) {
        out += end_drawing;
        drawing.suspended = true;
    }
}

}  // namespace preview
