// Putting a database together: every file in memory first, then onto disk.
#include "tools/builder/builder.h"

#include <filesystem>
#include <map>
#include <new>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file.h"
#include "tools/builder/layout.h"

namespace dbbuild {

// Adds the form's records to its index files (index_writer.cc), as
// Schema::index_records says. kBuildOk, kBuildNoMemory or kBuildFileError
// with `error`.
int fill_index_files(const Layout& layout, const LaidForm& form, std::vector<OutputFile>& files,
                     std::string* error);

namespace {

// Returns `code` itself, so a caller can store the message and leave in one return statement. With
// a null `error` the text is dropped and the code still gets through.
int set_error(std::string* error, int code, const std::string& message) {
  if (error != nullptr) *error = message;
  return code;
}

// An empty directory gives the bare name, a path relative to the current directory. "db" and "db/"
// both lead to "db/NAME".
std::string join(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// Works from one finished layout, so the dictionary, data, index and definition files agree on
// names, keys and positions. lay_out must succeed before anything is added. After a failure the
// caller gets only the code and the message, since build_files empties `files` again.
int build(const Schema& schema, std::vector<OutputFile>* files, std::string* error) {
  Layout layout;
  if (int rc = lay_out(schema, &layout, error); rc != kBuildOk) return rc;

  using Place = OutputFile::Place;
  auto add = [files](Place place, std::string name, std::vector<std::uint8_t> bytes) {
    files->push_back(OutputFile{place, std::move(name), std::move(bytes)});
  };
  add(Place::Database, std::string("RDRR") + schema.letter + "AAA.DBM", dictionary_file(layout));
  for (const LaidForm& form : layout.forms) {
    // The dictionary above was made from the whole layout; a deleted form is skipped only here,
    // where its own files would follow.
    if (form.def.deleted) continue;
    if (form.has_data_file) {
      add(Place::Database, form.base + ".DBM", data_file(form));
      // The index files start out empty and are filled while still in this local list. They join
      // `files` only once filling has succeeded.
      std::vector<OutputFile> indexes = index_files(layout, form);
      if (int rc = fill_index_files(layout, form, indexes, error); rc != kBuildOk) {
        files->clear();
        return rc;
      }
      for (OutputFile& index : indexes) files->push_back(std::move(index));
    }
    if (form.definition_place != DefinitionPlace::None) {
      add(form.definition_place == DefinitionPlace::DataEase ? Place::DataEase : Place::Database,
          form.definition_file, definition_file(layout, form));
      // The readers of a version-8 database take language 3 once they have
      // read its configuration, and look for the system descriptions under
      // that language's extension from then on.
      const std::string plain = description_extension(3);
      // The second copy is needed only when the first one does not already end in DBS. Adding it
      // regardless would put the same name in the list twice, and the check at the end would
      // refuse the database.
      if (form.definition_place == DefinitionPlace::DataEase && layout.description_extension != plain &&
          schema.dictionary_version == DictionaryVersion::V8) {
        // This refers to the form's own string, not to an element of `files`, so it stays valid
        // while `files` grows.
        const std::string& name = form.definition_file;
        // Swaps the extension by length: "userform.GER" less three characters is "userform.",
        // which becomes "userform.DBS". The bytes are those of the description added just before;
        // they are copied into the by-value parameter before push_back can move the elements.
        add(Place::DataEase, name.substr(0, name.size() - layout.description_extension.size()) + plain,
            files->back().bytes);
      }
    }
  }
  add(Place::DataEase, "CONFIGUR.DAT", configur_dat(layout));
  if (schema.ztermdef.write)
    add(Place::DataEase, "ZTERMDEF." + layout.zterm_extension, ztermdef_file(schema));

  // DOS names ignore case: two files whose names differ only in case would
  // be one file to DataEase.
  std::map<std::pair<int, std::string>, std::string> seen;
  // The place is part of the key, so one name may occur once in each directory. write_database
  // compares names across both places when the two directories are the same.
  for (const OutputFile& f : *files) {
    auto [it, fresh] = seen.emplace(std::make_pair(static_cast<int>(f.place), upper(f.name)), f.name);
    if (!fresh) {
      files->clear();
      return set_error(error, kBuildBadSchema,
                       "two files of the database would both be named " + f.name + " (" + it->second + ")");
    }
  }
  return kBuildOk;
}

// Stops at one character, so the root "/" stays as it is.
std::string without_trailing_slash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// Compares the spellings first, then the resolved paths. weakly_canonical accepts a path whose
// last parts do not exist yet, which matters because write_database asks before it creates the
// directories. A path that cannot be resolved counts as different.
bool same_directory(const std::string& a, const std::string& b) {
  const std::string x = without_trailing_slash(a);
  const std::string y = without_trailing_slash(b);
  if (x == y) return true;
  std::error_code ex, ey;
  const std::filesystem::path px = std::filesystem::weakly_canonical(x, ex);
  const std::filesystem::path py = std::filesystem::weakly_canonical(y, ey);
  return !ex && !ey && px == py;
}

int write_file(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string* error) {
  const platform::FileResult<int> handle = platform::file_create(path);
  if (!handle.ok()) {
    return set_error(error, kBuildFileError,
                     "cannot create " + path + ": " + platform::file_error_name(handle.error));
  }
  // A form without records has an empty data file. Nothing is written for it, and the result is
  // set to a success of 0 bytes, which passes the size comparison below.
  const platform::FileResult<std::int64_t> written =
      bytes.empty()
          ? platform::FileResult<std::int64_t>{0, platform::FileError::None}
          : platform::file_write(*handle, 0, std::span<const std::uint8_t>(bytes.data(), bytes.size()));
  // The handle is closed before the write result is looked at, so a failed write does not leave it
  // open.
  const platform::FileResult<int> closed = platform::file_close(*handle);
  if (!written.ok() || *written != static_cast<std::int64_t>(bytes.size())) {
    return set_error(error, kBuildFileError,
                     "cannot write " + path + ": " + platform::file_error_name(written.error));
  }
  if (!closed.ok())
    return set_error(error, kBuildFileError,
                     "cannot close " + path + ": " + platform::file_error_name(closed.error));
  return kBuildOk;
}

}  // namespace

// Only running out of memory is turned into a code here. Other exceptions pass to the caller, and
// write_database has a handler for them.
int build_files(const Schema& schema, std::vector<OutputFile>* files, std::string* error) {
  files->clear();
  try {
    const int rc = build(schema, files, error);
    if (rc != kBuildOk) files->clear();
    return rc;
  } catch (const std::bad_alloc&) {
    files->clear();
    return set_error(error, kBuildNoMemory, "out of memory");
  }
}

// The whole database is in memory and its names are checked before the first directory is created.
// Writing then stops at the first file that fails, and the files written before it stay on disk.
int write_database(const Schema& schema, const std::string& directory, const std::string& dataease_directory,
                   std::string* error) {
  try {
    if (directory.empty()) return set_error(error, kBuildFileError, "no database directory given");
    const std::string dataease = dataease_directory.empty() ? directory : dataease_directory;
    std::vector<OutputFile> files;
    if (int rc = build_files(schema, &files, error); rc != kBuildOk) return rc;
    if (same_directory(directory, dataease)) {
      // One directory for both: the names must not meet there.
      std::map<std::string, std::string> names;
      for (const OutputFile& f : files) {
        if (!names.emplace(upper(f.name), f.name).second) {
          return set_error(
              error, kBuildBadSchema,
              "the database and DataEase directories are one, and two files would both be named " + f.name);
        }
      }
    }
    for (const std::string& dir : {directory, dataease}) {
      // A directory that already exists makes create_directories return false without setting
      // `ec`, so the error code is tested and not the return value. This also lets the loop pass
      // twice over one directory.
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
      if (ec)
        return set_error(error, kBuildFileError, "cannot create directory " + dir + ": " + ec.message());
    }
    for (const OutputFile& f : files) {
      const std::string& dir = f.place == OutputFile::Place::Database ? directory : dataease;
      if (int rc = write_file(join(dir, f.name), f.bytes, error); rc != kBuildOk) return rc;
    }
    return kBuildOk;
  } catch (const std::bad_alloc&) {
    return set_error(error, kBuildNoMemory, "out of memory");
  } catch (...) {
    return set_error(error, kBuildFileError, "the directories could not be examined");
  }
}

}  // namespace dbbuild
