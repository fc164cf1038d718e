#include "engine/compare.h"

#include <bit>
#include <cmath>
#include <cstdio>

#include "engine/context.h"
#include "engine/day_numbers.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/field_types.h"
#include "engine/field_values.h"
#include "engine/form.h"
#include "engine/little_endian.h"

namespace {

constexpr std::size_t kShortDateCharacters = 6;
constexpr std::size_t kTimeCharacters = 6;

// Neither smaller nor greater gives 0, which is also the answer when an operand is NaN.
template <class T>
int sign_of(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Two-character text comparison: the difference of the first unequal
// characters, a NUL ending it.
int compare_characters(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
  // Bytes compare unsigned and the result is their distance, so only its sign tells the order:
  // "12" against "15" gives -3.
  for (std::size_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
    if (a[i] == 0) return 0;
  }
  return 0;
}

// A scanf "%2d" confined to two characters; false when no digit is there.
bool read_two_digit_number(const std::uint8_t* p, int& value) {
  // Blanks and a sign use up the two characters too: " 7" gives 7, "-5" gives -5, "7x" gives 7,
  // and two blanks leave no digit. On false, value stays untouched.
  std::size_t at = 0;
  while (at < 2 && (p[at] == ' ' || p[at] == '\t')) ++at;
  bool negative = false;
  if (at < 2 && (p[at] == '-' || p[at] == '+')) negative = p[at++] == '-';
  int number = 0;
  int digits = 0;
  for (; at < 2 && p[at] >= '0' && p[at] <= '9'; ++at, ++digits) number = number * 10 + (p[at] - '0');
  if (digits == 0) return false;
  value = negative ? -number : number;
  return true;
}

// A year without digits becomes 0 and so sorts before the real years. With base year 30, "30"
// gives 2030 and "31" gives 1931.
int full_year(const std::uint8_t* p, std::int8_t base_year) {
  int year = 0;
  if (!read_two_digit_number(p, year)) return 0;
  return base_year >= year ? 2000 + year : 1900 + year;
}

// The first N bytes of `value`, NUL-padded.
template <std::size_t N>
void padded_copy(std::uint8_t (&out)[N], std::span<const std::uint8_t> value) {
  // Padding lets the comparisons read N bytes however short the value is.
  for (std::size_t i = 0; i < N; ++i) out[i] = i < value.size() ? value[i] : 0;
}

// Needs 4 bytes, and read_double needs 8; QMI_compare_values tests the lengths before it calls
// either.
float read_float(std::span<const std::uint8_t> v) { return std::bit_cast<float>(le32(v, 0)); }
double read_double(std::span<const std::uint8_t> v) {
  // The low word is stored first, the high word at byte 4.
  return std::bit_cast<double>(le32(v, 0) | (static_cast<std::uint64_t>(le32(v, 4)) << 32));
}

const DB* current_db() { return QMI_context().connection; }

}  // namespace

int QMI_compare_text(const std::uint8_t sort_table[256], std::span<const std::uint8_t> a,
                     std::span<const std::uint8_t> b, std::size_t length) noexcept {
  // Cutting the length to both spans keeps the table lookups inside them. Values that agree over
  // that length are equal, even if one of them goes on.
  if (length > a.size()) length = a.size();
  if (length > b.size()) length = b.size();
  for (std::size_t i = 0; i < length; ++i) {
    // The order comes from the mapped bytes, so two different bytes with the same table entry
    // count as equal.
    const std::uint8_t x = sort_table[a[i]];
    const std::uint8_t y = sort_table[b[i]];
    if (y < x) return 1;
    if (y > x) return -1;
    // The end is tested on the raw bytes, and only after the mapped ones have matched; what
    // follows a NUL is never compared.
    if (a[i] == 0 || b[i] == 0) return 0;
  }
  return 0;
}

int QMI_compare_padded_text(const std::uint8_t sort_table[256], std::span<const std::uint8_t> a,
                            std::span<const std::uint8_t> b) noexcept {
  const std::size_t length = a.size() > b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t p = i < a.size() ? a[i] : 0;
    const std::uint8_t q = i < b.size() ? b[i] : 0;
    const std::uint8_t x = sort_table[p];
    const std::uint8_t y = sort_table[q];
    if (y < x) return 1;
    if (y > x) return -1;
    if (p == 0 || q == 0) return 0;
  }
  return 0;
}

void QMI_collation_key(const std::uint8_t sort_table[256], std::span<const std::uint8_t> text,
                       std::span<std::uint8_t> key) noexcept {
  std::size_t i = 0;
  for (; i < key.size() && i < text.size() && text[i] != 0; ++i) key[i] = sort_table[text[i]];
  for (; i < key.size(); ++i) key[i] = 0;
}

int QMI_compare_short_dates(std::int8_t date_standard, std::int8_t base_year, std::span<const std::uint8_t> a,
                            std::span<const std::uint8_t> b) noexcept {
  std::uint8_t x[kShortDateCharacters + 1];
  std::uint8_t y[kShortDateCharacters + 1];
  padded_copy(x, a.first(a.size() < kShortDateCharacters ? a.size() : kShortDateCharacters));
  padded_copy(y, b.first(b.size() < kShortDateCharacters ? b.size() : kShortDateCharacters));
  // Where the parts lie: year, second key, third key.
  std::size_t year = 0, second = 2, third = 4;
  // The parts are compared from year down to day, wherever the layout puts them. For standard 1
  // and base year 30, "123199" against "010105" compares 1999 with 2005 and gives -1, although
  // plain text order would say the opposite.
  if (date_standard == 1) {
    year = 4, second = 0, third = 2;
  } else if (date_standard == 2) {
    year = 4, second = 2, third = 0;
  }
  const int first_year = full_year(x + year, base_year);
  const int second_year = full_year(y + year, base_year);
  // The copies may hold no NUL between their parts, so the precision in %2.2s is what limits each
  // part to two characters.
  if (QMI_debug_is_open()) {
    QMI_debug("QMI_compare_date_fields (%2.2s/%2.2s/%2.2s, %2.2s/%2.2s/%2.2s)\n", reinterpret_cast<char*>(x),
              reinterpret_cast<char*>(x + 2), reinterpret_cast<char*>(x + 4), reinterpret_cast<char*>(y),
              reinterpret_cast<char*>(y + 2), reinterpret_cast<char*>(y + 4));
    QMI_debug("Base Year: %d\n", base_year);
    QMI_debug("First Year: %d\n", first_year);
    QMI_debug("Second Year: %d\n", second_year);
  }
  // Years compare as numbers because the century is not in the text; the other two parts have a
  // fixed width, so their characters already sort correctly.
  if (first_year != second_year) return first_year < second_year ? -1 : 1;
  if (int r = compare_characters(x + second, y + second, 2); r != 0) return r;
  return compare_characters(x + third, y + third, 2);
}

int QMI_compare_times(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
  std::uint8_t x[kTimeCharacters];
  std::uint8_t y[kTimeCharacters];
  padded_copy(x, a.first(a.size() < kTimeCharacters ? a.size() : kTimeCharacters));
  padded_copy(y, b.first(b.size() < kTimeCharacters ? b.size() : kTimeCharacters));
  // Hours come first and each part has two digits, so text order is time order: "093000" sorts
  // before "101500".
  return compare_characters(x, y, kTimeCharacters);
}

int QMI_compare_floats(float a, float b, std::uint8_t significant_digits,
                       std::uint8_t display_size) noexcept {
  // Subtracting in double avoids rounding the difference to float before it meets the tolerance.
  const double d = std::fabs(static_cast<double>(a) - static_cast<double>(b));
  const int s = significant_digits;
  const int w = display_size;
  double tolerance;
  // Tested before the zero case, so a field with both numbers 0 gets 0.5 and not the small
  // tolerance.
  if (s == w) {
    tolerance = 0.5;
  } else if (s != 0) {
    // Half a unit of the last of w - 1 - s decimals. With w = 10 and s = 7 that is 0.5 / 100 =
    // 0.005, so 1.234 and 1.236 are equal while 1.23 and 1.24 are not.
    tolerance = 0.5 / std::pow(10.0, w - 1 - s);
  } else {
    tolerance = 0.0000001;
  }
  if (d < tolerance) return 0;
  return sign_of(a, b);
}

int QMI_compare_doubles(double a, double b) noexcept {
  // The limit is absolute, not relative: from 8 upwards neighbouring doubles lie further apart
  // than this, so there only identical values are equal. Two equal infinities give a NaN
  // difference, fail this test and get their 0 from sign_of.
  if (std::fabs(a - b) < 1e-15) return 0;
  return sign_of(a, b);
}

std::int32_t QMI_compare_values(const Field& field, char value_class, bool long_date, bool as_key,
                                std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
  const DB* db = current_db();
  // The numeric classes test this shorter length before reading; a value too short for its class
  // compares as equal instead of being read past its end.
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  switch (value_class) {
    case 'C':
    case 'M':
      if (value_class == 'C' && field.type == kFieldDate) {
        // Keys skip this branch even when long_date is set, so a class C date key is compared as a
        // short date.
        if (long_date && !as_key) {
          if (common < 4) return 0;
          return sign_of(static_cast<std::int32_t>(le32(a, 0)), static_cast<std::int32_t>(le32(b, 0)));
        }
        // Without a connection, standard 0 and base year 0 apply: the layout is YYMMDD, and of the
        // unsigned years only 00 falls in the 2000s.
        return QMI_compare_short_dates(db ? db->date_standard : 0, db ? db->base_year : 0, a, b);
      }
      if (value_class == 'C' && field.type == kFieldTime) return QMI_compare_times(a, b);
      // The sort table belongs to the connection; without one, text has no order and counts as
      // equal.
      if (db == nullptr) return 0;
      return QMI_compare_text(db->sort_table, a, b, common);
    case 'D':
      if (common < 8) return 0;
      return QMI_compare_doubles(read_double(a), read_double(b));
    case 'F':
      if (common < 4) return 0;
      return QMI_compare_floats(read_float(a), read_float(b), field.significant_digits, field.display_size);
    case 'I':
      if (common < 2) return 0;
      // The cast to a signed type decides the order: bytes FF FF are -1 and sort before 1, not
      // after it.
      return sign_of(static_cast<std::int16_t>(le16(a, 0)), static_cast<std::int16_t>(le16(b, 0)));
    case 'L':
      if (common < 4) return 0;
      return sign_of(static_cast<std::int32_t>(le32(a, 0)), static_cast<std::int32_t>(le32(b, 0)));
    case 'S':
      if (common < 1) return 0;
      return sign_of(static_cast<std::int8_t>(a[0]), static_cast<std::int8_t>(b[0]));
    case 'U':
      if (common < 1) return 0;
      // Unlike class S, the byte stays unsigned: FF is 255 here and -1 there.
      return sign_of(a[0], b[0]);
    default:
      break;
  }
  // Reached only by a class letter without a case above. The two locations tell a bad key class
  // from a bad field class.
  if (as_key) {
    QMI_debug("Field Type Error 2\n DB -> field -> data_type: %c\n", value_class);
    return QMI_field_type_error(25141);
  }
  QMI_debug("Field Type Error 1\n DB -> field -> data_type: %c\n", value_class);
  return QMI_field_type_error(25131);
}

std::int32_t QMI_compare_index_keys(const std::uint8_t* key1, const std::uint8_t* key2) noexcept {
  DB* db = QMI_context().connection;
  // With no current index or a null key there is nothing to order by, so the keys count as equal.
  if (db == nullptr || db->form == nullptr || db->index == nullptr || key1 == nullptr || key2 == nullptr)
    return 0;
  const Form& form = *db->form;
  const IndexDescriptor& index = *db->index;
  const std::span<const std::uint8_t> k1(key1, index.key_length);
  const std::span<const std::uint8_t> k2(key2, index.key_length);
  // At most ten positions are compared, whatever field_count says.
  const std::size_t positions = index.field_count < 10 ? index.field_count : 10;
  std::size_t offset = 0;
  DS* ds = QMI_context().statement;
  for (std::size_t i = 0; i < positions; ++i) {
    const std::uint16_t number = index.field_numbers[i];
    if (form.fields == nullptr || number >= form.field_count) return 0;
    Field& field = form.fields[number];
    // The current field and the statement's field number are not put back afterwards; they stay at
    // the last key field reached.
    db->field = &field;
    if (ds != nullptr) ds->field_number = static_cast<std::int16_t>(number);
    const std::size_t size = index.fast_text ? 4 : field.key_size;
    // Keeps offset from ever passing key_length, so the unsigned subtraction cannot wrap and both
    // subspans stay inside their keys.
    if (size > k1.size() - offset) return 0;
    std::int32_t result;
    if (index.fast_text) {
      // Hashes are compared as numbers, so the order among different texts is that of their
      // hashes, not of the alphabet.
      result =
          sign_of(static_cast<std::int32_t>(le32(k1, offset)), static_cast<std::int32_t>(le32(k2, offset)));
    } else {
      const bool long_date = QMI_is_long_date(field, db->DataEase_version);
      result = QMI_compare_values(field, field.key_type, long_date, true, k1.subspan(offset, size),
                                  k2.subspan(offset, size));
      // Must come before the sign is turned, or a descending position would make the error look
      // like a positive order.
      if (result == kErrorReportedFatal) return result;
    }
    offset += size;
    // For a descending position a smaller first value gives -1, turned into 1, so it sorts after
    // the larger one.
    if (index.field_order[i] == 'D') result = -result;
    if (result != 0) return result;
  }
  return 0;
}

const std::uint8_t* QM_sort_table() noexcept {
  const DB* db = current_db();
  return db != nullptr ? db->sort_table : nullptr;
}

namespace {

constexpr FieldReadLocations kCompareFieldAt{
    .lookup = 25111, .not_open = 25112, .no_right = 25113, .virtual_field = 25114};
constexpr FieldReadLocations kCompareFirstAt{
    .lookup = 25121, .not_open = 25122, .no_right = 25123, .virtual_field = 25124};
// The second field has its own numbers, so a posted location shows which of the two fields failed.
constexpr FieldReadLocations kCompareSecondAt{
    .lookup = 25125, .not_open = 25126, .no_right = 25127, .virtual_field = 25128};

// QM_compare_field once the field is current and checked.
std::int32_t compare_current_field(const void* value) noexcept {
  std::span<std::uint8_t> stored;
  // Works on the field the caller's check made current. Its place is resolved before the null
  // test, so a failure there is reported even when value is null.
  if (std::int32_t placed = QMI_current_field_bytes(25115, stored); placed < 0) return placed;
  if (value == nullptr) return 1;
  const DB& db = *current_db();
  const Field& field = *db.field;
  const bool long_date = QMI_is_long_date(field, db.DataEase_version);
  if (long_date) {
    std::uint8_t day[4];
    // Both sides must be day numbers in the same byte order. Text that does not scan as a date
    // becomes day 0.
    put_le32(day, 0, QMI_ddmmyyyy2jjj(static_cast<const char*>(value)));
    return QMI_compare_values(field, field.data_type, true, false, stored, day);
  }
  // The value carries no length of its own; the stored size is assumed, so the caller must supply
  // that many bytes.
  return QMI_compare_values(
      field, field.data_type, false, false, stored,
      std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(value), stored.size()));
}

// QM_compare_fields: `check_first` and `check_second` make each side current
// and checked with their locations.
template <class CheckFirst, class CheckSecond>
std::int32_t compare_two_fields(CheckFirst check_first, CheckSecond check_second) noexcept {
  std::int32_t result = check_first();
  if (result < 0) return result;
  std::span<std::uint8_t> first;
  // The bytes and the Field of the first side are taken now, because check_second makes another
  // field current.
  if (std::int32_t placed = QMI_current_field_bytes(25117, first); placed < 0) return placed;
  const DB& db = *current_db();
  const Field& first_field = *db.field;
  result = check_second();
  if (result < 0) return result;
  const Field& second_field = *db.field;
  const bool long_date = QMI_is_long_date(first_field, db.DataEase_version);
  // A single class and a single long-date flag go to QMI_compare_values for both sides, so the two
  // fields must agree in them.
  if (first_field.data_type != second_field.data_type ||
      first_field.data_length != second_field.data_length ||
      long_date != QMI_is_long_date(second_field, db.DataEase_version)) {
    return QMI_error(kErrorFieldTypeMismatch, 25129);
  }
  std::span<std::uint8_t> second;
  if (std::int32_t placed = QMI_current_field_bytes(25118, second); placed < 0) return placed;
  return QMI_compare_values(first_field, first_field.data_type, long_date, false, first, second);
}

}  // namespace

std::int32_t QM_compare_field(const char* form_name, const char* field_name, const void* value) noexcept {
  QMI_set_operation("QM_compare_field");
  // Null names are replaced for the log alone; the check below receives them as they came.
  QMI_debug("QM_compare_field (%s, %s, %p)\n", form_name ? form_name : "", field_name ? field_name : "",
            value);
  return QMI_guarded(25111, [&]() -> std::int32_t {
    std::int32_t result = QMI_check_field_read(form_name, field_name, kCompareFieldAt);
    if (result < 0) return result;
    return compare_current_field(value);
  });
}

std::int32_t QM_compare_field_at(std::int32_t form_number, std::int32_t field_number,
                                 const void* value) noexcept {
  // Uses the same operation name as the call by names, since both report as one operation.
  QMI_set_operation("QM_compare_field");
  if (QMI_debug_is_open()) {
    char rest[32];
    std::snprintf(rest, sizeof rest, ", %p", value);
    QMI_debug_field_at("QM_compare_field", form_number, field_number, rest);
  }
  return QMI_guarded(25111, [&]() -> std::int32_t {
    std::int32_t result = QMI_check_field_read_at(form_number, field_number, kCompareFieldAt);
    if (result < 0) return result;
    return compare_current_field(value);
  });
}

std::int32_t QM_compare_fields(const char* form1, const char* field1, const char* form2,
                               const char* field2) noexcept {
  QMI_set_operation("QM_compare_fields");
  QMI_debug("QM_compare_fields (%s, %s, %s, %s)\n", form1 ? form1 : "", field1 ? field1 : "",
            form2 ? form2 : "", field2 ? field2 : "");
  return QMI_guarded(25121, [&]() -> std::int32_t {
    // The checks are passed as functions so that the second runs only after the first field's
    // bytes have been taken.
    return compare_two_fields([&] { return QMI_check_field_read(form1, field1, kCompareFirstAt); },
                              [&] { return QMI_check_field_read(form2, field2, kCompareSecondAt); });
  });
}

std::int32_t QM_compare_fields_at(std::int32_t form1, std::int32_t field1, std::int32_t form2,
                                  std::int32_t field2) noexcept {
  QMI_set_operation("QM_compare_fields");
  // The names serve only the log lines, so they are looked up only while the log is open.
  if (QMI_debug_is_open()) {
    NamesAt first;
    NamesAt second;
    QMI_names_at(form1, field1, first);
    QMI_names_at(form2, field2, second);
    QMI_debug("QM_compare_fields (%s, %s, %s, %s)\n", first.form, first.field, second.form, second.field);
    QMI_debug_lookup_at(first);
    QMI_debug_lookup_at(second);
  }
  return QMI_guarded(25121, [&]() -> std::int32_t {
    return compare_two_fields([&] { return QMI_check_field_read_at(form1, field1, kCompareFirstAt); },
                              [&] { return QMI_check_field_read_at(form2, field2, kCompareSecondAt); });
  });
}
