// Field values in the record image, and the data files.
//
// Data file B.DBM: the form's records one after another, record_length bytes
// each, no header. Record layout:
//
//   offset            size        contents
//   0                 1           status: 0x0C live, 0x0D deleted; 0x40 rotated
//   1                 1           flags: 0x01 body scrambled
//   2                 (n + 7) / 8 one bit per field (n fields), written as zeros
//   position          length      each stored field's value
//
// Values by type (all integers little-endian):
//
//   type               stored                                   blank
//   1 text, 13 long    characters, NUL-padded                   first byte 0
//   2 numeric string   digits, NUL-padded                       first byte 0
//   3 number           S i8, I i16, L i32 (numeric type 0);     last byte 0x80, others 0 (only that image)
//                      F float32, D float64 (types 1, 2; and
//                      D for numeric type 0, length 8)
//   4 date, long       u32 day number                           0
//   4 date, short      MMDDYY / DDMMYY / YYMMDD (date standard) first byte 0
//   5 time             HHMMSS                                   first byte 0
//   8 choice           u8 choice number from 1                  0
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "engine/record_scramble.h"
#include "tools/builder/layout.h"

namespace dbbuild {

namespace {

// Returns false whatever happens, so the encoders can write return fail(...) and leave in one
// statement. A null error only drops the message.
bool fail(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Indexes the table by m - 1, so m must already be 1 to 12. valid_date tests the month before it
// calls this.
int days_in_month(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

bool valid_date(int y, int m, int d) {
  // The order of the tests matters: && stops at a bad month, so days_in_month is not reached with
  // an index outside its table.
  return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= days_in_month(y, m);
}

// Days since 1 March of year 0 style civil count (proleptic Gregorian).
std::int64_t days_from_civil(int y, int m, int d) {
  // January and February count as the end of the year before, which puts the leap day last in the
  // shifted year, where it moves no later month.
  y -= m <= 2 ? 1 : 0;
  // Plain division rounds toward zero, so a negative year is first lowered by 399 to get the
  // 400-year period below it.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // With March as month 0, (153 * month + 2) / 5 gives the days before that month: 0 for March, 31
  // for April, 61 for May.
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 Gregorian years have 400 * 365 + 97 = 146097 days.
  return era * 146097 + doe;
}

bool all_digits(const std::string& t) {
  if (t.empty()) return false;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Checks neither the bounds nor the characters: the caller must have made sure that t holds width
// digits from at on.
int number_at(const std::string& t, std::size_t at, std::size_t width) {
  int n = 0;
  for (std::size_t i = 0; i < width; ++i) n = n * 10 + (t[at + i] - '0');
  return n;
}

// "YYYY-MM-DD" with a date of the calendar.
bool parse_iso_date(const std::string& t, int* y, int* m, int* d) {
  // The results are written once the shape is right, even if the date then fails the calendar
  // test, so they count only when this returns true.
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  for (std::size_t i : std::initializer_list<std::size_t>{0, 1, 2, 3, 5, 6, 8, 9}) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  *y = number_at(t, 0, 4);
  *m = number_at(t, 5, 2);
  *d = number_at(t, 8, 2);
  return valid_date(*y, *m, *d);
}

// Two digits of a day, month or year (0 and up).
std::string two(int n) {
  // n must not be negative, because the remainder would be negative too and give characters below
  // '0'.
  n %= 100;
  return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

// Fills the whole field, so nothing of an earlier value remains behind a shorter text. A text of
// exactly data_length characters gets no NUL, and a longer one is cut without an error, which is
// why encode_value tests the length first.
void store_text(const LaidField& f, const std::string& text, std::vector<std::uint8_t>& image) {
  for (std::size_t i = 0; i < f.data_length; ++i) {
    image[f.position + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
  }
}

// A blank number is stored as zero bytes with 0x80 in the last one; any
// other image is a value, whatever its last byte.
bool blank_number_image(const std::vector<std::uint8_t>& image, std::size_t at, std::size_t length) {
  // The length test comes first because the last byte is addressed through length - 1. With a
  // length of 1 the loop below does not run, and 0x80 alone is blank.
  if (length == 0 || image[at + length - 1] != 0x80) return false;
  for (std::size_t i = 0; i + 1 < length; ++i)
    if (image[at + i] != 0) return false;
  return true;
}

// The number of bytes written follows number_class, while the blank test at the end covers
// f.data_length bytes, so the two must agree in the layout.
bool encode_number(const LaidField& f, const Value& v, std::vector<std::uint8_t>& image, std::string* error) {
  const std::size_t at = f.position;
  if (v.kind != Value::Kind::Integer && v.kind != Value::Kind::Real) {
    return fail(error, "a number field takes a number");
  }
  if (f.number_class == 'S' || f.number_class == 'I' || f.number_class == 'L') {
    std::int64_t n = v.integer;
    if (v.kind == Value::Kind::Real) {
      // The limit of 9.0e15 lies below 2^53, so a whole double within it converts to 64 bits
      // exactly and cannot overflow the cast. 2.5, infinities and NaN are refused.
      if (!std::isfinite(v.real) || v.real != std::floor(v.real) || std::fabs(v.real) > 9.0e15) {
        return fail(error, "a whole number is needed for an integer field");
      }
      n = static_cast<std::int64_t>(v.real);
    }
    const int bytes = f.number_class == 'S' ? 1 : f.number_class == 'I' ? 2 : 4;
    // For one byte this gives -128 to 127, for two bytes -32768 to 32767.
    const std::int64_t lo = -(std::int64_t{1} << (8 * bytes - 1));
    const std::int64_t hi = (std::int64_t{1} << (8 * bytes - 1)) - 1;
    if (n < lo || n > hi) {
      return fail(error, "the value " + std::to_string(n) + " does not fit a " + std::to_string(bytes) +
                             "-byte integer");
    }
    // The unsigned copy keeps the two's complement bits for the shifts: -2 in a two-byte field is
    // stored as FE FF.
    const auto u = static_cast<std::uint64_t>(n);
    for (int i = 0; i < bytes; ++i)
      image[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(u >> (8 * i));
  } else if (f.number_class == 'F') {
    const double d = v.kind == Value::Kind::Integer ? static_cast<double>(v.integer) : v.real;
    // The range is tested on the double, before narrowing, as converting an out-of-range double to
    // float is undefined. Loss of precision within the range is accepted.
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) {
      return fail(error, "the value does not fit a 32-bit float");
    }
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(d));
    for (std::size_t i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  } else {
    const double d = v.kind == Value::Kind::Integer ? static_cast<double>(v.integer) : v.real;
    if (!std::isfinite(d)) return fail(error, "the value is not a finite number");
    const auto bits = std::bit_cast<std::uint64_t>(d);
    for (std::size_t i = 0; i < 8; ++i) image[at + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
  // Catches values that passed the range tests but have the blank's bytes. The lowest integer of
  // each width is one: -128 is 80, -32768 is 00 80. So is a tiny negative such as -1e-50 in a
  // float field, which narrows to -0.0. The test reads the bytes just written, so image holds them
  // even when the value is refused.
  if (blank_number_image(image, at, f.data_length)) {
    return fail(error,
                "the value would read as blank: DataEase's blank number is zero bytes with 0x80 in the last "
                "(as -0.0 is)");
  }
  return true;
}

bool encode_date(const Layout& layout, const LaidField& f, const Value& v, std::vector<std::uint8_t>& image,
                 std::string* error) {
  // An empty text is refused further down as well; a blank date is given as Value::Kind::Blank,
  // which encode_value handles before it gets here.
  if (v.kind != Value::Kind::Text) return fail(error, "a date field takes a text: YYYY-MM-DD");
  const std::string& t = v.text;
  int y = 0, m = 0, d = 0;
  const bool iso = parse_iso_date(t, &y, &m, &d);
  if (f.date == DateForm::Long) {
    if (!iso) {
      // The second accepted form has the day first: 05031990 is 5 March 1990.
      if (t.size() == 8 && all_digits(t)) {
        d = number_at(t, 0, 2);
        m = number_at(t, 2, 2);
        y = number_at(t, 4, 4);
        if (!valid_date(y, m, d)) return fail(error, "\"" + t + "\" (DDMMYYYY) is not a date");
      } else {
        return fail(error, "\"" + t + "\" is not a date: give YYYY-MM-DD");
      }
    }
    const std::uint32_t n = day_number(y, m, d);
    // 0 is the stored blank, so a date without a number must be refused here or it would read back
    // as no date.
    if (n == 0) {
      return fail(error, "\"" + t +
                             "\" has no day number of its own: long dates start on 1 January 1776, and "
                             "31 December 1776 reads back as 1 January 1777");
    }
    put32(image, f.position, n);
    return true;
  }
  if (!iso) {
    // Six digits are taken as the stored form itself and copied unchanged, with no reordering by
    // the date standard and no calendar test.
    if (t.size() == 6 && all_digits(t)) {
      store_text(f, t, image);
      return true;
    }
    return fail(error, "\"" + t + "\" is not a date: give YYYY-MM-DD or the six stored digits");
  }
  // A version-8 database takes neither from its configuration record: its
  // readers use date standard 0 (YYMMDD) and base year 0.
  const bool v8 = layout.schema->dictionary_version == DictionaryVersion::V8;
  const int b = v8 ? 0 : layout.schema->base_year;
  const int standard = v8 ? 0 : layout.schema->date_standard;
  const int yy = y % 100;
  // Two-digit years up to the base year are 20yy, the others 19yy: the
  // hundred years 19(b+1) to 20b.
  if (y <= 1900 + b || y > 2000 + b) {
    return fail(error,
                "\"" + t + "\" cannot be stored in six digits with base year " + std::to_string(b) +
                    ": two-digit years up to the base year are 20yy, the others 19yy, so six digits hold " +
                    std::to_string(1901 + b) + " to " + std::to_string(2000 + b));
  }
  std::string s;
  // 5 March 2024 becomes 030524 under standard 1, 050324 under standard 2 and 240305 under any
  // other number.
  switch (standard) {
    case 1:
      s = two(m) + two(d) + two(yy);
      break;
    case 2:
      s = two(d) + two(m) + two(yy);
      break;
    default:
      s = two(yy) + two(m) + two(d);
      break;
  }
  store_text(f, s, image);
  return true;
}

bool encode_time(const LaidField& f, const Value& v, std::vector<std::uint8_t>& image, std::string* error) {
  if (v.kind != Value::Kind::Text) return fail(error, "a time field takes a text: HH:MM:SS");
  const std::string& t = v.text;
  std::string digits;
  if (t.size() == 8 && t[2] == ':' && t[5] == ':') {
    digits = t.substr(0, 2) + t.substr(3, 2) + t.substr(6, 2);
    // all_digits must come first, since number_at does not check its characters. 23:59:59 is the
    // latest time accepted, so 24:00:00 and a leap second are refused.
    if (!all_digits(digits) || number_at(digits, 0, 2) > 23 || number_at(digits, 2, 2) > 59 ||
        number_at(digits, 4, 2) > 59) {
      return fail(error, "\"" + t + "\" is not a time of day");
    }
  } else if (t.size() == 6 && all_digits(t)) {
    digits = t;
  } else {
    return fail(error, "\"" + t + "\" is not a time: give HH:MM:SS or the six stored digits");
  }
  store_text(f, digits, image);
  return true;
}

bool encode_choice(const LaidField& f, const Value& v, std::vector<std::uint8_t>& image, std::string* error) {
  // -1 stands for "no match found"; 0 cannot serve, as it is the blank choice.
  std::int64_t n = -1;
  if (v.kind == Value::Kind::Integer) {
    n = v.integer;
    // Tested at full width, before the value is narrowed to one byte below; otherwise 257 would be
    // stored as 1.
    if (n < 0 || n > f.choice_count) {
      return fail(error, "choice number " + std::to_string(n) + " is not between 0 and " +
                             std::to_string(f.choice_count));
    }
  } else if (v.kind == Value::Kind::Text) {
    if (v.text.empty()) {
      n = 0;
    } else {
      for (std::size_t i = 0; i < f.def.choices.size(); ++i) {
        // Comparison ignores case and the first match wins, so a later choice with an equal name
        // can be given only by number. The third name in the list is stored as 3.
        if (equal_ignoring_case(f.def.choices[i], v.text)) {
          n = static_cast<std::int64_t>(i + 1);
          break;
        }
      }
      if (n < 0) return fail(error, "\"" + v.text + "\" is not one of the field's choices");
    }
  } else {
    return fail(error, "a choice field takes a choice name or number");
  }
  image[f.position] = static_cast<std::uint8_t>(n);
  return true;
}

}  // namespace

// 1 January 1776 is day 1, because 0 means blank. 1776 is a leap year, so 30 December has
// difference 364 and number 365, and 1 January 1777 has difference 366 and number 366. The shift
// by one therefore ends with 1776, and 31 December is left without a number. Dates before 1776 and
// impossible dates also give 0.
std::uint32_t day_number(int year, int month, int day) {
  if (year < 1776 || !valid_date(year, month, day)) return 0;
  const std::int64_t n = days_from_civil(year, month, day) - days_from_civil(1776, 1, 1);
  if (n == 365) return 0;  // 31 December 1776: DataEase gives it the number of 1 January 1777
  return static_cast<std::uint32_t>(n < 365 ? n + 1 : n);
}

// Leaves the image untouched for a virtual field. A stored number field needs a length of at least
// 1, as its last byte gets the marker.
void encode_blank(const LaidField& f, std::vector<std::uint8_t>& image) {
  if (!f.stored) return;
  for (std::size_t i = 0; i < f.data_length; ++i) image[f.position + i] = 0;
  if (f.type == kNumber) image[f.position + f.data_length - 1u] = 0x80;
}

// A virtual field counts as not blank, since it has no bytes to test.
bool stored_blank(const LaidField& f, const std::vector<std::uint8_t>& image) {
  if (!f.stored) return false;
  const std::size_t at = f.position;
  if (f.type == kNumber) return blank_number_image(image, at, f.data_length);
  // All four bytes are needed: day 256 is stored as 00 01 00 00 and its first byte alone would
  // look blank. The field type is not tested here, so only long dates may carry DateForm::Long.
  if (f.date == DateForm::Long)
    return image[at] == 0 && image[at + 1] == 0 && image[at + 2] == 0 && image[at + 3] == 0;
  return image[at] == 0;
}

// Virtual fields, blanks and raw bytes are settled before the switch, so the encoders by type see
// only texts and numbers. Their false becomes kBuildBadSchema at the end.
int encode_value(const Layout& layout, const LaidField& f, const Value& v, std::vector<std::uint8_t>& image,
                 std::string* error) {
  if (!f.stored) {
    fail(error, "the field is virtual: it has no place in the record");
    return kBuildBadSchema;
  }
  if (v.kind == Value::Kind::Blank) {
    encode_blank(f, image);
    return kBuildOk;
  }
  if (v.kind == Value::Kind::Bytes) {
    // Stored bytes are checked for length alone and skip the tests by type, so they can hold
    // images the encoders refuse, such as the blank pattern of a number.
    if (v.bytes.size() != f.data_length) {
      fail(error, "the stored bytes must be exactly " + std::to_string(f.data_length) + " bytes");
      return kBuildBadSchema;
    }
    for (std::size_t i = 0; i < v.bytes.size(); ++i) image[f.position + i] = v.bytes[i];
    return kBuildOk;
  }
  bool ok = false;
  switch (f.type) {
    case kText:
    case kLongText:
    case kNumericString:
      if (v.kind != Value::Kind::Text) {
        ok = fail(error, "a text field takes a text");
      } else if (v.text.size() > f.data_length) {
        ok = fail(error, "the text is " + std::to_string(v.text.size()) +
                             " characters long; the field holds " + std::to_string(f.data_length));
      } else if (v.text.find('\0') != std::string::npos) {
        ok = fail(error, "the text holds a NUL character, which ends a DataEase text");
      } else if (f.type == kNumericString && !v.text.empty() && !all_digits(v.text)) {
        ok = fail(error, "a numeric string holds digits only");
      } else {
        store_text(f, v.text, image);
        ok = true;
      }
      break;
    case kNumber:
      ok = encode_number(f, v, image, error);
      break;
    case kDate:
      ok = encode_date(layout, f, v, image, error);
      break;
    case kTime:
      ok = encode_time(f, v, image, error);
      break;
    case kChoice:
      ok = encode_choice(f, v, image, error);
      break;
    // Blanks and stored bytes have already returned above, so whatever reaches this point for
    // another type is refused.
    default:
      ok = fail(error, "field type " + std::to_string(f.type) + " takes only blank or stored bytes");
      break;
  }
  return ok ? kBuildOk : kBuildBadSchema;
}

std::vector<std::uint8_t> data_file(const LaidForm& form) {
  // Every record is scrambled where it lies in the file's image.
  std::vector<std::uint8_t> out;
  out.reserve(form.records.size() * form.record_length);
  for (const std::vector<std::uint8_t>& plain : form.records) {
    // The offset is taken before the insert and turned into a pointer after it, since an insert
    // may move the buffer.
    const std::size_t at = out.size();
    out.insert(out.end(), plain.begin(), plain.end());
    // Works on the copy in out, so form.records stays plain. fill_index_files takes its keys from
    // those plain records and would index scrambled bytes otherwise.
    scramble_record(std::span<std::uint8_t>(out.data() + at, plain.size()), form.key, form.def.type);
  }
  return out;
}

}  // namespace dbbuild
