// Character classes and tokens of the SQL text.
//
// The parser works directly on the NUL-terminated statement text: there is no
// token stream. Each operation skips white space and measures the next token
// with the character sets below; the terminating NUL ends every token and is
// never passed, so no operation reads beyond the text.
//
//   white space        " \n\r\t\f"             skipped before every token
//   token delimiters   " ,;<>=()\n\r\t\f"      end keywords, operands, aliases, numbers
//   name delimiters    " .,;<>=()\n\r\t\f"     end an unquoted name part
//
// A ';' ends a token so that one between two statements is a syntax error
// rather than a part of a name; the one that ends a statement is taken off
// before the parse (statement_parse.h).
//   number characters  "+-.0123456789Ee"       a token of only these, not beginning
//                                              with E or e, is a number
//
// The arithmetic operators + - * / are not delimiters: `a-5` is one name and
// `a - 5` a subtraction, since DataEase names may contain hyphens.
#pragma once

#include <cstddef>
#include <cstdint>

struct STMT;

namespace sql {

bool is_white_space(char c);
// The terminating NUL counts as a delimiter of both kinds.
bool is_token_delimiter(char c);
bool is_name_delimiter(char c);
bool is_number_character(char c);
bool is_digit(char c);

const char* skip_white_space(const char* p);
// Posts `sqlstate` at `location` about the token at `at` (white space
// skipped; its first character when it is a delimiter, nothing at the end
// of the text), the place where a syntax error stopped the parse; -1.
int post_syntax_error(STMT* stmt, const char* sqlstate, std::uint32_t location, const char* at);
// Characters from p up to the next token delimiter (or the end).
std::size_t token_length(const char* p);
// True when the token at p (no white space skipped) has exactly the
// keyword's length and equals it ignoring ASCII case: select, Select and
// SELECT match SELECT, SELECTX does not.
bool is_keyword(const char* p, const char* keyword);
// True when the token at p is not empty, made only of number characters and
// does not begin with an exponent letter: 5, -.5, 1.5E2, 1-2 and . are
// numbers (the last two malformed), E, e5 and -x are not.
bool is_number_token(const char* p);
// Passes one name part: a quoted part up to and including its closing quote
// (or to the end of the text when it has none), else an unquoted run up to
// the next name delimiter.
const char* pass_name_part(const char* p);

}  // namespace sql
