/*
 * Turns a dictionary record into an entry of the current statement's form table and fills that
 * entry from the form's definition file. QMI_load_form finds the record by name, appends the entry
 * and makes it current; QMI_load_form_attributes then opens the definition file and reads its
 * records strictly in file order into that current entry. The steps pass no form to each other:
 * they meet through the connection's form, field and index pointers. Appending or removing an
 * entry can move the whole table, so a Form pointer held across either is stale. Clearing works
 * backwards: it frees the definition, closes the file and takes the entry out.
 */
#include "database/form_load.h"

#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/dictionary_format.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/field_types.h"
#include "engine/field_values.h"
#include "engine/form.h"
#include "engine/form_definition_format.h"
#include "engine/lookup.h"
#include "engine/names.h"
#include "index/index_file.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/heap.h"

namespace {

// Dictionary reads refused by another user's lock are retried this often,
// a second apart.
constexpr int kDictionaryReadTries = 20;
constexpr unsigned kDictionaryRetryMs = 1000;

// Fields with a key of this many bytes or more get no index.
constexpr std::uint16_t kMaxIndexedKeySize = 118;

// Used where the definition file gives level 0, for the form and for its fields alike: 7 for
// viewing, 4 for the levels that guard changes.
constexpr std::uint8_t kDefaultViewSecurity = 7;
constexpr std::uint8_t kDefaultWriteSecurity = 4;

// Tells an entry of the statement's table from the dictionary's own form, which can also be
// current but lies elsewhere. QMI_unload_form needs this before it turns the pointer into a table
// position.
bool form_in_table(const DS* ds, const Form* form) {
  return ds != nullptr && form != nullptr && ds->forms != nullptr && form >= ds->forms &&
         form < ds->forms + ds->form_count;
}

// The current form when it is an entry of the current statement's table.
Form* current_table_form() {
  const EngineContext& context = QMI_context();
  if (context.connection == nullptr) return nullptr;
  Form* form = context.connection->form;
  return form_in_table(context.statement, form) ? form : nullptr;
}

// The current form, an entry of the table or the dictionary's own.
Form* current_form() {
  const EngineContext& context = QMI_context();
  if (context.connection == nullptr) return nullptr;
  return context.connection->form;
}

// A null or empty directory gives the bare name. The separator is added where it is lacking, so
// "data" and "data/" both give "data/NAME.TDF" for "NAME.TDF".
std::string join_path(const char* directory, const std::string& name) {
  std::string path = directory != nullptr ? directory : "";
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

// Gives a system form without a description file the levels that read_properties would otherwise
// have set.
void set_all_security_one(Form& form) {
  form.view_security = form.modify_security = form.enter_security = form.delete_security = 1;
  for (std::uint8_t& level : form.other_security) level = 1;
}

// Which description a form's type word asks for.
enum class Description { System, Tdf, ByVersion };

// The order of the tests decides words that fit more than one. 0x0308 is System because bit 0x0008
// is looked at first; 0x0301 is Tdf because both 0x0300 bits are tested before 0x0101; 0x0100
// alone is System, and 0x0200 alone is left to the database version.
Description description_of(std::uint16_t type) {
  if (type & 0x0008) return Description::System;
  if ((type & 0x0300) == 0x0300) return Description::Tdf;
  if (type & 0x0101) return Description::System;
  return Description::ByVersion;
}

// ---- Reading the definition file -----------------------------------------

// Sequential reads of a definition file through positional reads; the
// position is the reader's own, so "rewinding" cannot fail.
class DefinitionReader {
 public:
  // Keeps a reference to the form, so the form table must not move while the reader is in use. The
  // size is taken once, and every bound is checked against it.
  DefinitionReader(Form& form, std::int64_t size) : form_(form), size_(size) {}

  // Becomes negative when a seek goes past the end, as with a tagged file cut off inside its file
  // header; the next read of a word then fails on the same comparison.
  std::int64_t remaining() const { return size_ - position_; }
  void seek(std::int64_t position) { position_ = position; }
  std::int64_t position() const { return position_; }
  void set_first_record(std::int64_t position) { first_record_ = position; }
  std::int64_t first_record() const { return first_record_; }

  // Reads exactly out.size() bytes; false on a short or failed read.
  bool read(std::span<std::uint8_t> out) {
    // A record of length 0 is valid and needs no file access.
    if (out.empty()) return true;
    // A damaged length is refused before the file is read. The position moves on only after a full
    // read.
    if (remaining() < static_cast<std::int64_t>(out.size())) return false;
    std::int64_t got = platform::file_read(form_.fform, position_, out);
    if (got != static_cast<std::int64_t>(out.size())) return false;
    position_ += got;
    return true;
  }

  bool read_word(std::uint16_t& word) {
    std::uint8_t bytes[2];
    if (!read(bytes)) return false;
    word = le16(bytes, 0);
    return true;
  }

  // A record's length word; on the file's first record the protected bit
  // is not part of the length.
  bool read_length(std::uint16_t& length) {
    // Must be noted before read_word moves the position. When the file has no header record,
    // read_header seeks back to the first record, and this test then strips the bit from the
    // length of whichever record stands there.
    bool first = position_ == first_record_;
    if (!read_word(length)) return false;
    if (first) length &= static_cast<std::uint16_t>(~kProtectedBit);
    return true;
  }

  // Moves the position without reading, but keeps it within the file, so a length that overshoots
  // the end is still reported.
  bool skip(std::uint32_t count) {
    if (remaining() < static_cast<std::int64_t>(count)) return false;
    position_ += count;
    return true;
  }

  // Reads `out` and unscrambles it in a protected file (fields, choices
  // and choice names records; the others are stored plain).
  bool read_data(std::span<std::uint8_t> out) {
    // Depends on the form's protected_ flag, which read_header sets; nothing may be read through
    // here before the header.
    if (!read(out)) return false;
    if (form_.protected_) QMI_developer_decrypt(static_cast<std::uint16_t>(out.size()), out.data());
    return true;
  }

 private:
  Form& form_;
  std::int64_t size_;
  std::int64_t position_ = 0;
  std::int64_t first_record_ = 0;
};

// The error location for each way a record head can fail: length word unreadable, tag word
// unreadable, tag not the expected one. Each caller passes its own three numbers, so an error
// names the record that was damaged.
struct HeadLocations {
  std::int16_t length;
  std::int16_t tag;
  std::int16_t mismatch;
};

// Reads a record's length word and, in a tagged file, its tag word, which
// must be `tag`.
std::int32_t read_head(DefinitionReader& in, const Form& form, std::uint16_t tag, HeadLocations at,
                       std::uint16_t& length) {
  // The length counts the data after the head and not the tag word, so on return the reader stands
  // at the first of `length` data bytes in tagged and untagged files alike.
  if (!in.read_length(length)) return QMI_error(kErrorInvalidFormDescription, at.length);
  if (form.tagged) {
    std::uint16_t found = 0;
    if (!in.read_word(found)) return QMI_error(kErrorInvalidFormDescription, at.tag);
    if (found != tag) return QMI_error(kErrorInvalidFormDescription, at.mismatch);
  }
  return 0;
}

// Decides how the rest of the file is read: whether records carry tag words, whether some are
// scrambled, and which versions choose the later layouts. It has to run before the other readers.
std::int32_t read_header(DefinitionReader& in, Form& form) {
  std::uint8_t tag[3];
  if (!in.read(tag)) return QMI_error(kErrorInvalidFormDescription, 18241);
  form.tagged = std::memcmp(tag, kDefinitionTag, sizeof tag) == 0 ? 1 : 0;
  form.protected_ = 0;
  in.seek(form.tagged ? static_cast<std::int64_t>(kDefinitionFileHeaderSize) : 0);
  in.set_first_record(in.position());

  // Read as a plain word because read_length would drop the protected bit, which is wanted here.
  std::uint16_t word = 0;
  if (!in.read_word(word)) return QMI_error(kErrorInvalidFormDescription, 18243);
  if (word & kProtectedBit) form.protected_ = 1;
  const std::uint16_t length = word & static_cast<std::uint16_t>(~kProtectedBit);
  // Without a header record both version bytes stay 0, so read_properties expects no record and
  // read_fields picks its layout for version 0.
  std::memset(form.header, 0, sizeof form.header);
  // The length alone identifies a header record; any other length means that this word belongs to
  // the next record.
  if (length != kHeaderRecordLength) {
    // No header record: the first record is the next one to read.
    in.seek(in.first_record());
  } else {
    if (form.tagged) {
      std::uint16_t found = 0;
      if (!in.read_word(found)) return QMI_error(kErrorInvalidFormDescription, 18245);
      if (found != kTagHeader) return QMI_error(kErrorInvalidFormDescription, 18246);
    }
    if (!in.read(form.header)) return QMI_error(kErrorInvalidFormDescription, 18247);
  }
  QMI_debug("Form Definition Version Number: %d\n", form.header[kHeaderDefinitionVersion]);
  QMI_debug("DataEase SQL Version Number: %d\n", form.header[kHeaderSqlVersion]);
  return 0;
}

// Sets the form's security levels and help number. Definition versions up to 2 have no properties
// record: the levels then stay 0 and come out as the defaults, 7 to view, 4 to modify, enter and
// delete, and 1 for the five others.
std::int32_t read_properties(DefinitionReader& in, Form& form) {
  const std::uint8_t version = form.header[kHeaderDefinitionVersion];
  // read_fields and read_compound_indexes count these up, so a repeated load has to start again
  // from 0.
  form.field_indexes = 0;
  form.compound_indexes = 0;
  std::uint8_t levels[9] = {};
  form.help = 0;
  if (version > 2) {
    std::uint16_t length = 0;
    if (!in.read_length(length)) return QMI_error(kErrorInvalidFormDescription, 18251);
    const std::uint16_t expected = version < 8 ? kPropertiesLengthOld : kPropertiesLengthNew;
    if (length != expected) return QMI_error(kErrorInvalidFormDescription, version < 8 ? 18255 : 18256);
    if (form.tagged) {
      std::uint16_t found = 0;
      if (!in.read_word(found)) return QMI_error(kErrorInvalidFormDescription, 18257);
      if (found != kTagProperties) return QMI_error(kErrorInvalidFormDescription, 18258);
    }
    // Serves both layouts, so kPropertiesLengthNew must not exceed kPropertiesLengthOld.
    std::uint8_t record[kPropertiesLengthOld] = {};
    std::span<std::uint8_t> data(record, length);
    if (!in.read(data)) return QMI_error(kErrorInvalidFormDescription, 18259);
    // Copies no more than the record holds; a level that the record does not reach stays 0 and
    // gets its default below.
    std::memcpy(levels, record, length < sizeof levels ? length : sizeof levels);
    if (length == kPropertiesLengthOld) form.help = static_cast<std::int16_t>(le16(record, kPropertiesHelp));
  }
  // A stored 0 means that no level was given, so it must not be kept as a level.
  form.view_security = levels[0] != 0 ? levels[0] : kDefaultViewSecurity;
  form.modify_security = levels[1] != 0 ? levels[1] : kDefaultWriteSecurity;
  form.enter_security = levels[2] != 0 ? levels[2] : kDefaultWriteSecurity;
  form.delete_security = levels[3] != 0 ? levels[3] : kDefaultWriteSecurity;
  for (std::size_t i = 0; i < 5; ++i) {
    std::uint8_t level = levels[kPropertiesOtherSecurity + i];
    form.other_security[i] = level != 0 ? level : 1;
  }
  return 0;
}

// Builds the field table from one record of equally sized descriptors. It also numbers the field
// indexes and finds the first and last stored field, on which the index and record handling
// builds. DB -> field points at each field in turn while this runs.
std::int32_t read_fields(DefinitionReader& in, Form& form, DB* db) {
  std::uint16_t length = 0;
  std::int32_t rc = read_head(in, form, kTagFields, {18261, 18262, 18263}, length);
  if (rc < 0) return rc;
  const FieldDescriptorLayout& layout =
      field_descriptor_layout(form.header[kHeaderDefinitionVersion], form.header[kHeaderSqlVersion]);
  // Rounds down, so bytes after the last whole descriptor are read with the record but not
  // decoded. The limit of 255 below comes from field_count being a single byte.
  const std::size_t count = std::size_t{length} / std::size_t{layout.size};
  if (count > 255) return QMI_error(kErrorInvalidFormDescription, 18268);
  form.field_count = static_cast<std::uint8_t>(count);
  QMI_debug("DB -> form -> max_fields: %d\n", form.field_count);
  if (count == 0) {
    // A record too short for one descriptor still takes its place.
    if (!in.skip(length)) return QMI_error(kErrorInvalidFormDescription, 18266);
    return 0;
  }

  form.fields = static_cast<Field*>(platform::heap_alloc(count * sizeof(Field), "fields"));
  if (form.fields == nullptr) {
    // Keeps the count from describing a table that does not exist.
    form.field_count = 0;
    return QMI_error(kErrorMemoryAllocation, 18264);
  }
  platform::HeapPtr<std::uint8_t> record(
      static_cast<std::uint8_t*>(platform::heap_alloc(length, "field record")));
  if (record == nullptr) return QMI_error(kErrorMemoryAllocation, 18265);
  std::span<std::uint8_t> bytes(record.get(), length);
  // The record is unscrambled as one piece and only then cut into descriptors.
  if (!in.read_data(bytes)) return QMI_error(kErrorInvalidFormDescription, 18266);

  // Without a data file there is no record that a field position could overrun, so the check below
  // does not apply.
  const bool has_data_file = (form.type & (kFormTypeNoData8 | kFormTypeNoData10)) == 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::optional<FieldDescriptor> d = decode_field_descriptor(bytes.subspan(i * layout.size), layout);
    Field& f = form.fields[i];
    std::memset(&f, 0, sizeof f);
    f.name_offset = d->name_offset;
    f.type = d->type;
    f.display_size = d->display_size;
    f.numeric_type = d->numeric_type;
    f.significant_digits = d->significant_digits;
    f.mask_offset = d->mask_offset;
    f.format = d->format;
    f.data_length = d->data_length;
    f.key_size = d->data_length;
    f.attributes = d->attributes;
    f.index_type = d->index_type;
    f.position = d->position;
    f.derivation = d->derivation;
    f.view_security = d->view_security;
    f.write_security = d->write_security;
    f.colour = d->colour;
    f.help = d->help;

    // A stored field must lie inside the data record: everything that
    // reads or writes the record relies on it.
    const bool stored = (f.attributes & (kFieldVirtual | kFieldNotStored)) == 0;
    // A field may end exactly at the record's end: with a record length of 100, position 90 and
    // length 10 pass, position 91 fails. The sum is taken in 32 bits; 65000 + 600 would wrap to 64
    // in 16 bits and pass.
    if (has_data_file && stored &&
        static_cast<std::uint32_t>(f.position) + f.data_length > form.record_length)
      return QMI_error(kErrorInvalidFormDescription, 18267);

    // QMI_set_field_types has no parameter; the field reaches it through the connection.
    db->field = &f;
    rc = QMI_set_field_types();
    if (rc < 0) return rc;

    f.index_slot = kNoIndexSlot;
    // Slots are handed out without gaps, in field order: if fields 0, 3 and 4 qualify, they get
    // slots 0, 1 and 2. A key of 117 bytes still qualifies, one of 118 does not. The final count
    // is also where the compound indexes begin in the index table.
    if ((f.attributes & kFieldIndexed) && !(f.attributes & kFieldVirtual) &&
        f.key_size < kMaxIndexedKeySize) {
      f.index_slot = static_cast<std::uint16_t>(form.field_indexes);
      ++form.field_indexes;
    }
    // A long date takes 8 bytes as data but 4 in a key. For other fields the key size is taken
    // again from the data length as it stands after QMI_set_field_types.
    if (QMI_is_long_date(f, db->DataEase_version)) {
      f.data_length = 8;
      f.key_size = 4;
    } else {
      f.key_size = f.data_length;
    }
    if (f.view_security == 0) f.view_security = kDefaultViewSecurity;
    if (f.write_security == 0) f.write_security = kDefaultWriteSecurity;
    // Relies on release_definition having set both to -1, which stands for no stored field yet.
    // The last one moves with each hit, the first is set once.
    if (!(f.attributes & kFieldNotStored)) {
      form.last_stored = static_cast<std::int16_t>(i);
      if (form.first_stored == -1) form.first_stored = static_cast<std::int16_t>(i);
    }
  }
  db->field = nullptr;
  return 0;
}

// The locations of read_head plus those for a failed allocation and for unreadable record data.
struct KeptLocations {
  HeadLocations head;
  std::int16_t memory;
  std::int16_t data;
};

// Reads a whole record into a new heap block of `length` + `extra` bytes
// (at most one heap block); `out` owns it.
std::int32_t read_kept_record(DefinitionReader& in, const Form& form, std::uint16_t tag, KeptLocations at,
                              std::size_t extra, bool scrambled, platform::HeapPtr<std::uint8_t>& out,
                              std::uint16_t& length) {
  std::int32_t rc = read_head(in, form, tag, at.head, length);
  if (rc < 0) return rc;
  // The cap must be no smaller than the largest 16-bit length, because `length` bytes are read
  // into the block whatever `extra` is. It takes effect when the extra byte would push the size
  // over the limit.
  std::size_t size = length + extra;
  if (size > platform::kMaxHeapBlock) size = platform::kMaxHeapBlock;
  out.reset(static_cast<std::uint8_t*>(platform::heap_alloc(size, "definition record")));
  if (out == nullptr) return QMI_error(kErrorMemoryAllocation, at.memory);
  std::span<std::uint8_t> data(out.get(), length);
  if (!(scrambled ? in.read_data(data) : in.read(data)))
    return QMI_error(kErrorInvalidFormDescription, at.data);
  return 0;
}

std::int32_t read_choices(DefinitionReader& in, Form& form) {
  platform::HeapPtr<std::uint8_t> block;
  std::uint16_t length = 0;
  std::int32_t rc =
      read_kept_record(in, form, kTagChoices, {{18271, 18272, 18273}, 18274, 18275}, 0, true, block, length);
  if (rc < 0) return rc;
  // From here the form owns the block and release_definition frees it. Until the release, an early
  // return frees it through the HeapPtr.
  form.choices = block.release();
  form.choices_length = length;
  return 0;
}

// Copies the names into the fields read before, using each field's name_offset into this record.
// The record itself is dropped on return. Names beyond the field count are ignored, and fields
// beyond the name count keep the empty name that read_fields left.
std::int32_t read_field_names(DefinitionReader& in, Form& form) {
  platform::HeapPtr<std::uint8_t> block;
  std::uint16_t length = 0;
  std::int32_t rc = read_kept_record(in, form, kTagFieldNames, {{18281, 18282, 18283}, 18284, 18285}, 0,
                                     false, block, length);
  if (rc < 0) return rc;
  std::span<const std::uint8_t> record(block.get(), length);
  const std::uint16_t names = field_names_count(record);
  for (std::size_t i = 0; i < names && i < form.field_count; ++i) {
    Field& f = form.fields[i];
    // Clearing first pads a short name with NULs, and leaves the name empty when its offset lies
    // outside the record.
    std::memset(f.name, 0, sizeof f.name);
    // A name runs for 20 characters, but never past the end of the record.
    std::size_t offset = f.name_offset;
    if (offset >= record.size()) continue;
    // With a record of 110 bytes and an offset of 100, 10 characters are copied.
    std::size_t n = record.size() - offset;
    if (n > kFieldNameLength) n = kFieldNameLength;
    std::memcpy(f.name, record.data() + offset, n);
  }
  QMI_debug("fields: %d\n", names);
  return 0;
}

std::int32_t read_choice_names(DefinitionReader& in, Form& form) {
  platform::HeapPtr<std::uint8_t> block;
  std::uint16_t length = 0;
  // One byte more than the record, for a final NUL: every text in the block
  // then ends inside it. A record of the largest length gives up its last
  // byte to the NUL instead.
  std::int32_t rc = read_kept_record(in, form, kTagChoiceNames, {{18291, 18292, 18293}, 18294, 18295}, 1,
                                     true, block, length);
  if (rc < 0) return rc;
  // Taken from the block and not from `length`, so that the NUL lands on the last byte of the
  // block both when the extra byte was granted and when the cap withheld it.
  std::size_t size = platform::heap_block_size(block.get());
  block.get()[size - 1] = 0;
  form.strings = reinterpret_cast<char*>(block.release());
  form.strings_length = length;
  return 0;
}

// Steps over a record whose content is not used. In a tagged file the tag word is read past but
// not compared, so any kind of record is accepted here.
std::int32_t skip_record(DefinitionReader& in, const Form& form) {
  std::uint16_t length = 0;
  if (!in.read_length(length)) return QMI_error(kErrorInvalidFormDescription, 18231);
  if (form.tagged) {
    std::uint16_t tag = 0;
    if (!in.read_word(tag)) return QMI_error(kErrorInvalidFormDescription, 18232);
  }
  if (!in.skip(length)) return QMI_error(kErrorInvalidFormDescription, 18233);
  return 0;
}

// Keeps DB -> index on the same descriptor when the table moves.
void repoint_index(DB* db, IndexDescriptor* old_table, std::size_t old_count, IndexDescriptor* new_table) {
  // Positions are kept: a pointer to entry 2 of the old table becomes one to entry 2 of the new.
  // The old address serves for the comparison and the difference, since the old block may be gone
  // by now.
  if (db->index != nullptr && old_table != nullptr && db->index >= old_table &&
      db->index < old_table + old_count)
    db->index = new_table + (db->index - old_table);
}

// Reads the compound index section. `ended` becomes true when the section
// ended the file (no default record follows).
std::int32_t read_compound_indexes(DefinitionReader& in, Form& form, DB* db, bool& ended) {
  ended = false;
  // Less than a length word is left, so the file has neither this section nor a default record;
  // that is a valid ending.
  if (in.remaining() < 2) {
    ended = true;
    return 0;
  }
  std::uint16_t length = 0;
  std::int32_t rc = read_head(in, form, kTagCompoundStart, {18301, 18302, 18303}, length);
  if (rc < 0) return rc;
  if (!in.skip(length)) return QMI_error(kErrorInvalidFormDescription, 18304);

  rc = read_head(in, form, kTagCompoundCount, {18305, 18306, 18307}, length);
  if (rc < 0) return rc;
  if (length < kCompoundCountLength) return QMI_error(kErrorInvalidFormDescription, 18308);
  // The record is read at its full length, even when that is more than the count needs, so that
  // the reader stands at the next record afterwards.
  std::vector<std::uint8_t> count_record(length);
  if (!in.read(count_record)) return QMI_error(kErrorInvalidFormDescription, 18308);
  const std::uint16_t count = le16(count_record, 0);

  if (count > 0) {
    // Each index takes its length word, tag word and 51 bytes: a count the
    // rest of the file cannot hold is damage, not a request for memory.
    const std::int64_t per_index = 2 + (form.tagged ? 2 : 0) + kCompoundIndexRecordLength;
    // In a tagged file each index takes 2 + 2 + 51 = 55 bytes, so a count of 10 needs 550 bytes
    // still to come.
    if (static_cast<std::int64_t>(count) * per_index > in.remaining())
      return QMI_error(kErrorInvalidFormDescription, 18309);
    // The compound indexes go behind the field indexes that QMI_reset_form_indices has set up:
    // with 3 field indexes and a count of 2 they become entries 3 and 4.
    const std::size_t first = static_cast<std::size_t>(form.field_indexes);
    const std::size_t total = first + count;
    if (total * sizeof(IndexDescriptor) > platform::kMaxHeapBlock)
      return QMI_error(kErrorMemoryAllocation, 18315);
    IndexDescriptor* old_table = form.indexes;
    auto* table =
        static_cast<IndexDescriptor*>(platform::heap_realloc(form.indexes, total * sizeof(IndexDescriptor)));
    if (table == nullptr) return QMI_error(kErrorMemoryAllocation, 18315);
    // Stored at once, because the reallocation may have released the old block and the form must
    // not keep its address if a later step fails.
    form.indexes = table;
    repoint_index(db, old_table, first, table);

    for (std::size_t k = 0; k < count; ++k) {
      rc = read_head(in, form, kTagCompoundIndex, {18310, 18312, 18313}, length);
      if (rc < 0) return rc;
      if (length != kCompoundIndexRecordLength) return QMI_error(kErrorInvalidFormDescription, 18311);
      std::uint8_t bytes[kCompoundIndexRecordLength];
      if (!in.read(bytes)) return QMI_error(kErrorInvalidFormDescription, 18314);
      CompoundIndexRecord r = *decode_compound_index_record(bytes);
      if (r.field_count == 0 || r.field_count > kCompoundMaxFields)
        return QMI_error(kErrorInvalidFormDescription, 18309);
      IndexDescriptor& index = table[first + k];
      std::memset(&index, 0, sizeof index);
      std::memcpy(index.name, r.name, sizeof index.name);
      index.number = r.number;
      index.compound_unknown = r.unknown;
      index.fast_text = r.fast_text;
      index.field_count = r.field_count;
      index.unique = r.unique;
      std::uint32_t key_length = 0;
      // Runs over all possible positions, not just the used ones, so that each gets a blank order;
      // the unused field numbers stay 0 from the memset.
      for (std::size_t j = 0; j < kCompoundMaxFields; ++j) {
        index.field_order[j] = ' ';
        if (j >= r.field_count) continue;
        // Key fields are counted from 1 in the file and must name a field.
        if (r.field_numbers[j] == 0 || r.field_numbers[j] > form.field_count)
          return QMI_error(kErrorInvalidFormDescription, 18309);
        index.field_numbers[j] = static_cast<std::uint16_t>(r.field_numbers[j] - 1);
        // Uses the final key sizes of read_fields, so a long date adds 4 bytes and not 8.
        key_length += form.fields[index.field_numbers[j]].key_size;
      }
      index.letter = 'M';
      // A fast text index keeps 4 bytes per field whatever the fields' sizes: 3 fields give 12.
      // Otherwise the key sizes are added up, such as 20 + 4 = 24. Both key buffers below are
      // allocated with this length.
      index.key_length = static_cast<std::uint16_t>(index.fast_text ? 4u * index.field_count : key_length);
      index.findex = 0;
      index.first_unique_table = -1;
      index.current_index_record = -1;
      // Placed after the field count: with 12 fields, index number 1 gives lock number 13.
      index.lock_number = static_cast<std::uint16_t>(form.field_count + index.number);
      index.old_key = static_cast<std::uint8_t*>(platform::heap_alloc(index.key_length, "old key"));
      index.new_key = static_cast<std::uint8_t*>(platform::heap_alloc(index.key_length, "new key"));
      // Counted before the allocations are checked, so that an entry that got just one of its two
      // buffers is already part of the table when the failed load is cleaned up.
      ++form.compound_indexes;
      if (index.old_key == nullptr || index.new_key == nullptr)
        return QMI_error(kErrorMemoryAllocation, 18316);
    }
  }
  ended = in.remaining() < 2;
  return 0;
}

// Reads the last record of the file, the values for a new record. A length below 2 means there are
// none, and `defaults` stays null.
std::int32_t read_default_record(DefinitionReader& in, Form& form) {
  // The default record has no tag word, in tagged files too.
  std::uint16_t length = 0;
  if (!in.read_length(length)) return QMI_error(kErrorInvalidFormDescription, 18321);
  if (length < 2) return 0;
  // At least a whole record image, so that it can be copied over a record
  // buffer whatever the file gave.
  std::size_t size = length > form.record_length ? length : form.record_length;
  // With a record length of 120 and a default record of 80 bytes, the block has 120 bytes and
  // defaults_length is 80.
  form.defaults = static_cast<std::uint8_t*>(platform::heap_alloc(size, "default record"));
  if (form.defaults == nullptr) return QMI_error(kErrorMemoryAllocation, 18322);
  form.defaults_length = length;
  if (!in.read(std::span<std::uint8_t>(form.defaults, length)))
    return QMI_error(kErrorInvalidFormDescription, 18323);
  return 0;
}

// Maps a field's format number to its mask text. The result is either a literal or, for format
// 127, a pointer into the form's strings block, so it lasts no longer than that block and must not
// be freed.
const char* default_mask(const Form& form, const Field& field) {
  switch (field.format) {
    case 0:
      return "";
    case 1:
      return "00/00/00";
    case 2:
      return "00:00:00";
    case 3:
      return "000-00-0000";
    case 4:
      return "(000)-000-0000";
    case 5:
      return "00/00/0000";
    case 127:
      // An offset inside the block is enough of a check, since read_choice_names ends the block
      // with a NUL. A load that failed before that record has no strings and gives the empty mask.
      if (form.strings != nullptr && field.mask_offset < platform::heap_block_size(form.strings))
        return form.strings + field.mask_offset;
      return "";
    default:
      return "";
  }
}

// Must follow read_choice_names, which supplies the texts for format 127. It also runs after a
// failed read, when the field table may be missing. Field types other than numeric string, date
// and time get a null mask.
void set_default_masks(Form& form) {
  for (int i = 0; form.fields != nullptr && i < form.field_count; ++i) {
    Field& f = form.fields[i];
    f.mask = (f.type == kFieldNumericString || f.type == kFieldDate || f.type == kFieldTime)
                 ? default_mask(form, f)
                 : nullptr;
  }
}

// Gives back what an earlier load of the attributes left in the entry.
std::int32_t release_definition(Form& form, DB* db) {
  std::int32_t rc = 0;
  // The indexes are closed while the field table still exists. A failure is remembered, but the
  // memory is given back all the same.
  if (form.indexes != nullptr) rc = QMI_close_indices();
  platform::heap_free(form.defaults);
  platform::heap_free(form.choices);
  platform::heap_free(form.fields);
  platform::heap_free(form.strings);
  form.defaults = nullptr;
  form.defaults_length = 0;
  form.choices = nullptr;
  form.choices_length = 0;
  form.fields = nullptr;
  form.field_count = 0;
  form.strings = nullptr;
  form.strings_length = 0;
  form.first_stored = form.last_stored = -1;
  // It may point into the field table just freed.
  db->field = nullptr;
  return rc;
}

// Reads the whole file, each step starting where the one before stopped; the first failure ends
// the chain. The order is that of the file and also one of need: fields depend on the header's
// versions, names on the fields, and compound indexes on both the key sizes and the field indexes.
std::int32_t read_definition(Form& form, DB* db) {
  const std::int64_t size = platform::file_size(form.fform);
  if (size < 0) return QMI_error(kErrorFatalSystem, 18242);
  DefinitionReader in(form, size);
  std::int32_t rc = read_header(in, form);
  if (rc >= 0) rc = read_properties(in, form);
  if (rc >= 0) rc = read_fields(in, form, db);
  if (rc >= 0) rc = read_choices(in, form);
  if (rc >= 0) rc = read_field_names(in, form);
  if (rc >= 0) rc = read_choice_names(in, form);
  if (rc >= 0) rc = skip_record(in, form);
  if (rc >= 0) rc = skip_record(in, form);
  // Has to come after the fields are counted and before the compound section, which enlarges the
  // table set up here.
  if (rc >= 0) rc = QMI_reset_form_indices();
  bool ended = false;
  // Other database versions have no compound section; `ended` then stays false and the default
  // record is read next.
  if (rc >= 0 && db->DataEase_version == 5) rc = read_compound_indexes(in, form, db, ended);
  if (rc >= 0 && !ended) rc = read_default_record(in, form);
  return rc < 0 ? rc : 0;
}

// ---- The dictionary --------------------------------------------------------

enum class DictionaryRead { Read, End, Refused };

// Reads dictionary record `number` into `record` (the record length),
// retrying a read of a range that another user holds locked once a second;
// any other failure is a refusal at once. `error` gets the last failure.
DictionaryRead read_dictionary_record(const DB* db, std::int32_t number, std::span<std::uint8_t> record,
                                      platform::FileError& error) {
  // Records lie end to end from the start of the file, so record 3 with a length of 100 starts at
  // 300.
  const std::int64_t offset = static_cast<std::int64_t>(number) * static_cast<std::int64_t>(record.size());
  // Twenty tries have nineteen pauses between them, so a lasting lock holds the caller up for
  // about 19 seconds before it is refused.
  for (int attempt = 1;; ++attempt) {
    const platform::FileResult<std::int64_t> got = platform::file_read(db->frdrr, offset, record);
    if (got.ok())
      return got.value == static_cast<std::int64_t>(record.size()) ? DictionaryRead::Read
                                                                   : DictionaryRead::End;
    error = got.error;
    if (got.error != platform::FileError::LockConflict || attempt >= kDictionaryReadTries)
      return DictionaryRead::Refused;
    platform::sleep_ms(kDictionaryRetryMs);
  }
}

}  // namespace

// `record` must have room for the dictionary's full record length. `location` is the caller's
// number, so a failure is reported at the place that asked for the record.
std::int32_t QMI_read_dictionary_record(std::int32_t number, std::uint8_t* record,
                                        std::int16_t location) noexcept {
  DB* db = QMI_context().connection;
  if (db == nullptr || db->frdrr == 0 || db->rdrr_record_length == 0 || number < 0)
    return QMI_error(kErrorFatalSystem, location);
  platform::FileError error = platform::FileError::None;
  switch (
      read_dictionary_record(db, number, std::span<std::uint8_t>(record, db->rdrr_record_length), error)) {
    case DictionaryRead::Read:
      return 0;
    case DictionaryRead::End:
      // Returned without QMI_error, since reaching the end is how a caller's scan over the records
      // finishes.
      return kErrorEndOfFile;
    case DictionaryRead::Refused:
      break;
  }
  // Each refused read ends up as a locked record here, whatever the file error was; QMI_load_form
  // tells the two apart by location.
  return QMI_error(kErrorRecordLocked, location);
}

// Returns the position of the new entry in the statement's form table. It does not look for an
// entry of the same name first, so loading a form twice gives two entries. No definition file is
// opened yet: until the attributes are loaded, the entry holds just what the dictionary record
// says.
std::int32_t QMI_load_form(const char* name) noexcept {
  if (name == nullptr) name = "";
  QMI_debug("QMI_load_form (%s)\n", name);
  return QMI_guarded(13158, [&]() -> std::int32_t {
    if (!QMI_database_open()) return QMI_error(kErrorDatabaseNotOpen, 13151);
    const EngineContext& context = QMI_context();
    DB* db = context.connection;
    DS* ds = context.statement;
    if (ds == nullptr) return QMI_error(kErrorFatalSystem, 13153);
    if (db->rdrr_record_length == 0 || platform::file_size(db->frdrr) < 0)
      return QMI_error(kErrorFatalSystem, 13152);

    std::vector<std::uint8_t> bytes(db->rdrr_record_length);
    std::optional<DictionaryRecord> found;
    std::int32_t number = 0;
    for (;; ++number) {
      // Form numbers are 16-bit: a dictionary cannot hold more forms.
      if (number > INT16_MAX) return QMI_error(kErrorUnknownForm, 13154);
      platform::FileError error = platform::FileError::None;
      DictionaryRead read = read_dictionary_record(db, number, bytes, error);
      if (read == DictionaryRead::End) return QMI_error(kErrorUnknownForm, 13154);
      if (read == DictionaryRead::Refused)
        return QMI_error(kErrorRecordLocked, error == platform::FileError::LockConflict ? 13155 : 13157);
      std::optional<DictionaryRecord> record = decode_dictionary_record(bytes, db->DataEase_version);
      // Record 0 describes the database, not a form: its name field holds
      // the database name (in version 5 from its first character), so a form
      // named like the database lies further on.
      if (number == 0 || !record || (record->status & kDictionaryDeleted)) continue;
      // The first match in dictionary order wins; later records of the same name are not reached.
      if (same_name(record->name, name, 20)) {
        found = record;
        break;
      }
    }

    if (ds->form_count >= INT16_MAX) return QMI_error(kErrorMemoryAllocation, 13158);
    const std::size_t count = static_cast<std::size_t>(ds->form_count);
    // The table may move, which invalidates Form pointers taken earlier; DB -> form is set anew
    // below. If the allocation fails, the old table and its count remain as they were.
    auto* table = static_cast<Form*>(platform::heap_realloc(ds->forms, (count + 1) * sizeof(Form)));
    if (table == nullptr) return QMI_error(kErrorMemoryAllocation, 13158);
    ds->forms = table;
    ds->form_count = static_cast<std::int16_t>(count + 1);
    Form& form = table[count];
    // Zero in `fform` and `fdata` means not open, so the clearing gives the entry its starting
    // state. The numbers for which 0 is a real value are set to -1 below.
    std::memset(&form, 0, sizeof form);
    form.status = found->status;
    std::memcpy(form.name, found->name, sizeof form.name);
    // The key is put together from two halves: four bytes from the form's dictionary record, then
    // four from the database's record key.
    std::memcpy(form.key, found->key_part, 4);
    std::memcpy(form.key + 4, db->record_key, 4);
    form.record_length = found->record_length;
    form.count_field = found->count_field;
    std::memcpy(form.data_file, found->data_file, sizeof form.data_file);
    std::memcpy(form.second_name, found->second_name, sizeof form.second_name);
    form.type = found->type;
    form.dictionary_number = static_cast<std::int16_t>(number);
    form.first_stored = form.last_stored = -1;
    form.current_record = -1;
    form.locked_record = -1;
    // The new entry has no fields or indexes yet, so the field and index pointers of the previous
    // form must not stay current.
    db->form = &form;
    db->field = nullptr;
    db->index = nullptr;
    QMI_dump_form_table(ds);
    ds->form_number = static_cast<std::int16_t>(count);
    ds->field_number = -1;
    return static_cast<std::int32_t>(count);
  });
}

// Works on the current form, which may be the dictionary's own and need not be a table entry.
// Calling it again for a loaded form reads the definition afresh. After a failed read the entry
// keeps what was read and its open file; QMI_clear_form_attributes removes both.
std::int32_t QMI_load_form_attributes() noexcept {
  QMI_debug("QMI_load_form_attributes ()\n");
  return QMI_guarded(18248, [&]() -> std::int32_t {
    DB* db = QMI_context().connection;
    Form* form = current_form();
    if (form == nullptr) return QMI_error(kErrorFormNotOpen, 18248);
    ++form->attribute_loads;

    std::int32_t rc = 0;
    switch (description_of(form->type)) {
      case Description::System:
        rc = QMI_open_system_description();
        break;
      case Description::Tdf:
        rc = QMI_open_form_description("TDF");
        break;
      case Description::ByVersion:
        rc = QMI_open_form_description(db->DataEase_version < 5 ? "DBA" : "TDF");
        break;
    }
    // Tested before `rc` on purpose: -1 marks a system form without a description, which is usable
    // with every security level at 1. The missing description that QMI_open_system_description
    // reports thus becomes success here.
    if (form->fform == -1) return 0;
    if (rc < 0) return rc;

    // Comes after the opening, so that a file that cannot be opened leaves an earlier definition
    // in place.
    rc = release_definition(*form, db);
    if (rc < 0) return rc;
    rc = read_definition(*form, db);
    set_default_masks(*form);
    return rc;
  });
}

// Undoes both loading steps. It carries on after a failure, so that as much as possible is given
// back, and returns the first failure it met.
std::int32_t QMI_clear_form_attributes() noexcept {
  QMI_debug("QMI_clear_form_attributes ()\n");
  return QMI_guarded(13163, [&]() -> std::int32_t {
    DB* db = QMI_context().connection;
    Form* form = current_form();
    if (form == nullptr) return QMI_error(kErrorFormNotOpen, 13163);
    std::int32_t first = release_definition(*form, db);
    form->view_security = 0;
    if (form->fform > 0) {
      std::int32_t rc = QMI_close_form_description();
      if (rc < 0 && first >= 0) first = rc;
      // Left open while the data file is open: the entry stays loaded then.
      if (rc < 0 || form->fdata <= 0) form->fform = 0;
    } else {
      form->fform = 0;
    }
    // QMI_unload_form keeps an entry whose `fform` is above 0, so the field must be settled before
    // this call. Afterwards `form` may point at another entry or at freed memory and must not be
    // used.
    std::int32_t rc = QMI_unload_form();
    if (rc < 0 && first >= 0) first = rc;
    return first < 0 ? first : 0;
  });
}

// Takes the current entry out of the statement's table. The entries behind it move down by one, so
// their numbers and addresses change, and entry 0 becomes current whichever was removed.
std::int32_t QMI_unload_form() noexcept {
  QMI_debug("QMI_unload_form ()\n");
  const EngineContext& context = QMI_context();
  DB* db = context.connection;
  DS* ds = context.statement;
  Form* form = current_table_form();
  if (form == nullptr) return QMI_error(kErrorFormNotOpen, 13162);
  // An entry with an open description is still in use; leaving it in the table counts as success.
  if (form->fform > 0) return 0;

  QMI_free_form(*form);
  const std::size_t number = static_cast<std::size_t>(form - ds->forms);
  const std::size_t count = static_cast<std::size_t>(ds->form_count);
  // Removing entry 1 of 4 moves entries 2 and 3 to positions 1 and 2. For the last entry the
  // length is 0 and nothing moves.
  std::memmove(ds->forms + number, ds->forms + number + 1, (count - number - 1) * sizeof(Form));
  ds->form_count = static_cast<std::int16_t>(count - 1);
  std::int32_t rc = 0;
  if (ds->form_count == 0) {
    platform::heap_free(ds->forms);
    ds->forms = nullptr;
  } else {
    auto* table = static_cast<Form*>(platform::heap_realloc(ds->forms, (count - 1) * sizeof(Form)));
    if (table != nullptr)
      ds->forms = table;
    else
      rc = QMI_error(kErrorMemoryAllocation, 13161);  // the larger block stays in use
  }
  db->form = ds->forms;  // entry 0, or none
  db->field = nullptr;
  db->index = nullptr;
  ds->form_number = 0;
  ds->field_number = -1;
  QMI_dump_form_table(ds);
  return rc;
}

// Opens the definition file of a form that is not a system form, named after its data file and
// placed in the database directory. On success `fform` holds the handle.
std::int32_t QMI_open_form_description(const char* extension) noexcept {
  if (extension == nullptr) extension = "";
  QMI_debug("QMI_open_form_description (%s)\n", extension);
  return QMI_guarded(13193, [&]() -> std::int32_t {
    DB* db = QMI_context().connection;
    Form* form = current_form();
    if (db == nullptr || form == nullptr) return QMI_error(kErrorFormNotOpen, 13197);
    if (description_of(form->type) == Description::System) return QMI_error(kErrorFatalSystem, 13191);
    // An open file is reused as it is, and `extension` then plays no part.
    if (form->fform > 0) {
      // Reading starts at the beginning anyway; the handle must still work.
      if (platform::file_size(form->fform) < 0) return QMI_error(kErrorFatalSystem, 13192);
      return 0;
    }
    form->fform = 0;
    char base[sizeof form->data_file + 1];
    QMI_data_file_base_name(*form, base, sizeof base);
    const std::string path = join_path(db->database_directory, std::string(base) + "." + extension);
    // Opened for reading and without denying others anything, so several users can have the same
    // definition open.
    const platform::FileResult<int> opened =
        platform::file_open(path, platform::ShareMode::DenyNone, platform::AccessMode::ReadOnly);
    if (!opened.ok()) {
      const platform::FileError error = opened.error;
      // The kinds of failure are sorted out from the special to the general: no handle left,
      // access refused, any other trouble, and last a file that is not there, which has its own
      // code.
      if (error == platform::FileError::TooManyOpenFiles) return QMI_error(kErrorTooManyOpenFiles, 13194);
      if (platform::file_refused(error)) return QMI_error(kErrorSecurityAccessDenied, 13195);
      if (!platform::file_missing(error)) return QMI_error(kErrorFatalSystem, 13195);
      return QMI_error(kErrorFormDescriptionMissing, 13196);
    }
    form->fform = opened.value;
    return 0;
  });
}

// Opens the definition of a system form, which lies in the DataEase directory and not with the
// database. It leaves `fform` above 0 when a file was opened and at -1 when the form has to do
// without one.
std::int32_t QMI_open_system_description() noexcept {
  QMI_debug("QMI_open_system_description ()\n");
  return QMI_guarded(13202, [&]() -> std::int32_t {
    DB* db = QMI_context().connection;
    Form* form = current_form();
    if (db == nullptr || form == nullptr) return QMI_error(kErrorFormNotOpen, 13206);
    if (form->fform > 0) {
      if (platform::file_size(form->fform) < 0) return QMI_error(kErrorFatalSystem, 13201);
      return 0;
    }
    form->fform = 0;
    // With no DataEase directory set there is nowhere to look; this is accepted without an error,
    // unlike a file missing from a directory that is set.
    if (db->DataEase_directory == nullptr || db->DataEase_directory[0] == '\0') {
      set_all_security_one(*form);
      form->fform = -1;
      return 0;
    }
    const char* base = system_description_base_name(form->name, form->dictionary_number);
    // Stays as it is when the form has no base name, which then ends as a missing description.
    platform::FileError error = platform::FileError::NotFound;
    if (base != nullptr) {
      const DescriptionExtensions extensions = system_description_extensions(db->language);
      for (const char* extension : {extensions.first, extensions.second}) {
        const std::string path = join_path(db->DataEase_directory, std::string(base) + extension);
        const platform::FileResult<int> opened =
            platform::file_open(path, platform::ShareMode::DenyNone, platform::AccessMode::ReadOnly);
        if (opened.ok()) {
          form->fform = opened.value;
          return 0;
        }
        // The second attempt overwrites the first, so when both fail the second file's error
        // decides the code returned.
        error = opened.error;
      }
    }
    if (error == platform::FileError::TooManyOpenFiles) return QMI_error(kErrorTooManyOpenFiles, 13203);
    if (platform::file_refused(error)) return QMI_error(kErrorSecurityAccessDenied, 13204);
    if (!platform::file_missing(error)) return QMI_error(kErrorFatalSystem, 13204);
    set_all_security_one(*form);
    form->fform = -1;
    return QMI_error(kErrorSystemDescriptionMissing, 13205);
  });
}

// Returns 0 in two cases: the file was closed and `fform` is 0, or an open data file kept it open
// and `fform` is unchanged. A caller that needs to know which must look at `fform` or `fdata`.
std::int32_t QMI_close_form_description() noexcept {
  QMI_debug("QMI_close_form_description ()\n");
  Form* form = current_form();
  if (form == nullptr) return QMI_error(kErrorFormNotOpen, 13213);
  if (form->fform <= 0) return QMI_error(kErrorFatalSystem, 13211);
  if (form->fdata > 0) return 0;
  int rc = platform::file_close(form->fform);
  // Reset even when closing failed, so that the handle is not closed a second time.
  form->fform = 0;
  if (rc != 0) return QMI_error(kErrorFatalSystem, 13212);
  return 0;
}

// Works in place and leaves a null buffer alone; the result is 0 in either case.
std::int32_t QMI_developer_decrypt(std::uint16_t length, std::uint8_t* bytes) noexcept {
  if (bytes != nullptr) developer_unscramble(std::span<std::uint8_t>(bytes, length));
  return 0;
}

std::int32_t QMI_developer_encrypt(std::uint16_t length, std::uint8_t* bytes) noexcept {
  if (bytes != nullptr) developer_scramble(std::span<std::uint8_t>(bytes, length));
  return 0;
}

// Loads entry and attributes as one step: after a failure of the second part the new entry is
// taken out again. Success is 0 and not the form's number, which QMI_load_form returns.
std::int32_t QM_load_form_attributes(const char* name) noexcept {
  QMI_set_operation("QM_load_form_attributes");
  QMI_debug("QM_load_form_attributes (%s)\n", name != nullptr ? name : "");
  return QMI_guarded(13172, [&]() -> std::int32_t {
    if (!QMI_database_open()) return QMI_error(kErrorDatabaseNotOpen, 13171);
    std::int32_t rc = QMI_load_form(name);
    if (rc < 0) return rc;
    rc = QMI_load_form_attributes();
    if (rc < 0) {
      // Its own result is dropped, so the caller learns why the load failed and not how the
      // clean-up went.
      QMI_clear_form_attributes();
      return rc;
    }
    return 0;
  });
}

// Finds a loaded form by name and clears it, unless its data file is open: then nothing changes
// and the result is still 0.
std::int32_t QM_clear_form_attributes(const char* name) noexcept {
  QMI_set_operation("QM_clear_form_attributes");
  QMI_debug("QM_clear_form_attributes (%s)\n", name != nullptr ? name : "");
  return QMI_guarded(13182, [&]() -> std::int32_t {
    if (!QMI_database_open()) return QMI_error(kErrorDatabaseNotOpen, 13181);
    // The lines below act on DB -> form, so they rely on this call having made the named form
    // current.
    std::int32_t rc = QMI_get_form_number(name);
    if (rc < 0) return rc;
    if (QMI_context().connection->form->fdata > 0) return 0;
    return QMI_clear_form_attributes();
  });
}
