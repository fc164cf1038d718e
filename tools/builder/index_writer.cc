// Index files: B.Inn for the index of field nn - 1, B.Mnn for compound index
// nn (two upper-case hex digits). The builder writes them empty: block 0, the
// control record, and no tables.
//
// Control record (512 bytes, all numbers little-endian, other bytes 0):
//
//   offset  size  contents
//   0       2     0
//   2       4     blocks in the file: 1
//   6       1     0
//   7       1     flags: 0x08 for scheme 1 (one entry per record)
//   8       2     key length
//   10      2     entries per table: 504 / (key length + 9)
//   12      2     12
//   14      4     last duplicates table: 0
//   18      4     first (root) table: -1, the index is empty
//   22      2     number of key fields
//   24      2     record offset of the first key field
//   26      2     key size of the first key field
//   28      1     field type of the first key field
//   29      1     numeric type of the first key field
//   30      2     0
// DataEase 5 databases also: field index, the key size at 32 (2 bytes);
// compound index, per key field k at 48 + 10k: record offset, key size,
// field size, field type, field number + 1 (2 bytes each), and the first 20
// characters of the index name at 148.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/builder/layout.h"

namespace dbbuild {

namespace {

constexpr std::size_t kBlock = 512;

std::vector<std::uint8_t> control_record(const Layout& layout, const LaidForm& form, bool compound,
                                         std::uint16_t key_length, std::uint8_t scheme,
                                         const std::vector<std::size_t>& key_fields,
                                         const std::string& name) {
  std::vector<std::uint8_t> b(kBlock, 0);
  put32(b, 2, 1);
  b[7] = scheme != 0 ? 0x08 : 0x00;
  put16(b, 8, key_length);
  put16(b, 10, static_cast<std::uint16_t>(504 / (key_length + 9)));
  put16(b, 12, 12);
  put32(b, 14, 0);
  put32(b, 18, 0xFFFFFFFFu);
  put16(b, 22, static_cast<std::uint16_t>(key_fields.size()));
  const LaidField& first = form.fields[key_fields.front()];
  put16(b, 24, first.position);
  put16(b, 26, first.key_size);
  b[28] = first.type;
  b[29] = first.numeric_type;
  if (layout.version == 5) {
    if (!compound) {
      put16(b, 32, first.key_size);
    } else {
      for (std::size_t k = 0; k < key_fields.size(); ++k) {
        const LaidField& f = form.fields[key_fields[k]];
        const std::size_t at = 48 + 10 * k;
        put16(b, at, f.position);
        put16(b, at + 2, f.key_size);
        put16(b, at + 4, f.engine_length);
        put16(b, at + 6, f.type);
        put16(b, at + 8, static_cast<std::uint16_t>(key_fields[k] + 1));
      }
      put_text(b, 148, name, 20);
    }
  }
  return b;
}

std::string extension(char letter, unsigned number) {
  char b[8];
  std::snprintf(b, sizeof b, ".%c%02X", letter, number & 0xFFu);
  return b;
}

}  // namespace

std::vector<OutputFile> index_files(const Layout& layout, const LaidForm& form) {
  std::vector<OutputFile> files;
  for (std::size_t i = 0; i < form.fields.size(); ++i) {
    const LaidField& f = form.fields[i];
    if (!f.has_index) continue;
    const bool fast = (f.def.index_type & kFastText) != 0;
    OutputFile file;
    file.name = form.base + extension('I', static_cast<unsigned>(i + 1));
    file.bytes =
        control_record(layout, form, false, fast ? 4 : f.key_size, f.def.index_scheme, {i}, f.def.name);
    files.push_back(std::move(file));
  }
  for (const LaidCompound& x : form.compounds) {
    OutputFile file;
    file.name = form.base + extension('M', x.number);
    file.bytes = control_record(layout, form, true, x.key_length, x.def.scheme, x.fields, x.def.name);
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace dbbuild
