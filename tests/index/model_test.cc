// Random additions and removals against an in-memory model (std::multimap
// in key order): after every batch the index checker walks the tree, a full
// index-order scan must equal the model, and point lookups (present keys,
// absent keys, keys between) must find what the model says. Fixed seeds.
// VARNHOLT_INDEX_MODEL_ENTRIES sets the entries added per index kind
// (default 100000).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>

#include "index_fixture.h"

namespace index_test {
namespace {

struct Kind {
  const char* name;
  IndexShape shape;
};

const Kind kKinds[] = {
    {"Integer", shape({kNum})},
    {"Text", shape({kName})},
    {"Float", shape({kPrice})},
    {"Date", shape({kDay})},
    {"Compound", shape({kName, kSmall}, false, false, " D")},
    {"FastText", shape({kCode}, false, true)},
};

struct Param {
  int kind;
  bool scheme1;
};
void PrintTo(const Param& p, std::ostream* os) {
  *os << kKinds[p.kind].name << (p.scheme1 ? " scheme 1" : " scheme 0");
}

std::string param_name(const testing::TestParamInfo<Param>& info) {
  return std::string(kKinds[info.param.kind].name) + (info.param.scheme1 ? "Scheme1" : "Scheme0");
}

class ModelTest : public IndexTest, public testing::WithParamInterface<Param> {
 protected:
  struct KeyLess {
    bool operator()(const Bytes& a, const Bytes& b) const {
      return QMI_compare_index_keys(a.data(), b.data()) < 0;
    }
  };

  Values random_values(std::mt19937& rng, int domain) {
    std::uniform_int_distribution<int> pick(0, domain - 1);
    const int v = pick(rng);
    Values out;
    out.num = v * 7 - 1000;
    char name[21];
    std::snprintf(name, sizeof name, "K%05d", v / 3);
    out.name = name;
    out.price = static_cast<float>(v) * 0.5f - 300.0f;
    out.day = static_cast<std::uint32_t>(60000 + v * 3);
    out.small = static_cast<std::int16_t>(v % 3);
    // Fast text: long texts sharing their first ten characters collide.
    std::snprintf(name, sizeof name, "CODE%06d%c", v / 4, 'A' + v % 4);
    out.code = name;
    return out;
  }

  // The model's expectation in index order.
  std::vector<std::int32_t> expected(const std::multimap<Bytes, std::int32_t, KeyLess>& model, bool scheme1) {
    std::vector<std::int32_t> out;
    for (auto it = model.begin(); it != model.end();) {
      auto end = model.upper_bound(it->first);
      std::vector<std::int32_t> run;
      for (; it != end; ++it) run.push_back(it->second);
      if (scheme1) std::sort(run.begin(), run.end());
      out.insert(out.end(), run.begin(), run.end());
    }
    return out;
  }
};

TEST_P(ModelTest, RandomAddsAndRemovesMatchTheModel) {
  const Param p = GetParam();
  IndexShape shape = kKinds[p.kind].shape;
  shape.scheme1 = p.scheme1;
  if (shape.fast_text) form().fields[kCode].index_type = 0x10;
  make_indexes({shape});
  const char* env = std::getenv("VARNHOLT_INDEX_MODEL_ENTRIES");
  const int entries = env != nullptr ? std::atoi(env) : 100000;
  const int batches = 10;
  const int domain = std::max(8, entries / 4);
  std::mt19937 rng(20261218u + static_cast<unsigned>(p.kind * 2 + p.scheme1));
  std::multimap<Bytes, std::int32_t, KeyLess> model;
  std::vector<std::int32_t> live;
  int added = 0;
  for (int batch = 0; batch < batches; ++batch) {
    const int target = entries * (batch + 1) / batches;
    while (added < target) {
      // Two adds for each removal, so the index grows.
      const auto dice = static_cast<unsigned>(rng() % 6);
      if (!live.empty() && dice == 0) {
        // A modification: the record's entry moves to another key (or the
        // same one) under its own, possibly low, record number.
        const std::int32_t n = live[rng() % live.size()];
        const Bytes old_key = key_of(images_[n]);
        // Found as an UPDATE and its duplicate check find it: by key, then
        // on in index order while the current key is the record's key.
        form().current_record = -1;
        std::int32_t found = QMI_read_indexed_record(old_key.data(), ' ');
        Bytes current(old_key.size());
        for (std::size_t guard = model.count(old_key); found >= 0;
             found = QMI_read_next_indexed_record(' ')) {
          ASSERT_EQ(QMI_get_current_key(current.data()), 0) << "finding " << n;
          ASSERT_EQ(current, old_key) << "finding " << n;
          if (found == n) break;
          ASSERT_GT(guard--, 1u) << "finding " << n;
        }
        ASSERT_EQ(found, n);
        auto [b, e] = model.equal_range(old_key);
        for (auto it = b; it != e; ++it)
          if (it->second == n) {
            model.erase(it);
            break;
          }
        const Bytes record = rng() % 4 == 0 ? images_[n] : image(random_values(rng, domain));
        ASSERT_EQ(modify(n, record), 0) << "modifying " << n;
        model.emplace(key_of(images_[n]), n);
      } else if (!live.empty() && dice <= 2) {
        const std::size_t at = rng() % live.size();
        const std::int32_t n = live[at];
        live[at] = live.back();
        live.pop_back();
        const Bytes key = key_of(images_[n]);
        auto [b, e] = model.equal_range(key);
        for (auto it = b; it != e; ++it)
          if (it->second == n) {
            model.erase(it);
            break;
          }
        ASSERT_EQ(remove(n), 0) << "removing " << n;
      } else {
        const std::int32_t n = append(image(random_values(rng, domain)));
        ASSERT_EQ(add_entry(n), 0) << "adding " << n;
        model.emplace(key_of(images_[n]), n);
        live.push_back(n);
        ++added;
      }
    }
    ASSERT_EQ(check(), "") << "after batch " << batch;
    const std::vector<std::int32_t> want = expected(model, p.scheme1);
    ASSERT_EQ(scan(), want) << "after batch " << batch;
    form().current_record = -1;
    if (!want.empty()) {
      ASSERT_EQ(QMI_read_last_indexed_record(' '), want.back());
    }
    // Point lookups: keys of the domain, present or not, and what follows.
    for (int probe = 0; probe < 200; ++probe) {
      const Bytes key = key_of(image(random_values(rng, domain)));
      auto it = model.lower_bound(key);
      form().current_record = -1;
      const std::int32_t rc = QMI_read_indexed_record(key.data(), ' ');
      if (it == model.end()) {
        ASSERT_EQ(rc, kErrorEndOfFile);
        continue;
      }
      // The first record of the first key at or above the probe, in index
      // order: the first added (scheme 0) or the lowest number (scheme 1).
      std::int32_t first_record = it->second;
      if (p.scheme1)
        for (auto e = model.upper_bound(it->first), i = it; i != e; ++i)
          first_record = std::min(first_record, i->second);
      const auto first = std::find(want.begin(), want.end(), first_record);
      ASSERT_NE(first, want.end());
      if (QMI_compare_index_keys(it->first.data(), key.data()) == 0) {
        ASSERT_EQ(rc, first_record);
        for (auto next = first + 1; next != want.end() && next != first + 4; ++next)
          ASSERT_EQ(QMI_read_next_indexed_record(' '), *next);
      } else {
        ASSERT_EQ(rc, kErrorMatchingKeyNotFound);
        ASSERT_EQ(db_->search_record_number, first_record);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ModelTest,
                         testing::Values(Param{0, false}, Param{0, true}, Param{1, false}, Param{1, true},
                                         Param{2, false}, Param{2, true}, Param{3, false}, Param{3, true},
                                         Param{4, false}, Param{4, true}, Param{5, false}, Param{5, true}),
                         param_name);

}  // namespace
}  // namespace index_test
