// api-fixture ROOT DRIVER_LIBRARY: writes the statement tests' database and
// a private odbcinst.ini and odbc.ini into ROOT, for isql and python.
#include <cstdio>

#include "api/api_fixture.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ROOT DRIVER_LIBRARY\n", argv[0]);
    return 2;
  }
  std::filesystem::path root = argv[1];
  std::error_code error;
  std::filesystem::remove_all(root, error);
  std::filesystem::create_directories(root, error);
  std::string failure = api_test::write_database(root);
  if (!failure.empty()) {
    std::fprintf(stderr, "%s: %s\n", argv[0], failure.c_str());
    return 1;
  }
  test_util::write_profiles(root, test_util::driver_section(argv[2], api_test::kSwitches),
                            api_test::data_sources(root));
  return 0;
}
