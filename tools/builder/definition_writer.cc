// Form definition files (B.TDF, B.DBA, and the system descriptions).
//
// A file of records: a 16-bit length word, in tagged files a 16-bit tag word,
// then the data. A tagged file starts with a 22-byte file header, "DET" and
// 19 zero bytes. Bit 15 of the first length word marks a protected file.
//
//   order  record         tag  length                    written as
//   1      header          1   23                        [0] definition version, [2] SQL version
//   2      properties      2   11 (versions 3-7)         [0..3] view, modify, enter, delete security,
//                              6 (8 and later)           [4..8] further levels, [9..10] help;
//                              absent (0 to 2)           a 6-byte record stops after [5]
//   3      fields          3   count x descriptor size   one descriptor per field (below)
//   4      choices         4   6 x entries               6-byte entries, entry 0 zero
//   5      field names     5   any                       count, then 21-byte name slots
//   6      choice names    6   any                       NUL-ended texts, offset 0 a NUL
//   7, 8   (not read)      7, 8  0
//   9      compound        22  0                         version 5 databases only
//                          23  2                         number of compound indexes
//                          24  51 each                   one per compound index (below)
//   10     default record  -   record length, or 0       no tag word even in tagged files
//
// Field descriptor, offsets by descriptor size (12 bytes: definition version
// 0; 16: 1 to 7; 18: 8, 9, and 10 or later with SQL version below 4; 20: 10 or
// later with SQL version 4 or later); "-" = not kept:
//
//   field                       12   16   18   20
//   name offset (u16)            0    0    0    0
//   type                         2    2    2    2
//   display size                 3    3    3    3
//   numeric type                 4    4    4    4   (bytes 4-5: the custom mask's
//   significant digits           5    5    5    5    offset for format 127)
//   format                       6    6    6    6
//   data length                  7    7    7    8
//   attributes                   8    8    8    9
//   index type                   -    -    9   10
//   position (u16)               9    9   12   13
//   derivation                  11   11   14   15
//   view | write security << 4   -   12   15   17
//   colour                       -   13    -    -
//   help (u16)                   -   14   16   18
//
// Compound index record (51 bytes): [0..20] name, [21] number, [23] the
// further word, [25] fast text, [27] field count, [29..48] ten field numbers
// counted from 1, [49] unique; every number 16-bit.
#include <cstdint>
#include <vector>

#include "engine/form_definition_format.h"
#include "tools/builder/layout.h"

namespace dbbuild {

namespace {

constexpr std::size_t kFileHeader = 22;
constexpr std::uint16_t kProtectedBit = 0x8000;

std::vector<std::uint8_t> descriptor(const LaidForm& form, const LaidField& f) {
  const std::size_t size = form.descriptor_size;
  std::vector<std::uint8_t> d(size, 0);
  put16(d, 0, f.name_offset);
  d[2] = f.type;
  d[3] = f.display_size;
  d[4] = f.numeric_type;
  d[5] = f.significant_digits;
  d[6] = f.format;
  const std::uint8_t security =
      static_cast<std::uint8_t>((f.def.view_security & 0x0F) | ((f.def.write_security & 0x0F) << 4));
  switch (size) {
    case 12:
    case 16:
      d[7] = f.data_length;
      d[8] = f.attributes;
      put16(d, 9, f.position);
      d[11] = f.derivation;
      if (size == 16) {
        d[12] = security;
        d[13] = f.def.colour;
        put16(d, 14, f.help);
      }
      break;
    case 18:
      d[7] = f.data_length;
      d[8] = f.attributes;
      d[9] = f.def.index_type;
      put16(d, 12, f.position);
      d[14] = f.derivation;
      d[15] = security;
      put16(d, 16, f.help);
      break;
    default:
      d[8] = f.data_length;
      d[9] = f.attributes;
      d[10] = f.def.index_type;
      put16(d, 13, f.position);
      d[15] = f.derivation;
      d[17] = security;
      put16(d, 18, f.help);
      break;
  }
  return d;
}

class DefinitionOut {
 public:
  DefinitionOut(bool tagged, bool protect) : tagged_(tagged), protected_(protect) {
    if (tagged_) {
      out_.assign(kFileHeader, 0);
      out_[0] = 'D';
      out_[1] = 'E';
      out_[2] = 'T';
    }
  }

  void record(std::uint16_t tag, std::vector<std::uint8_t> data, bool scrambled) {
    std::uint16_t length = static_cast<std::uint16_t>(data.size());
    if (first_ && protected_) length |= kProtectedBit;
    first_ = false;
    word(length);
    if (tagged_) word(tag);
    if (scrambled && protected_) developer_scramble_record(data);
    out_.insert(out_.end(), data.begin(), data.end());
  }

  // The default record: no tag word.
  void untagged(const std::vector<std::uint8_t>& data) {
    word(static_cast<std::uint16_t>(data.size()));
    out_.insert(out_.end(), data.begin(), data.end());
  }

  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  void word(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v));
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
  }

  bool tagged_;
  bool protected_;
  bool first_ = true;
  std::vector<std::uint8_t> out_;
};

}  // namespace

void developer_scramble_record(std::vector<std::uint8_t>& b) {
  const std::size_t n = b.size();
  if (n == 0) return;
  const auto n8 = static_cast<std::uint8_t>(n);
  if (n == 1) {
    b[0] = static_cast<std::uint8_t>(b[0] + 1);
    return;
  }
  // Unscrambling turns b[1] into b[1] + n, each later byte into
  // b[i+2] - (K[i mod 9] - b[0]) + (n + i + 2) x b[1] (with the new b[1]),
  // and finally b[0] into b[0] + b[1] x n: undone here in reverse order.
  const std::uint8_t p1 = b[1];
  const auto s0 = static_cast<std::uint8_t>(b[0] - p1 * n8);
  for (std::size_t i = 0; i + 2 < n; ++i) {
    const auto factor = static_cast<std::uint8_t>(n + i + 2);
    b[i + 2] = static_cast<std::uint8_t>(b[i + 2] + (kDeveloperKey[i % 9] - s0) - factor * p1);
  }
  b[0] = s0;
  b[1] = static_cast<std::uint8_t>(p1 - n8);
}

std::vector<std::uint8_t> definition_file(const Layout& layout, const LaidForm& form) {
  const FormDef& s = form.def;
  DefinitionOut out(s.tagged, s.protected_);

  std::vector<std::uint8_t> header(23, 0);
  header[0] = form.definition_version;
  header[2] = form.sql_version;
  out.record(1, header, false);

  if (form.definition_version > 2) {
    std::vector<std::uint8_t> p(form.definition_version < 8 ? 11 : 6, 0);
    p[0] = s.view_security;
    p[1] = s.modify_security;
    p[2] = s.enter_security;
    p[3] = s.delete_security;
    for (std::size_t i = 0; i < 5 && 4 + i < p.size(); ++i) p[4 + i] = s.other_security[i];
    if (p.size() == 11) put16(p, 9, form.help);
    out.record(2, p, false);
  }

  std::vector<std::uint8_t> fields;
  for (const LaidField& f : form.fields) {
    std::vector<std::uint8_t> d = descriptor(form, f);
    fields.insert(fields.end(), d.begin(), d.end());
  }
  out.record(3, fields, true);
  out.record(4, form.choices, true);
  out.record(5, form.names, false);
  out.record(6, form.strings, true);
  out.record(7, {}, false);
  out.record(8, {}, false);

  if (layout.version == 5) {
    out.record(22, {}, false);
    std::vector<std::uint8_t> count(2, 0);
    put16(count, 0, static_cast<std::uint16_t>(form.compounds.size()));
    out.record(23, count, false);
    for (const LaidCompound& x : form.compounds) {
      std::vector<std::uint8_t> r(51, 0);
      put_text(r, 0, x.def.name, 20);
      put16(r, 21, x.number);
      put16(r, 23, x.def.unknown);
      put16(r, 25, x.def.fast_text ? 1 : 0);
      put16(r, 27, static_cast<std::uint16_t>(x.fields.size()));
      for (std::size_t k = 0; k < x.fields.size(); ++k)
        put16(r, 29 + 2 * k, static_cast<std::uint16_t>(x.fields[k] + 1));
      put16(r, 49, x.def.unique ? 1 : 0);
      out.record(24, r, false);
    }
  }
  out.untagged(form.default_record ? *form.default_record : std::vector<std::uint8_t>{});
  return out.take();
}

}  // namespace dbbuild
