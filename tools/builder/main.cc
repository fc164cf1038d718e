// varnholt-build-db SCHEMA.json DATABASE_DIR [DATAEASE_DIR]: writes the
// DataEase database a JSON schema describes. The DataEase files (CONFIGUR.DAT,
// ZTERMDEF, system form descriptions) go to DATAEASE_DIR, or beside the
// database when it is not given. Exit status 0 on success, 1 when the schema
// is refused or a file cannot be written, 2 for wrong arguments; --help (or
// -h) prints the usage on standard output. The schema's keys are described
// in docs/builder-schema.md.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/builder/builder.h"

namespace {

constexpr const char* kUsage =
    "usage: varnholt-build-db SCHEMA.json DATABASE_DIR [DATAEASE_DIR]\n"
    "Writes the DataEase database that the JSON schema describes into DATABASE_DIR:\n"
    "the dictionary RDRR?AAA.DBM, the forms' definitions, data and index files.\n"
    "DataEase's own files (CONFIGUR.DAT, ZTERMDEF.DBZ, the system form descriptions)\n"
    "go to DATAEASE_DIR, or beside the database when it is not given.\n"
    "The schema's keys: builder-schema.md in the documentation (the source's docs/,\n"
    "the package's /usr/share/doc/odbc-varnholt/); an example: demo.json there.\n"
    "Exit status 0 written, 1 schema refused or a file not written, 2 wrong arguments.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  dbbuild::Schema schema;
  std::string error;
  if (dbbuild::parse_schema(text, &schema, &error) != dbbuild::kBuildOk) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], error.c_str());
    return 1;
  }
  if (dbbuild::write_database(schema, argv[2], argc == 4 ? argv[3] : "", &error) != dbbuild::kBuildOk) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  return 0;
}
