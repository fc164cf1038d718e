#include "platform/codepage.h"

#include <errno.h>
#include <iconv.h>
#include <strings.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/profile.h"

namespace platform {
namespace {

constexpr const char* kDefaultOem = "CP437";
constexpr const char* kDefaultClient = "UTF-8";
constexpr std::size_t kNameSize = 64;
// iconv_open's failure value, (iconv_t)-1, is by definition an integer made a
// pointer.
const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)

// The configured character sets. `generation` changes with every setting,
// so that each thread's cached conversion descriptors know when to reopen.
struct Charsets {
  std::mutex mutex;
  bool loaded = false;
  char oem[kNameSize] = {};
  char client[kNameSize] = {};
  std::atomic<unsigned> generation{1};
};

Charsets& charsets() {
  static Charsets* c = new Charsets;
  return *c;
}

void copy_name(char (&to)[kNameSize], const char* from) {
  std::size_t n = std::strlen(from);
  if (n >= kNameSize) n = kNameSize - 1;
  std::memcpy(to, from, n);
  to[n] = '\0';
}

// Reads an unset name from ODBCINST.INI; the caller holds the mutex.
void load_setting(char (&name)[kNameSize], const char* key, const char* default_value) {
  if (name[0] != '\0') return;
  try {
    std::string value = profile_get(kDriverSection, key, default_value, kNameSize - 1, kOdbcinstIni);
    copy_name(name, value.empty() ? default_value : value.c_str());
  } catch (...) {
    copy_name(name, default_value);
  }
}

// Reads the unset names; the caller holds the mutex.
void load_settings(Charsets& c) {
  if (c.loaded) return;
  load_setting(c.oem, "OEM Code Page", kDefaultOem);
  load_setting(c.client, "Client Charset", kDefaultClient);
  c.loaded = true;
}

bool convertible(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == kNoConversion) return false;
  iconv_close(cd);
  return true;
}

bool is_utf8(const char* name) { return strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "UTF8") == 0; }

// One thread's open conversions; iconv descriptors must not be shared
// between threads.
struct Converters {
  unsigned generation = 0;
  static constexpr int kDirections = 6;
  iconv_t descriptor[kDirections] = {kNoConversion, kNoConversion, kNoConversion,
                                     kNoConversion, kNoConversion, kNoConversion};
  bool source_utf8[kDirections] = {false, false, false, true, true, false};

  void close_all() {
    for (iconv_t& cd : descriptor) {
      if (cd != kNoConversion) iconv_close(cd);
      cd = kNoConversion;
    }
  }
  ~Converters() { close_all(); }

  iconv_t get(CodepageDirection direction, bool* utf8_source) {
    Charsets& c = charsets();
    unsigned current = c.generation.load();
    if (generation != current) {
      close_all();
      std::lock_guard lock(c.mutex);
      load_settings(c);
      descriptor[0] = iconv_open(c.oem, c.client);    // ClientToOem
      descriptor[1] = iconv_open(c.client, c.oem);    // OemToClient
      descriptor[2] = iconv_open("UTF-8", c.oem);     // OemToUtf8
      descriptor[3] = iconv_open(c.oem, "UTF-8");     // Utf8ToOem
      descriptor[4] = iconv_open(c.client, "UTF-8");  // Utf8ToClient
      descriptor[5] = iconv_open("UTF-8", c.client);  // ClientToUtf8
      source_utf8[0] = is_utf8(c.client);
      source_utf8[1] = is_utf8(c.oem);
      source_utf8[2] = source_utf8[1];
      source_utf8[5] = source_utf8[0];
      generation = current;
    }
    int i = static_cast<int>(direction);
    *utf8_source = source_utf8[i];
    return descriptor[i];
  }
};

thread_local Converters converters;

// Length of the invalid or incomplete character at `p`: a UTF-8 lead byte
// with its continuation bytes, else one byte.
std::size_t bad_character_length(const char* p, std::size_t left, bool utf8) {
  if (!utf8) return 1;
  std::size_t n = 1;
  while (n < left && n < 4 && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80) ++n;
  return n;
}

}  // namespace

CodepageSetting codepage_unusable_setting(std::string* charset) noexcept {
  try {
    Charsets& c = charsets();
    std::lock_guard lock(c.mutex);
    load_settings(c);
    CodepageSetting unusable = CodepageSetting::None;
    if (!convertible("UTF-8", c.oem) || !convertible(c.oem, "UTF-8"))
      unusable = CodepageSetting::OemCodePage;
    else if (!convertible(c.client, c.oem) || !convertible(c.oem, c.client))
      unusable = CodepageSetting::ClientCharset;
    if (charset != nullptr && unusable != CodepageSetting::None)
      *charset = unusable == CodepageSetting::OemCodePage ? c.oem : c.client;
    return unusable;
  } catch (...) {
    // Only the lock or the name's copy can throw: nothing is known to be
    // wrong with the settings.
    return CodepageSetting::None;
  }
}

void codepage_set_charsets(const char* oem, const char* client) {
  Charsets& c = charsets();
  std::lock_guard lock(c.mutex);
  copy_name(c.oem, oem ? oem : "");
  copy_name(c.client, client ? client : "");
  c.loaded = false;
  c.generation.fetch_add(1);
}

int codepage_convert(CodepageDirection direction, const char* in, std::size_t in_length, char* out,
                     std::size_t out_size, std::size_t* out_length) noexcept {
  *out_length = 0;
  if (out_size == 0) return in_length == 0 ? 0 : 1;
  out[0] = '\0';
  bool utf8_source = false;
  iconv_t cd = converters.get(direction, &utf8_source);
  if (cd == kNoConversion) return -1;

  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // initial shift state
  char* source = const_cast<char*>(in);           // iconv's prototype; it does not write the source
  std::size_t source_left = in_length;
  char* target = out;
  std::size_t target_left = out_size - 1;  // room for the terminator
  int result = 0;
  bool substituted = false;
  while (source_left > 0) {
    if (iconv(cd, &source, &source_left, &target, &target_left) != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      result = 1;
      break;
    }
    // EILSEQ (invalid or unconvertible) or EINVAL (cut-off sequence at the
    // end): one '?' for the character.
    if (target_left == 0) {
      result = 1;
      break;
    }
    *target++ = '?';
    --target_left;
    substituted = true;
    std::size_t skip = bad_character_length(source, source_left, utf8_source);
    source += skip;
    source_left -= skip;
  }
  if (result == 0 && iconv(cd, nullptr, nullptr, &target, &target_left) == static_cast<std::size_t>(-1))
    result = 1;
  *target = '\0';
  *out_length = static_cast<std::size_t>(target - out);
  return result == 0 && substituted ? 2 : result;
}

std::size_t codepage_client_bytes_per_character() noexcept {
  // Measured once per setting of the character sets, from the 255 OEM
  // characters one by one.
  static std::atomic<unsigned> measured_generation{0};
  static std::atomic<std::size_t> measured{1};
  const unsigned generation = charsets().generation.load();
  if (measured_generation.load(std::memory_order_acquire) == generation) return measured.load();
  std::size_t widest = 1;
  for (int byte = 1; byte < 256; ++byte) {
    const char in = static_cast<char>(byte);
    char out[8];
    std::size_t length = 0;
    if (codepage_convert(CodepageDirection::OemToClient, &in, 1, out, sizeof out, &length) < 0) break;
    if (length > widest) widest = length;
  }
  measured.store(widest);
  measured_generation.store(generation, std::memory_order_release);
  return widest;
}

}  // namespace platform
