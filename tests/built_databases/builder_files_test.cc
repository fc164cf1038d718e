// The builder's files where they once disagreed with their readers: the
// name in a compound index's control record, the order of six-digit dates
// in the indexes of a version-8 database, and the system descriptions a
// version-8 database of another language is read with.
#include <algorithm>
#include <string>
#include <vector>

#include "built_databases/built_fixture.h"
#include "database/form_load.h"
#include "database/metadata.h"
#include "database/open_form.h"
#include "engine/errors.h"
#include "index/indexed_records.h"

namespace dbbuild {

static void PrintTo(const Schema::IndexRecords& records, std::ostream* os) {
  switch (records) {
    case Schema::IndexRecords::None:
      *os << "None";
      return;
    case Schema::IndexRecords::Live:
      *os << "Live";
      return;
    case Schema::IndexRecords::LiveAndDeleted:
      *os << "LiveAndDeleted";
      return;
  }
  *os << "IndexRecords(" << static_cast<int>(records) << ")";
}

}  // namespace dbbuild

namespace {

using namespace built_test;
using dbbuild::DictionaryVersion;
using dbbuild::OutputFile;

const OutputFile* find_file(const std::vector<OutputFile>& files, const std::string& name) {
  auto it = std::find_if(files.begin(), files.end(), [&](const OutputFile& f) { return f.name == name; });
  return it != files.end() ? &*it : nullptr;
}

class BuilderFiles : public BuiltTest, public ::testing::WithParamInterface<Schema::IndexRecords> {};

// Bytes 148-167 of a version-5 compound index's control record hold its
// name, whether the builder left the index empty or filled it.
TEST_P(BuilderFiles, CompoundIndexKeepsItsNameInTheControlRecord) {
  Schema s = base_schema(DictionaryVersion::V5);
  s.index_records = GetParam();
  FormDef f;
  f.name = "Parts";
  f.data_file = "PARTBAAA.DBM";
  f.fields = {field("Part", dbbuild::kText, 9), number("Weight", 0, 2)};
  dbbuild::CompoundIndexDef by;
  by.name = "By Part Weight";
  by.fields = {"Part", "Weight"};
  f.compound_indexes.push_back(by);
  for (int i = 0; i < 40; ++i)
    f.records.push_back(
        record({text("Part", "P" + std::to_string(i % 7)), integer("Weight", i)}, i % 9 == 4));
  s.forms.push_back(f);
  std::vector<OutputFile> files;
  std::string error;
  ASSERT_EQ(dbbuild::build_files(s, &files, &error), dbbuild::kBuildOk) << error;
  const OutputFile* index = find_file(files, "PARTBAAA.M01");
  ASSERT_NE(index, nullptr);
  ASSERT_GE(index->bytes.size(), 512u);
  if (GetParam() != Schema::IndexRecords::None) {
    ASSERT_GT(index->bytes.size(), 512u);  // it holds tables
  }
  const std::string name(index->bytes.begin() + 148, index->bytes.begin() + 168);
  EXPECT_EQ(name, std::string("By Part Weight") + std::string(6, '\0'));

  // The engine reads the filled index under that name.
  build(s);
  open_session();
  char dictionary[13];
  ASSERT_EQ(QM_get_database_filename(db_.c_str(), s.database_name.c_str(), dictionary, sizeof dictionary), 0);
  ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
  ASSERT_EQ(QM_open_database(db_.c_str(), dictionary[4]), 0);
  ASSERT_EQ(QM_user_sign_on("ADMIN", "PW"), 1);
  ASSERT_GE(QM_open_form("Parts", ""), 0);
  const std::int32_t first = QM_read_first_compound_record("Parts", "By Part Weight");
  EXPECT_EQ(first, GetParam() == Schema::IndexRecords::None ? kErrorEndOfFile : 0);
  EXPECT_EQ(QM_close_form("Parts"), 0);
}

INSTANTIATE_TEST_SUITE_P(IndexRecords, BuilderFiles,
                         ::testing::Values(Schema::IndexRecords::None, Schema::IndexRecords::Live,
                                           Schema::IndexRecords::LiveAndDeleted),
                         [](const ::testing::TestParamInfo<Schema::IndexRecords>& param) {
                           return ::testing::PrintToString(param.param);
                         });

class Version8 : public BuiltTest {};

// A version-8 database whose configuration says MMDDYY and base year 50
// is read with date standard 0 and base year 0: its index of a six-digit
// date orders the dates by that reading, so read in index order the records
// come in date order.
TEST_F(Version8, SixDigitDateIndexIsInTheOrderItsReadersCompare) {
  for (auto mode : {Schema::IndexRecords::Live, Schema::IndexRecords::LiveAndDeleted}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Schema s = base_schema(DictionaryVersion::V8);
    s.date_standard = 1;
    s.base_year = 50;
    s.index_records = mode;
    FormDef f;
    f.name = "Events";
    FieldDef day = field("Day", dbbuild::kDate);
    day.attributes = dbbuild::kIndexed;
    f.fields = {day, number("Seq", 0, 2)};
    // Record order and date order differ in every two-digit part.
    const char* dates[] = {"1991-02-01", "1989-12-15", "1990-01-31", "1989-11-30", "1991-03-02"};
    for (int i = 0; i < 5; ++i) f.records.push_back(record({text("Day", dates[i]), integer("Seq", i)}));
    f.records.push_back(record({text("Day", "1990-01-01"), integer("Seq", 5)}, true));
    s.forms.push_back(f);
    open_built(s);
    if (HasFatalFailure()) return;
    ASSERT_GE(QM_open_form("Events", ""), 0);
    std::vector<std::int32_t> order;
    for (std::int32_t rc = QM_read_first_indexed_record("Events", "Day"); rc >= 0 && order.size() < 10;
         rc = QM_read_next_indexed_record("Events", "Day"))
      order.push_back(rc);
    EXPECT_EQ(order, (std::vector<std::int32_t>{3, 1, 2, 0, 4}));
    EXPECT_EQ(QM_close_form("Events"), 0);
    QM_close_env();
    forget(envs_.back());
  }
}

// Readers of a version-8 database take language 3 after reading its
// configuration: the system forms are then described by userform.DBS and
// configur.DBS, which the builder writes besides the language's own.
TEST_F(Version8, OtherLanguageAlsoGetsTheDescriptionsOfLanguageThree) {
  for (int language : {1, 5, 9, 17}) {
    SCOPED_TRACE(language);
    std::filesystem::remove_all(de_);
    Schema s = base_schema(DictionaryVersion::V8);
    s.language = static_cast<std::uint8_t>(language);
    std::vector<OutputFile> files;
    std::string error;
    ASSERT_EQ(dbbuild::build_files(s, &files, &error), dbbuild::kBuildOk) << error;
    for (const char* base : {"userform.", "configur."}) {
      const OutputFile* plain = find_file(files, std::string(base) + "DBS");
      ASSERT_NE(plain, nullptr) << base;
      EXPECT_EQ(plain->place, OutputFile::Place::DataEase);
      const auto own = std::find_if(files.begin(), files.end(), [&](const OutputFile& f) {
        return f.name.rfind(base, 0) == 0 && f.name != std::string(base) + "DBS";
      });
      ASSERT_NE(own, files.end()) << base;
      EXPECT_EQ(own->bytes, plain->bytes);
    }
    open_built(s);
    if (HasFatalFailure()) return;
    EXPECT_EQ(QM_load_form_attributes("Configuration"), 0);
    EXPECT_EQ(QM_maximum_fields("Configuration"), 6);
    EXPECT_EQ(QM_clear_form_attributes("Configuration"), 0);
    EXPECT_EQ(QM_load_form_attributes("Users"), 0);
    EXPECT_EQ(QM_maximum_fields("Users"), 6);
    EXPECT_EQ(QM_clear_form_attributes("Users"), 0);
    EXPECT_EQ(QM_first_error(), 0);
    QM_close_env();
    forget(envs_.back());
  }
}

}  // namespace
