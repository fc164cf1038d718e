#include "command_line.h"

#include <cstring>

namespace {

struct Arity {
  const char* command;
  std::size_t least;
  std::size_t most;
};

// Names after DB that each command takes.
constexpr Arity kArities[] = {
    {"reorganize", 1, 1},
    {"reorganize-index", 2, 2},
    {"purge", 1, 1},
    {"check", 0, 1},
};

}  // namespace

bool parse_command_line(int argc, char** argv, MaintainCommand& command, std::string& error) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      command.help = true;
      return true;
    }
    std::string* value = nullptr;
    if (arg == "-u") value = &command.user;
    if (arg == "-d") value = &command.database_name;
    if (arg == "-e") value = &command.dataease_directory;
    if (value != nullptr) {
      if (i + 1 >= argc) {
        error = "option " + arg + " needs a value";
        return false;
      }
      *value = argv[++i];
      continue;
    }
    if (arg == "-q") {
      command.quiet = true;
      continue;
    }
    if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    }
    words.push_back(arg);
  }
  if (words.size() < 2) {
    error = "a command and a database are needed";
    return false;
  }
  command.command = words[0];
  command.db = words[1];
  command.names.assign(words.begin() + 2, words.end());
  for (const Arity& a : kArities) {
    if (command.command != a.command) continue;
    if (command.names.size() < a.least || command.names.size() > a.most) {
      error = command.command + ": wrong number of names";
      return false;
    }
    return true;
  }
  error = "unknown command " + command.command;
  return false;
}
