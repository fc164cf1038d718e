// Another DataEase user, played by a process of its own: a child forked
// from the test program that opens the database's files itself (shared,
// for reading and writing, as DataEase does) and takes or gives back byte
// ranges on them, or registers itself in the network file, when the test
// asks. The two talk through two pipes, one line each way per request:
//
//   open <path>                      hold the file open
//   lock <path> <offset> <length>    an exclusive byte-range lock
//   unlock <path> <offset> <length>
//   register <path> <slot> <name>    a machine name in a slot of DENETWRK.OVL
//   deregister <path> <slot>
//   quit
//
// (fields separated by tabs), answered "ok" once done (the lock is then
// held) or "refused <error>". Its locks are those of another process: they
// meet the driver's as DataEase's would, and vanish when it ends.
//
// Fork it before the test opens any database file: the child inherits the
// parent's descriptors, and an inherited one would keep the parent's locks
// alive.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file.h"

namespace other_user_test {

class OtherUser {
 public:
  OtherUser() {
    int to_child[2], to_parent[2];
    if (pipe(to_child) != 0) return;
    if (pipe(to_parent) != 0) {
      close(to_child[0]);
      close(to_child[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(to_child[1]);
      close(to_parent[0]);
      _exit(serve(to_child[0], to_parent[1]));
    }
    close(to_child[0]);
    close(to_parent[1]);
    requests_ = to_child[1];
    answers_ = to_parent[0];
  }
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;
  ~OtherUser() { quit(); }

  bool running() const { return pid_ > 0; }

  std::string open(const std::filesystem::path& file) { return ask("open\t" + file.string()); }
  std::string lock(const std::filesystem::path& file, std::int64_t offset, std::int64_t length) {
    return ask("lock\t" + file.string() + "\t" + std::to_string(offset) + "\t" + std::to_string(length));
  }
  std::string unlock(const std::filesystem::path& file, std::int64_t offset, std::int64_t length) {
    return ask("unlock\t" + file.string() + "\t" + std::to_string(offset) + "\t" + std::to_string(length));
  }
  std::string register_machine(const std::filesystem::path& network_file, int slot, const std::string& name) {
    return ask("register\t" + network_file.string() + "\t" + std::to_string(slot) + "\t" + name);
  }
  std::string deregister(const std::filesystem::path& network_file, int slot) {
    return ask("deregister\t" + network_file.string() + "\t" + std::to_string(slot));
  }
  // Ends the process; everything it held goes with it.
  void quit() {
    if (pid_ <= 0) return;
    ask("quit");
    close(requests_);
    close(answers_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  static constexpr std::int64_t kRegistrationOffset = 0xFFFFFFFE;
  static constexpr std::int64_t kSlotRecord = 33;
  static constexpr std::int64_t kControlRecord = 128 * kSlotRecord;

  // One line from `fd` (without its newline); false at the end.
  static bool read_line(int fd, std::string& line) {
    line.clear();
    char c = 0;
    for (;;) {
      const ssize_t got = read(fd, &c, 1);
      if (got <= 0) return false;
      if (c == '\n') return true;
      line.push_back(c);
    }
  }
  static void write_line(int fd, const std::string& line) {
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t put = write(fd, text.data() + done, text.size() - done);
      if (put <= 0) return;
      done += static_cast<std::size_t>(put);
    }
  }

  std::string ask(const std::string& request) {
    if (pid_ <= 0) return "no other user";
    write_line(requests_, request);
    std::string answer;
    if (!read_line(answers_, answer)) return "no answer";
    return answer;
  }

  // The child's side: its own handles, one per file.
  static int serve(int requests, int answers) {
    std::map<std::string, int> handles;
    auto handle_of = [&handles](const std::string& path, platform::FileError& error) {
      auto found = handles.find(path);
      if (found != handles.end()) return found->second;
      const platform::FileResult<int> opened =
          platform::file_open(path, platform::ShareMode::DenyNone, platform::AccessMode::ReadWrite);
      error = opened.error;
      if (!opened.ok()) return -1;
      handles[path] = opened.value;
      return opened.value;
    };
    auto answer_of = [](platform::FileError error) {
      return error == platform::FileError::None ? std::string("ok")
                                                : std::string("refused ") + platform::file_error_name(error);
    };
    std::string line;
    while (read_line(requests, line)) {
      std::vector<std::string> words;
      std::stringstream in(line);
      for (std::string word; std::getline(in, word, '\t');) words.push_back(word);
      if (words.empty()) continue;
      const std::string& verb = words[0];
      if (verb == "quit") {
        for (const auto& [path, handle] : handles) platform::file_close(handle);
        write_line(answers, "ok");
        return 0;
      }
      platform::FileError error = platform::FileError::None;
      const int handle = words.size() > 1 ? handle_of(words[1], error) : -1;
      if (handle < 0) {
        write_line(answers, error == platform::FileError::None ? "bad request" : answer_of(error));
        continue;
      }
      if (verb == "open") {
        write_line(answers, "ok");
      } else if ((verb == "lock" || verb == "unlock") && words.size() == 4) {
        const std::int64_t offset = std::stoll(words[2]), length = std::stoll(words[3]);
        error = verb == "lock" ? platform::file_lock(handle, offset, length).error
                               : platform::file_unlock(handle, offset, length).error;
        write_line(answers, answer_of(error));
      } else if ((verb == "register" && words.size() == 4) || (verb == "deregister" && words.size() == 3)) {
        write_line(answers,
                   answer_of(change_slot(handle, std::stoi(words[2]),
                                         verb == "register" ? words[3] : std::string(), verb == "register")));
      } else {
        write_line(answers, "bad request");
      }
    }
    return 0;
  }

  // Registers `name` in `slot` (or frees the slot) the way DataEase does:
  // under the registration bytes, the slot's record written and the count
  // in byte 30 of record 128 moved by one; a new slot takes byte 32 of
  // record 128.
  static platform::FileError change_slot(int handle, int slot, const std::string& name, bool taken) {
    platform::FileError error = platform::file_lock(handle, kRegistrationOffset, 2).error;
    if (error != platform::FileError::None) return error;
    std::uint8_t control[kSlotRecord] = {};
    std::uint8_t record[kSlotRecord] = {};
    error = platform::file_read(handle, kControlRecord, control).error;
    if (error == platform::FileError::None) {
      if (taken) {
        std::memcpy(record, name.data(), std::min<std::size_t>(name.size(), 32));
        record[32] = control[32];
      }
      control[30] = static_cast<std::uint8_t>(control[30] + (taken ? 1 : -1));
      error = platform::file_write(handle, slot * kSlotRecord, record).error;
    }
    if (error == platform::FileError::None)
      error = platform::file_write(handle, kControlRecord, control).error;
    platform::file_unlock(handle, kRegistrationOffset, 2);
    return error;
  }

  pid_t pid_ = -1;
  int requests_ = -1;
  int answers_ = -1;
};

}  // namespace other_user_test
