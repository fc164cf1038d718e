// The DataEase network file DENETWRK.OVL as the network tests write and read
// it, byte by byte: 129 records of 33 bytes, slot records 0..127 (name in
// bytes 0-31, byte 32 a further byte), control record 128 (byte 30 the
// count of registered machines). And another DataEase user, who holds the
// file open (so that it is not reset) and may hold its registration bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file.h"

namespace network_test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kRecord = 33;
inline constexpr std::size_t kFileSize = 129 * kRecord;
inline constexpr std::size_t kControl = 128 * kRecord;
inline constexpr std::size_t kCount = kControl + 30;
inline constexpr std::size_t kSlotByte = kControl + 32;
inline constexpr std::int64_t kRegistrationBytes = 0xFFFFFFFE;

// A network file of zeros with `names` in slots 0, 1, ... ("" leaves a slot
// free), the count and the control record's byte 32 as given.
inline Bytes network_image(const std::vector<std::string>& names, std::uint8_t count,
                           std::uint8_t slot_byte = 0) {
  Bytes b(kFileSize, 0);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;  // a free slot
    std::memcpy(b.data() + i * kRecord, names[i].data(), names[i].size());
    b[i * kRecord + 32] = slot_byte;
  }
  b[kCount] = count;
  b[kSlotByte] = slot_byte;
  return b;
}

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The name in `slot` ("" for a free slot).
inline std::string slot_name(const Bytes& file, std::size_t slot) {
  const char* at = reinterpret_cast<const char*>(file.data() + slot * kRecord);
  return std::string(at, strnlen(at, 32));
}

// The names of the slots in use, by slot.
inline std::vector<std::string> names_in(const Bytes& file) {
  std::vector<std::string> names;
  for (std::size_t slot = 0; slot < 128 && (slot + 1) * kRecord <= file.size(); ++slot)
    names.push_back(slot_name(file, slot));
  while (!names.empty() && names.back().empty()) names.pop_back();
  return names;
}

// Another DataEase user of the network file: holds it open, shared, and
// takes its registration bytes when asked.
class OtherUser {
 public:
  explicit OtherUser(const std::filesystem::path& path) {
    handle_ =
        platform::file_open(path.string(), platform::ShareMode::DenyNone, platform::AccessMode::ReadWrite);
  }
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;
  ~OtherUser() {
    if (handle_ > 0) platform::file_close(handle_);
  }
  bool open() const { return handle_ > 0; }
  bool lock(std::int64_t offset, std::int64_t length) {
    return platform::file_lock(handle_, offset, length).ok();
  }
  bool unlock(std::int64_t offset, std::int64_t length) {
    return platform::file_unlock(handle_, offset, length).ok();
  }

 private:
  int handle_ = -1;
};

}  // namespace network_test
