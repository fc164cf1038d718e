// The builder's files against fixtures written out by hand from the layouts:
// dictionary records, a definition file with its field descriptors, data
// records and their scrambles, long and short dates, an empty index, the
// system forms and the configuration files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "builder_test_util.h"
#include "tools/builder/builder.h"

namespace {

using namespace builder_test;
using dbbuild::FieldValue;
using dbbuild::Value;

// Database PARTSDB, letter P, version 5, no system forms; one form "Parts"
// with a 2-byte indexed number and a 10-character text, one live and one
// deleted record.
dbbuild::Schema parts_schema() {
  // Nearly every test below starts from this schema and changes only what it is about, so a
  // changed name, key, length or record here also changes the byte fixtures that spell those
  // values out.
  dbbuild::Schema s;
  s.database_name = "PARTSDB";
  s.letter = 'P';
  s.key = std::array<std::uint8_t, 4>{0xA1, 0xA2, 0xA3, 0xA4};
  s.system_forms = false;
  dbbuild::FormDef f;
  f.name = "Parts";
  f.data_file = "PARTS.DBM";
  // Form key and database key use different bytes, so a fixture shows which of the two was written
  // and in which order the scramble takes them.
  f.key = std::array<std::uint8_t, 4>{0x11, 0x22, 0x33, 0x44};
  // Records begin with 3 bytes before the first field, so Part No lies at offset 3, Name at 3 + 2
  // = 5, and a record is 5 + 10 = 15 bytes. The offsets 3 and 5 and the length 15 come back in the
  // dictionary, the descriptors and the indexes.
  f.fields = {field("Part No", dbbuild::kNumber, 2, dbbuild::kIndexed), field("Name", dbbuild::kText, 10)};
  f.records = {record({{"Part No", Value::of_integer(7)}, {"Name", Value::of_text("Bolt")}}),
               record({{"Part No", Value::of_integer(8)}, {"Name", Value::of_text("Nut")}}, true)};
  s.forms.push_back(f);
  return s;
}

std::vector<dbbuild::OutputFile> build(const dbbuild::Schema& s) {
  std::vector<dbbuild::OutputFile> files;
  std::string error;
  // An ASSERT cannot be used in a function that returns a value, so a refused schema is reported
  // here with its message and the caller goes on with whatever files came back.
  EXPECT_EQ(dbbuild::build_files(s, &files, &error), dbbuild::kBuildOk) << error;
  return files;
}

Bytes file_bytes(const std::vector<dbbuild::OutputFile>& files, const std::string& name) {
  const dbbuild::OutputFile* f = find_file(files, name);
  EXPECT_NE(f, nullptr) << name;
  // A missing file has already failed the test above; empty bytes then let a comparison fail
  // instead of following a null pointer. The bytes are returned by value, so callers may pass a
  // temporary list from build().
  return f == nullptr ? Bytes{} : f->bytes;
}

// 18-byte descriptors of the two Parts fields (definition version 9).
const Bytes kPartNoDescriptor = make({1, 0, 3, 6, 0, 0, 0, 2, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0});
// The first word is where the name starts in the names record: one count byte and the 21 bytes of
// "Part No" put "Name" at 22. Byte 2 is the field type, byte 7 the bytes taken in the record, byte
// 8 the attributes and byte 12 the record offset.
const Bytes kNameDescriptor = make({22, 0, 1, 10, 0, 0, 0, 10, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0});
// One count byte and two names of 21 bytes make 43, the length word that stands before this record
// in the untagged file.
const Bytes kPartsNames = cat({make({2}), padded("Part No", 21), padded("Name", 21)});

TEST(BuilderLayout, DictionaryVersion5) {
  const Bytes dictionary = file_bytes(build(parts_schema()), "RDRRPAAA.DBM");
  // The first dictionary record describes the database itself: after its name come the database
  // key and the dictionary's own record length, 74, where a form's record has the form key and the
  // length of its data records.
  const Bytes record0 =
      cat({make({0, 0, 5}), padded("PARTSDB", 21), make({0xA1, 0xA2, 0xA3, 0xA4, 74, 0}), make({1, 0, 0, 0}),
           make({0, 0, 0, 0}), zeros(2), padded("RDRRPAAA.DBM", 16), zeros(14), make({1, 0}), zeros(2)});
  // The first count is 2 because it takes in the deleted record, and the second count says that 1
  // of those 2 is deleted.
  const Bytes record1 =
      cat({make({0, 0, 0}), padded("Parts", 21), make({0x11, 0x22, 0x33, 0x44, 15, 0}), make({2, 0, 0, 0}),
           make({1, 0, 0, 0}), zeros(2), padded("PARTS.DBM", 16), zeros(14), make({0, 0}), zeros(2)});
  // Checks the fixture rather than the builder: a miscounted run of padding shows up here instead
  // of as a long byte difference.
  ASSERT_EQ(record0.size(), 74u);
  EXPECT_EQ(dictionary, cat({record0, record1}));
}

TEST(BuilderLayout, DictionaryVersion8AndOldest) {
  dbbuild::Schema s = parts_schema();
  s.dictionary_version = dbbuild::DictionaryVersion::V8;
  Bytes d = file_bytes(build(s), "RDRRPAAA.DBM");
  ASSERT_EQ(d.size(), 2u * 177);
  EXPECT_EQ(d[2], 8);
  EXPECT_EQ(d[3], 0);
  // The version takes two bytes here, so the database name starts at 4 and has only 20 bytes,
  // while the form name below starts at 3 with 21. Both end at 24, where the key begins.
  EXPECT_EQ(slice(d, 4, 20), padded("PARTSDB", 20));
  EXPECT_EQ(slice(d, 177 + 3, 21), padded("Parts", 21));
  EXPECT_EQ(slice(d, 177 + 24, 4), make({0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(slice(d, 177 + 29, 8), make({2, 0, 0, 0, 1, 0, 0, 0}));  // existing, deleted
  EXPECT_EQ(slice(d, 177 + 59, 6), make({15, 0, 2, 0, 0, 0}));       // record length, count field
  EXPECT_EQ(slice(d, 177 + 69, 16), padded("PARTS.DBM", 16));
  EXPECT_EQ(slice(d, 177 + 173, 2), make({0, 0}));

  s.dictionary_version = dbbuild::DictionaryVersion::Oldest;
  s.dataease_version = 3;
  d = file_bytes(build(s), "RDRRPAAA.DBM");
  ASSERT_EQ(d.size(), 2u * 55);
  // In the oldest layout byte 2 holds the DataEase version set above, here 3, and the records
  // shrink to 55 bytes.
  EXPECT_EQ(d[2], 3);
  EXPECT_EQ(slice(d, 3, 20), padded("PARTSDB", 20));
  EXPECT_EQ(slice(d, 23, 4), make({0xA1, 0xA2, 0xA3, 0xA4}));
  EXPECT_EQ(slice(d, 27, 2), make({55, 0}));
  // A form name starts one byte before the database name but is one byte wider (2 + 21 and 3 +
  // 20), so both kinds of record have their key at 23.
  EXPECT_EQ(slice(d, 55 + 2, 21), padded("Parts", 21));
  EXPECT_EQ(slice(d, 55 + 27, 10), make({15, 0, 2, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(slice(d, 55 + 37, 16), padded("PARTS.DBM", 16));
  // Below version 5 the definition file is B.DBA.
  EXPECT_NE(find_file(build(s), "PARTS.DBA"), nullptr);
}

TEST(BuilderLayout, DefinitionFileUntagged) {
  const Bytes tdf = file_bytes(build(parts_schema()), "PARTS.TDF");
  // Without tags, each part is a length word followed by that many bytes, and an empty part is a
  // bare zero word. The parts are known only by their order, so one left out would shift the
  // meaning of all that follow.
  const Bytes expected =
      cat({make({23, 0, 9}), zeros(22),                                      // header: definition version 9
           make({6, 0}), zeros(6),                                           // properties
           make({36, 0}), kPartNoDescriptor, kNameDescriptor, make({0, 0}),  // no choices entries
           make({43, 0}), kPartsNames,                                       // field names
           make({1, 0, 0}),                                                  // choice names: one NUL
           make({0, 0, 0, 0}),                                               // two records not read
           make({0, 0, 2, 0, 0, 0}),                                         // compound section: none
           make({0, 0})});                                                   // no default record
  EXPECT_EQ(tdf, expected);
}

TEST(BuilderLayout, DefinitionFileTaggedProtected) {
  dbbuild::Schema s = parts_schema();
  s.forms[0].tagged = true;
  s.forms[0].protected_ = true;
  // Only Name is given, which leaves Part No to be filled with the blank image of a number,
  // checked at the end.
  s.forms[0].default_record = std::vector<FieldValue>{{"Name", Value::of_text("Washer")}};
  const Bytes tdf = file_bytes(build(s), "PARTS.TDF");
  // Covers the 22-byte signature, the first length and tag words and the 23-byte header, so the
  // direct reads of the first record stay inside the file.
  ASSERT_GE(tdf.size(), 22u + 4 + 23);
  EXPECT_EQ(slice(tdf, 0, 22), cat({make({"DET"}), zeros(19)}));
  std::size_t at = 22;
  // Each record: length word, tag word, data.
  auto next = [&](std::uint16_t tag) {
    // Bit 15 of the first length word is the protection flag. Left in, the header's 23 would read
    // as 0x8017 and the walk would run far past the end.
    const std::size_t length = (tdf[at] | (tdf[at + 1] << 8)) & 0x7FFF;
    EXPECT_EQ(tdf[at + 2] | (tdf[at + 3] << 8), tag) << "at " << at;
    Bytes data = slice(tdf, at + 4, length);
    // The position is shared by all calls, so they must follow the order of the file. It moves on
    // even after a wrong tag, which keeps one mismatch from hiding the records behind it.
    at += 4 + length;
    return data;
  };
  // The first length word is at 22 and 23 with the low byte first, so its top bit is in byte 23.
  EXPECT_EQ(tdf[23] & 0x80, 0x80);  // protected: bit 15 of the first length word
  EXPECT_EQ(next(1), cat({make({9}), zeros(22)}));
  EXPECT_EQ(next(2), zeros(6));
  Bytes fields = next(3);
  // Comparing before unscrambling proves that the stored bytes really differ; the check after it
  // shows that they lead back to the plain descriptors. Of the records here only tags 3 and 6 are
  // scrambled, and the names under tag 5 are compared as they are.
  EXPECT_NE(fields, cat({kPartNoDescriptor, kNameDescriptor}));
  reference_developer_unscramble(fields);
  EXPECT_EQ(fields, cat({kPartNoDescriptor, kNameDescriptor}));
  EXPECT_EQ(next(4), Bytes{});
  EXPECT_EQ(next(5), kPartsNames);
  Bytes strings = next(6);
  reference_developer_unscramble(strings);
  // A one-byte record takes the short path of the unscramble, which only subtracts 1, so the
  // single NUL is stored as 1.
  EXPECT_EQ(strings, make({0}));
  EXPECT_EQ(next(7), Bytes{});
  EXPECT_EQ(next(8), Bytes{});
  EXPECT_EQ(next(22), Bytes{});
  EXPECT_EQ(next(23), make({0, 0}));
  // The default record has no tag word; blank number 00 80, the text.
  EXPECT_EQ(slice(tdf, at, 2), make({15, 0}));
  EXPECT_EQ(slice(tdf, at + 2, 15), cat({make({0, 0, 0, 0, 0x80}), padded("Washer", 10)}));
  // Nothing may follow the default record: its length word and 15 bytes end the file.
  EXPECT_EQ(tdf.size(), at + 2 + 15);
}

// Where each entry field lands in the descriptor of each definition version.
TEST(BuilderLayout, DescriptorSizes) {
  struct Case {
    int definition_version;
    int sql_version;
    std::size_t size;
    // A zero in security_at means that this descriptor has no place for security levels or a help
    // text, and the test then neither sets nor checks them.
    std::size_t length_at, attributes_at, position_at, security_at, help_at;
  };
  const Case cases[] = {{0, 0, 12, 7, 8, 9, 0, 0},
                        {5, 0, 16, 7, 8, 9, 12, 14},
                        {10, 3, 18, 7, 8, 12, 15, 16},
                        {10, 4, 20, 8, 9, 13, 17, 18}};
  for (const Case& c : cases) {
    // Joins both versions into one number for the failure message, such as 104 for definition
    // version 10 with SQL version 4.
    SCOPED_TRACE(c.definition_version * 10 + c.sql_version);
    dbbuild::Schema s = parts_schema();
    dbbuild::FormDef& f = s.forms[0];
    f.definition_version = c.definition_version;
    f.sql_version = c.sql_version;
    f.fields[1].help = c.security_at != 0 ? "Its name" : "";
    f.fields[1].view_security = c.security_at != 0 ? 3 : 0;
    f.fields[1].write_security = c.security_at != 0 ? 5 : 0;
    const Bytes tdf = file_bytes(build(s), "PARTS.TDF");
    // The properties record is absent up to version 2, has 11 bytes below version 8 and 6 from
    // there on, each with a 2-byte length word. For version 10 the descriptors' length word is
    // therefore at 25 + 8 = 33.
    const std::size_t properties = c.definition_version <= 2 ? 0 : c.definition_version < 8 ? 2 + 11 : 2 + 6;
    const std::size_t fields = 2 + 23 + properties;
    ASSERT_EQ(tdf[fields] | (tdf[fields + 1] << 8), static_cast<int>(2 * c.size));
    // Skips the length word and the whole Part No descriptor. Taking the second field means that a
    // wrong descriptor size also puts the checked bytes in the wrong place.
    const Bytes name = slice(tdf, fields + 2 + c.size, c.size);
    EXPECT_EQ(name[0], 22);
    EXPECT_EQ(name[2], 1);
    EXPECT_EQ(name[3], 10);
    EXPECT_EQ(name[c.length_at], 10);
    EXPECT_EQ(name[c.attributes_at], 0);
    EXPECT_EQ(name[c.position_at], 5);
    if (c.security_at != 0) {
      // Both levels share one byte, the write level 5 in the high half and the view level 3 in the
      // low half.
      EXPECT_EQ(name[c.security_at], 0x53);
      EXPECT_EQ(name[c.help_at], 1);  // the help text is the first text of the strings
    }
  }
}

TEST(BuilderLayout, DataRecordsAndIndex) {
  dbbuild::Schema s = parts_schema();
  s.index_records = dbbuild::Schema::IndexRecords::None;  // the control record of an empty index
  const std::vector<dbbuild::OutputFile> files = build(s);
  // The first byte is 0x0C for a live record and 0x0D for a deleted one, so bit 0x01 marks the
  // deletion while the values stay in place. Numbers are stored low byte first and texts are
  // filled with NULs to their length.
  EXPECT_EQ(file_bytes(files, "PARTS.DBM"),
            cat({make({0x0C, 0, 0, 7, 0, "Bolt"}), zeros(6), make({0x0D, 0, 0, 8, 0, "Nut"}), zeros(7)}));
  Bytes control = zeros(512);
  control[2] = 1;    // one block
  control[8] = 2;    // key length
  // An entry takes the key and 9 more bytes, here 2 + 9 = 11, and 504 / 11 rounds down to 45.
  control[10] = 45;  // 504 / 11 entries per table
  control[12] = 12;
  for (int i = 18; i < 22; ++i) control[static_cast<std::size_t>(i)] = 0xFF;  // no root table
  control[22] = 1;                                                            // one key field
  control[24] = 3;                                                            // at record offset 3
  control[26] = 2;                                                            // key size 2
  control[28] = 3;                                                            // field type number
  control[32] = 2;                                                            // version 5: the key size again
  EXPECT_EQ(file_bytes(files, "PARTS.I01"), control);
}

TEST(BuilderLayout, CompoundIndexAndScheme) {
  dbbuild::Schema s = parts_schema();
  s.forms[0].fields[0].index_scheme = 1;
  dbbuild::CompoundIndexDef x;
  x.name = "By Name";
  x.number = 3;
  // The order counts: the key is the 10 bytes of Name followed by the 2 of Part No, and the blocks
  // below list the fields in this order, not in that of the form.
  x.fields = {"Name", "Part No"};
  x.unique = true;
  s.forms[0].compound_indexes.push_back(x);
  s.index_records = dbbuild::Schema::IndexRecords::None;  // the control records of empty indexes
  const std::vector<dbbuild::OutputFile> files = build(s);
  EXPECT_EQ(file_bytes(files, "PARTS.I01")[7], 0x08);
  const Bytes m = file_bytes(files, "PARTS.M03");
  ASSERT_EQ(m.size(), 512u);
  // The key of 10 + 2 = 12 bytes gives entries of 21 bytes, and 504 / 21 = 24 of them fit a table.
  // From byte 22 on come the number of key fields, 2, and the offset, size and type of the first
  // one, Name.
  EXPECT_EQ(slice(m, 0, 32), make({0, 0, 1,    0,    0,    0,    0, 0, 12, 0, 24, 0, 12, 0, 0, 0,
                                   0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 5,  0, 10, 0, 1,  0, 0, 0}));
  // Each key field takes five words: record offset, key size, field size, type and its place in
  // the form. Name gives 5, 10, 10, 1, 2 and Part No gives 3, 2, 2, 3, 1.
  EXPECT_EQ(slice(m, 48, 20), make({5, 0, 10, 0, 10, 0, 1, 0, 2, 0, 3, 0, 2, 0, 2, 0, 3, 0, 1, 0}));
  EXPECT_EQ(slice(m, 148, 20), padded("By Name", 20));
  // The definition's compound section: count 1, then the 51-byte record.
  const Bytes tdf = file_bytes(files, "PARTS.TDF");
  const Bytes section =
      cat({make({0, 0, 2, 0, 1, 0, 51, 0}), padded("By Name", 21), make({3, 0, 0, 0, 0, 0, 2, 0, 2, 0, 1, 0}),
           zeros(16), make({1, 0}), make({0, 0})});
  // Must come before the subtraction below, which would wrap round to a huge offset if the file
  // were shorter than the section.
  ASSERT_GE(tdf.size(), section.size());
  EXPECT_EQ(slice(tdf, tdf.size() - section.size(), section.size()), section);
}

TEST(BuilderLayout, ScrambledRecords) {
  // Type 0x0004 has the body scramble alone; 0x0400 adds the word rotation and the status bit
  // 0x40.
  for (std::uint16_t type : {std::uint16_t{0x0004}, std::uint16_t{0x0400}}) {
    SCOPED_TRACE(type);
    dbbuild::Schema s = parts_schema();
    s.forms[0].type = type;
    const Bytes data = file_bytes(build(s), "PARTS.DBM");
    // The record key is the form key followed by the database key. Swapping the halves would
    // change the scrambled bytes.
    const std::uint8_t key[8] = {0x11, 0x22, 0x33, 0x44, 0xA1, 0xA2, 0xA3, 0xA4};
    Bytes first = cat({make({0x0C, 0, 0, 7, 0, "Bolt"}), zeros(6)});
    Bytes second = cat({make({0x0D, 0, 0, 8, 0, "Nut"}), zeros(7)});
    reference_scramble(first, key, type);
    reference_scramble(second, key, type);
    EXPECT_EQ(data, cat({first, second}));
    // Byte 15 is the first byte of the second record. The scramble starts at byte 2 of a record
    // and only sets bits in the two before it.
    EXPECT_EQ(data[15] & 0x01, 0x01);  // the deleted bit survives the scramble
  }
}

TEST(BuilderLayout, DayNumbers) {
  struct Case {
    int y, m, d;
    std::uint32_t n;
  };
  // Day 1 is 1 January 1776, and 29 February is 31 + 29 = 60. The year 1776 is given 365 numbers
  // although it has 366 days, so its last day gets 0 and 1 January 1777 gets 366. Zero is also the
  // answer for earlier dates and for dates that do not exist.
  const Case cases[] = {{1776, 1, 1, 1},     {1776, 2, 29, 60},    {1776, 12, 30, 365}, {1777, 1, 1, 366},
                        {2000, 1, 1, 81814}, {2000, 2, 29, 81873}, {1776, 12, 31, 0},   {1775, 12, 31, 0},
                        {1999, 2, 29, 0},    {2024, 13, 1, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(dbbuild::day_number(c.y, c.m, c.d), c.n) << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST(BuilderLayout, DateForms) {
  struct Case {
    dbbuild::DictionaryVersion dictionary;
    int dataease_version;
    std::uint8_t numeric_type;
    std::uint8_t date_standard;
    const char* value;
    Bytes stored;
  };
  const auto v5 = dbbuild::DictionaryVersion::V5;
  const auto old = dbbuild::DictionaryVersion::Oldest;
  // Numeric type 1 stores a 4-byte day number and the other types six digits. Date standard 1 puts
  // the month first, 2 the day and 3 the year, so 30 December 1999 becomes 123099 under 1 and
  // 301299 under 2.
  const Case cases[] = {
      {v5, -1, 1, 1, "2000-02-29", make({0xD1, 0x3F, 0x01, 0x00})},  // day 81873
      {v5, -1, 1, 1, "29022000", make({0xD1, 0x3F, 0x01, 0x00})},
      {v5, -1, 2, 1, "1999-12-30", make({"123099"})},  // numeric type 2: a short date
      {v5, -1, 0, 1, "1999-12-30", make({"123099"})},
      {v5, -1, 0, 2, "1999-12-30", make({"301299"})},
      {v5, -1, 0, 3, "2049-01-02", make({"490102"})},
      {v5, -1, 0, 1, "310176", make({"310176"})},      // the stored digits as given
      {old, 3, 1, 2, "1951-06-01", make({"010651"})},  // no long dates below version 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    dbbuild::Schema s = parts_schema();
    s.dictionary_version = c.dictionary;
    s.dataease_version = c.dataease_version;
    s.date_standard = c.date_standard;
    dbbuild::FormDef& f = s.forms[0];
    // The date is the only field, so it starts at offset 3 and the record has 3 + 4 bytes for a
    // long date or 3 + 6 for a short one.
    f.fields = {field("When", dbbuild::kDate)};
    f.fields[0].numeric_type = c.numeric_type;
    f.records = {record({{"When", Value::of_text(c.value)}})};
    const std::vector<dbbuild::OutputFile> files = build(s);
    const Bytes data = file_bytes(files, "PARTS.DBM");
    ASSERT_EQ(data.size(), 3 + c.stored.size());
    EXPECT_EQ(slice(data, 3, c.stored.size()), c.stored);
  }
}

TEST(BuilderLayout, LongDateIndexSizes) {
  dbbuild::Schema s = parts_schema();
  dbbuild::FormDef& f = s.forms[0];
  f.fields = {field("When", dbbuild::kDate, -1, dbbuild::kIndexed)};
  f.fields[0].numeric_type = 1;
  // The records of the starting schema name fields this form no longer has, and the builder
  // refuses a record with an unknown field.
  f.records.clear();
  dbbuild::CompoundIndexDef x;
  x.name = "Dates";
  x.fields = {"When"};
  f.compound_indexes = {x};
  const std::vector<dbbuild::OutputFile> files = build(s);
  const Bytes i01 = file_bytes(files, "PARTS.I01");
  ASSERT_EQ(i01.size(), 512u);
  EXPECT_EQ(i01[8], 4);    // key length
  EXPECT_EQ(i01[10], 38);  // 504 / 13
  EXPECT_EQ(i01[26], 4);
  EXPECT_EQ(i01[29], 1);  // numeric type
  // Compound: key size 4, field size as the engine takes it, 8.
  EXPECT_EQ(slice(file_bytes(files, "PARTS.M01"), 48, 10), make({3, 0, 4, 0, 8, 0, 4, 0, 1, 0}));
  // The descriptor keeps the 4 bytes the value takes in the record.
  const Bytes tdf = file_bytes(files, "PARTS.TDF");
  // Guards the read at byte 42: length word, header, properties, the descriptors' length word, and
  // byte 7 of the first descriptor.
  ASSERT_GT(tdf.size(), 2u + 23 + 8 + 2 + 7);
  EXPECT_EQ(tdf[2 + 23 + 8 + 2 + 7], 4);
}

TEST(BuilderLayout, SystemFormsAndConfiguration) {
  dbbuild::Schema s = parts_schema();
  s.system_forms = true;
  // The values set here differ from one another or land at distant offsets, so a setting written
  // to the wrong place of the configuration record shows.
  s.language = 3;
  s.date_standard = 2;
  s.base_year = 30;
  s.network_type = 3;
  s.record_lock = 1;
  dbbuild::UserDef ann;
  ann.name = "ANN";
  ann.password = "SECRET";
  ann.level = 2;
  ann.startup_menu = "Main";
  ann.help_level = 3;
  s.users = {ann};
  const std::vector<dbbuild::OutputFile> files = build(s);

  const Bytes d = file_bytes(files, "RDRRPAAA.DBM");
  // The order is the database, Users, Configuration and then the schema's own forms, so Parts
  // moves from record 1 to record 3, at 3 * 74 = 222.
  ASSERT_EQ(d.size(), 4u * 74);
  EXPECT_EQ(slice(d, 74 + 3, 21), padded("Users", 21));
  EXPECT_EQ(slice(d, 74 + 28, 2), make({63, 0}));
  EXPECT_EQ(slice(d, 74 + 40, 16), padded("USERPAAA.DBM", 16));
  EXPECT_EQ(slice(d, 74 + 70, 2), make({5, 0}));
  EXPECT_EQ(slice(d, 148 + 3, 21), padded("Configuration", 21));
  EXPECT_EQ(slice(d, 148 + 28, 2), make({0x4E, 0x01}));  // 334 bytes
  EXPECT_EQ(slice(d, 148 + 40, 16), padded("CONFPAAA.DBM", 16));
  EXPECT_EQ(slice(d, 222 + 3, 21), padded("Parts", 21));

  // The fields add up to 3 + 15 + 8 + 1 + 15 + 20 + 1 = 63 bytes, the record length the dictionary
  // gives for Users.
  Bytes user = cat({make({0x0C, 0, 0}), padded("ANN", 15), padded("SECRET", 8), make({2}), zeros(15),
                    padded("Main", 20), make({3})});
  ASSERT_EQ(user.size(), 63u);
  std::uint8_t key[8];
  // The schema sets no key for Users, so it is read back from the dictionary: the form's 4 bytes
  // first, then the database's, as the scramble expects.
  std::copy(d.begin() + 74 + 24, d.begin() + 74 + 28, key);
  std::copy(d.begin() + 24, d.begin() + 28, key + 4);
  // Type 5 contains bit 0x0004 but not 0x0400, so the body is scrambled and the words are not
  // rotated.
  reference_scramble(user, key, 0x0005);
  EXPECT_EQ(file_bytes(files, "USERPAAA.DBM"), user);

  Bytes configuration = zeros(334);
  configuration[0] = 0x0C;
  configuration[308] = 3;
  configuration[309] = 2;
  configuration[324] = 30;
  configuration[329] = 1;
  configuration[333] = 3;
  EXPECT_EQ(file_bytes(files, "CONFPAAA.DBM"), configuration);
  // CONFIGUR.DAT holds the same record as the Configuration form, except that its first byte is 0
  // instead of 0x0C.
  configuration[0] = 0;
  EXPECT_EQ(file_bytes(files, "CONFIGUR.DAT"), configuration);

  // The descriptions: four security levels 1, Users' fields at their offsets.
  const dbbuild::OutputFile* users = find_file(files, "userform.DBS");
  ASSERT_NE(users, nullptr);
  EXPECT_EQ(users->place, dbbuild::OutputFile::Place::DataEase);
  EXPECT_EQ(slice(users->bytes, 25, 8), make({6, 0, 1, 1, 1, 1, 0, 0}));
  const std::size_t descriptors = 25 + 8 + 2;
  const std::size_t positions[] = {3, 18, 26, 27, 42, 62};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(users->bytes[descriptors + 18 * i + 12], positions[i]);
  const dbbuild::OutputFile* configur = find_file(files, "configur.DBS");
  ASSERT_NE(configur, nullptr);
  // The offset 308 is 0x134 and needs both bytes of the word; the Users offsets above all fit the
  // low byte.
  EXPECT_EQ(configur->bytes[descriptors + 12] | (configur->bytes[descriptors + 13] << 8), 308);
  EXPECT_EQ(find_file(files, "ZTERMDEF.DBZ")->place, dbbuild::OutputFile::Place::DataEase);
}

TEST(BuilderLayout, ConfigurationOffsetsOfOtherVersions) {
  dbbuild::Schema s = parts_schema();
  s.system_forms = true;
  s.dictionary_version = dbbuild::DictionaryVersion::V8;
  s.language = 5;
  s.network_type = 2;
  const std::vector<dbbuild::OutputFile> files = build(s);
  // Each setting sits 181 bytes lower than in the version 5 record: language at 127 instead of
  // 308, network type at 152 instead of 333. Date standard and base year are not set by this test,
  // so 1 and 50 are the defaults.
  Bytes configuration = zeros(153);
  configuration[127] = 5;
  configuration[128] = 1;
  configuration[143] = 50;
  configuration[152] = 2;
  EXPECT_EQ(file_bytes(files, "CONFIGUR.DAT"), configuration);
  EXPECT_NE(find_file(files, "ZTERMDEF.FRE"), nullptr);
  EXPECT_NE(find_file(files, "userform.FRE"), nullptr);
  EXPECT_NE(find_file(files, "configur.FRE"), nullptr);
}

TEST(BuilderLayout, Ztermdef) {
  dbbuild::Schema s = parts_schema();
  // The first value needs its second byte and the second is negative, so the check covers byte
  // order and sign: -2 must come out as FE FF FF FF.
  s.ztermdef.lock_segments = {0x100, -2, 3, 4, 5, 6};
  Bytes z = file_bytes(build(s), "ZTERMDEF.DBZ");
  ASSERT_EQ(z.size(), 1024u);
  EXPECT_EQ(z[0], 1);
  EXPECT_EQ(slice(z, 536, 24),
            make({0, 1, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0}));
  // The default collating table: letters fold to upper case, 0x82 (e acute) to E.
  EXPECT_EQ(z[768 + 'a'], 'A');
  EXPECT_EQ(z[768 + 0x82], 'E');
  EXPECT_EQ(z[768 + 0x9C], 0x9C);
  EXPECT_EQ(z[768 + 0xE1], 'S');
  EXPECT_EQ(z[768 + 0xB0], 0xB0);

  s.ztermdef.file_type = 7;
  std::array<std::uint8_t, 256> table{};
  // A reversed table has a different value at each index, so its first and last bytes, 255 and 0,
  // show where it starts and ends. In this 512-byte form it begins at 256 instead of 768.
  for (std::size_t i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(255 - i);
  s.ztermdef.sort_table = table;
  z = file_bytes(build(s), "ZTERMDEF.DBZ");
  ASSERT_EQ(z.size(), 512u);
  EXPECT_EQ(z[0], 7);
  EXPECT_EQ(slice(z, 1, 255), zeros(255));
  EXPECT_EQ(z[256], 255);
  EXPECT_EQ(z[511], 0);

  s.ztermdef.write = false;
  EXPECT_EQ(find_file(build(s), "ZTERMDEF.DBZ"), nullptr);
}

TEST(BuilderLayout, ChoicesRangesAndMasks) {
  dbbuild::Schema s = parts_schema();
  dbbuild::FormDef& f = s.forms[0];
  f.fields = {field("Size", dbbuild::kChoice), field("Code", dbbuild::kNumericString, 4),
              field("Weight", dbbuild::kNumber, 2)};
  f.fields[0].choices = {"Small", "Large"};
  f.fields[1].mask = "00-00";
  f.fields[2].range_lower = "1";
  f.fields[2].derivation = "2 * 3";
  f.records = {record({{"Size", Value::of_text("large")},
                       {"Code", Value::of_text("1234")},
                       {"Weight", Value::of_integer(-2)}})};
  const std::vector<dbbuild::OutputFile> files = build(s);
  // The choice is found whatever its case and stored as its number, 2. The code is stored as its
  // four digits without the dash of the mask, and -2 becomes FE FF.
  EXPECT_EQ(file_bytes(files, "PARTS.DBM"), make({0x0C, 0, 0, 2, "1234", 0xFE, 0xFF}));
  const Bytes tdf = file_bytes(files, "PARTS.TDF");
  const std::size_t fields = 2 + 23 + 2 + 6;
  const Bytes size = slice(tdf, fields + 2, 18);
  const Bytes code = slice(tdf, fields + 2 + 18, 18);
  const Bytes weight = slice(tdf, fields + 2 + 36, 18);
  EXPECT_EQ(size[6], 1);                    // choices entry 1
  EXPECT_EQ(code[6], 127);                  // custom mask
  // The strings begin with a NUL, the count 2 and the two names with their NULs, 1 + 1 + 6 + 6 =
  // 14 bytes, so the mask starts at 14. The range text follows at 20 and the derivation at 22.
  EXPECT_EQ(code[4] | (code[5] << 8), 14);  // at its offset in the strings
  EXPECT_EQ(weight[8], 0x10 | 0x20);        // range and derivation bits
  EXPECT_EQ(weight[14], 2);                 // their choices entry
  std::size_t at = fields + 2 + 54;
  const Bytes choices = slice(tdf, at + 2, 18);
  EXPECT_EQ(choices, cat({zeros(6), make({0, 0, 2, 5, 1, 0}), make({20, 0, 0, 0, 22, 0})}));
  at += 2 + 18;
  // The names record is stepped over by its own length word, 1 + 3 * 21 = 64 bytes here, to reach
  // the strings.
  at += 2 + static_cast<std::size_t>(tdf[at] | (tdf[at + 1] << 8));  // field names
  const auto length = static_cast<std::size_t>(tdf[at] | (tdf[at + 1] << 8));
  EXPECT_EQ(slice(tdf, at + 2, length), make({0, 2, "Small", 0, "Large", 0, "00-00", 0, "1", 0, "2 * 3", 0}));
}

}  // namespace
