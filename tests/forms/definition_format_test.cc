// The definition-file layouts, decoded from hand-written bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "database/form_load.h"
#include "engine/form_definition_format.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the decoders of definition files against byte arrays whose expected values are written
// out beside them, together with the developer scrambling and the naming of system description
// files. The descriptor cases hold one field in four sizes; the byte count of a case picks its
// layout through layout_of_size, and a separate test pins which version numbers lead to which
// size. Truncated input is tried as well, and must give no value or a count of zero. The tests
// share no state and can run in any order.
struct DescriptorCase {
  const char* label;
  Bytes bytes;
  FieldDescriptor expected;
};

// The same field (name at 0x0021, type 3, display 9, numeric type 1, 2
// digits, format 0, 4 bytes at position 0x0102, indexed, derivation 5,
// view 3 / write 2, colour 6 where present, help 0x0304) in each size.
std::vector<DescriptorCase> descriptor_cases() {
  // Numbers are stored low byte first, so 0x02, 0x01 is position 0x0102. The mask offset 0x0201
  // overlaps the numeric type 1 and the digits 2: the same two bytes read as one number. The
  // security byte 0x23 holds view 3 in its low half and write 2 in its high half. Bytes of 0xEE
  // belong to no expected field, so a decoder using a wrong offset shows up. Members a case leaves
  // out keep their defaults, which the decoder must also return.
  return {
      {"12 bytes",
       {0x21, 0x00, 0x03, 0x09, 0x01, 0x02, 0x00, 0x04, 0x02, 0x02, 0x01, 0x05},
       {.name_offset = 0x21,
        .type = 3,
        .display_size = 9,
        .numeric_type = 1,
        .significant_digits = 2,
        .mask_offset = 0x0201,
        .format = 0,
        .data_length = 4,
        .attributes = 2,
        .index_type = 0,
        .position = 0x0102,
        .derivation = 5}},
      {"16 bytes",
       {0x21, 0x00, 0x03, 0x09, 0x01, 0x02, 0x00, 0x04, 0x02, 0x02, 0x01, 0x05, 0x23, 0x06, 0x04, 0x03},
       {.name_offset = 0x21,
        .type = 3,
        .display_size = 9,
        .numeric_type = 1,
        .significant_digits = 2,
        .mask_offset = 0x0201,
        .format = 0,
        .data_length = 4,
        .attributes = 2,
        .index_type = 0,
        .position = 0x0102,
        .derivation = 5,
        .view_security = 3,
        .write_security = 2,
        .colour = 6,
        .help = 0x0304}},
      {"18 bytes",
       {0x21, 0x00, 0x03, 0x09, 0x01, 0x02, 0x00, 0x04, 0x02, 0x10, 0xEE, 0xEE, 0x02, 0x01, 0x05, 0x23, 0x04,
        0x03},
       {.name_offset = 0x21,
        .type = 3,
        .display_size = 9,
        .numeric_type = 1,
        .significant_digits = 2,
        .mask_offset = 0x0201,
        .format = 0,
        .data_length = 4,
        .attributes = 2,
        .index_type = 0x10,
        .position = 0x0102,
        .derivation = 5,
        .view_security = 3,
        .write_security = 2,
        .colour = 0,
        .help = 0x0304}},
      {"20 bytes",
       {0x21, 0x00, 0x03, 0x09, 0x01, 0x02, 0x00, 0xEE, 0x04, 0x02,
        0x10, 0xEE, 0xEE, 0x02, 0x01, 0x05, 0xEE, 0x23, 0x04, 0x03},
       {.name_offset = 0x21,
        .type = 3,
        .display_size = 9,
        .numeric_type = 1,
        .significant_digits = 2,
        .mask_offset = 0x0201,
        .format = 0,
        .data_length = 4,
        .attributes = 2,
        .index_type = 0x10,
        .position = 0x0102,
        .derivation = 5,
        .view_security = 3,
        .write_security = 2,
        .colour = 0,
        .help = 0x0304}},
  };
}

// Gives one version pair that leads to each size. Any unlisted size falls to the 20-byte layout,
// so callers must compare the layout's size with their own.
const FieldDescriptorLayout& layout_of_size(std::size_t size) {
  switch (size) {
    case 12:
      return field_descriptor_layout(0, 0);
    case 16:
      return field_descriptor_layout(5, 0);
    case 18:
      return field_descriptor_layout(9, 0);
    default:
      return field_descriptor_layout(10, 4);
  }
}

TEST(FieldDescriptor, EachSizeDecodesItsOwnOffsets) {
  for (const DescriptorCase& c : descriptor_cases()) {
    SCOPED_TRACE(c.label);
    const FieldDescriptorLayout& layout = layout_of_size(c.bytes.size());
    // Stops a case whose byte count matches no layout before it is decoded with the wrong offsets.
    ASSERT_EQ(layout.size, c.bytes.size());
    std::optional<FieldDescriptor> d = decode_field_descriptor(c.bytes, layout);
    ASSERT_TRUE(d.has_value());
    // Members are compared one by one so that a failure names the one that is off.
    const FieldDescriptor& e = c.expected;
    EXPECT_EQ(d->name_offset, e.name_offset);
    EXPECT_EQ(d->type, e.type);
    EXPECT_EQ(d->display_size, e.display_size);
    EXPECT_EQ(d->numeric_type, e.numeric_type);
    EXPECT_EQ(d->significant_digits, e.significant_digits);
    EXPECT_EQ(d->mask_offset, e.mask_offset);
    EXPECT_EQ(d->format, e.format);
    EXPECT_EQ(d->data_length, e.data_length);
    EXPECT_EQ(d->attributes, e.attributes);
    EXPECT_EQ(d->index_type, e.index_type);
    EXPECT_EQ(d->position, e.position);
    EXPECT_EQ(d->derivation, e.derivation);
    EXPECT_EQ(d->view_security, e.view_security);
    EXPECT_EQ(d->write_security, e.write_security);
    EXPECT_EQ(d->colour, e.colour);
    EXPECT_EQ(d->help, e.help);
    // One byte short is no descriptor.
    EXPECT_FALSE(decode_field_descriptor(std::span(c.bytes).first(c.bytes.size() - 1), layout).has_value());
  }
}

TEST(FieldDescriptor, SizeFollowsBothVersionNumbers) {
  struct Case {
    std::uint8_t definition, sql, size;
  };
  // The pairs sit on both sides of each step: definition 0 gives 12 bytes, 1 to 7 give 16, and
  // from 8 on 18. Only 20 bytes needs both numbers, definition 10 and sql 4, which is why {9, 5}
  // and {10, 3} stay at 18.
  for (Case c : {Case{0, 0, 12}, Case{0, 9, 12}, Case{1, 0, 16}, Case{7, 9, 16}, Case{8, 0, 18},
                 Case{9, 5, 18}, Case{10, 3, 18}, Case{10, 4, 20}, Case{14, 7, 20}}) {
    // The casts to int make the message show numbers; a uint8_t would print as a character.
    EXPECT_EQ(field_descriptor_layout(c.definition, c.sql).size, c.size)
        << "definition " << int(c.definition) << " sql " << int(c.sql);
  }
}

TEST(DeveloperScramble, UnscramblesWithTheFixedTable) {
  // b1 = 0x20 + 3; b2 = 0x30 - (K[0] 0x56 - 0x10) + 5 x 0x23; b0 = 0x10 + 0x23 x 3.
  std::uint8_t three[] = {0x10, 0x20, 0x30};
  // The middle byte comes first, because both others use its decoded value: 0x20 + 3 = 0x23, then
  // 0x30 - 0x46 + 0xAF = 0x99 and 0x10 + 0x69 = 0x79.
  QMI_developer_decrypt(3, three);
  EXPECT_EQ(Bytes(three, three + 3), (Bytes{0x79, 0x23, 0x99}));
  std::uint8_t one[] = {0x05};
  QMI_developer_decrypt(1, one);
  EXPECT_EQ(one[0], 0x04);
}

TEST(DeveloperScramble, LengthZeroTouchesNothing) {
  // The array has one byte although the length passed is 0, so a loop that runs once too often
  // changes it.
  std::uint8_t canary[] = {0xA5};
  EXPECT_EQ(QMI_developer_decrypt(0, canary), 0);
  EXPECT_EQ(canary[0], 0xA5);
  EXPECT_EQ(QMI_developer_encrypt(0, canary), 0);
  EXPECT_EQ(canary[0], 0xA5);
}

TEST(DeveloperScramble, ScrambleIsItsInverse) {
  // The fixed seed makes a failing length repeatable.
  std::mt19937 random(7);
  // Lengths 1 to 24 are all tried, then every 37th up to 283.
  for (std::size_t n = 1; n < 300; n += (n < 24 ? 1 : 37)) {
    Bytes plain(n);
    for (auto& b : plain) b = static_cast<std::uint8_t>(random());
    Bytes stored = plain;
    developer_scramble(stored);
    // One or two bytes may happen to scramble to themselves, so a change is demanded only from
    // three on.
    if (n > 2) {
      EXPECT_NE(stored, plain) << n;
    }
    developer_unscramble(stored);
    EXPECT_EQ(stored, plain) << n;
  }
}

TEST(FieldNames, CountByteOrLongCount) {
  EXPECT_EQ(field_names_count(Bytes{}), 0);
  // The count is taken as stored, without checking that three names follow.
  EXPECT_EQ(field_names_count(Bytes{3, 'A'}), 3);
  // A first byte of 255 moves the count to the third and fourth bytes, low byte first: 0x2C + 0x01
  // x 256 = 300.
  EXPECT_EQ(field_names_count(Bytes{255, 0, 0x2C, 0x01}), 300);
  EXPECT_EQ(field_names_count(Bytes{255, 0, 0x2C}), 0);  // too short for the count
}

TEST(CompoundIndexRecord, FiftyOneBytes) {
  Bytes r(51, 0);
  // Copies 16 letters without a terminator; the zero-filled record supplies it for the string
  // comparison below.
  std::memcpy(r.data(), "BY CITY AND NAME", 16);
  r[21] = 3;     // number
  r[23] = 0x34;  // unknown
  r[25] = 1;     // fast text
  r[27] = 2;     // field count
  r[29] = 4;     // first key field, from 1
  r[31] = 0x0A;  // second
  r[49] = 1;     // unique
  std::optional<CompoundIndexRecord> c = decode_compound_index_record(r);
  ASSERT_TRUE(c.has_value());
  EXPECT_STREQ(c->name, "BY CITY AND NAME");
  EXPECT_EQ(c->number, 3);
  EXPECT_EQ(c->unknown, 0x34);
  EXPECT_EQ(c->fast_text, 1);
  EXPECT_EQ(c->field_count, 2);
  EXPECT_EQ(c->field_numbers[0], 4);
  EXPECT_EQ(c->field_numbers[1], 10);
  EXPECT_EQ(c->unique, 1);
  // The first 50 bytes still include every byte set above, so it is the length itself that is
  // refused.
  EXPECT_FALSE(decode_compound_index_record(std::span(r).first(50)).has_value());
}

TEST(SystemDescriptions, BaseNamesAndExtensions) {
  char users[21] = "uSeRs";
  char customers[21] = "Customers";
  char dictionary[21] = "anything";
  char report[21] = "REPORT DIRECTORY";
  // Names match in any letter case, and the result ends in a dot so that an extension can follow
  // directly, as in userform.DBS.
  EXPECT_STREQ(system_description_base_name(users, 5), "userform.");
  EXPECT_STREQ(system_description_base_name(report, 5), "repoform.");
  // With 0 as the second argument the name plays no part.
  EXPECT_STREQ(system_description_base_name(dictionary, 0), "rdrrform.");
  EXPECT_EQ(system_description_base_name(customers, 5), nullptr);

  struct Case {
    std::int8_t language;
    const char* first;
    const char* second;
  };
  // Language 17 has its own pair while -1 and 18 fall back to DBS and TDS, as 0 and 3 do.
  for (Case c : {Case{3, "DBS", "TDS"}, Case{0, "DBS", "TDS"}, Case{-1, "DBS", "TDS"}, Case{18, "DBS", "TDS"},
                 Case{5, "FRE", "FRT"}, Case{1, "DAN", "DNT"}, Case{17, "UKR", "UKT"}}) {
    DescriptionExtensions e = system_description_extensions(c.language);
    EXPECT_STREQ(e.first, c.first) << int(c.language);
    EXPECT_STREQ(e.second, c.second) << int(c.language);
  }
}

}  // namespace
