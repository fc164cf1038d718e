// libFuzzer target of the record decoder: arbitrary bytes as a record,
// a field table and the choices and strings records, unscrambled and read
// field by field the way the engine reads them.
//
// Input layout (missing bytes read as 0):
//   0      DataEase version
//   1-8    record key
//   9      field count (at most 8)
//   then   per field 9 bytes: type, numeric type, data length, position
//          (2 bytes), display size, significant digits, format, data class
//          index into "CSILFDUMX"
//   then   choices length (1 byte) and bytes, strings length (1 byte) and
//          bytes, output buffer size (1 byte)
//   rest   the record
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/compare.h"
#include "engine/day_numbers.h"
#include "engine/field_values.h"
#include "engine/form.h"
#include "engine/record_scramble.h"

namespace {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::vector<std::uint8_t> bytes(std::size_t n) {
    std::vector<std::uint8_t> out;
    while (n-- > 0 && at_ < size_) out.push_back(data_[at_++]);
    return out;
  }
  std::vector<std::uint8_t> rest() { return bytes(size_ - at_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

std::uint8_t identity_table[256];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (int i = 0; i < 256; ++i) identity_table[i] = static_cast<std::uint8_t>(i);
  Input in(data, size);
  const std::uint8_t version = in.byte();
  std::uint8_t key[8];
  for (auto& k : key) k = in.byte();
  const std::size_t field_count = in.byte() % 9;
  std::vector<Field> fields(field_count);
  static const char kClasses[] = "CSILFDUMX";
  for (Field& f : fields) {
    std::memset(&f, 0, sizeof f);
    f.type = in.byte();
    f.numeric_type = in.byte();
    f.data_length = in.byte();
    f.position = static_cast<std::uint16_t>(in.byte() | (in.byte() << 8));
    f.display_size = in.byte();
    f.significant_digits = in.byte();
    f.format = in.byte();
    f.data_type = f.key_type = kClasses[in.byte() % 9];
  }
  const std::vector<std::uint8_t> choices = in.bytes(in.byte());
  std::vector<std::uint8_t> string_bytes = in.bytes(in.byte());
  std::vector<char> strings(string_bytes.begin(), string_bytes.end());
  const std::size_t out_size = in.byte();
  std::vector<std::uint8_t> record = in.rest();

  unscramble_record(record, key, 0);
  // Masks: one inside the strings (maybe unterminated), one constant.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    Field& f = fields[i];
    if (!strings.empty() && (f.format & 1)) {
      f.mask = strings.data() + f.format % strings.size();
    } else {
      f.mask = "000-00-0000";
    }
  }

  std::vector<char> out(out_size + 1);
  for (Field& f : fields) {
    const bool long_date = QMI_is_long_date(f, version);
    auto value = QMI_field_bytes(f, long_date, std::span<const std::uint8_t>(record));
    if (!value) continue;
    (void)QMI_value_state(f, long_date, *value, choices);
    (void)QMI_value_required_state(f, long_date, *value);
    QMI_copy_value(f, long_date, *value, out.data(), out_size);
    QMI_format_display(f, long_date, *value, choices, strings, out.data(), out_size);
    std::size_t name_length = 0;
    (void)QMI_choice_name(f, choices, strings, value->empty() ? 0 : (*value)[0], name_length);
    (void)QMI_compare_text(identity_table, *value, *value, value->size());
    (void)QMI_compare_short_dates(static_cast<std::int8_t>(f.numeric_type),
                                  static_cast<std::int8_t>(f.format), *value, *value);
    (void)QMI_compare_times(*value, *value);
    std::vector<std::uint8_t> copy(value->begin(), value->end());
    QMI_clear_value(f, long_date, copy);
    char date[8];
    QMI_jjj2ddmmyyyy(copy.size() >= 4 ? static_cast<std::uint32_t>(copy[0] | copy[1] << 8 | copy[2] << 16) |
                                            static_cast<std::uint32_t>(copy[3]) << 24
                                      : 0u,
                     date, sizeof date);
  }
  if (record.size() >= 8) (void)QMI_ddmmyyyy2jjj(reinterpret_cast<const char*>(record.data()));
  scramble_record(record, key, 0x0004);
  scramble_record(record, key, 0x0400);
  return 0;
}
