// varnholt-maintain: the maintenance jobs of a DataEase installation from the
// command line (usage in command_line.h).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "database/open_form.h"
#include "engine/engine.h"
#include "maintain/check_output.h"
#include "maintain/form_check.h"
#include "maintain/reorganize.h"
#include "open_database.h"
#include "platform/dialog.h"

namespace {

// Progress on the terminal, one line rewritten in place.
void show_progress(void* context, const char* what, std::int64_t done, std::int64_t total) {
  // The context is the terminal that main registers together with this function, so the cast holds
  // only while the two are passed as a pair.
  auto* terminal = static_cast<platform::Terminal*>(context);
  char line[160];
  // A total of zero would divide by zero, so it counts as 100%. Otherwise the share is cut to a
  // whole number: 2 of 3 records give 200 / 3 = 66.
  const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
  // The carriage return goes back to the start of the line, and the text padded or cut to 24
  // characters keeps the columns in place, so a shorter name leaves no rest of a longer one. The
  // line ends once done reaches the total.
  std::snprintf(line, sizeof line, "\r%-24.24s %12lld of %12lld records %3d%%%s", what,
                static_cast<long long>(done), static_cast<long long>(total), percent,
                done >= total ? "\n" : "");
  terminal->write(line);
}

int fail(const char* what, std::int32_t rc) {
  std::fprintf(stderr, "varnholt-maintain: %s: %s (%d, at %d)\n", what,
               QM_error_message(static_cast<std::int16_t>(rc)), static_cast<int>(rc),
               static_cast<int>(QM_last_error_location()));
  return 1;
}

int reorganize(const MaintainCommand& command) {
  const char* form = command.names[0].c_str();
  std::int32_t rc = QM_open_form(form, "");
  if (rc < 0) return fail(form, rc);
  rc = QM_reorganize_form(form);
  // The form is closed whether or not the reorganization worked; rc keeps that result for the exit
  // status.
  QM_close_form(form);
  return rc < 0 ? fail(form, rc) : 0;
}

int reorganize_index(const MaintainCommand& command) {
  const char* form = command.names[0].c_str();
  const char* name = command.names[1].c_str();
  std::int32_t rc = QM_open_form(form, "");
  if (rc < 0) return fail(form, rc);
  // A field's index first; a name that is no field of the form is looked
  // for among its compound indexes.
  rc = QM_reorganize_index(form, name);
  // Only the unknown-field answer leads to the second search; another error stays in rc and is
  // reported as it is.
  if (rc == kErrorUnknownField) rc = QM_reorganize_compound_index(form, name);
  QM_close_form(form);
  return rc < 0 ? fail(name, rc) : 0;
}

// Nothing is changed; every finding is one line on standard output, and a
// clean database or form says so unless -q asks for silence.
int check(const MaintainCommand& command) {
  std::vector<CheckFinding> findings;
  const char* form = command.names.empty() ? nullptr : command.names[0].c_str();
  const std::int32_t rc = form != nullptr ? QM_check_form(form, findings) : QM_check_database(findings);
  // Printed before rc is tested, so findings gathered ahead of an error still appear.
  print_findings(findings, stdout);
  if (rc < 0) return fail(form != nullptr ? form : "check", rc);
  if (findings.empty()) {
    if (!command.quiet) std::printf("no damage found\n");
    return 0;
  }
  // The count goes to standard error, which leaves standard output to the findings, and -q does
  // not silence it.
  std::fprintf(stderr, "varnholt-maintain: %zu finding%s\n", findings.size(),
               findings.size() == 1 ? "" : "s");
  return 1;
}

int purge(const MaintainCommand& command) {
  const char* form = command.names[0].c_str();
  const std::int32_t rc = QM_purge_form(form);
  return rc < 0 ? fail(form, rc) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  MaintainCommand command;
  std::string error;
  if (!parse_command_line(argc, argv, command, error)) {
    std::fprintf(stderr, "varnholt-maintain: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  if (command.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  int level = 9;
  if (open_database(command, level, error) != 0) {
    std::fprintf(stderr, "varnholt-maintain: %s\n", error.c_str());
    return 3;
  }
  std::unique_ptr<platform::Terminal> terminal = command.quiet ? nullptr : platform::terminal_open();
  if (terminal != nullptr) QM_set_maintenance_progress(show_progress, terminal.get());
  int status = 2;
  // Tested ahead of the security level, so a user of any level can run a check; the jobs below
  // need level 1.
  if (command.command == "check") {
    status = check(command);
  } else if (level != 1) {
    std::fprintf(stderr, "varnholt-maintain: %s needs a user of security level 1 (this one has %d)\n",
                 command.command.c_str(), level);
    status = 1;
  } else if (command.command == "reorganize") {
    status = reorganize(command);
  } else if (command.command == "reorganize-index") {
    status = reorganize_index(command);
  } else if (command.command == "purge") {
    status = purge(command);
  }
  // The engine was given a raw pointer to the terminal, which is destroyed when main returns, so
  // the registration is taken back first.
  QM_set_maintenance_progress(nullptr, nullptr);
  close_database();
  return status;
}
