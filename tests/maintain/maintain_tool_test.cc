// varnholt-maintain as a user runs it: its commands on a builder-made
// database with deleted records, what it prints and its exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "write/write_fixture.h"

namespace write_test {
namespace {

constexpr const char* kItems = "Items";

// Of the 200 records every fourth is deleted, starting with the first (i = 0, 4, ... 196): 50
// deleted and 150 live, so a reorganisation has something to remove. Qty runs from 0 to 8 and
// repeats, while Code differs in each record, as its unique index needs. CLERK signs on at level
// 2, which the tests need for the refusals of maintenance commands.
Schema store() {
  Schema s = built_test::base_schema(dbbuild::DictionaryVersion::V5, "STORE", 'T');
  s.users.push_back({"CLERK", "PW2", 2, "", "", 0, false});
  s.index_records = Schema::IndexRecords::LiveAndDeleted;
  FormDef f;
  f.name = kItems;
  f.fields = {text_field("Code", 8, dbbuild::kIndexed | dbbuild::kUnique),
              number_field("Qty", 0, 4, dbbuild::kIndexed)};
  f.compound_indexes.push_back({"QtyCode", -1, {"Qty", "Code"}, false, false, 0, 0});
  for (int i = 0; i < 200; ++i)
    f.records.push_back(built_test::record(
        {built_test::text("Code", "C" + std::to_string(1000 + i)), built_test::integer("Qty", i % 9)},
        i % 4 == 0));
  s.forms.push_back(f);
  return s;
}

// The status is the tool's exit status, or -1 when the pipe could not be opened or the shell did
// not exit normally.
struct ToolRun {
  int status;
  std::string out;  // standard output and error together
};

// Each test runs the tool as a separate process on a closed database. What the tests compare with
// later is therefore read through the engine in SetUp and kept in the fields.
class MaintainToolTest : public WriteTest {
 protected:
  void SetUp() override {
    WriteTest::SetUp();
    // Real time again, after the base SetUp: the tool is a process of its own and does not see a
    // clock set in this one.
    platform::clock_set_for_testing(nullptr, nullptr);
    prepare(store());
    restart();
    ASSERT_GE(QM_open_form(kItems, ""), 0);
    // These values come from the open form and connection, so they must be taken before close_all.
    dictionary_number_ = form(kItems).dictionary_number;
    dictionary_length_ = db().rdrr_record_length;
    data_path_ = file_of(form(kItems), ".DBM");
    record_length_ = form(kItems).record_length;
    live_ = 0;
    // Counts 150 for store().
    for (const DataRecord& r : data_file(kItems)) live_ += r.deleted() ? 0u : 1u;
    // The session has to let go of the form before the tool runs: a reorganisation is refused
    // while another opening holds it.
    close_all();
  }
  // The password travels in the environment, which the shell and the tool inherit. It stays set in
  // the test process until the next call overwrites it.
  ToolRun maintain(const std::string& user, const std::string& password, const std::string& arguments) {
    setenv("VARNHOLT_PASSWORD", password.c_str(), 1);
    return tool("-q -u " + user + " -e " + de_.string() + " " + arguments);
  }
  // The tool with `arguments` as the shell reads them, without a terminal
  // (standard input empty) and with the environment `prefix` (env ...) sets.
  static ToolRun tool(const std::string& arguments, const std::string& prefix = "") {
    // The prefix is joined on directly, so one that is not empty must end with a blank.
    const std::string command =
        prefix + std::string(VARNHOLT_MAINTAIN) + " " + arguments + " </dev/null 2>&1";
    ToolRun run{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    // A line longer than the buffer arrives in pieces, which the loop joins again.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.out += buffer;
    // pclose waits for the shell and returns a wait status, from which WEXITSTATUS takes the
    // tool's exit status, such as 3.
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }
  ToolRun admin(const std::string& arguments) { return maintain("ADMIN", "PW", arguments); }
  // The form's record count in its dictionary record (offset 30, version 5)
  // set to `count` behind the engine's back.
  void plant_record_count(std::uint32_t count) {
    char name[13];
    std::snprintf(name, sizeof name, "RDRRTAAA.DBM");
    // Opened for reading and writing so that the rest of the dictionary stays; opening for output
    // alone would truncate it.
    std::fstream file(db_ / name, std::ios::in | std::ios::out | std::ios::binary);
    // Records lie end to end from number 0: with a length of 100, number 2 would have its count at
    // 2 * 100 + 30 = 230.
    file.seekp(static_cast<std::streamoff>(dictionary_number_) *
                   static_cast<std::streamoff>(dictionary_length_) +
               30);
    // Lowest byte first: 7 is written as 07 00 00 00.
    for (int i = 0; i < 4; ++i) file.put(static_cast<char>((count >> (8 * i)) & 0xFF));
  }
  std::int32_t dictionary_number_ = 0;
  std::size_t dictionary_length_ = 0;
  std::size_t live_ = 0;
  std::filesystem::path data_path_;
  std::size_t record_length_ = 0;
};

TEST_F(MaintainToolTest, CheckReportsPlantedDamageThatReorganisingMends) {
  const std::string db = db_.string();
  // The undamaged database must pass first, deleted records and all, or the finding below would
  // prove nothing.
  ToolRun run = admin("check " + db);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "");

  // 7 matches neither the 200 records stored nor the 150 live ones.
  plant_record_count(7);
  run = admin("check " + db + " Items");
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("Items: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1 finding"), std::string::npos) << run.out;

  run = admin("reorganize " + db + " Items");
  EXPECT_EQ(run.status, 0) << run.out;
  run = admin("check " + db);
  EXPECT_EQ(run.status, 0) << run.out;
  // The file shrinks from 200 records to the 150 live ones.
  EXPECT_EQ(std::filesystem::file_size(data_path_) / record_length_, live_);
}

// Status 0 is success, 1 a command that was refused or failed, 2 a wrong command line, 3 a
// database that could not be opened or signed on to.
TEST_F(MaintainToolTest, EachCommandAndItsExitStatus) {
  const std::string db = db_.string();
  struct Case {
    const char* user;
    const char* password;
    std::string arguments;
    int status;
    const char* says;  // in what it prints; "" nothing in particular
  };
  // The cases share one database and run in order: the successful purge comes after those that
  // need records, and the check after it shows that an emptied form counts as sound.
  const Case cases[] = {
      {"ADMIN", "PW", "reorganize-index " + db + " Items Qty", 0, ""},
      {"ADMIN", "PW", "reorganize-index " + db + " Items QtyCode", 0, ""},  // a compound index
      {"ADMIN", "PW", "reorganize-index " + db + " Items Nothing", 1, "Unknown Index (-45"},
      {"ADMIN", "PW", "reorganize " + db + " Nothing", 1, "Nothing: "},
      {"CLERK", "PW2", "reorganize " + db + " Items", 1, "security level 1"},
      {"CLERK", "PW2", "purge " + db + " Items", 1, "security level 1"},
      {"ADMIN", "wrong", "check " + db, 3, "could not sign on"},
      {"ADMIN", "PW", "check /nonexistent/place", 3, "no DataEase database"},
      {"ADMIN", "PW", "rebuild " + db + " Items", 2, "unknown command"},
      {"ADMIN", "PW", "purge " + db, 2, "wrong number of names"},
      {"ADMIN", "PW", "purge " + db + " Items", 0, ""},
      {"ADMIN", "PW", "check " + db + " Items", 0, ""},
  };
  for (const Case& c : cases) {
    const ToolRun run = maintain(c.user, c.password, c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << ": " << run.out;
    // An empty string is found at position 0, so a case without a text passes here.
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.arguments << ": " << run.out;
  }
  EXPECT_EQ(std::filesystem::file_size(data_path_), 0u);  // purged
}

// What it says to a user who runs it without a terminal: a clean check, a
// missing password, a DataEase directory that lacks CONFIGUR.DAT.
TEST_F(MaintainToolTest, SaysWhatItFoundAndWhatIsMissing) {
  const std::string db = db_.string(), de = de_.string();
  // Removes the variable for this one command, since an earlier maintain() in the same process may
  // have left it set.
  const std::string no_password = "env -u VARNHOLT_PASSWORD ";
  struct Case {
    std::string prefix;
    std::string arguments;
    int status;
    std::string says;
  };
  // These go through tool() rather than maintain(), which would add -q and set the password. An
  // assignment in the prefix holds for that command only.
  const Case cases[] = {
      {"", "--help 2>/dev/null", 0, "usage: varnholt-maintain [-q]"},
      {"", "-h 2>/dev/null", 0, "check DB [FORM]"},
      {"", "check", 2, "a command and a database are needed"},
      {"VARNHOLT_PASSWORD=PW ", "-u ADMIN -e " + de + " check " + db, 0, "no damage found\n"},
      {"VARNHOLT_PASSWORD=PW ", "-u ADMIN -e " + de + " check " + db + " Items", 0, "no damage found\n"},
      {no_password, "-u ADMIN -e " + de + " check " + db, 3,
       "user ADMIN needs a password, and there is no terminal to ask for it on: give it in the environment "
       "variable VARNHOLT_PASSWORD"},
      {"VARNHOLT_PASSWORD=PW ", "-u ADMIN check " + db, 3,
       "CONFIGUR.DAT is not in " + db +
           " (without -e the database directory serves as the DataEase directory; "
           "-e names the directory that holds DataEase's CONFIGUR.DAT)"},
      {"VARNHOLT_PASSWORD=PW ", "-u ADMIN -e " + db + "/nowhere check " + db, 3,
       "the DataEase directory " + db + "/nowhere does not exist"},
  };
  for (const Case& c : cases) {
    const ToolRun run = tool(c.arguments, c.prefix);
    EXPECT_EQ(run.status, c.status) << c.arguments << ": " << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.arguments << ": " << run.out;
    // A password that is missing must be reported as missing, not tried and rejected.
    EXPECT_EQ(run.out.find("Invalid Password"), std::string::npos) << c.arguments << ": " << run.out;
  }
  // A clean check under -q prints nothing at all.
  const ToolRun quiet = tool("-q -u ADMIN -e " + de + " check " + db, "VARNHOLT_PASSWORD=PW ");
  EXPECT_EQ(quiet.status, 0) << quiet.out;
  EXPECT_EQ(quiet.out, "");
}

}  // namespace
}  // namespace write_test
