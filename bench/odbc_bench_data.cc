// odbc-bench-data ROOT ROWS: writes the ODBC benchmark's data twice, the same
// rows each time: a DataEase database built with the database builder
// (ROOT/db, its DataEase files in ROOT/de) and CSV files ROOT/orders.csv and
// ROOT/customers.csv for the sqlite3 shell to load.
//
//   orders     ordno (4-byte integer, unique index), custno (4-byte integer,
//              indexed, a customer), item (text 20), placed (date), status
//              (choice), amount (double, two decimals); ROWS records in
//              order-number order
//   customers  custid (4-byte integer, unique index), cname (text 20), city
//              (text 15); 1,000 records
//
// User BENCH, password BENCH.
//
// The rows come from a fixed-seed generator, so two runs write the same data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/builder/builder.h"

namespace {

constexpr int kCustomers = 1000;
const char* const kStatuses[] = {"Open", "Shipped", "Invoiced", "Paid", "Cancelled"};
const char* const kCities[] = {"Oslo",   "Bergen",  "Trondheim", "Stavanger",
                               "Tromso", "Drammen", "Bodo",      "Molde"};

// splitmix64: small, fast and the same on every platform.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
};

// A word of 6 to 20 letters, the first upper case: a text whose sort order
// is not the record order.
std::string word(Random& random) {
  const int length = 6 + random.below(15);
  std::string text;
  for (int i = 0; i < length; ++i) text.push_back(static_cast<char>((i == 0 ? 'A' : 'a') + random.below(26)));
  return text;
}

dbbuild::FieldDef field(const char* name, std::uint8_t type, int length, std::uint8_t attributes = 0,
                        std::uint8_t numeric_type = 0) {
  dbbuild::FieldDef f = dbbuild::field_def(name, type, length, attributes);
  f.numeric_type = numeric_type;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ROOT ROWS\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const long rows = std::atol(argv[2]);
  if (rows < 1) {
    std::fprintf(stderr, "%s: ROWS must be positive\n", argv[0]);
    return 2;
  }
  using namespace dbbuild;
  Schema schema;
  schema.database_name = "Bench";
  schema.letter = 'B';
  schema.date_standard = 1;
  schema.base_year = 50;
  schema.users = {{"BENCH", "BENCH", 1, "", "", 0, false}};

  FormDef customers;
  customers.name = "customers";
  customers.fields.push_back(field("custid", kNumber, 4, kIndexed | kUnique));
  customers.fields.push_back(field("cname", kText, 20));
  customers.fields.push_back(field("city", kText, 15));

  FormDef orders;
  orders.name = "orders";
  orders.fields.push_back(field("ordno", kNumber, 4, kIndexed | kUnique));
  orders.fields.push_back(field("custno", kNumber, 4, kIndexed));
  orders.fields.push_back(field("item", kText, 20));
  orders.fields.push_back(field("placed", kDate, -1));
  FieldDef status = field("status", kChoice, -1);
  for (const char* s : kStatuses) status.choices.emplace_back(s);
  orders.fields.push_back(status);
  FieldDef amount = field("amount", kNumber, 8, 0, 2);
  amount.display_size = 12;
  amount.significant_digits = 9;
  orders.fields.push_back(amount);

  std::FILE* customers_csv = std::fopen((root / "customers.csv").c_str(), "w");
  std::FILE* orders_csv = std::fopen((root / "orders.csv").c_str(), "w");
  if (customers_csv == nullptr || orders_csv == nullptr) {
    std::fprintf(stderr, "%s: cannot write the CSV files in %s\n", argv[0], root.c_str());
    return 1;
  }
  Random random{20240611};
  customers.records.reserve(kCustomers);
  for (int c = 1; c <= kCustomers; ++c) {
    std::string name = word(random);
    const char* city = kCities[random.below(8)];
    customers.records.push_back({{{"custid", Value::of_integer(c)},
                                  {"cname", Value::of_text(name)},
                                  {"city", Value::of_text(city)}}});
    std::fprintf(customers_csv, "%d,%s,%s\n", c, name.c_str(), city);
  }
  orders.records.reserve(static_cast<std::size_t>(rows));
  char date[40];  // room for any int the format could be given
  for (long n = 1; n <= rows; ++n) {
    const int customer = 1 + random.below(kCustomers);
    std::string item = word(random);
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2000 + random.below(24), 1 + random.below(12),
                  1 + random.below(28));
    const char* state = kStatuses[random.below(5)];
    const long cents = 100 + random.below(10000000);
    Record record;
    record.values = {
        {"ordno", Value::of_integer(n)},   {"custno", Value::of_integer(customer)},
        {"item", Value::of_text(item)},    {"placed", Value::of_text(date)},
        {"status", Value::of_text(state)}, {"amount", Value::of_real(static_cast<double>(cents) / 100.0)}};
    orders.records.push_back(std::move(record));
    std::fprintf(orders_csv, "%ld,%d,%s,%s,%s,%ld.%02ld\n", n, customer, item.c_str(), date, state,
                 cents / 100, cents % 100);
  }
  if (std::fclose(customers_csv) != 0 || std::fclose(orders_csv) != 0) {
    std::fprintf(stderr, "%s: cannot write the CSV files in %s\n", argv[0], root.c_str());
    return 1;
  }
  schema.forms.push_back(std::move(customers));
  schema.forms.push_back(std::move(orders));
  std::string error;
  if (write_database(schema, (root / "db").string(), (root / "de").string(), &error) != kBuildOk) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  return 0;
}
