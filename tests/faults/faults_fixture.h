// A built database with one indexed form, and a runner that repeats an
// engine operation with its nth file call failing.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "built_databases/built_fixture.h"
#include "index/indexed_records.h"
#include "platform/file.h"
#include "platform/heap.h"

namespace faults_test {

using namespace built_test;
using dbbuild::DictionaryVersion;
using platform::FileError;
using platform::FileFault;

// "Items": a field index on Key, a compound index on Count and Key, five
// records of which record 2 is deleted, stored scrambled.
inline Schema items_schema(const std::string& data_file = "") {
  Schema s = base_schema(DictionaryVersion::V5);
  FormDef f;
  f.name = "Items";
  f.type = 0x0004;
  f.data_file = data_file;
  FieldDef key = field("Key", dbbuild::kText, 8);
  key.attributes = dbbuild::kIndexed;
  f.fields = {key, number("Count", 0, 4)};
  dbbuild::CompoundIndexDef by;
  by.name = "By Count";
  by.fields = {"Count", "Key"};
  f.compound_indexes.push_back(by);
  for (int i = 0; i < 5; ++i)
    f.records.push_back(record({text("Key", "K" + std::to_string(4 - i)), integer("Count", i)}, i == 2));
  s.forms.push_back(f);
  return s;
}

class FaultsTest : public BuiltTest {
 protected:
  // Opens a session on the built database and signs ADMIN on.
  void open_items() {
    open_session();
    char name[13];
    ASSERT_EQ(QM_get_database_filename(db_.c_str(), "BUILT", name, sizeof name), 0);
    ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
    ASSERT_EQ(QM_open_database(db_.c_str(), name[4]), 0);
    ASSERT_EQ(QM_user_sign_on("ADMIN", "PW"), 1);
  }

  // Closes every environment the test opened.
  void close_all() {
    while (!envs_.empty()) {
      QM* env = envs_.back();
      QM_set_env(env);
      EXPECT_EQ(QM_close_env(), 0);
      forget(env);
    }
  }

  // Reads with `first` and then `next` until a result is not a record
  // number; the results in order.
  static std::vector<std::int32_t> read_all(const std::function<std::int32_t()>& first,
                                            const std::function<std::int32_t()>& next) {
    std::vector<std::int32_t> results{first()};
    while (results.back() >= 0 && results.size() < 20) results.push_back(next());
    return results;
  }
};

}  // namespace faults_test
