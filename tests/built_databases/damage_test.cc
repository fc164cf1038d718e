// Damaged built databases: a data file with a partial record at its end,
// definition files cut at every length, a missing system description and a
// dictionary cut inside record 0. Each gives an engine error, never a crash.
#include <filesystem>
#include <ostream>
#include <string>

#include "built_databases/built_fixture.h"
#include "database/form_load.h"
#include "database/metadata.h"
#include "engine/debug_log.h"

namespace {

using namespace built_test;
using dbbuild::DictionaryVersion;

class Damaged : public BuiltTest {
 protected:
  static Schema schema(DictionaryVersion version, bool tagged = false, bool protected_ = false) {
    Schema s = base_schema(version);
    FormDef f;
    f.name = "Parts";
    f.type = 0x0004;
    f.tagged = tagged;
    f.protected_ = protected_;
    FieldDef colour = field("Colour", dbbuild::kChoice);
    colour.choices = {"Red", "Green"};
    FieldDef key = field("Part", dbbuild::kText, 9);
    key.attributes = dbbuild::kIndexed;
    f.fields = {key, number("Weight", 0, 2), colour};
    if (version == DictionaryVersion::V5) {
      dbbuild::CompoundIndexDef by;
      by.name = "By Part Weight";
      by.fields = {"Part", "Weight"};
      f.compound_indexes.push_back(by);
    }
    f.default_record = std::vector<FieldValue>{integer("Weight", 1)};
    for (const char* part : {"P1", "P2", "P3"}) f.records.push_back(record({text("Part", part)}));
    s.forms.push_back(f);
    return s;
  }
};

TEST_F(Damaged, PartialRecordAtTheEndOfADataFileIsNotARecord) {
  open_built(schema(DictionaryVersion::V5));
  const auto path = data_file("PARTBAAA.DBM");
  const auto size = std::filesystem::file_size(path);
  ASSERT_EQ(size % 3, 0u);
  std::filesystem::resize_file(path, size - 1);
  ASSERT_GE(QM_open_form("Parts", ""), 0);
  EXPECT_EQ(QM_read_last_record("Parts"), 1);
  EXPECT_EQ(get("Parts", "Part"), "P2");
  EXPECT_EQ(QM_read_record("Parts", 2), kErrorEndOfFile);
  EXPECT_EQ(QM_read_first_record("Parts"), 0);
  EXPECT_EQ(QM_read_next_record("Parts"), 1);
  EXPECT_EQ(QM_read_next_record("Parts"), kErrorEndOfFile);
}

struct CutCase {
  DictionaryVersion version;
  bool tagged;
  bool protected_;
};

// Names the case in failure messages.
void PrintTo(const CutCase& c, std::ostream* os) {
  *os << "dictionary version " << static_cast<int>(c.version) << (c.tagged ? " tagged" : "")
      << (c.protected_ ? " protected" : "");
}

class CutDefinition : public Damaged, public ::testing::WithParamInterface<CutCase> {};

// Every prefix of the definition file: the form cannot be opened, the error
// names the damaged description, and the failed open leaves nothing behind.
TEST_P(CutDefinition, EveryCutGivesInvalidFormDescription) {
  const CutCase& c = GetParam();
  open_built(schema(c.version, c.tagged, c.protected_));
  const auto path = db_ / "PARTBAAA.TDF";
  const std::string whole = engine_test::read_file(path);
  ASSERT_GT(whole.size(), 40u);
  ASSERT_GE(QM_open_form("Parts", ""), 0);  // the whole file is sound
  ASSERT_EQ(QM_close_form("Parts"), 0);
  DS* ds = QMI_context().statement;
  const std::size_t blocks = platform::heap_block_count();
  // A version 5 file may end where its compound section would begin, or
  // after it (the last byte or two of a length word do not make a record):
  // the form then has no default record of its own, and the default comes
  // from the last record, where Weight is blank.
  int ended_before = 0, ended_after = 0;
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    database_test::write_bytes(path,
                               database_test::Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    QM_first_error();  // clear
    std::int32_t rc = QM_open_form("Parts", "");
    if (rc >= 0 && c.version == DictionaryVersion::V5) {
      const std::int32_t compounds = QM_compound_indices("Parts");
      (compounds == 0 ? ended_before : ended_after) += 1;
      EXPECT_TRUE(compounds == 0 || compounds == 1) << "cut at " << cut;
      EXPECT_EQ(QM_retrieve_default_field("Parts", "Weight"), 0);
      EXPECT_EQ(QM_field_blank("Parts", "Weight"), kErrorFieldBlank);
      EXPECT_EQ(QM_close_form("Parts"), 0);
      continue;
    }
    ASSERT_LT(rc, 0) << "cut at " << cut;
    EXPECT_TRUE(rc == kErrorReportedFatal || rc == kErrorInvalidFormDescription)
        << "cut at " << cut << ": " << rc;
    EXPECT_EQ(QM_first_error(), kErrorInvalidFormDescription) << "cut at " << cut;
    EXPECT_EQ(ds->form_count, 0) << "cut at " << cut;
    EXPECT_EQ(platform::heap_block_count(), blocks) << "cut at " << cut;
  }
  EXPECT_EQ(ended_before, c.version == DictionaryVersion::V5 ? 2 : 0);
  EXPECT_EQ(ended_after, c.version == DictionaryVersion::V5 ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, CutDefinition,
                         ::testing::Values(CutCase{DictionaryVersion::V8, false, false},
                                           CutCase{DictionaryVersion::V8, true, true},
                                           CutCase{DictionaryVersion::V5, false, true},
                                           CutCase{DictionaryVersion::V5, true, false}));

// The description of "Users" is gone: the missing file is reported as a
// system error, and the form is used without description (all security
// levels 1, no fields), so the sign-on still reads the Users records.
// Opens "Parts" and, when that succeeds, reads every record and shows
// every field; whatever the damage, each call answers and the form closes
// again without keeping a block.
void read_everything() {
  if (QM_open_form("Parts", "") < 0) return;
  const std::int32_t fields = QM_maximum_fields("Parts");
  for (std::int32_t n = QM_read_first_record("Parts"), guard = 0; n >= 0 && guard < 100;
       n = QM_read_next_record("Parts"), ++guard) {
    for (std::int32_t i = 0; i < fields; ++i) {
      char name[22] = {};
      if (QM_field_name("Parts", i, name, sizeof name) < 0) continue;
      char out[300];
      QM_get_field("Parts", name, out, sizeof out);
      QM_get_display_field("Parts", name, out, sizeof out);
      QM_field_choice_name("Parts", name, 1, out, sizeof out);
    }
  }
  QM_retrieve_default_record("Parts");
  QM_close_form("Parts");
}

struct CorruptCase {
  const char* file;
  DictionaryVersion version;
  bool tagged, protected_;
};

// Names the case in failure messages.
void PrintTo(const CorruptCase& c, std::ostream* os) {
  *os << c.file << " dictionary version " << static_cast<int>(c.version) << (c.tagged ? " tagged" : "")
      << (c.protected_ ? " protected" : "");
}

class Corrupt : public Damaged, public ::testing::WithParamInterface<CorruptCase> {};

// Every byte of a definition file, a data file or the dictionary set to a
// few telling values in turn.
TEST_P(Corrupt, EveryByteSetToEdgeValuesNeverBreaksTheEngine) {
  const CorruptCase& c = GetParam();
  open_built(schema(c.version, c.tagged, c.protected_));
  const auto path = db_ / c.file;
  const std::string whole = engine_test::read_file(path);
  // The debug log open: its dumps of damaged records and forms run too.
  ASSERT_EQ(QM_set_debug(QMI_debug_access_code_today()), 0);
  const std::size_t blocks = platform::heap_block_count();
  for (std::size_t at = 0; at < whole.size(); ++at) {
    for (std::uint8_t value : std::initializer_list<std::uint8_t>{0x00, 0x7F, 0x80, 0xFF}) {
      if (static_cast<std::uint8_t>(whole[at]) == value) continue;
      database_test::Bytes b(whole.begin(), whole.end());
      b[at] = value;
      database_test::write_bytes(path, b);
      read_everything();
      ASSERT_EQ(QMI_context().statement->form_count, 0) << at;
      ASSERT_EQ(platform::heap_block_count(), blocks) << at;
    }
  }
  QM_set_debug(0);
}

INSTANTIATE_TEST_SUITE_P(Files, Corrupt,
                         ::testing::Values(CorruptCase{"PARTBAAA.TDF", DictionaryVersion::V5, false, false},
                                           CorruptCase{"PARTBAAA.TDF", DictionaryVersion::V5, true, true},
                                           CorruptCase{"PARTBAAA.TDF", DictionaryVersion::V8, true, false},
                                           CorruptCase{"PARTBAAA.TDF", DictionaryVersion::Oldest, false,
                                                       true},
                                           CorruptCase{"PARTBAAA.DBM", DictionaryVersion::V5, false, false},
                                           CorruptCase{"PARTBAAA.I01", DictionaryVersion::V5, false, false},
                                           CorruptCase{"PARTBAAA.M01", DictionaryVersion::V5, false, false},
                                           CorruptCase{"RDRRBAAA.DBM", DictionaryVersion::V5, false, false},
                                           CorruptCase{"RDRRBAAA.DBM", DictionaryVersion::V8, false, false}));

TEST_F(Damaged, MissingSystemDescriptionIsReportedAndTheFormHasNone) {
  build(schema(DictionaryVersion::V5));
  std::filesystem::remove(de_ / "userform.DBS");
  open_session();
  ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
  ASSERT_EQ(QM_open_database(db_.c_str(), 'B'), 0);
  QM_first_error();
  EXPECT_EQ(QM_user_sign_on("ADMIN", "PW"), 1);
  EXPECT_EQ(QM_first_error_location(), 13205);
  EXPECT_EQ(QM_first_error(), kErrorSystemDescriptionMissing);
  ASSERT_FALSE(boxes_.empty());
  EXPECT_NE(boxes_.back().text.find("System Description File is Missing"), std::string::npos)
      << boxes_.back().text;
  ASSERT_EQ(QM_load_form_attributes("Users"), 0);
  EXPECT_EQ(QM_maximum_fields("Users"), 0);
  EXPECT_EQ(QM_form_view_security("Users"), 1);
  // The other forms stay readable.
  ASSERT_GE(QM_open_form("Parts", ""), 0);
  EXPECT_EQ(QM_read_first_record("Parts"), 0);
}

// The field-names record ends six bytes into the last name's slot: the
// name is taken from what the record holds, never from beyond it.
TEST_F(Damaged, LastFieldNameCutShortIsReadWithinItsRecord) {
  Schema s = schema(DictionaryVersion::V8);
  s.forms[0].fields.push_back(field("Zedekiah", dbbuild::kText, 4));
  build(s);
  const auto path = db_ / "PARTBAAA.TDF";
  const std::string whole = engine_test::read_file(path);
  database_test::Bytes b(whole.begin(), whole.end());
  // Untagged records: a length word, then the bytes; the names record is the
  // fifth (header, properties, fields, choices, names).
  std::size_t at = 0;
  for (int record = 0; record < 4; ++record) at += 2 + static_cast<std::size_t>(b[at] | (b[at + 1] << 8));
  const auto length = static_cast<std::size_t>(b[at] | (b[at + 1] << 8));
  ASSERT_EQ(length, 1u + 21u * 4u);
  ASSERT_EQ(b[at + 2], 4);
  const std::size_t cut = 15;
  database_test::put16(b, at, static_cast<std::uint16_t>(length - cut));
  b.erase(b.begin() + static_cast<long>(at + 2 + length - cut),
          b.begin() + static_cast<long>(at + 2 + length));
  database_test::write_bytes(path, b);
  open_session();
  ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
  ASSERT_EQ(QM_open_database(db_.c_str(), 'B'), 0);
  ASSERT_EQ(QM_user_sign_on("ADMIN", "PW"), 1);
  ASSERT_GE(QM_open_form("Parts", ""), 0);
  char name[22] = {};
  ASSERT_EQ(QM_field_name("Parts", 3, name, sizeof name), 0);
  EXPECT_STREQ(name, "Zedeki");  // six bytes, no NUL: the record ends there
  ASSERT_EQ(QM_field_name("Parts", 0, name, sizeof name), 0);
  EXPECT_STREQ(name, "Part");
}

TEST_F(Damaged, DictionaryCutInRecordZeroIsRefused) {
  for (DictionaryVersion version :
       {DictionaryVersion::V5, DictionaryVersion::V8, DictionaryVersion::Oldest}) {
    SCOPED_TRACE(static_cast<int>(version));
    build(schema(version));
    const auto path = db_ / "RDRRBAAA.DBM";
    const std::string whole = engine_test::read_file(path);
    // Cuts before the end of the name, and one byte short of the record.
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{20}, std::size_t{54}}) {
      database_test::write_bytes(path,
                                 database_test::Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
      QM* env = open_env();
      open_connection();
      char file[13];
      if (cut < 24) {
        EXPECT_EQ(QM_get_database_filename(db_.c_str(), "BUILT", file, sizeof file), kErrorUnknownDatabase)
            << cut;
      }
      ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
      QM_first_error();
      // -99 for the header or record 0; being a system error while the
      // dictionary is open, it is reported as -90.
      EXPECT_EQ(QM_open_database(db_.c_str(), 'B'), kErrorReportedFatal) << cut;
      const std::int32_t at = QM_first_error_location();
      EXPECT_TRUE(at == 11018 || at == 11021) << cut << ": " << at;
      EXPECT_FALSE(QMI_database_open());
      QM_set_env(env);
      EXPECT_EQ(QM_close_env(), 0);
      forget(env);
    }
  }
}

// A dictionary cut inside a form record: the list of forms ends before it.
TEST_F(Damaged, DictionaryCutInAFormRecordEndsTheFormList) {
  build(schema(DictionaryVersion::V5));
  const auto path = db_ / "RDRRBAAA.DBM";
  const auto size = std::filesystem::file_size(path);
  std::filesystem::resize_file(path, size - 10);
  open_session();
  ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
  ASSERT_EQ(QM_open_database(db_.c_str(), 'B'), 0);
  ASSERT_EQ(QM_user_sign_on("ADMIN", "PW"), 1);
  char name[22];
  EXPECT_EQ(QM_form_name(2, name, sizeof name), 0x0001);
  EXPECT_EQ(QM_form_name(3, name, sizeof name), kErrorInvalidFormNumber);
  EXPECT_EQ(QM_open_form("Parts", ""), kErrorUnknownForm);
}

}  // namespace
