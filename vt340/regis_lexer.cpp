#include "regis_lexer.hpp"

#include <algorithm>

#include "units.hpp"

namespace vt340::regis_lexer {

namespace {

using Kind = Token::Kind;
using State = vt340::Lexer::State;

bool letter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// A byte of a coordinate: digits, a sign (which makes its part relative), a
// decimal point, the comma between x and y. Others are passed over.
Token coordinate_byte(vt340::Lexer& lexer, unsigned char c)
{
    vt340::Coordinate& at = lexer.coordinate;
    const auto part = static_cast<std::size_t>(lexer.part);
    if (digit(c)) {
        at.given[part] = true;
        if (!lexer.fraction)
            at.magnitude[part] = units::with_digit(at.magnitude[part], c, units::number_limit);
    } else if (c == '+' || c == '-') {
        at.given[part] = true;
        at.relative[part] = true;
        at.negative[part] = c == '-';
    } else if (c == '.') {
        lexer.fraction = true;
    } else if (c == ',') {
        lexer.part = 1;
        lexer.fraction = false;
    } else if (c == ']') {
        lexer.state = State::elements;
        return {Kind::coordinate, c};
    }
    return {};
}

// A string's byte: its quote character ends it, unless the next is another.
Token string_byte(vt340::Lexer& lexer, unsigned char c)
{
    if (c == static_cast<unsigned char>(lexer.quote)) {
        lexer.state = State::string_quote;
        return {};
    }
    return c >= 0x20 ? Token{Kind::character, c} : Token{};
}

Token element_byte(vt340::Lexer& lexer, unsigned char c)
{
    if (letter(c))
        return {Kind::letter, c};
    if (digit(c))
        return {Kind::digit, c};
    switch (c) {
    case '+':
    case '-': return {Kind::sign, c};
    case '.': return {Kind::dot, c};
    case ',': return {Kind::comma, c};
    case ';': return {Kind::semicolon, c};
    case '(': return {Kind::open, c};
    case ')': return {Kind::close, c};
    case '[':
        lexer.state = State::coordinate;
        lexer.coordinate = {};
        lexer.part = 0;
        lexer.fraction = false;
        return {};
    case '"':
    case '\'':
        lexer.state = State::string;
        lexer.quote = static_cast<char>(c);
        return {};
    default: return {};  // blanks and controls separate
    }
}

}  // namespace

Token next_token(vt340::Lexer& lexer, unsigned char c)
{
    if (lexer.state == State::string)
        return string_byte(lexer, c);
    if (lexer.state == State::string_quote) {
        lexer.state = State::string;
        if (c == static_cast<unsigned char>(lexer.quote))
            return {Kind::quote, c};
        lexer.state = State::elements;  // the string has ended: this byte is read as any other
        lexer.quote = 0;
    }
    if (c == '@')
        return {Kind::at, c};
    if (lexer.state == State::coordinate)
        return coordinate_byte(lexer, c);
    if (lexer.passed_over > 0) {
        lexer.passed_over += c == '(' ? 1 : c == ')' ? -1 : 0;
        return {};
    }
    return element_byte(lexer, c);
}

void pass_over(vt340::Lexer& lexer)
{
    lexer.passed_over = 1;
}

}  // namespace vt340::regis_lexer
