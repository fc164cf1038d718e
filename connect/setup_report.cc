#include "connect/setup_report.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "connect/settings.h"
#include "engine/dictionary_format.h"
#include "engine/netware.h"
#include "platform/clock.h"
#include "platform/dos_names.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/profile.h"

namespace {

constexpr const char* kReportFileName = "ODBCINFO.TXT";
// The version text our library carries, the one SQLGetInfo reports as
// SQL_DRIVER_VER.
constexpr const char* kOwnVersion = "02.50.58.00";

// The head of the dictionary RDRR?AAA.DBM as the report reads it:
//
//   offset  size  contents
//   2       1     version byte (5: the version-5 layout)
//   3       24    database name, NUL-padded (21 characters are shown); a
//                 version-8 dictionary keeps it from byte 4
constexpr std::int64_t kDictionaryHeadOffset = 2;
constexpr std::size_t kDictionaryHeadSize = 25;
constexpr std::size_t kShownNameChars = 21;
constexpr const char* kDictionaryPattern = "RDRR?AAA.DBM";
constexpr std::size_t kDictionaryLetterIndex = 4;  // RDRR?AAA.DBM

// The configuration record (CONFIGUR.DAT, CONF?AAA.DBM) keeps the network
// type in one byte: at 333 in version 5, at 152 in the others.
constexpr std::int64_t kNetworkTypeOffsetV5 = 333;
constexpr std::int64_t kNetworkTypeOffsetOther = 152;
constexpr int kVersion5 = 5;
// The version byte assumed when no dictionary of the database's letter was
// read: a space, which is not 5.
constexpr int kNoVersion = ' ';

// A file data source is copied in pieces of at most this many characters,
// each after a tab (the pieces of a longer line follow one another on its
// line); a larger file is cut.
constexpr std::size_t kFileDsnPiece = 79;
constexpr std::size_t kFileDsnMaxBytes = std::size_t{64} * 1024;

// NetWare result buffers: larger than any name the client fills in.
constexpr std::size_t kNetWareNameSize = 256;

using platform::LogFile;

std::string join(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// The directory's entry for a DOS file name: the name as the directory
// spells it when one matches ignoring case, else the name as written (whose
// opening then reports why it is not there).
std::string dos_file_path(const std::string& directory, const std::string& name) {
  platform::FileResult<std::string> found = platform::resolve_file_name(directory, name);
  return join(directory, found.ok() ? found.value : name);
}

bool same_letter(char a, char b) {
  return platform::dos_names_equal(std::string_view(&a, 1), std::string_view(&b, 1));
}

// The texts of the error lines (": <number>" follows) of an opening that
// failed for the file's rights and for its absence; any other failure is an
// "Unknown Error".
struct OpenFailureLines {
  const char* refused;
  const char* missing;  // null: an absence is an unknown error too
};

// Reads `buffer.size()` bytes at `offset` of `path`; on failure writes the
// error line and answers false.
bool read_or_report(LogFile& out, const std::string& path, std::int64_t offset,
                    std::span<std::uint8_t> buffer, const OpenFailureLines& lines) {
  platform::ReadStep step = platform::ReadStep::Open;
  const platform::SystemError error = platform::read_bytes_at(path, offset, buffer, &step);
  if (!error.failed()) return true;
  switch (step) {
    case platform::ReadStep::Open:
      if (platform::file_refused(error.error))
        out.printf("%s: %d\n", lines.refused, error.number);
      else if (lines.missing != nullptr && platform::file_missing(error.error))
        out.printf("%s: %d\n", lines.missing, error.number);
      else
        out.printf("Unknown Error: %d\n", error.number);
      break;
    case platform::ReadStep::Seek:
      out.printf("Seek Error (%s): %d\n", path.c_str(), error.number);
      break;
    case platform::ReadStep::Read:
      out.printf("Read Error (%s): %d\n", path.c_str(), error.number);
      break;
  }
  return false;
}

int access_code(const platform::FileAccess& access) {
  if (!access.exists) return 255;
  return (access.readable ? 4 : 0) + (access.writable ? 2 : 0);
}

// Lists the dictionaries of `directory`; answers the version byte of the
// one whose letter is `letter`, else kNoVersion. An error ends the listing.
int list_dictionaries(LogFile& out, const std::string& directory, char letter) {
  int version = kNoVersion;
  std::vector<std::string> names;
  const platform::SystemError error = platform::scan_matching_files(directory, kDictionaryPattern, names);
  if (error.failed()) {
    out.printf("Invalid Directory: %d\n", error.number);
    return version;
  }
  const OpenFailureLines lines{"No Database Access", nullptr};
  for (const std::string& name : names) {
    const std::string path = join(directory, name);
    out.printf("\t\tDatabase: %s [%d]: ", path.c_str(), access_code(platform::file_access(path)));
    std::array<std::uint8_t, kDictionaryHeadSize> head{};
    if (!read_or_report(out, path, kDictionaryHeadOffset, head, lines)) break;
    const int version_byte = head[0];
    // Version 8 keeps the name one byte further on (at 4) than the others.
    const DictionaryLayout& layout = dictionary_layout(head[0]);
    const std::size_t at = layout.database_name - static_cast<std::size_t>(kDictionaryHeadOffset);
    std::size_t length = 0;
    while (length < kShownNameChars && at + length < head.size() && head[at + length] != 0) ++length;
    out.printf("%.*s [%d]\n", static_cast<int>(length), reinterpret_cast<const char*>(head.data() + at),
               version_byte);
    if (version == kNoVersion && same_letter(name[kDictionaryLetterIndex], letter)) version = version_byte;
  }
  return version;
}

void ztermdef_line(LogFile& out, const std::string& directory) {
  platform::FileResult<std::string> found = platform::resolve_file_name(directory, "ZTERMDEF.DBZ");
  std::optional<platform::FileStatus> status;
  if (found.ok()) status = platform::file_status(join(directory, found.value));
  if (!status) {
    out.write("\t\tZTERMDEF.DBZ missing\n");
    return;
  }
  out.printf("\t\tZTERMDEF.DBZ: %s", platform::time_text(status->modified).c_str());
}

// A line of a file data source that holds a password ("PWD=", "Password=",
// any case): the report never shows one.
bool is_password_line(std::string_view line) {
  std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return false;
  std::string_view key =
      line.substr(start, line.find('=') == std::string_view::npos ? 0 : line.find('=') - start);
  auto starts_with = [key](std::string_view word) {
    return key.size() >= word.size() && platform::dos_names_equal(key.substr(0, word.size()), word);
  };
  return starts_with("PWD") || starts_with("PASSWORD");
}

void file_data_source(LogFile& out, const std::string& dsn) {
  std::string directory =
      platform::profile_get("ODBC File DSN", "DefaultDSNDir", "", kDirectoryChars, platform::kOdbcIni);
  // Directory and name are joined with "/" when the directory does not end
  // in one; an empty directory leaves the name relative, as written.
  const std::string path = join(directory, dsn + ".dsn");
  out.printf("File Data Source: %s\n", path.c_str());
  std::string content;
  if (platform::read_small_file(path, kFileDsnMaxBytes, content).failed()) return;
  std::size_t at = 0;
  while (at < content.size()) {
    std::size_t end = content.find('\n', at);
    end = end == std::string::npos ? content.size() : end + 1;
    std::string line = content.substr(at, end - at);
    at = end;
    if (is_password_line(line)) {
      const bool newline = line.back() == '\n';
      line.resize(line.find('=') + 1);
      if (newline) line += '\n';
    }
    for (std::size_t piece = 0; piece < line.size(); piece += kFileDsnPiece) {
      out.write("\t");
      out.write(std::string_view(line).substr(piece, kFileDsnPiece));
    }
  }
  // A last line without its newline still ends before the next section.
  if (!content.empty() && content.back() != '\n') out.write("\n");
}

void* address_of(auto entry_point) { return reinterpret_cast<void*>(entry_point); }

// Loads the NetWare client for the report and says what it found.
void netware_client(LogFile& out, NetWareLibrary& netware) {
  if (!netware.load()) {
    out.write("NetWare Library NOT Loaded\n");
    return;
  }
  out.write("LoadLibrary (CALWIN32.DLL)\n");
  const NetWareEntryPoints& entry = netware.entry_points();
  out.printf("NWCallsInit: %p\n", address_of(entry.NWCallsInit));
  out.printf("NWParsePath: %p\n", address_of(entry.NWParsePath));
  out.printf("NWParseNetWarePath: %p\n", address_of(entry.NWParseNetWarePath));
  out.printf("NWCallsTerm: %p\n", address_of(entry.NWCallsTerm));
  if (entry.NWCallsInit == nullptr) {
    netware.unload();
    return;
  }
  if (entry.NWCallsInit(nullptr, nullptr) != 0) out.write("NetWare Client NOT Running\n");
}

// The network details of `path`: the NetWare client's parse of it when the
// client takes it, else its universal name.
void network_details(LogFile& out, const NetWareLibrary& netware, const std::string& path) {
  const NetWareEntryPoints& entry = netware.entry_points();
  if (netware.loaded() && entry.NWParsePath != nullptr) {
    std::array<char, kNetWareNameSize> server{}, volume{}, directory{};
    std::uint32_t connection = 0;
    if (entry.NWParsePath(path.c_str(), server.data(), &connection, volume.data(), directory.data()) == 0) {
      server.back() = volume.back() = directory.back() = '\0';
      out.printf("Server Name: %s\n", server.data());
      out.printf("Volume Name: %s\n", volume.data());
      out.printf("Directory Path: %s\n", directory.data());
      std::array<char, kNetWareNameSize> netware_path{};
      std::uint8_t handle = 0;
      if (entry.NWParseNetWarePath != nullptr &&
          entry.NWParseNetWarePath(path.c_str(), &connection, &handle, netware_path.data()) == 0) {
        netware_path.back() = '\0';
        out.printf("NetWare Path: %s\n", netware_path.data());
      }
      return;
    }
  }
  std::string name;
  const platform::SystemError error = platform::universal_name(path, name);
  if (!error.failed())
    out.printf("Universal Name: %s\n", name.c_str());
  else
    out.printf("WNetGetUniversalName (%s): %d\n", path.c_str(), error.number);
}

// Drive letters have no Linux counterpart: the report lists the file
// systems that hold the database directory and the DataEase directory,
// each mount once, numbered from 1, the mount point in place of the root.
void drives(LogFile& out, const NetWareLibrary& netware, const std::vector<std::string>& directories) {
  std::vector<platform::MountPoint> mounts;
  for (const std::string& directory : directories) {
    if (directory.empty()) continue;
    std::optional<platform::MountPoint> mount = platform::mount_of(directory);
    if (!mount) continue;
    bool listed = false;
    for (const platform::MountPoint& m : mounts) listed = listed || m.point == mount->point;
    if (!listed) mounts.push_back(*mount);
  }
  out.printf("Number of Drives: %d\n", static_cast<int>(mounts.size()));
  int number = 0;
  for (const platform::MountPoint& mount : mounts) {
    ++number;
    out.printf("Drive %d [%s] is %s\n", number, mount.point.c_str(), mount.remote ? "REMOTE" : "not REMOTE");
    if (mount.remote) network_details(out, netware, mount.point);
  }
}

int network_type_offset(int version) {
  return version == kVersion5 ? static_cast<int>(kNetworkTypeOffsetV5)
                              : static_cast<int>(kNetworkTypeOffsetOther);
}

// `kind` is "DataEase" (CONFIGUR.DAT) or "Database" (CONF?AAA.DBM).
void configuration_file(LogFile& out, const std::string& path, int version, const char* kind) {
  out.printf("%s Configuration File Name: %s\n", kind, path.c_str());
  std::array<std::uint8_t, 1> network_type{};
  const OpenFailureLines lines{"No Configuration File Access", "No Configuration File"};
  if (!read_or_report(out, path, network_type_offset(version), network_type, lines)) return;
  out.printf("%s Network Type: %d\n", kind, network_type[0]);
}

void write_report(LogFile& out, const std::string& dsn) {
  out.printf("Varnholt ODBC Setup Analyzer: %s", platform::time_text_now().c_str());

  // The whole path: cut short, it would name another file or none, and its
  // size and date with it.
  const std::string driver = SQL_ODBC_driver_value("Driver", "", kDirectoryChars);
  if (driver.empty()) {
    out.write("No Driver!\n");
  } else {
    std::optional<platform::FileStatus> status = platform::file_status(driver);
    const std::string version = platform::file_version_of(driver, kOwnVersion);
    if (status)
      out.printf("Driver: %s [%s] %lld bytes - %s", driver.c_str(), version.c_str(),
                 static_cast<long long>(status->size), platform::time_text(status->modified).c_str());
    else
      out.printf("Driver: %s [%s] - missing\n", driver.c_str(), version.c_str());
  }
  out.printf("Lock Timeout: %.3s\n", SQL_ODBC_driver_value("Lock Timeout", "", 2).c_str());

  const char* name = dsn.c_str();
  out.printf("Machine Data Source: %s\n", name);
  // A driver's name, or the path of its library, in full.
  out.printf("\tDriver: %s\n", SQL_ODBC_dsn_value(name, "Driver", "", kDirectoryChars).c_str());
  const std::string database = SQL_ODBC_dsn_value(name, "Database", "", 21);
  out.printf("\tDatabase: %.21s\n", database.c_str());
  const std::string database_directory = SQL_ODBC_dsn_value(name, "Database Directory", "", kDirectoryChars);
  out.printf("\tDatabase Directory: %s\n", database_directory.c_str());
  const char letter = database.empty() ? '\0' : database[0];
  int version = kNoVersion;
  if (!database_directory.empty()) version = list_dictionaries(out, database_directory, letter);

  const std::string dataease_directory = SQL_ODBC_dsn_value(name, "DataEase Directory", "", kDirectoryChars);
  out.printf("\tDataEase Directory: %s\n", dataease_directory.c_str());
  if (!dataease_directory.empty()) ztermdef_line(out, dataease_directory);

  out.printf("\tUser Name: %.15s\n", SQL_ODBC_dsn_value(name, "User Name", "", 15).c_str());
  out.printf("\tReadOnly: %.3s\n", SQL_ODBC_dsn_value(name, "ReadOnly", "", 3).c_str());
  out.printf("\tTranslate: %.3s\n", SQL_ODBC_dsn_value(name, "Translate", "", 3).c_str());
  out.printf("\tTrueUniqueKeys: %.3s\n", SQL_ODBC_dsn_value(name, "TrueUniqueKeys", "", 3).c_str());
  out.printf("\tReplace: %.20s\n", SQL_ODBC_dsn_value(name, "Replace", "", 20).c_str());

  file_data_source(out, dsn);

  NetWareLibrary netware;
  netware_client(out, netware);

  drives(out, netware, {database_directory, dataease_directory});

  const std::string depath = platform::env_get("DEPATH").value_or("");
  out.printf("DEPATH=%s\n", depath.c_str());
  if (!depath.empty()) network_details(out, netware, depath);

  out.write("DataEase Configuration Files:\n");
  out.printf("DataEase_directory: %s\n", dataease_directory.c_str());
  for (const std::string* directory : {&database_directory, &dataease_directory, &depath}) {
    if (directory->empty()) continue;
    configuration_file(out, dos_file_path(*directory, "CONFIGUR.DAT"), version, "DataEase");
  }
  // Without a database name there is no letter to name the file by.
  if (!database_directory.empty() && letter != '\0') {
    configuration_file(out, dos_file_path(database_directory, std::string("CONF") + letter + "AAA.DBM"),
                       version, "Database");
  }
  // The NetWare client is released (NWCallsTerm first) and the report
  // closed as they go out of scope.
}

}  // namespace

void SQL_ODBC_setup_report(const char* dsn) {
  try {
    LogFile out(kReportFileName);
    if (!out.is_open()) return;
    write_report(out, dsn != nullptr ? dsn : "");
  } catch (...) {
    // Memory ran out: the report stops where it was; the connection that
    // asked for it goes on.
  }
}
