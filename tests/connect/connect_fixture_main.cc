// connect-fixture ROOT DRIVER_LIBRARY: writes the connection tests'
// databases and a private odbcinst.ini and odbc.ini into ROOT, for the
// tests that run isql and python.
#include <cstdio>

#include "connect_fixture.h"
#include "util/odbc_profiles.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ROOT DRIVER_LIBRARY\n", argv[0]);
    return 2;
  }
  std::filesystem::path root = argv[1];
  std::error_code error;
  std::filesystem::remove_all(root, error);
  std::filesystem::create_directories(root, error);
  std::string failure = connect_test::build_databases(root);
  if (!failure.empty()) {
    std::fprintf(stderr, "%s: %s\n", argv[0], failure.c_str());
    return 1;
  }
  test_util::write_profiles(root, test_util::driver_section(argv[2]),
                            connect_test::odbc_ini(root, kDefaultPasswordKey));
  return 0;
}
