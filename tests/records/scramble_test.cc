// Scrambled data records: hand-worked fixtures and the round trip of every
// record length.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/record_scramble.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kAdditive = 0x0004;
constexpr std::uint16_t kRotated = 0x0400;
constexpr std::uint8_t kKey[8] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr std::uint8_t kZeroKey[8] = {};

// Worked by hand: n = 6, h = 3, t = 2, A = 'C' (67), B = 'B' (66).
//   d[3] = 67 - (66*6 + 3)  = 0xB4      d[2] = 66 - (2*6 + 3) = 0x33
//   d[0] = 0x00 - (0 + 3*K[7] + 67)   = 0xA5
//   d[1] = 0x41 - (66 + 3*K[6] + 67)  = 0xA7
//   d[4] = 0x44 - (264 + 3*K[3] + 67) = 0xED
//   d[5] = 0x45 - (330 + 3*K[2] + 67) = 0xAF
const Bytes kPlain8 = {0x0C, 0x00, 0x00, 'A', 'B', 'C', 'D', 'E'};
const Bytes kScrambled8 = {0x0C, 0x01, 0xA5, 0xA7, 0x33, 0xB4, 0xED, 0xAF};

// Worked by hand, zero key, 12 bytes: the additive step gives the body
// 00 00 00 DD 00 FB 00 00 00 00; the words from offset 2, rotated left by
// 5, land one byte lower (0xDD00 -> 0xA01B, 0xFB00 -> 0x601F) and status
// bit 0x40 is set.
const Bytes kPlain12 = {0x0C, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const Bytes kRotated12 = {0x4C, 0x00, 0x00, 0x1B, 0xA0, 0x1F, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00};

TEST(ScrambleTest, AdditiveScrambleMatchesTheHandWorkedRecord) {
  Bytes record = kPlain8;
  scramble_record(record, kKey, kAdditive);
  EXPECT_EQ(record, kScrambled8);
  unscramble_record(record, kKey, kAdditive);
  EXPECT_EQ(record, kPlain8);
}

TEST(ScrambleTest, RotationMatchesTheHandWorkedRecord) {
  Bytes record = kPlain12;
  scramble_record(record, kZeroKey, kRotated);
  EXPECT_EQ(record, kRotated12);
  unscramble_record(record, kZeroKey, kRotated);
  EXPECT_EQ(record, kPlain12);
}

TEST(ScrambleTest, ARotatedTwelveByteRecordComesBackWithBothFlagsClear) {
  Bytes record = kRotated12;
  record[0] = 0x40;
  unscramble_record(record, kKey, 0);
  EXPECT_EQ(record[0] & 0x40, 0);
  EXPECT_EQ(record[1] & 0x01, 0);
}

TEST(ScrambleTest, UnscramblingFollowsTheRecordsFlagsNotTheTypeWord) {
  Bytes record = kScrambled8;
  unscramble_record(record, kKey, 0);
  EXPECT_EQ(record, kPlain8);
}

TEST(ScrambleTest, ATwoByteRecordOnlyLosesItsFlag) {
  Bytes record = {0x0C, 0x03};
  unscramble_record(record, kKey, kAdditive);
  EXPECT_EQ(record, (Bytes{0x0C, 0x02}));
}

TEST(ScrambleTest, BodiesWhereHalfAndThirdMeetStayPlain) {
  for (std::size_t length : {3u, 5u}) {
    Bytes record(length, 0x5A);
    record[1] = 0;
    const Bytes plain = record;
    scramble_record(record, kKey, kAdditive);
    EXPECT_EQ(record, plain) << length;
  }
}

TEST(ScrambleTest, RotationLeavesShortAndAlreadyFlaggedRecordsAlone) {
  Bytes short_record(10, 0x33);
  short_record[0] = short_record[1] = 0;
  Bytes plain = short_record;
  scramble_record(short_record, kKey, kRotated);
  EXPECT_EQ(short_record, plain);

  Bytes flagged(20, 0x33);
  flagged[0] = 0;
  flagged[1] = 0x01;
  plain = flagged;
  scramble_record(flagged, kKey, kRotated);
  EXPECT_EQ(flagged, plain);
}

// The rotation brings back every field byte, but not the byte in front of
// the first rotated word: the flag byte for even lengths, the first byte of
// the field bit set for odd ones. Compared: the deleted bit and the bytes
// from the first rotated word on.
TEST(ScrambleTest, EveryLengthRoundTripsUnderBothScrambles) {
  std::mt19937 random(20240611);
  for (std::size_t length = 2; length <= 4000; ++length) {
    Bytes plain(length);
    for (auto& b : plain) b = static_cast<std::uint8_t>(random());
    plain[0] &= 0x0F;  // status bits a plain record can carry
    plain[1] = 0;

    Bytes record = plain;
    scramble_record(record, kKey, kAdditive);
    unscramble_record(record, kKey, kAdditive);
    ASSERT_EQ(record, plain) << "additive, length " << length;

    record = plain;
    scramble_record(record, kKey, kRotated);
    unscramble_record(record, kKey, kRotated);
    const std::size_t first_kept = length % 2 == 0 ? 2 : 3;
    ASSERT_EQ(record[0] & 0x01, plain[0] & 0x01) << "rotated, length " << length;
    ASSERT_EQ(record[1] & 0x01, 0) << "rotated, length " << length;
    for (std::size_t i = first_kept; i < length; ++i) {
      ASSERT_EQ(record[i], plain[i]) << "rotated, length " << length << ", byte " << i;
    }
  }
}

TEST(ScrambleTest, ScrambledRecordsDifferFromPlainOnes) {
  Bytes plain(40, 0x20);
  plain[0] = 0x0C;
  plain[1] = 0;
  for (std::uint16_t type : {kAdditive, kRotated}) {
    Bytes record = plain;
    scramble_record(record, kKey, type);
    EXPECT_NE(record, plain) << type;
    EXPECT_TRUE(type == kRotated ? (record[0] & 0x40) != 0 : (record[1] & 0x01) != 0);
  }
}

}  // namespace
