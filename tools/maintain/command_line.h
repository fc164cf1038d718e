// The command line of varnholt-maintain:
//
//   varnholt-maintain [-q] [-u USER] [-d DATABASE] [-e DATAEASE_DIR] COMMAND DB ARGS...
//   varnholt-maintain --help
//
//   reorganize DB FORM             compact FORM's data file, rebuild its indexes
//   reorganize-index DB FORM NAME  rebuild one index: a field's or a compound index
//   purge DB FORM                  empty FORM
//   check DB [FORM]                check the database (or FORM) without changing it
//
// DB is a data source name (its "Database Directory", "Database", "DataEase
// Directory", "User Name" and stored "Password" are used) or, when it
// contains a "/" or names a directory, the database directory itself; -d
// then names the database (needed when the directory holds more than one)
// and -e the DataEase program directory (default: the database directory).
// The password comes from the environment variable VARNHOLT_PASSWORD, else
// from the data source when its user is the one signing on, else it is
// asked for on the terminal without echo (empty without a terminal: a user
// whose password is not empty is then told how to give one). check says
// "no damage found" when it finds nothing; -q leaves that out and the
// progress display.
#pragma once

#include <string>
#include <vector>

struct MaintainCommand {
  std::string command;  // reorganize, reorganize-index, purge, check
  std::string db;
  std::vector<std::string> names;  // FORM [, NAME]
  std::string user;
  std::string database_name;
  std::string dataease_directory;
  bool quiet = false;  // -q: no progress display, nothing printed on success
  bool help = false;   // --help, -h: the usage on standard output, nothing else
};

// The command of `argv`; false with `error` set when it is not one.
bool parse_command_line(int argc, char** argv, MaintainCommand& command, std::string& error);

inline constexpr const char* kUsage =
    "usage: varnholt-maintain [-q] [-u USER] [-d DATABASE] [-e DATAEASE_DIR] COMMAND DB ARGS...\n"
    "       varnholt-maintain --help\n"
    "  reorganize DB FORM             compact FORM and rebuild its indexes\n"
    "  reorganize-index DB FORM NAME  rebuild the index of field NAME, or compound index NAME\n"
    "  purge DB FORM                  empty FORM (every record is removed)\n"
    "  check DB [FORM]                check the database or FORM without changing it\n"
    "DB: a data source name, or a database directory (one with a \"/\"); -d names its\n"
    "database when it holds several, -e the DataEase directory with CONFIGUR.DAT\n"
    "(default: the data source's \"DataEase Directory\", else the database directory).\n"
    "-u: the DataEase user (default: the data source's \"User Name\"). The password\n"
    "comes from VARNHOLT_PASSWORD, else the data source's stored one, else the terminal.\n"
    "-q: no progress display; check prints nothing on a clean database.\n"
    "Exit status: 0 done (check: no damage), 1 failed (check: damage found), 2 usage,\n"
    "3 the database could not be opened or the user signed on.\n";
