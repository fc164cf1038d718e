// varnholt-setup end to end: it writes a data source through the installer
// (SQLConfigDataSource loading the driver as the Setup library of a private
// odbcinst.ini), and isql connects to it through the Driver Manager and
// reads a row. Run without a terminal: the tool asks for nothing.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <array>
#include <filesystem>
#include <string>

#include "tools/builder/builder.h"
#include "util/odbc_profiles.h"
#include "util/temp_dir.h"
#include "util/text_file.h"

namespace {

struct Ran {
  int status;
  std::string output;  // standard output and error
};

// Runs `command` with the shell, standard input empty.
Ran run(const std::string& command) {
  std::string line = "(" + command + ") </dev/null 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return {-1, "cannot run " + command};
  std::string output;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr) output += buffer.data();
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

dbbuild::Schema parts_schema() {
  using namespace dbbuild;
  Schema schema;
  schema.database_name = "Parts";
  schema.users = {{"ALICE", "WONDER", 1, "", "", 0, false}};
  FormDef form;
  form.name = "parts";
  form.fields.push_back(field_def("name", kText, 20));
  form.fields.push_back(field_def("qty", kNumber, 2));
  Record record;
  record.values = {{"name", Value::of_text("Bolts")}, {"qty", Value::of_integer(40)}};
  form.records.push_back(record);
  schema.forms.push_back(form);
  return schema;
}

TEST(SetupTool, AddsADataSourceThatIsqlConnectsTo) {
  if (!std::filesystem::exists(ISQL)) GTEST_SKIP() << "isql is not installed";
  test_util::TempDir root("varnholt-setup-tool");
  ASSERT_TRUE(root.made());
  const std::string db = (root / "db").string(), de = (root / "de").string(), logs = (root / "logs").string();
  std::string error;
  ASSERT_EQ(dbbuild::write_database(parts_schema(), db, de, &error), dbbuild::kBuildOk) << error;
  std::filesystem::create_directories(logs);
  test_util::write_profiles(
      root.path(),
      test_util::driver_section(VARNHOLT_LIBRARY,
                                "Suppress Error Messages = Yes\nLog Directory = " + logs + "\n"),
      "");
  test_util::use_profiles(root.path());

  const std::string tool = VARNHOLT_SETUP;
  const std::string isql = std::string(ISQL) + " -b -d'|' ";
  struct Step {
    std::string command;
    int status;
    std::string output;  // "" when it must print nothing; else a part of what it prints
  } steps[] = {
      // No user and password in the arguments of isql: the stored ones sign on.
      {tool + " add Parts DIRECTORY=" + quoted(db) + " DATABASE=Parts USERNAME=ALICE PASSWORD=WONDER " +
           quoted("DataEase Directory=" + de),
       0, ""},
      {"echo 'SELECT name, qty FROM parts' | " + isql + "Parts", 0, "Bolts|40"},
      {"echo 'UPDATE parts SET qty = 40' | " + isql + "Parts", 0, ""},
      {tool + " list", 0, "Parts\t" + db + "\tParts\n"},
      {tool + " add Parts DATABASE=Other", 1, "varnholt-setup: data source \"Parts\" exists"},
      {tool + " add Other COLOUR=red", 2, "unknown key \"COLOUR\""},
      {tool + " add Other translate=perhaps", 1, "Translate takes Yes or No"},
      {tool + " add Other PASSWORD=NINECHARS", 1, "Password holds at most 8 characters"},
      {tool + " change Nope DATABASE=Parts", 1, "no data source \"Nope\""},
      // A data source is written only for a directory that holds the database.
      {tool + " add Other DATABASE=Parts", 1, "a database directory is needed"},
      {tool + " add Other DIRECTORY=" + quoted(root.string() + "/nowhere"), 1,
       "no directory " + root.string()},
      {tool + " add Other DIRECTORY=" + quoted(logs), 1, logs + " holds no DataEase database"},
      {tool + " add Other DIRECTORY=" + quoted(de), 1, de + " holds no DataEase database"},
      {tool + " add Other DATABASE=Nope DIRECTORY=" + quoted(db), 1, "no database Nope in " + db},
      {tool + " change Parts DIRECTORY=" + quoted(logs), 1, logs + " holds no DataEase database"},
      {tool + " change Parts DSN=Shop readonly=yes", 0, ""},
      {tool + " list", 0, "Shop\t" + db + "\tParts\n"},
      // ReadOnly=yes was taken as Yes: the data source refuses changes.
      {"echo 'UPDATE parts SET qty = 1' | " + isql + "Shop", 0, "ERROR"},
      {"echo 'SELECT qty FROM parts' | " + isql + "Shop", 0, "40"},
      {tool + " report Shop", 0, logs + "/ODBCINFO.TXT"},
      {tool + " remove Shop", 0, ""},
      {tool + " list", 0, ""},
      {tool + " remove Shop", 1, "no data source \"Shop\""},
      {tool + " add 'Bad[Name' DATABASE=Parts DIRECTORY=" + quoted(db), 1,
       "varnholt-setup: cannot add \"Bad[Name\": "},
      // A line break would write a data source of the value's choosing.
      {tool + " add Other " + quoted("DIRECTORY=/x\n[Evil]\nDriver=/tmp/evil.so"), 1,
       "may not hold a line break"},
      {tool + " add " + quoted("Other\n[Evil]") + " DATABASE=Parts", 1, "may not hold a line break"},
      {tool + " add Other " + quoted("DATABASE=a\rb"), 1, "may not hold a line break"},
      {tool, 2, "usage: varnholt-setup"},
      {tool + " help", 2, "unknown command \"help\""},
      // The usage asked for goes to standard output.
      {tool + " --help 2>/dev/null", 0, "usage: varnholt-setup [--driver NAME] add DSN"},
      {tool + " -h 2>/dev/null", 0, "usage: varnholt-setup"},
  };
  for (const Step& step : steps) {
    Ran result = run(step.command);
    EXPECT_EQ(result.status, step.status) << step.command << "\n" << result.output;
    if (step.output.empty() && step.status == 0) {
      EXPECT_EQ(result.output, "") << step.command;
    } else {
      EXPECT_NE(result.output.find(step.output), std::string::npos) << step.command << "\n" << result.output;
    }
    // The tool's own failures are one line.
    if (step.status == 1 && step.command.rfind(tool, 0) == 0) {
      EXPECT_EQ(result.output.find('\n'), result.output.size() - 1) << step.command << "\n" << result.output;
    }
  }
  // The stored password is its encrypted form only.
  std::string odbc_ini = test_util::read_text(root / "odbc.ini");
  EXPECT_EQ(odbc_ini.find("WONDER"), std::string::npos) << odbc_ini;
  EXPECT_EQ(odbc_ini.find("Evil"), std::string::npos) << odbc_ini;
  EXPECT_EQ(odbc_ini.find("Other"), std::string::npos) << odbc_ini;
  EXPECT_NE(test_util::read_text(logs + "/ODBCINFO.TXT").find("Machine Data Source: Shop"),
            std::string::npos);
}

}  // namespace
