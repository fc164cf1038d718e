// ORDER BY-shaped sorting: 1,000,000 sort records of 24 bytes (record
// number, a 12-byte text key, a 4-byte integer key DESC, a 4-byte REAL key)
// through ODBC_SQL_sort_tag_file, once in memory under the default "Sort
// Memory" and once spilled under a bound of 4 megabytes. Reports the time
// per sort and the peak resident memory of the process during the sort
// (the peak is reset before each sort through /proc/self/clear_refs). Not a
// test: run it by hand (VARNHOLT_BENCH_RECORDS changes the record count).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/little_endian.h"
#include "exec/sort.h"
#include "platform/temp_file.h"

namespace {

constexpr std::size_t kLength = 24;

std::int32_t record_count() {
  const char* env = std::getenv("VARNHOLT_BENCH_RECORDS");
  return env != nullptr ? std::max(1, std::atoi(env)) : 1000000;
}

// Peak resident set in kilobytes since the last reset.
long peak_kilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_OrderBy(benchmark::State& state) {
  const auto bound = static_cast<std::size_t>(state.range(0)) << 20;  // 0: the setting
  platform::temp_set_memory_bound(bound);
  const std::int32_t records = record_count();
  COL columns[3] = {};
  ORDITEM items[3] = {};
  const std::int32_t types[3] = {SQL_CHAR, SQL_INTEGER, SQL_REAL};
  const std::int32_t lengths[3] = {12, 4, 4};
  const char directions[3] = {'A', 'D', 'A'};
  const char data_types[3] = {'C', 'L', 'F'};
  std::int32_t offset = 4;
  for (int i = 0; i < 3; ++i) {
    columns[i].data_type = data_types[i];
    columns[i].field_type = 1;
    items[i] =
        ORDITEM{&columns[i], directions[i], types[i], offset, lengths[i], i < 2 ? &items[i + 1] : nullptr};
    offset += lengths[i];
  }
  std::mt19937 random(12345);
  long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    STMT stmt;
    std::memset(&stmt, 0, sizeof stmt);
    stmt.order_by = &items[0];
    stmt.sort_record_length = static_cast<std::int32_t>(kLength);
    std::unique_ptr<platform::TempFile> file = platform::TempFile::create(kLength);
    std::uint8_t record[kLength] = {};
    for (std::int32_t n = 0; n < records; ++n) {
      put_le32(record, 0, static_cast<std::uint32_t>(n));
      const auto r = static_cast<std::uint32_t>(random());
      for (int i = 0; i < 11; ++i) record[4 + i] = static_cast<std::uint8_t>('a' + (r >> (i * 2)) % 26);
      record[15] = 0;
      put_le32({record, kLength}, 16, static_cast<std::uint32_t>(random() % 1000));
      const float real = static_cast<float>(random() % 100000) / 7.0f;
      std::memcpy(record + 20, &real, 4);
      if (!file->append(record).ok()) state.SkipWithError("append failed");
    }
    stmt.sort_file = file.release();
    stmt.row_total = records;
    reset_peak();
    const long before = peak_kilobytes();
    state.ResumeTiming();
    if (ODBC_SQL_sort_tag_file(&stmt) != 0) state.SkipWithError(stmt.error.sqlstate);
    state.PauseTiming();
    peak = std::max(peak, peak_kilobytes());
    state.counters["peak_rss_MB_at_start"] = static_cast<double>(before) / 1024.0;
    state.counters["spilled"] = stmt.sort_file->spilled() ? 1 : 0;
    delete stmt.sort_file;
    state.ResumeTiming();
  }
  state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1024.0;
  state.counters["records"] = records;
  platform::temp_set_memory_bound(0);
}
BENCHMARK(BM_OrderBy)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
