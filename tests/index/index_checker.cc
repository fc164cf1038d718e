#include "index_checker.h"

#include <algorithm>
#include <cstring>

#include "engine/context.h"
#include "engine/engine.h"
#include "engine/form.h"
#include "maintain/check_finding.h"
#include "maintain/index_check.h"

namespace {

// The live records of the caller's map; every other record counts as
// deleted.
class LiveMap final : public IndexCheckRecords {
 public:
  explicit LiveMap(const std::map<std::int32_t, std::vector<std::uint8_t>>& live, std::uint16_t key_length)
      : live_(live), key_length_(key_length) {
    for (const auto& [record, key] : live)
      if (record >= 0) places_ = std::max(places_, static_cast<std::uint32_t>(record) + 1);
  }
  std::uint32_t places() const override { return places_; }
  bool live(std::uint32_t record) const override {
    return live_.count(static_cast<std::int32_t>(record)) != 0;
  }
  std::int32_t key_of(std::uint32_t record, std::uint8_t* key) override {
    const std::vector<std::uint8_t>& wanted = live_.at(static_cast<std::int32_t>(record));
    std::memset(key, 0, key_length_);
    std::memcpy(key, wanted.data(), std::min<std::size_t>(wanted.size(), key_length_));
    // A key of another length can be no index's key: make it differ.
    if (wanted.size() != key_length_ && key_length_ > 0) key[0] = static_cast<std::uint8_t>(~key[0]);
    return 1;
  }

 private:
  const std::map<std::int32_t, std::vector<std::uint8_t>>& live_;
  std::uint16_t key_length_;
  std::uint32_t places_ = 0;
};

}  // namespace

std::string check_index(const std::map<std::int32_t, std::vector<std::uint8_t>>& live) {
  DB* db = QMI_context().connection;
  if (db == nullptr || db->index == nullptr) return "no current index";
  std::vector<CheckFinding> findings;
  LiveMap records(live, db->index->key_length);
  FindingSink sink(findings, "", check_name(db->index->name, sizeof db->index->name));
  // A head that names an earlier slot than its chain's last is what a save
  // killed between its two duplicates writes leaves; these callers accept it.
  IndexCheckOptions options;
  options.head_names_last_slot = false;
  const std::int32_t rc = QMI_check_index(records, sink, options);
  sink.finish();
  if (rc < 0) return "the walk failed with " + std::to_string(rc);
  if (findings.empty()) return "";
  const CheckFinding& first = findings.front();
  std::string out = first.what;
  if (first.block >= 0) out += " [block " + std::to_string(first.block) + "]";
  if (first.record >= 0) out += " [record " + std::to_string(first.record) + "]";
  if (findings.size() > 1) out += " (" + std::to_string(findings.size() - 1) + " further findings)";
  return out;
}
