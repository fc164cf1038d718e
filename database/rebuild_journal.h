// The note that a reorganisation or a purge of a form leaves beside the
// form's data file while it puts its new files in place, and the finishing
// of an interrupted one when the form is next opened.
//
// The maintenance operations write every new file beside the one it
// replaces, under the old name plus kReplacementSuffix, and rename them over
// the old files one by one. Between the first rename and the last the form
// is half old and half new: a data file compacted under new record numbers
// beside indexes that still list the old ones. Before the first rename the
// operation writes this note, "<data file>.$$!", once every new file has
// reached the disk; it removes the note after the last step. While the note
// is there, a replacement file of a listed name is removed only by renaming
// it over that name, so a listed name whose replacement is gone has been
// renamed already.
//
// The note is a few lines of text:
//
//   Varnholt rebuild
//   rename CUST.DBM        (a reorganisation renames the data file first)
//   rename CUST.I01
//   empty CUST.DBM         (a purge: the data file is cut to 0 bytes)
//   counts 1200 0          (the form's dictionary counts: records, deleted)
//
// Names are of the data file's directory, as the directory spells them.
//
// Location numbers:
//   13411-13413 QMI_write_rebuild_journal   13414 QMI_remove_rebuild_journal
//   13415-13419 QMI_finish_interrupted_rebuild
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Appended to a file's name for its replacement while it is being written.
inline constexpr const char* kReplacementSuffix = ".$$$";
// Appended to the data file's name for the note of an unfinished rebuild.
inline constexpr const char* kRebuildJournalSuffix = ".$$!";

struct RebuildJournal {
  std::vector<std::string> renames;  // in order: each "<name>.$$$" renamed over "<name>"
  std::string emptied;               // the data file cut to 0 bytes after the renames ("": none)
  std::uint32_t records = 0;         // the form's dictionary counts afterwards
  std::uint32_t deleted = 0;
};

// The note's path for the data file at `data_path` (resolved to the
// directory's spelling when the data file exists).
std::string QMI_rebuild_journal_path(const std::string& data_path);

// Writes the note for the data file at `data_path` and makes it reach the
// disk under its name in one step; it takes the mode of the open file
// `model` (the data file), so that every user of the database can finish
// it. 0; -99 posted at 13411 (cannot be created), 13412 (write or sync),
// 13413 (rename), nothing left behind then; -71 no memory.
std::int32_t QMI_write_rebuild_journal(const std::string& data_path, std::int32_t model,
                                       const RebuildJournal& journal) noexcept;

// Removes the note (synced). 0, also when there is none; -99 posted at
// 13414 when it cannot be removed.
std::int32_t QMI_remove_rebuild_journal(const std::string& data_path) noexcept;

// For the opening of DB -> form, whose data file at `data_path` has just
// been opened deny-none as `handle`: when a note lies beside it, the
// rebuild that wrote it was interrupted (its process held the data file
// deny-all from before the note until after its removal, so it is gone).
// The handle is closed, the data file opened deny-all (retried within the
// lock timeout: nobody else has the form open then), and the rebuild
// finished: the listed replacements that are still there renamed, the data
// file emptied, the dictionary counts set, the note removed. The form's
// data file is then opened deny-none again into `handle`.
//
// 0 when there was nothing to finish or it is finished (`handle` open);
// otherwise `handle` is 0 and: -63 posted at 13415 when another user keeps
// the form open beyond the lock timeout; the system error "Reorganisation
// not finished: run varnholt-maintain" naming the data file (-90, 13416)
// when the note cannot be read or a step fails; -99 (13417) when the data
// file cannot be opened again; -71 no memory.
std::int32_t QMI_finish_interrupted_rebuild(const std::string& data_path, std::int32_t& handle) noexcept;
