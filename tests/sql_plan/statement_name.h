// Test names for parameterised cases given by SQL text.
#pragma once

#include <cctype>
#include <string>

namespace plan_test {

// The statement's words joined by underscores, its operators spelled out,
// for a test name.
inline std::string statement_name(const char* text) {
  std::string name;
  std::string word;
  const auto add = [&name](const std::string& part) {
    if (!name.empty()) name += '_';
    name += part;
  };
  for (const char* p = text;; ++p) {
    const char ch = *p;
    if (std::isalnum(static_cast<unsigned char>(ch))) {
      word += ch;
      continue;
    }
    if (!word.empty()) {
      add(word);
      word.clear();
    }
    if (ch == '\0') break;
    switch (ch) {
      case '*':
        add("Star");
        break;
      case '=':
        add("Eq");
        break;
      case '<':
        add("Lt");
        break;
      case '>':
        add("Gt");
        break;
      case '+':
        add("Plus");
        break;
      case '-':
        add("Minus");
        break;
      case '%':
        add("Pct");
        break;
      case '_':
        add("Us");
        break;
      case '?':
        add("Param");
        break;
      default:  // spaces, quotes, commas, dots, parentheses
        break;
    }
  }
  return name.empty() ? "Empty" : name;
}

}  // namespace plan_test
