// The fast-text hash: DataEase keeps a fast-text index's key fields as
// 32-bit hashes of their texts. The hash samples at most three runs of ten
// characters; for texts of 11 to 29 characters the runs overlap or repeat
// the start, so texts that differ only near their end can hash equal. The
// index files of DataEase hold exactly these values, so the hash stays as it
// is; the fast-text read resolves such collisions by comparing the fields.
#include <cstring>
#include <span>

#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/little_endian.h"
#include "index/index_keys.h"
#include "index/index_read.h"

std::int32_t QMI_fast_text_hash(const char* text) noexcept {
  DB* db = QMI_context().connection;
  const Field* field = db != nullptr ? db->field : nullptr;
  if (field == nullptr || text == nullptr) return 0;
  const std::int32_t size = field->data_length;
  const auto length = static_cast<std::int32_t>(strnlen(text, static_cast<std::size_t>(size)));
  const std::int32_t skip = length / 2 - 30 / 2;
  std::uint32_t h = 0, q = 0, sum = 0;
  std::int32_t i = 0;
  int chunk = 1;
  for (;;) {
    for (int taken = 0; taken < 10 && i >= 0 && i < size && i < length; ++taken) {
      auto byte = static_cast<unsigned char>(text[i]);
      if (byte >= 'a' && byte <= 'z') byte = static_cast<unsigned char>(byte - 'a' + 'A');
      const std::int32_t c = byte == 0xFF ? -1 : byte;
      h = h + (q + static_cast<std::uint32_t>(c)) * 1664525u;
      sum =
          sum + static_cast<std::uint32_t>(i) * static_cast<std::uint32_t>(i) * static_cast<std::uint32_t>(c);
      q = h;
      ++i;
    }
    if (length <= 10) break;
    i += skip;
    if (++chunk > 3) break;
  }
  const auto hash = static_cast<std::int32_t>(h + sum + static_cast<std::uint32_t>(length));
  QMI_debug("QMI_fast_text_hash (%.*s):", static_cast<int>(length), text);
  QMI_debug("%ld\n", static_cast<long>(hash));
  return hash;
}

std::int32_t QMI_check_fast_text_key() noexcept {
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db != nullptr ? db->index : nullptr;
  Form* form = db != nullptr ? db->form : nullptr;
  if (index == nullptr || form == nullptr || form->record == nullptr || index->new_key == nullptr) return 0;
  if (QMI_get_current_key(index->new_key) < 0) return 0;
  const std::span<const std::uint8_t> key(index->new_key, index->key_length);
  for (int k = 0;
       k < index->field_count && k < 10 && 4u * (static_cast<unsigned>(k) + 1u) <= index->key_length; ++k) {
    const std::uint16_t number = index->field_numbers[k];
    if (form->fields == nullptr || number >= form->field_count) break;
    Field& field = form->fields[number];
    if (field.position + field.data_length > form->record_length) break;
    db->field = &field;
    // The text may fill its field without a terminator: hash a bounded copy.
    char text[256] = {};
    std::memcpy(text, form->record + field.position, field.data_length);
    const auto stored = static_cast<std::uint32_t>(le32(key, 4u * static_cast<std::size_t>(k)));
    const auto computed = static_cast<std::uint32_t>(QMI_fast_text_hash(text));
    if (stored != computed) {
      QMI_debug("Fast Text Keys: %lu, %lu\n", static_cast<unsigned long>(stored),
                static_cast<unsigned long>(computed));
      return QMI_error(kErrorFatalSystem, 14251);
    }
  }
  return 0;
}
