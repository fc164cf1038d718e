// Day numbers: how DataEase keeps long dates.
//
// A long date field holds a 32-bit unsigned little-endian day number in the
// record; callers exchange it as eight characters DDMMYYYY. Day 1 is
// 1 January 1776, 0 is the blank date. The count follows DataEase's own
// formula, which gives 31 December 1776 and 1 January 1777 the same number
// 366: every date from 1 January 1777 on converts both ways exactly, and 366
// reads back as 01011777.
//
// The last representable date is 31 December 9999 (kLastDayNumber); a larger
// number (only a damaged record holds one) reads back as the blank date.
#pragma once

#include <cstddef>
#include <cstdint>

// Day number of day `d`, month `m`, year `y` by DataEase's formula, on any
// numbers (out-of-range ones give whatever the formula gives, modulo 2^32).
constexpr std::uint32_t QMI_day_number(std::int64_t d, std::int64_t m, std::int64_t y) {
  if (m < 3) {
    m += 12;
    y -= 1;
  }
  // Integer division truncating toward zero, as C's.
  const std::int64_t n = (m + 1) * 153 / 5 + (y - 1776) * 365 + d + y / 4 - y / 100 + y / 400 - 493;
  std::uint32_t u = static_cast<std::uint32_t>(static_cast<std::uint64_t>(n));
  if (u > 366) u -= 1;
  return u;
}

inline constexpr std::uint32_t kLastDayNumber = QMI_day_number(31, 12, 9999);

// Whether day `d` of month `m` of year `y` is a date a long date field
// holds: a day of the Gregorian calendar whose day number reads back as that
// day. These are 1 January 1776 to 31 December 9999, all but 31 December
// 1776, which DataEase numbers as 1 January 1777.
bool QMI_has_day_number(int d, int m, int y) noexcept;

// Day number of the text DDMMYYYY: day, month and year are read as numbers
// of at most two, two and four characters (leading blanks and a sign
// allowed, as a C scanf "%2d%2d%4d" reads them), looking at no more than
// the first 8 characters and stopping at a NUL. Fewer than three numbers
// read: 0. A null text: 0.
std::uint32_t QMI_ddmmyyyy2jjj(const char* text) noexcept;

// Writes the eight characters DDMMYYYY of day number `day` into `out`
// (min(8, size) bytes, no terminator). 0, and any number after
// kLastDayNumber, give eight zero bytes (the blank date).
void QMI_jjj2ddmmyyyy(std::uint32_t day, char* out, std::size_t size) noexcept;
