// Resolving a schema: checks every item against what DataEase's files can
// hold, places the fields, builds the text stores and encodes the records.
#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/dictionary_format.h"
#include "tools/builder/layout.h"

namespace dbbuild {

namespace {

// Largest key of a compound index: a table must hold at least two entries.
constexpr std::size_t kMaxCompoundKey = 243;
// Largest key of a field index: longer keys get no index.
constexpr std::size_t kMaxFieldKey = 117;

// Pairs storing a message with the failure code, so that a check can end its function in one
// statement, `return fail(...)`. The pointer is borrowed, and a null one drops the message but
// still yields kBuildBadSchema.
class Failure {
 public:
  explicit Failure(std::string* error) : error_(error) {}
  int operator()(const std::string& message) const {
    if (error_ != nullptr) *error_ = message;
    return kBuildBadSchema;
  }

 private:
  std::string* error_;
};

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The mask keeps the value to four digits, so the text and its NUL fit the buffer whatever is
// passed in.
std::string hex4(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", v & 0xFFFFu);
  return b;
}

// 32-bit FNV-1a. It turns names into repeatable key bytes, so building the same schema again gives
// the same keys when none are given.
std::uint32_t fnv1a(const std::string& text) {
  std::uint32_t h = 2166136261u;
  for (char c : text) {
    // The cast stops OEM bytes above 0x7F from being sign-extended, which would flip the upper 24
    // bits of the hash where char is signed.
    h ^= static_cast<std::uint8_t>(c);
    h *= 16777619u;
  }
  return h;
}

// Stores the low byte first, whatever the byte order of the host: 0x11223344 becomes 44 33 22 11.
void key_bytes(std::uint32_t h, std::uint8_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(h >> (8 * i));
}

// Lengths are counted in bytes. A NUL inside a name is refused because the names are kept in
// NUL-padded slots, where it would cut the name short.
bool valid_name(const std::string& name, std::size_t max) {
  return !name.empty() && name.size() <= max && name.find('\0') == std::string::npos;
}

// The string_view is made from a C string, so the literal's terminator is not part of the set and
// a NUL character is refused. The dot is absent as well, which is how valid_dos_name rejects a
// second one.
bool dos_char(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("_$~!#%&-{}()@'^`").find(c) != std::string_view::npos;
}

// A DOS 8.3 file name without directory.
bool valid_dos_name(const std::string& name) {
  // Splits at the first dot. "A.B.C" gives the extension "B.C", which fails on its dot; a name
  // without a dot is taken whole as the base, with an empty extension.
  const std::size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  for (char c : base) {
    if (!dos_char(c)) return false;
  }
  for (char c : ext) {
    if (!dos_char(c)) return false;
  }
  return true;
}

std::string base_of(const std::string& file) { return file.substr(0, file.find('.')); }

// Bytes of one field descriptor. Version 0 gives 12, versions 1 to 7 give 16, 8 and 9 give 18;
// from 10 on the SQL version decides, so 10 with SQL version 3 gives 18 and with 4 gives 20.
// lay_out_field uses the size to tell which properties a descriptor can hold.
std::size_t descriptor_size(std::uint8_t definition_version, std::uint8_t sql_version) {
  if (definition_version == 0) return 12;
  if (definition_version <= 7) return 16;
  if (definition_version <= 9) return 18;
  return sql_version < 4 ? 18 : 20;
}

// Appends a NUL-ended text to the strings record; returns its offset.
bool add_string(std::vector<std::uint8_t>& strings, const std::string& text, std::uint16_t* offset) {
  // Offsets into the strings are 16 bits wide, so the whole store, this text's NUL included, has
  // to stay within 65,535 bytes. On refusal nothing is appended and `offset` is left alone.
  if (strings.size() + text.size() + 1 > 0xFFFF) return false;
  *offset = static_cast<std::uint16_t>(strings.size());
  strings.insert(strings.end(), text.begin(), text.end());
  strings.push_back(0);
  return true;
}

// What the steps of one form's layout share. Both references are borrowed, so the context must not
// outlive the lay_out_form call that makes it.
struct FormContext {
  const Layout& layout;
  const Failure& fail;
  std::string where;  // "form \"Customers\""
};

// Settles everything about a field that depends on its own definition alone: type, sizes, format
// and attributes. Negative lengths, display sizes, formats and positions mean "not given" and get
// defaults by type. Position, text offsets and choices entry numbers need the other fields and are
// filled in later by lay_out_positions and lay_out_texts.
int lay_out_field(FormContext& c, LaidForm& form, LaidField& f) {
  const FieldDef& s = f.def;
  const std::string where = c.where + ", field " + quoted(s.name);
  const Failure& fail = c.fail;
  if (!valid_name(s.name, 20)) return fail(where + ": a field name has 1 to 20 characters");
  f.type = s.type;
  f.attributes = s.attributes;
  // The attribute bits follow from the texts that are present, so a schema need not set them
  // itself. `stored` is read from the merged bits just below.
  if (s.range_lower || s.range_upper) f.attributes |= kRange;
  if (s.derivation) f.attributes |= kDerived;
  f.stored = (f.attributes & kVirtual) == 0;
  f.numeric_type = s.numeric_type;
  f.significant_digits = s.significant_digits;
  if (!f.stored && s.position >= 0) return fail(where + ": a virtual field has no position in the record");
  if (!s.mask.empty() && s.type != kNumericString && s.type != kTime) {
    return fail(where +
                ": custom masks belong to numeric strings and times (a date's mask bytes are its "
                "numeric type)");
  }
  // lay_out_texts later writes the mask's offset over these two values, so a value given here
  // would be lost.
  if (!s.mask.empty() && (s.numeric_type != 0 || s.significant_digits != 0)) {
    return fail(where +
                ": a custom mask's offset takes the bytes of the numeric type and significant digits");
  }
  if (!s.choices.empty() && s.type != kChoice) return fail(where + ": only a choice field has choices");
  if (s.index_scheme > 1) return fail(where + ": the index scheme is 0 or 1");

  int length = s.length;
  int display = s.display_size;
  int format = s.format;
  // For types with one possible length: accepts a missing length, which it fills in, or exactly
  // the wanted one. It changes the captured `length`.
  auto fixed_length = [&](int wanted) -> bool {
    if (length >= 0 && length != wanted) return false;
    length = wanted;
    return true;
  };
  switch (s.type) {
    case kText:
    case kLongText:
    case kNumericString:
      if (length < 1 || length > 255) return fail(where + ": a text field needs a length of 1 to 255");
      if (display < 0) display = length;
      if (format < 0) format = 0;
      break;
    case kNumber: {
      // The length and numeric type together pick the number class. Without a length, type 0
      // becomes a 4-byte L and the other accepted types an 8-byte D. Eight bytes are class D under
      // type 0 too.
      if (length < 0) length = s.numeric_type == 0 ? 4 : 8;
      if (s.numeric_type == 0 && (length == 1 || length == 2 || length == 4 || length == 8)) {
        f.number_class = length == 1 ? 'S' : length == 2 ? 'I' : length == 4 ? 'L' : 'D';
      } else if ((s.numeric_type == 1 || s.numeric_type == 2) && (length == 4 || length == 8)) {
        f.number_class = length == 4 ? 'F' : 'D';
      } else {
        return fail(where + ": a number of numeric type " + std::to_string(s.numeric_type) + " cannot be " +
                    std::to_string(length) + " bytes long (type 0: 1, 2, 4 or 8; types 1 and 2: 4 or 8)");
      }
      // Default widths leave room for a sign and the longest value of the integer sizes: 4 places
      // for -128, 6 for -32768, 11 for -2147483648.
      if (display < 0) {
        display = f.number_class == 'S' ? 4 : f.number_class == 'I' ? 6 : f.number_class == 'L' ? 11 : 12;
      }
      if (s.significant_digits > display)
        return fail(where + ": more significant digits than display places");
      if (format < 0) format = 0;
      break;
    }
    case kDate:
      // The same date type has two stored forms, and the DataEase version takes part in the
      // choice, so L.version has to be settled before any form is laid out. The length, display
      // size and format defaults below all depend on this result.
      f.date = is_long_date(s.type, s.numeric_type, c.layout.version) ? DateForm::Long : DateForm::Digits6;
      if (!fixed_length(f.date == DateForm::Long ? 4 : 6)) {
        return fail(where + (f.date == DateForm::Long ? ": a long date is 4 bytes long in the record"
                                                      : ": a short date is 6 digits long in the record"));
      }
      if (display < 0) display = f.date == DateForm::Long ? 10 : 8;
      if (format < 0) format = f.date == DateForm::Long ? 5 : 1;
      break;
    case kTime:
      if (!fixed_length(6)) return fail(where + ": a time is 6 digits long in the record");
      if (display < 0) display = 8;
      if (format < 0) format = 2;
      break;
    case kChoice: {
      if (!fixed_length(1)) return fail(where + ": a choice is 1 byte long in the record");
      // The count is kept in a single byte of the choices entry, hence the limit of 255.
      if (s.choices.empty() || s.choices.size() > 255)
        return fail(where + ": a choice field has 1 to 255 choices");
      // The format byte of a choice field carries its entry number, which is known only once the
      // entries are numbered, so a given format has no place to go.
      if (s.format >= 0) return fail(where + ": a choice field's format is the number of its choices entry");
      std::size_t longest = 0;
      for (const std::string& name : s.choices) {
        if (name.empty() || name.size() > 255 || name.find('\0') != std::string::npos) {
          return fail(where + ": a choice name has 1 to 255 characters");
        }
        longest = std::max(longest, name.size());
      }
      f.choice_count = static_cast<std::uint8_t>(s.choices.size());
      if (display < 0) display = static_cast<int>(longest);
      format = 0;  // the entry number, set with the choices record
      break;
    }
    default:
      if (length < 1 || length > 255) {
        return fail(where + ": a field of type " + std::to_string(s.type) + " needs a length of 1 to 255");
      }
      if (display < 0) display = length;
      if (format < 0) format = 0;
      break;
  }
  // This comes after the switch so that it overrides the type's default format. Format 127 marks
  // that the numeric type and significant digits bytes hold a mask offset.
  if (!s.mask.empty()) {
    if (s.format >= 0 && s.format != 127) return fail(where + ": a custom mask is format 127");
    format = 127;
  }
  // Checked before the narrowing casts below. The length needs no check here, since each case of
  // the switch has already held it to 255 or less.
  if (display < 1 || display > 255) return fail(where + ": the display size is 1 to 255");
  if (format > 255) return fail(where + ": the format is 0 to 255");
  f.data_length = static_cast<std::uint8_t>(length);
  f.display_size = static_cast<std::uint8_t>(display);
  f.format = static_cast<std::uint8_t>(format);
  f.key_size = f.date == DateForm::Long ? 4 : f.data_length;
  // A long date takes 4 bytes in the record and in an index key, but counts as 8 for the engine;
  // for the other fields the lengths are the same.
  f.engine_length = f.date == DateForm::Long ? 8 : f.data_length;
  // A key that is too long is no error: an indexed text of 117 bytes gets an index file, one of
  // 118 gets none, while its kIndexed attribute stays set.
  f.has_index = (f.attributes & kIndexed) != 0 && f.stored && f.key_size <= kMaxFieldKey;

  // What the field descriptor of this definition version can hold.
  const std::size_t size = form.descriptor_size;
  if (s.index_type != 0 && size < 18)
    return fail(where + ": index types need a definition version of 8 or later");
  if (s.colour != 0 && size != 16)
    return fail(where + ": colours are kept only by definition versions 1 to 7");
  if ((s.view_security != 0 || s.write_security != 0) && size == 12) {
    return fail(where + ": definition version 0 keeps no field security");
  }
  if (s.view_security > 15 || s.write_security > 15)
    return fail(where + ": field security levels are 0 to 15");
  if (!s.help.empty() && size == 12) return fail(where + ": definition version 0 keeps no field help");
  return kBuildOk;
}

// Builds the form's three text records: the strings, the 6-byte choices entries pointing into
// them, and the field names. It also completes the fields, writing back the entry numbers and
// offsets that their descriptors carry. It must run once per form after lay_out_field, whose
// choice count and placeholder format it uses.
int lay_out_texts(FormContext& c, LaidForm& form) {
  const Failure& fail = c.fail;
  std::vector<std::uint8_t>& strings = form.strings;
  // One zero byte occupies offset 0, so no text can get that offset and 0 is free to mean "no
  // text".
  strings.assign(1, 0);
  std::vector<std::uint8_t> entries(6, 0);  // entry 0 stays zero
  bool any_entry = false;
  // Adds a zeroed entry and returns its number. Numbers run from 1 to 255, as they are stored in
  // one byte and 0 means none. Growing the vector can move it, so the code below addresses entries
  // by index and keeps no pointers.
  auto new_entry = [&](std::uint8_t* number) -> bool {
    const std::size_t n = entries.size() / 6;
    if (n > 255) return false;
    *number = static_cast<std::uint8_t>(n);
    entries.resize(entries.size() + 6, 0);
    any_entry = true;
    return true;
  };
  const std::string too_long = c.where + ": the choice names record would exceed 65,535 bytes";
  for (LaidField& f : form.fields) {
    const FieldDef& s = f.def;
    if (f.type == kChoice) {
      std::uint8_t entry = 0;
      if (!new_entry(&entry)) return fail(c.where + ": more than 255 choices entries");
      // The list begins at its count byte, so the offset is taken before the count is appended.
      const std::uint16_t list = static_cast<std::uint16_t>(strings.size());
      // Counts below 255 take one byte. 255 itself is the sign for a longer form, in which a
      // 16-bit count follows, so 255 choices are written as 255, 0, 255, 0.
      if (s.choices.size() < 255) {
        strings.push_back(static_cast<std::uint8_t>(s.choices.size()));
      } else {
        strings.insert(strings.end(), {255, 0, static_cast<std::uint8_t>(s.choices.size()), 0});
      }
      std::size_t longest = 0;
      for (const std::string& name : s.choices) {
        std::uint16_t ignored = 0;
        if (!add_string(strings, name, &ignored)) return fail(too_long);
        longest = std::max(longest, name.size());
      }
      // For a choice field, byte 2 of the entry holds the count, byte 3 the longest name and bytes
      // 4 and 5 the offset of the list. Bytes 0 and 1 stay zero.
      const std::size_t e = std::size_t{entry} * 6;
      entries[e + 2] = f.choice_count;
      entries[e + 3] = static_cast<std::uint8_t>(longest);
      put16(entries, e + 4, list);
      // Replaces the placeholder that lay_out_field left in the format.
      f.format = entry;
    }
    if (!s.mask.empty()) {
      if (!add_string(strings, s.mask, &f.mask_offset)) return fail(too_long);
      // The offset is split low byte first over the two descriptor bytes: 0x0123 gives a numeric
      // type of 0x23 and significant digits of 0x01.
      f.numeric_type = static_cast<std::uint8_t>(f.mask_offset);
      f.significant_digits = static_cast<std::uint8_t>(f.mask_offset >> 8);
    }
    if (!s.help.empty() && !add_string(strings, s.help, &f.help)) return fail(too_long);
    // Range and formula share one entry of three 16-bit offsets: lower limit, upper limit,
    // formula. An absent one stays 0, while a present but empty text gets a real offset. A choice
    // field with a range therefore uses two entries, one named by its format and one by
    // `derivation`.
    if (s.range_lower || s.range_upper || s.derivation) {
      std::uint8_t entry = 0;
      if (!new_entry(&entry)) return fail(c.where + ": more than 255 choices entries");
      const std::size_t e = std::size_t{entry} * 6;
      std::uint16_t offset = 0;
      if (s.range_lower) {
        if (!add_string(strings, *s.range_lower, &offset)) return fail(too_long);
        put16(entries, e, offset);
      }
      if (s.range_upper) {
        if (!add_string(strings, *s.range_upper, &offset)) return fail(too_long);
        put16(entries, e + 2, offset);
      }
      if (s.derivation) {
        if (!add_string(strings, *s.derivation, &offset)) return fail(too_long);
        put16(entries, e + 4, offset);
      }
      f.derivation = entry;
    }
  }
  if (!form.def.help.empty()) {
    if (form.definition_version <= 2 || form.definition_version >= 8) {
      return fail(c.where +
                  ": a form help text needs a definition version of 3 to 7 (the properties record "
                  "of other versions has no help number)");
    }
    if (!add_string(strings, form.def.help, &form.help)) return fail(too_long);
  }
  // Without any entry the choices record stays empty, rather than holding the reserved entry 0
  // alone.
  if (any_entry) form.choices = std::move(entries);

  // Field names: a count, then one 21-byte slot per field.
  const std::size_t count = form.fields.size();
  // The count uses the same escape as the choice lists, so the slots start at 1, or at 4 when
  // there are 255 fields.
  std::size_t start = 1;
  if (count < 255) {
    form.names.assign(1, static_cast<std::uint8_t>(count));
  } else {
    form.names = {255, 0, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)};
    start = 4;
  }
  // A slot is 20 name bytes and a zero, so even a name of full length ends in a NUL. With three
  // fields the names lie at offsets 1, 22 and 43.
  form.names.resize(start + 21 * count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    LaidField& f = form.fields[i];
    f.name_offset = static_cast<std::uint16_t>(start + 21 * i);
    put_text(form.names, f.name_offset, f.def.name, 20);
  }
  return kBuildOk;
}

// Gives each stored field its place in the record and settles the record length. Given positions
// are kept; the other fields are packed in field order.
int lay_out_positions(FormContext& c, LaidForm& form) {
  const Failure& fail = c.fail;
  // Two flag bytes, then one bit per field rounded up to whole bytes. Virtual fields count too, so
  // nine fields put the first value at 2 + 2 = 4.
  const std::size_t first = 2 + (form.fields.size() + 7) / 8;
  std::size_t cursor = first;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // position, field number
  for (std::size_t i = 0; i < form.fields.size(); ++i) {
    LaidField& f = form.fields[i];
    if (!f.stored) continue;
    // A field without a position follows the previous stored field, even when that one was placed
    // by hand: after a 10-byte field at 100 comes 110. This can run into a field placed elsewhere,
    // which the overlap check below catches.
    std::size_t at = cursor;
    if (f.def.position >= 0) {
      at = static_cast<std::size_t>(f.def.position);
      if (at < first) {
        return fail(c.where + ", field " + quoted(f.def.name) + ": position " + std::to_string(at) +
                    " lies in the flag bytes and field bit set (which end at " + std::to_string(first) + ")");
      }
    }
    if (at + f.data_length > 0xFFFF) {
      return fail(c.where + ", field " + quoted(f.def.name) + ": the record would exceed 65,535 bytes");
    }
    f.position = static_cast<std::uint16_t>(at);
    cursor = at + f.data_length;
    spans.push_back({at, i});
  }
  // Sorting by position makes it enough to compare neighbours: if no field reaches into the next
  // one, none reaches any later one.
  std::sort(spans.begin(), spans.end());
  std::size_t end = first;
  for (std::size_t k = 0; k < spans.size(); ++k) {
    const LaidField& f = form.fields[spans[k].second];
    if (k > 0) {
      const LaidField& prev = form.fields[spans[k - 1].second];
      if (prev.position + prev.data_length > f.position) {
        return fail(c.where + ": fields " + quoted(prev.def.name) + " and " + quoted(f.def.name) +
                    " overlap");
      }
    }
    end = std::max<std::size_t>(end, f.position + f.data_length);
  }
  // A given length may leave spare bytes after the last field but may not cut one off. Without it
  // the record ends with its last field, or with the bit set when no field is stored.
  if (form.def.record_length >= 0) {
    if (static_cast<std::size_t>(form.def.record_length) < end || form.def.record_length > 0xFFFF) {
      return fail(c.where + ": the record length must be at least " + std::to_string(end) +
                  " (the end of the last field) and at most 65,535");
    }
    end = static_cast<std::size_t>(form.def.record_length);
  }
  form.record_length = static_cast<std::uint16_t>(end);
  return kBuildOk;
}

// Resolves the compound indexes' field names to field numbers and adds up their key lengths. It
// relies on `stored` and `key_size` from lay_out_field and on field names that differ ignoring
// case.
int lay_out_compounds(FormContext& c, LaidForm& form) {
  const Failure& fail = c.fail;
  if (form.def.compound_indexes.empty()) return kBuildOk;
  if (c.layout.version != 5) {
    return fail(c.where + ": compound indexes are kept only in version 5 databases");
  }
  std::set<int> numbers;
  std::set<std::string> names;
  for (std::size_t k = 0; k < form.def.compound_indexes.size(); ++k) {
    LaidCompound x;
    x.def = form.def.compound_indexes[k];
    const std::string where = c.where + ", compound index " + quoted(x.def.name);
    if (!valid_name(x.def.name, 20)) return fail(where + ": an index name has 1 to 20 characters");
    if (!names.insert(upper(x.def.name)).second) return fail(where + ": the name is used twice");
    // An index without a number takes its place in the list, counted from 1. This can clash with a
    // given number: if the first index is given 2 and the second none, both are 2 and the schema
    // is refused.
    const int number = x.def.number >= 0 ? x.def.number : static_cast<int>(k + 1);
    if (number > 255) return fail(where + ": the index number is 0 to 255");
    if (!numbers.insert(number).second)
      return fail(where + ": index number " + std::to_string(number) + " is used twice");
    x.number = static_cast<std::uint8_t>(number);
    if (x.def.fields.empty() || x.def.fields.size() > 10)
      return fail(where + ": an index has 1 to 10 fields");
    if (x.def.scheme > 1) return fail(where + ": the index scheme is 0 or 1");
    std::size_t key = 0;
    for (const std::string& name : x.def.fields) {
      // The field count serves as "not found", since valid field numbers are below it.
      std::size_t found = form.fields.size();
      for (std::size_t i = 0; i < form.fields.size(); ++i) {
        if (equal_ignoring_case(form.fields[i].def.name, name)) found = i;
      }
      if (found == form.fields.size()) return fail(where + ": no field named " + quoted(name));
      if (!form.fields[found].stored) return fail(where + ": field " + quoted(name) + " is virtual");
      x.fields.push_back(found);
      // With fast_text every field of the index adds 4 bytes, whatever its type or size: three
      // fields make a 12-byte key.
      key += x.def.fast_text ? 4u : form.fields[found].key_size;
    }
    if (key > kMaxCompoundKey) {
      return fail(where + ": the key is " + std::to_string(key) +
                  " bytes; an index table must hold two keys (at "
                  "most " +
                  std::to_string(kMaxCompoundKey) + ")");
    }
    x.key_length = static_cast<std::uint16_t>(key);
    form.compounds.push_back(std::move(x));
  }
  return kBuildOk;
}

// `where` names the record in messages; it is made only when one is given.
template <class Where>
int encode_image(FormContext& c, const LaidForm& form, const std::vector<FieldValue>& values, Where&& where,
                 std::vector<std::uint8_t>& image) {
  const Failure& fail = c.fail;
  // All fields are blanked first, so a field the record does not mention ends up blank in its own
  // form. The image must already have the form's record length.
  for (const LaidField& f : form.fields) encode_blank(f, image);
  // A form has at most 255 fields.
  std::bitset<256> seen;
  for (std::size_t v = 0; v < values.size(); ++v) {
    const FieldValue& fv = values[v];
    // Field names differ ignoring case, so at most one field matches; values
    // mostly come in field order, so the field of the value's place is
    // tried first.
    std::size_t found = form.fields.size();
    // Keeps the usual case to one comparison per value. The name is still compared, so values in
    // another order, or with gaps, go through the full search below and give the same result.
    if (v < form.fields.size() && equal_ignoring_case(form.fields[v].def.name, fv.field)) {
      found = v;
    } else {
      for (std::size_t i = 0; i < form.fields.size(); ++i) {
        if (equal_ignoring_case(form.fields[i].def.name, fv.field)) found = i;
      }
    }
    if (found == form.fields.size()) return fail(where() + ": no field named " + quoted(fv.field));
    // Tested by field number and not by the given name, so two spellings that differ in case count
    // as the same field.
    if (seen.test(found)) return fail(where() + ": field " + quoted(fv.field) + " is given twice");
    seen.set(found);
    std::string why;
    if (encode_value(c.layout, form.fields[found], fv.value, image, &why) != kBuildOk) {
      return fail(where() + ", field " + quoted(form.fields[found].def.name) + ": " + why);
    }
  }
  return kBuildOk;
}

// The keys of one uniqueness rule, as DataEase's duplicate check sees
// them: texts ignoring case up to their end, every other value by its
// stored bytes. Each key is kept in a fixed width (a text's bytes after its
// end as zeros), so that two keys are the same exactly when their bytes are;
// an open-addressing table of record numbers finds an earlier record with
// the same key without a search tree of every key.
class KeySet {
 public:
  // The table size is a power of two, at least 16 and at least twice the record count, so 100
  // records get 256 slots. With half the slots free at worst, the probing in insert() always meets
  // an empty slot. Keys get their full space here, so `r` must stay below `records`.
  KeySet(const LaidForm& form, std::vector<std::size_t> fields, std::size_t records)
      : form_(form), fields_(std::move(fields)) {
    for (std::size_t i : fields_) width_ += form_.fields[i].key_size;
    std::size_t slots = 16;
    while (slots < 2 * records) slots *= 2;
    slots_.assign(slots, kEmpty);
    keys_.resize(records * width_);
  }

  // The earlier record with the key of record `r`, or SIZE_MAX; `r` is
  // remembered either way.
  std::size_t insert(std::size_t r, const std::vector<std::uint8_t>& image) {
    std::uint8_t* key = keys_.data() + r * width_;
    std::size_t at = 0;
    for (std::size_t i : fields_) {
      const LaidField& f = form_.fields[i];
      // Bytes after a text's NUL are not part of its value and are cleared, so leftovers there
      // cannot make equal texts differ: "Ab", NUL, "x" becomes "AB" and two zeros. Only ASCII
      // letters are folded; OEM letters above 0x7F must match exactly.
      bool ended = false;
      for (std::size_t k = 0; k < f.key_size; ++k) {
        std::uint8_t ch = image[f.position + k];
        if (f.type == kText) {
          ended = ended || ch == 0;
          if (ended) ch = 0;
          if (ch >= 'a' && ch <= 'z') ch = static_cast<std::uint8_t>(ch - 'a' + 'A');
        }
        key[at++] = ch;
      }
    }
    // The hash merely picks the slot where the search starts. Equality is decided by comparing the
    // whole keys, so a collision costs a further step and cannot report a false duplicate.
    std::uint64_t hash = 1469598103934665603ull;
    for (std::size_t k = 0; k < width_; ++k) hash = (hash ^ key[k]) * 1099511628211ull;
    // Works as a remainder because the slot count is a power of two; it also wraps the search from
    // the last slot to the first.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = static_cast<std::size_t>(hash) & mask;; s = (s + 1) & mask) {
      const std::uint32_t other = slots_[s];
      if (other == kEmpty) {
        slots_[s] = static_cast<std::uint32_t>(r);
        return SIZE_MAX;
      }
      // On a match the slot keeps the earlier record, so a third record with the same key is also
      // reported against the first.
      if (std::memcmp(keys_.data() + std::size_t{other} * width_, key, width_) == 0) return other;
    }
  }

 private:
  // Marks a free slot, so record numbers have to stay below this value.
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  // Borrowed: the form must outlive the set, and its fields must not change while the set is in
  // use.
  const LaidForm& form_;
  std::vector<std::size_t> fields_;
  std::size_t width_ = 0;
  std::vector<std::uint32_t> slots_;
  std::vector<std::uint8_t> keys_;
};

// Checks the encoded records for blank required fields and repeated unique keys. It works on the
// stored images, so values count as equal when they are stored alike, however the schema wrote
// them.
int check_records(FormContext& c, const LaidForm& form) {
  const Failure& fail = c.fail;
  const auto where = [&](std::size_t r) { return c.where + ", records[" + std::to_string(r) + "]"; };
  // All unique fields together form one key. If a last name and a first name are both unique, two
  // records may share the last name as long as the first names differ.
  std::vector<std::size_t> unique;
  for (std::size_t i = 0; i < form.fields.size(); ++i) {
    if ((form.fields[i].attributes & kUnique) != 0 && form.fields[i].stored) unique.push_back(i);
  }
  const std::size_t n = form.records.size();
  std::optional<KeySet> keys;
  if (!unique.empty()) keys.emplace(form, unique, n);
  // Kept parallel to form.compounds; indexes that are not unique leave their place empty and are
  // skipped in the loop.
  std::vector<std::optional<KeySet>> compound_keys(form.compounds.size());
  for (std::size_t k = 0; k < form.compounds.size(); ++k)
    if (form.compounds[k].def.unique) compound_keys[k].emplace(form, form.compounds[k].fields, n);
  for (std::size_t r = 0; r < n; ++r) {
    const std::vector<std::uint8_t>& image = form.records[r];
    // Bit 0 separates deleted (0x0D) from live (0x0C). Deleted records may lack required values,
    // and their keys do not block a live record.
    if ((image[0] & 0x01) != 0) continue;
    for (const LaidField& f : form.fields) {
      if ((f.attributes & kRequired) != 0 && stored_blank(f, image)) {
        return fail(where(r) + ": required field " + quoted(f.def.name) + " is blank");
      }
    }
    if (keys) {
      if (const std::size_t earlier = keys->insert(r, image); earlier != SIZE_MAX)
        return fail(where(r) + ": same unique key as records[" + std::to_string(earlier) + "]");
    }
    for (std::size_t k = 0; k < form.compounds.size(); ++k) {
      if (!compound_keys[k]) continue;
      if (const std::size_t earlier = compound_keys[k]->insert(r, image); earlier != SIZE_MAX) {
        return fail(where(r) + ": same key of unique index " + quoted(form.compounds[k].def.name) +
                    " as records[" + std::to_string(earlier) + "]");
      }
    }
  }
  return kBuildOk;
}

// Every member of a form definition but its records, which may be millions.
FormDef without_records(const FormDef& s) {
  // The members are copied one by one so that the records are never touched. A member added to
  // FormDef has to be added here too, or the layout will see its default value instead of the
  // schema's.
  FormDef d;
  d.name = s.name;
  d.type = s.type;
  d.data_file = s.data_file;
  d.key = s.key;
  d.deleted = s.deleted;
  d.definition_version = s.definition_version;
  d.sql_version = s.sql_version;
  d.tagged = s.tagged;
  d.protected_ = s.protected_;
  d.write_definition = s.write_definition;
  d.view_security = s.view_security;
  d.modify_security = s.modify_security;
  d.enter_security = s.enter_security;
  d.delete_security = s.delete_security;
  d.other_security = s.other_security;
  d.help = s.help;
  d.record_length = s.record_length;
  d.fields = s.fields;
  d.compound_indexes = s.compound_indexes;
  d.default_record = s.default_record;
  return d;
}

// `records` are the form's records as given (form.def holds none).
int lay_out_form(Layout& layout, const Failure& fail, LaidForm& form, const std::vector<Record>& records) {
  // Lays out one form from its header to its encoded records. On entry form.def is filled in and
  // the layout's version, database key and description extension are set. The data file name may
  // still be empty on return, because lay_out makes up missing names once all given ones are
  // known.
  const Schema& schema = *layout.schema;
  const FormDef& s = form.def;
  FormContext c{layout, fail, "form " + quoted(s.name)};
  if (!valid_name(s.name, 20)) return fail(c.where + ": a form name has 1 to 20 characters");
  form.name = s.name;
  if (!s.data_file.empty()) {
    if (!valid_dos_name(s.data_file)) {
      return fail(c.where + ": data file " + quoted(s.data_file) +
                  " is not a DOS file name (8.3, no directory)");
    }
    form.data_file = s.data_file;
  }
  std::uint8_t part[4];
  if (s.key) {
    std::copy(s.key->begin(), s.key->end(), part);
  } else {
    // The upper-cased name is hashed, so changing only the ASCII case of a form's name keeps its
    // key.
    key_bytes(fnv1a(upper(s.name)), part);
  }
  std::copy(part, part + 4, form.key);
  std::copy(layout.database_key, layout.database_key + 4, form.key + 4);

  // A negative version on the form means the schema's own default applies.
  const int dv = s.definition_version >= 0 ? s.definition_version : schema.definition_version;
  const int sv = s.sql_version >= 0 ? s.sql_version : schema.sql_version;
  if (dv > 255 || sv > 255) return fail(c.where + ": definition and SQL versions are 0 to 255");
  form.definition_version = static_cast<std::uint8_t>(dv);
  form.sql_version = static_cast<std::uint8_t>(sv);
  form.descriptor_size = descriptor_size(form.definition_version, form.sql_version);
  // Either of the bits 0x0008 and 0x0010 in the type word means that the form has no data file.
  form.has_data_file = (s.type & 0x0018) == 0;

  // Where DataEase looks for the definition.
  bool system = false;
  std::string extension = layout.version < 5 ? "DBA" : "TDF";
  // The order of the tests matters. 0x0300 contains 0x0100, so the pair must be tested before the
  // single bits: type 0x0300 is a TDF in the database directory, while 0x0100 alone makes a system
  // form. Bit 0x0008 wins over both.
  if ((s.type & 0x0008) != 0) {
    system = true;
  } else if ((s.type & 0x0300) == 0x0300) {
    extension = "TDF";
  } else if ((s.type & 0x0101) != 0) {
    system = true;
  }
  // Deleted forms and forms that ask for no definition keep DefinitionPlace::None.
  if (s.write_definition && !s.deleted) {
    if (system) {
      const std::string base = system_description_base(s.name);
      if (base.empty()) {
        return fail(c.where + ": type word " + hex4(s.type) +
                    " makes it a system form, described in the "
                    "DataEase directory, and DataEase names no description file for a system form of this "
                    "name (set write_definition to false)");
      }
      form.definition_place = DefinitionPlace::DataEase;
      form.definition_file = base + layout.description_extension;
    } else {
      // The file name has to wait for the data file's base name, so lay_out fills it in at its
      // end.
      form.definition_place = DefinitionPlace::Database;
    }
  }
  form.definition_extension = extension;
  if (form.definition_version <= 2 &&
      (s.view_security || s.modify_security || s.enter_security || s.delete_security ||
       std::any_of(s.other_security.begin(), s.other_security.end(),
                   [](std::uint8_t v) { return v != 0; }))) {
    return fail(c.where + ": definition versions 0 to 2 have no properties record to keep security levels");
  }
  if (form.definition_version >= 8 && std::any_of(s.other_security.begin() + 2, s.other_security.end(),
                                                  [](std::uint8_t v) { return v != 0; })) {
    return fail(c.where +
                ": the 6-byte properties record of definition version 8 and later keeps only the "
                "first two further security levels");
  }

  if (s.fields.size() > 255) return fail(c.where + ": a form has at most 255 fields");
  std::set<std::string> field_names;
  // Sized once before the loop, so the references to the fields stay valid while they are filled
  // in.
  form.fields.resize(s.fields.size());
  for (std::size_t i = 0; i < s.fields.size(); ++i) {
    LaidField& f = form.fields[i];
    f.def = s.fields[i];
    // Compared in upper case because values and indexes find their fields ignoring case; the
    // lookups count on at most one match.
    if (!field_names.insert(upper(f.def.name)).second) {
      return fail(c.where + ": field name " + quoted(f.def.name) + " is used twice");
    }
    if (int rc = lay_out_field(c, form, f); rc != kBuildOk) return rc;
  }
  // Positions and record length have to be known before any record image is made, and the compound
  // indexes need the fields' key sizes.
  if (int rc = lay_out_positions(c, form); rc != kBuildOk) return rc;
  if (int rc = lay_out_texts(c, form); rc != kBuildOk) return rc;
  if (int rc = lay_out_compounds(c, form); rc != kBuildOk) return rc;

  if (!form.has_data_file && !records.empty()) {
    return fail(c.where + ": type word " + hex4(s.type) +
                " gives the form no data file, so it holds no records");
  }
  form.records.reserve(records.size());
  for (std::size_t r = 0; r < records.size(); ++r) {
    // Starts from zeros, so the flag bytes, the bit set and any gaps between placed fields have a
    // defined content.
    std::vector<std::uint8_t> image(form.record_length, 0);
    if (int rc = encode_image(
            c, form, records[r].values, [&] { return c.where + ", records[" + std::to_string(r) + "]"; },
            image);
        rc != kBuildOk) {
      return rc;
    }
    // No stored field can begin below the end of the bit set, so byte 0 is free for the status.
    image[0] = records[r].deleted ? kStatusDeleted : kStatusLive;
    if (records[r].deleted) ++form.deleted_records;
    form.records.push_back(std::move(image));
  }
  // Encoded like a record, but it gets no status here and takes no part in the required and unique
  // checks.
  if (s.default_record) {
    std::vector<std::uint8_t> image(form.record_length, 0);
    if (int rc = encode_image(
            c, form, *s.default_record, [&] { return c.where + ", default record"; }, image);
        rc != kBuildOk) {
      return rc;
    }
    if (image.size() < 2) return fail(c.where + ": a default record needs a record of 2 bytes or more");
    form.default_record = std::move(image);
  }
  // Turning this off skips the blank and duplicate checks alone; a value that cannot be encoded
  // has already been refused above.
  if (schema.check_records) {
    if (int rc = check_records(c, form); rc != kBuildOk) return rc;
  }
  return kBuildOk;
}

}  // namespace

// Builds the users' form as an ordinary definition with one record per user, so lay_out_form
// handles it like a form of the schema.
FormDef users_form(const Schema& schema) {
  FormDef f;
  f.name = "Users";
  f.type = schema.users_type;
  // With the letter B this gives USERBAAA.DBM, within the 8.3 limit that lay_out_form checks.
  f.data_file = std::string("USER") + schema.letter + "AAA.DBM";
  // Only High-level users may use the form (definitions of version 3 and
  // later keep form security).
  if (schema.definition_version > 2)
    f.view_security = f.modify_security = f.enter_security = f.delete_security = 1;
  auto field = [](const char* name, std::uint8_t type, int length, int position) {
    FieldDef s;
    s.name = name;
    s.type = type;
    s.length = length;
    s.position = position;
    return s;
  };
  // The positions leave no gaps: 2 flag bytes and 1 byte of bit set end at 3, then 3+15=18,
  // 18+8=26, 26+1=27, 27+15=42 and 42+20=62. The record is 63 bytes long. Adding a field or
  // changing a length means recomputing the positions after it, and the limits on user texts in
  // lay_out must match these lengths.
  f.fields = {field("User Name", kText, 15, 3),        field("Password", kText, 8, 18),
              field("Security Level", kNumber, 1, 26), field("Screen Style", kText, 15, 27),
              field("Start-up Menu", kText, 20, 42),   field("Help Level", kNumber, 1, 62)};
  for (const UserDef& u : schema.users) {
    Record r;
    r.deleted = u.deleted;
    // The names must match the fields above. Keeping them in the same order lets encode_image find
    // each one at the first try.
    r.values = {{"User Name", Value::of_text(u.name)},
                {"Password", Value::of_text(u.password)},
                {"Security Level", Value::of_bytes({u.level})},
                {"Screen Style", Value::of_text(u.screen_style)},
                {"Start-up Menu", Value::of_text(u.startup_menu)},
                {"Help Level", Value::of_bytes({u.help_level})}};
    f.records.push_back(std::move(r));
  }
  return f;
}

// Builds the one-record configuration form. Only the listed settings are fields; the bytes between
// them belong to no field and stay zero in the record.
FormDef configuration_form(const Schema& schema, std::uint8_t version) {
  const bool v5 = version == 5;
  FormDef f;
  f.name = "Configuration";
  f.type = schema.configuration_type;
  f.data_file = std::string("CONF") + schema.letter + "AAA.DBM";
  if (schema.definition_version > 2)
    f.view_security = f.modify_security = f.enter_security = f.delete_security = 1;
  struct Item {
    const char* name;
    int position;
    std::uint8_t value;
  };
  // Version 5 places every item 181 bytes further on than the other versions, for example 308
  // against 127. The last field ends the record, which is therefore 334 or 153 bytes long.
  const Item items[] = {{"Language", v5 ? 308 : 127, schema.language},
                        {"Date Standard", v5 ? 309 : 128, schema.date_standard},
                        {"Base Year", v5 ? 324 : 143, schema.base_year},
                        {"Form Lock", v5 ? 328 : 147, schema.form_lock},
                        {"Record Lock", v5 ? 329 : 148, schema.record_lock},
                        {"Network Type", v5 ? 333 : 152, schema.network_type}};
  Record r;
  for (const Item& item : items) {
    FieldDef s;
    s.name = item.name;
    s.type = kNumber;
    s.length = 1;
    s.position = item.position;
    f.fields.push_back(s);
    r.values.push_back({item.name, Value::of_bytes({item.value})});
  }
  f.records.push_back(std::move(r));
  return f;
}

// Settles the database's own properties first, since every form depends on them, then lays out the
// forms, and last gives out file names, which needs all forms at once. It stops at the first
// problem, and `layout` is then only partly filled.
int lay_out(const Schema& schema, Layout* layout, std::string* error) {
  const Failure fail(error);
  Layout& L = *layout;
  L = Layout{};
  // Only a pointer is kept, so the schema must outlive the layout.
  L.schema = &schema;

  switch (schema.dictionary_version) {
    case DictionaryVersion::V5:
    case DictionaryVersion::V8: {
      const int v = static_cast<int>(schema.dictionary_version);
      if (schema.dataease_version >= 0 && schema.dataease_version != v) {
        return fail("database: a version " + std::to_string(v) + " dictionary has DataEase version " +
                    std::to_string(v));
      }
      L.version = static_cast<std::uint8_t>(v);
      break;
    }
    case DictionaryVersion::Oldest: {
      // Without a given version the oldest layout counts as 4. Versions 5 and 8 are refused
      // because the version number alone selects the dictionary layout further down, and they have
      // dictionary versions of their own.
      const int v = schema.dataease_version >= 0 ? schema.dataease_version : 4;
      if (v == 5 || v == 8 || v > 255) {
        return fail(
            "database: the oldest dictionary layout has a DataEase version other than 5 and 8 (0 to 255)");
      }
      L.version = static_cast<std::uint8_t>(v);
      break;
    }
    default:
      return fail("database: the dictionary version is 5, 8 or the oldest layout");
  }
  const DictionaryLayout& d = dictionary_layout(L.version);
  L.dictionary_record_length = d.record_length;

  if (!valid_name(schema.database_name, d.database_name_length)) {
    return fail("database: the database name has 1 to " + std::to_string(d.database_name_length) +
                " characters in this dictionary version");
  }
  L.database_name = schema.database_name;
  // The letter becomes part of the file names, and lower case is refused rather than converted.
  if (!((schema.letter >= 'A' && schema.letter <= 'Z') || (schema.letter >= '0' && schema.letter <= '9'))) {
    return fail("database: the database letter is A to Z or 0 to 9");
  }
  if (schema.key) {
    std::copy(schema.key->begin(), schema.key->end(), L.database_key);
  } else {
    // The letter is hashed with the name, so databases of the same name but different letters get
    // different keys.
    key_bytes(fnv1a(upper(schema.database_name) + schema.letter), L.database_key);
  }
  if (schema.base_year > 99) return fail("database: the base year is a two-digit year, 0 to 99");
  L.zterm_extension = zterm_extension(schema.language);
  L.description_extension = description_extension(schema.language);

  if (!schema.system_forms && !schema.users.empty()) {
    return fail("users: users are records of the system form \"Users\", which system_forms leaves out");
  }
  for (std::size_t i = 0; i < schema.users.size(); ++i) {
    const UserDef& u = schema.users[i];
    const std::string where = "users[" + std::to_string(i) + "]";
    // The text limits here are the field lengths in users_form. Checking them now lets the message
    // name the user instead of a record of the system form. A password may be empty, a name may
    // not.
    if (!valid_name(u.name, 15)) return fail(where + ": a user name has 1 to 15 characters");
    if (u.password.size() > 8 || u.password.find('\0') != std::string::npos) {
      return fail(where + ": a password has at most 8 characters");
    }
    if (u.level < 1 || u.level > 9) return fail(where + ": the security level is 1 (highest) to 9");
    if (u.screen_style.size() > 15) return fail(where + ": a screen style has at most 15 characters");
    if (u.startup_menu.size() > 20) return fail(where + ": a start-up menu has at most 20 characters");
  }

  // The records are read from the schema where they are, not copied.
  std::vector<FormDef> system_defs;
  // The system forms come first and so take dictionary records 1 and 2; the schema's forms follow
  // in their given order.
  if (schema.system_forms) {
    system_defs.push_back(users_form(schema));
    system_defs.push_back(configuration_form(schema, L.version));
  }
  // Points into `system_defs` and the schema, so neither may change from here on; growing
  // `system_defs` would leave the pointers dangling.
  std::vector<const FormDef*> defs;
  defs.reserve(system_defs.size() + schema.forms.size());
  for (const FormDef& given : system_defs) defs.push_back(&given);
  for (const FormDef& given : schema.forms) defs.push_back(&given);
  if (defs.size() + 1 > 32767) return fail("forms: a dictionary holds at most 32,766 forms");

  std::set<std::string> form_names;
  L.forms.resize(defs.size());
  for (std::size_t i = 0; i < defs.size(); ++i) {
    LaidForm& form = L.forms[i];
    form.def = without_records(*defs[i]);
    form.dictionary_number = static_cast<std::uint16_t>(i + 1);
    // A deleted form does not claim its name, so it may share it with a live form or with another
    // deleted one.
    if (!form.def.deleted && !form_names.insert(upper(form.def.name)).second) {
      return fail("form " + quoted(form.def.name) + ": the form name is used twice" +
                  (schema.system_forms ? " (\"Users\" and \"Configuration\" are the system forms')" : ""));
    }
    if (int rc = lay_out_form(L, fail, form, defs[i]->records); rc != kBuildOk) return rc;
  }

  // Data file names: the given ones must differ in their base names (the
  // index and definition files take the base name); the others are made up.
  std::set<std::string> bases = {upper(std::string("RDRR") + schema.letter + "AAA")};
  // All given names are entered before any name is made up, so a made-up name gives way to a given
  // one even if that form comes later.
  for (LaidForm& form : L.forms) {
    if (form.data_file.empty()) continue;
    if (!bases.insert(upper(base_of(form.data_file))).second) {
      return fail("form " + quoted(form.def.name) + ": data file " + quoted(form.data_file) +
                  " has the base name of another form's data file or of the dictionary");
    }
  }
  for (LaidForm& form : L.forms) {
    if (!form.data_file.empty()) continue;
    // The first four ASCII letters or digits of the form name, padded with X: "Order Items" gives
    // ORDE and "R&D" gives RDXX. The database letter makes the fifth character.
    std::string prefix;
    for (char ch : form.name) {
      if (prefix.size() < 4 &&
          ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))) {
        prefix.push_back(ch);
      }
    }
    prefix = upper(prefix);
    prefix.resize(4, 'X');
    prefix.push_back(schema.letter);
    bool placed = false;
    // Counts through three letters as digits of base 26: 0 is AAA, 1 is AAB, 26 is ABA, 676 is BAA
    // and 17,575 is ZZZ. With the five characters before them they fill the eight of a DOS base
    // name.
    for (int n = 0; n < 26 * 26 * 26 && !placed; ++n) {
      std::string base = prefix;
      base.push_back(static_cast<char>('A' + n / 676));
      base.push_back(static_cast<char>('A' + n / 26 % 26));
      base.push_back(static_cast<char>('A' + n % 26));
      // The insertion both tests the name and reserves it for this form. `base` is already in
      // upper case, as the set's entries are.
      if (bases.insert(base).second) {
        form.data_file = base + ".DBM";
        placed = true;
      }
    }
    if (!placed) return fail("form " + quoted(form.def.name) + ": no free data file name");
  }
  // Runs once every form has its data file name. Definitions in the DataEase directory keep the
  // name that lay_out_form gave them.
  for (LaidForm& form : L.forms) {
    form.base = base_of(form.data_file);
    if (form.definition_place == DefinitionPlace::Database) {
      form.definition_file = form.base + "." + form.definition_extension;
    }
  }
  return kBuildOk;
}

}  // namespace dbbuild
