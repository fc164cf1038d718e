// Point lookups and full index-order scans on a form of 1,000,000 records
// with a 4-byte integer index built through the index maintenance in random
// key order. Not a test: run it by hand (VARNHOLT_BENCH_RECORDS changes the
// record count).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/engine.h"
#include "engine/field_values.h"
#include "engine/form.h"
#include "engine/little_endian.h"
#include "index/index_file.h"
#include "index/index_format.h"
#include "index/index_maintenance.h"
#include "index/index_read.h"
#include "platform/file.h"
#include "platform/heap.h"

namespace {

// Times two ways of reading one form through its index: single-key lookups and a walk over the
// whole index. main calls set_up once, outside any timing; it writes a data file to a temporary
// directory, opens it and builds the index entry by entry. The benchmarks receive nothing from
// set_up directly and rely on the state it leaves in the engine, plus g_records, which fixes both
// the range of keys looked up and the row count a scan must reach. The engine is closed and the
// directory removed after the last benchmark.
constexpr std::uint16_t kLength = 64;
std::int32_t g_records = 1000000;
std::filesystem::path g_directory;

bool set_up() {
  // Text that is not a number reads as 0 and is raised to 1, so the modulo in BM_PointLookup never
  // divides by zero.
  if (const char* env = std::getenv("VARNHOLT_BENCH_RECORDS")) g_records = std::max(1, std::atoi(env));
  // mkdtemp replaces the X's in place, so this must be a writable array; afterwards it holds the
  // real directory name, used again for database_directory.
  char pattern[] = "/tmp/varnholt-index-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return false;
  g_directory = pattern;
  QM* env = nullptr;
  DB* db = nullptr;
  DS* ds = nullptr;
  if (QM_open_env(&env) != 0 || QM_open_connection(&db) != 0 || QM_open_statement(&ds) != 0) return false;
  db->database_directory = platform::heap_strdup(pattern, "bench");
  db->DataEase_version = 5;
  ds->forms = static_cast<Form*>(platform::heap_alloc(sizeof(Form), "bench form"));
  ds->form_count = 1;
  Form& form = ds->forms[0];
  std::memcpy(form.data_file, "BENCH.DBM", 9);
  form.record_length = kLength;
  form.current_record = -1;
  form.fields = static_cast<Field*>(platform::heap_alloc(sizeof(Field), "bench field"));
  form.field_count = 1;
  Field& f = form.fields[0];
  std::memcpy(f.name, "Num", 3);
  f.type = 3;
  f.data_length = 4;
  f.key_size = 4;
  f.position = 2;
  db->form = &form;
  db->field = &f;
  if (QMI_set_field_types() != 0) return false;

  // Keys 0, 2, 4, ... in record order, added in random order.
  std::vector<std::uint8_t> data(static_cast<std::size_t>(g_records) * kLength, 0);
  // Record n starts at byte n * 64 and its key lies 2 bytes in, matching f.position. Record 5
  // starts at 320 and holds key 10 at byte 322.
  for (std::int32_t n = 0; n < g_records; ++n)
    put_le32(std::span<std::uint8_t>(data.data() + static_cast<std::size_t>(n) * kLength, kLength), 2,
             static_cast<std::uint32_t>(2 * n));
  // The temporary stream is closed at the end of this statement, so the data is written out before
  // file_open below.
  std::ofstream(g_directory / "BENCH.DBM", std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  std::vector<std::uint8_t> control(512, 0);
  put_le32(control, 2, 1);
  put_le16(control, 8, 4);
  put_le16(control, 10, index_table_capacity(4));
  put_le16(control, 12, 12);
  put_le32(control, 18, 0xFFFFFFFFu);
  std::ofstream(g_directory / "BENCH.I01", std::ios::binary)
      .write(reinterpret_cast<const char*>(control.data()), 512);
  form.fdata = platform::file_open((g_directory / "BENCH.DBM").string(), platform::ShareMode::DenyNone,
                                   platform::AccessMode::ReadWrite);
  form.record = static_cast<std::uint8_t*>(platform::heap_alloc(kLength, "record"));
  form.original = static_cast<std::uint8_t*>(platform::heap_alloc(kLength, "original"));
  form.indexes = static_cast<IndexDescriptor*>(platform::heap_alloc(sizeof(IndexDescriptor), "ix"));
  form.field_indexes = 1;
  IndexDescriptor& x = form.indexes[0];
  x.letter = 'I';
  x.number = 1;
  x.field_count = 1;
  std::memset(x.field_order, ' ', sizeof x.field_order);
  x.key_length = 4;
  x.first_unique_table = -1;
  x.old_key = static_cast<std::uint8_t*>(platform::heap_alloc(4, "key"));
  x.new_key = static_cast<std::uint8_t*>(platform::heap_alloc(4, "key"));
  db->index = &x;
  if (QMI_open_index() < 0) return false;
  std::vector<std::int32_t> order(static_cast<std::size_t>(g_records));
  for (std::int32_t n = 0; n < g_records; ++n) order[static_cast<std::size_t>(n)] = n;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  // QMI_add_index_entry takes no arguments: the record number goes in through form.current_record
  // and the key through x.new_key, so both are set before each call. The key must equal the one
  // stored in that record, 2 * n.
  for (std::int32_t n : order) {
    form.current_record = n;
    put_le32(std::span<std::uint8_t>(x.new_key, 4), 0, static_cast<std::uint32_t>(2 * n));
    if (QMI_add_index_entry() < 0) return false;
  }
  return true;
}

void BM_PointLookup(benchmark::State& state) {
  std::mt19937 rng(11);
  std::uint8_t key[4];
  for (auto _ : state) {
    // Doubling a record number below g_records gives a key that set_up added, so each lookup is
    // for a present key. With 1,000,000 records, a draw of 1,234,567 becomes record 234,567 and
    // key 469,134.
    put_le32(key, 0, static_cast<std::uint32_t>(2 * (rng() % static_cast<std::uint32_t>(g_records))));
    benchmark::DoNotOptimize(QMI_read_indexed_record(key, ' '));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PointLookup);

void BM_FullIndexScan(benchmark::State& state) {
  Form& form = *QMI_context().connection->form;
  for (auto _ : state) {
    form.current_record = -1;
    std::int64_t rows = 0;
    // Any negative result ends the loop, an error as well as the end of the index; the row count
    // check below tells a short scan from a full one.
    for (std::int32_t rc = QMI_read_first_indexed_record(' '); rc >= 0;
         rc = QMI_read_next_indexed_record(' '))
      ++rows;
    if (rows != g_records) state.SkipWithError("scan lost records");
  }
  // One item is a whole scan, so the reported rate is scans per second, not rows.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullIndexScan)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!set_up()) {
    std::fprintf(stderr, "setting up the benchmark form failed\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  QM_close_env();
  std::error_code ignored;
  // The error_code overload does not throw, so a failed removal leaves the exit status at 0.
  std::filesystem::remove_all(g_directory, ignored);
  return 0;
}
