// Databases in network mode opened through the engine: the mode decision,
// the registration of the connection and its statements in DENETWRK.OVL,
// the shadow dictionary and the shared database lock, closing, and the
// failures that leave nothing behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "built_databases/built_fixture.h"
#include "database/network_file.h"
#include "database/network_mode.h"
#include "database/network_process.h"
#include "engine/context.h"
#include "engine/engine.h"
#include "network/network_fixture.h"
#include "platform/file.h"
#include "platform/filesystem.h"

namespace {

using network_test::Bytes;
using network_test::kCount;
using network_test::kRegistrationBytes;
using network_test::names_in;
using network_test::network_image;
using network_test::OtherUser;
using network_test::read_file;
using network_test::slot_name;
using network_test::write_file;

// The builder's ZTERMDEF: "Form Definition Lock Segment", where the shared
// database lock of instance i is the byte + i.
constexpr std::int64_t kDefinitionLockSegment = 0x20000000;

// Each test calls make, then open, then end. Checks compare both the engine's fields (machine,
// network, denetwrk, frdrf) and the raw bytes of DENETWRK.OVL, so a slot recorded in only one of
// the two places is caught.
class NetworkOpenTest : public built_test::BuiltTest {
 protected:
  void SetUp() override {
    BuiltTest::SetUp();
    network_file_ = de_ / "DENETWRK.OVL";
  }

  // Builds a database of network type `type` with the network file `image`
  // in the DataEase directory (none when empty).
  void make(std::uint8_t type, const Bytes& image) {
    built_test::Schema s = built_test::base_schema(dbbuild::DictionaryVersion::V5);
    s.network_type = type;
    build(s);
    // An empty image writes nothing and does not delete a file already there. A test that needs
    // the network file missing has to remove it itself.
    if (!image.empty()) write_file(network_file_, image);
  }
  // Opens the database in a new session, through `directory` (db_ when
  // empty).
  std::int32_t open(const std::string& directory = "") {
    // The result goes back unasserted, because the failure test expects errors here. Setup steps
    // before the opening are still checked.
    open_session();
    EXPECT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
    QM_first_error();
    return QM_open_database(directory.empty() ? db_.c_str() : directory.c_str(), 'B');
  }
  // Opens a further connection of the current environment on the database.
  DB* open_another() {
    // The connection joins the current environment, so it shares the process number of the
    // connections already there and differs from them by its instance.
    DB* db = open_connection();
    EXPECT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
    EXPECT_EQ(QM_open_database(db_.c_str(), 'B'), 0);
    return db;
  }
  // The machine name of `db` with statement instance `statement`.
  static std::string name_of(const DB* db, int statement) {
    // The name has 20 characters, for example process 7, connection 12, statement 34 give
    // "Quenmark-07-012-0034". Call this only while `db` has the network file open, since the
    // process number is -1 after the file is closed.
    char name[40];
    std::snprintf(name, sizeof name, "Quenmark-%02d-%03d-%04d", QMI_process_number(db), db->instance,
                  statement);
    return name;
  }
  static DS* internal_statement(const DB* db) {
    // Walks to the tail of the list, which is the statement the opening itself made as long as
    // later ones are put in front of it. Returns null when the connection has no statements.
    DS* oldest = db->DSs;
    while (oldest != nullptr && oldest->next != nullptr) oldest = oldest->next;
    return oldest;
  }
  // True when another handle can take the byte of the database lock of
  // instance `instance` on the shadow dictionary.
  bool database_lock_free(std::int16_t instance) {
    // The probe uses a handle of its own, so a byte held by a connection in this same process has
    // to show as taken.
    int other = platform::file_open((db_ / "RDRFBAAA.LAN").string(), platform::ShareMode::DenyNone,
                                    platform::AccessMode::ReadWrite);
    EXPECT_GT(other, 0);
    // Callers pass the slot number (`db->machine`), not the connection's instance field: slot 1 is
    // byte 0x20000001. No unlock follows, as a byte won here goes when the probe's handle is
    // closed.
    const bool free = platform::file_lock(other, kDefinitionLockSegment + instance, 1).ok();
    platform::file_close(other);
    return free;
  }
  // QM_close_env closes the current environment while forget drops the newest entry of envs_, so
  // the current environment must be the one opened last.
  void end() {
    ASSERT_EQ(QM_close_env(), 0);
    forget(envs_.back());
  }

  std::filesystem::path network_file_;
};

TEST_F(NetworkOpenTest, TheModeFollowsTheNetworkTypeAndTheDrive) {
  // The decision itself, NetWare included.
  struct Mode {
    std::uint8_t type;
    char local, remote;
  };
  // Types 0 and 1 give no network on either kind of drive, 2 gives one only on a remote drive, and
  // from 3 up to the largest 8-bit value the drive makes no difference.
  const Mode kModes[] = {{0, ' ', ' '}, {1, ' ', ' '}, {2, ' ', 'N'},
                         {3, 'S', 'S'}, {9, 'S', 'S'}, {255, 'S', 'S'}};
  for (const Mode& m : kModes) {
    EXPECT_EQ(QMI_network_mode(m.type, false), m.local) << int{m.type};
    EXPECT_EQ(QMI_network_mode(m.type, true), m.remote) << int{m.type};
  }
  // UNC names are remote, as a network file system is; this test's own
  // directory is local.
  ASSERT_FALSE(platform::path_is_remote(db_.string())) << "the test directory lies on a network file system";
  EXPECT_EQ(QMI_drive_remote("//server/share/db"), 1);
  EXPECT_EQ(QMI_drive_remote("\\\\server\\share\\db"), 1);
  EXPECT_EQ(QMI_drive_remote(db_.c_str()), 0);
  // A single leading slash is an ordinary absolute path; it takes two separators to make a UNC
  // name.
  EXPECT_EQ(QMI_drive_remote("/server/share"), 0);

  // Through the opening ("//" + db_ reaches db_ as a UNC name would); 'N'
  // falls back to 'S' without the NetWare client.
  struct Opening {
    std::uint8_t type;
    bool unc;
    char network;
  };
  // The two rows of type 2 show the drive deciding: local stays ' ', while remote is decided as
  // 'N' and ends up as 'S'. Type 1 stays ' ' even through a UNC name.
  const Opening kOpenings[] = {{0, false, ' '}, {0, true, ' '},  {1, true, ' '}, {2, false, ' '},
                               {2, true, 'S'},  {3, false, 'S'}, {3, true, 'S'}, {9, false, 'S'}};
  for (const Opening& o : kOpenings) {
    SCOPED_TRACE(std::to_string(o.type) + (o.unc ? " unc" : " local"));
    make(o.type, Bytes(network_test::kFileSize, 0));
    ASSERT_EQ(open(o.unc ? "/" + db_.string() : ""), 0);
    DB* db = QMI_context().connection;
    EXPECT_EQ(db->network, o.network);
    EXPECT_EQ(QM_network_type(), o.network);
    // The two names are the connection and its internal statement. Without a network the file
    // stays all zeros, and names_in drops the empty slots at the end, giving 0.
    EXPECT_EQ(names_in(read_file(network_file_)).size(), o.network == 'S' ? 2u : 0u);
    EXPECT_EQ(db->frdrf > 0, o.network != ' ');
    end();
    EXPECT_EQ(read_file(network_file_), Bytes(network_test::kFileSize, 0));
  }
  // With no current environment there is no database to ask about, so the call returns an error
  // code instead of a mode letter.
  QM_set_env(nullptr);
  EXPECT_EQ(QM_network_type(), kErrorDatabaseNotOpen);
}

TEST_F(NetworkOpenTest, TheConnectionAndEachStatementHoldASlotWhileOpen) {
  const Bytes before = network_image({"ALICE"}, 1);
  make(3, before);
  // Holding the file open keeps it from being reset. Without this handle the driver would be its
  // only user, ALICE would be zeroed and the connection would land in slot 0 instead of 1.
  OtherUser alice(network_file_);
  ASSERT_EQ(open(), 0);
  DB* db = QMI_context().connection;
  DS* internal = internal_statement(db);
  ASSERT_NE(internal, nullptr);
  // Slots are given out lowest first: ALICE has 0, the connection gets 1 and its internal
  // statement 2. The count goes from 1 to 3 with them.
  EXPECT_EQ(db->machine, 1);
  EXPECT_EQ(internal->machine, 2);
  Bytes file = read_file(network_file_);
  EXPECT_EQ(names_in(file),
            (std::vector<std::string>{"ALICE", name_of(db, 0), name_of(db, internal->instance)}));
  EXPECT_EQ(file[kCount], 3);
  EXPECT_GT(db->frdrf, 0);
  EXPECT_TRUE(std::filesystem::exists(db_ / "RDRFBAAA.LAN"));
  EXPECT_EQ(db->lock_state.database_lock_level, 1);
  EXPECT_FALSE(database_lock_free(db->machine));  // the shared lock is the connection's byte
  EXPECT_TRUE(database_lock_free(5));

  DS* statement = open_statement();
  EXPECT_EQ(statement->machine, 3);
  EXPECT_EQ(names_in(read_file(network_file_)).back(), name_of(db, statement->instance));
  ASSERT_EQ(QM_close_statement(), 0);
  // Slot 3 was the last one in use, so once it is blank names_in trims it and the size falls from
  // 4 to 3.
  EXPECT_EQ(names_in(read_file(network_file_)).size(), 3u);

  ASSERT_EQ(QM_set_connection(db), 0);
  ASSERT_EQ(QM_close_database(), 0);
  // Comparing the whole file also covers the count and byte 32 of each record, not just the names.
  EXPECT_EQ(read_file(network_file_), before);
  EXPECT_EQ(db->network, ' ');
  EXPECT_EQ(db->machine, -1);
  // The internal statement outlives the closed database and loses only its slot. The reopening
  // below registers the same statement again under its old instance.
  EXPECT_EQ(internal->machine, -1);
  EXPECT_EQ(db->denetwrk, -1);
  EXPECT_EQ(db->frdrf, 0);
  EXPECT_TRUE(database_lock_free(1));

  // The same connection opens again (as SQLConnect after SQLDisconnect):
  // registered anew, no duplicate.
  ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
  ASSERT_EQ(QM_open_database(db_.c_str(), 'B'), 0);
  EXPECT_EQ(names_in(read_file(network_file_)),
            (std::vector<std::string>{"ALICE", name_of(db, 0), name_of(db, internal->instance)}));
  end();
  EXPECT_EQ(read_file(network_file_), before);
}

TEST_F(NetworkOpenTest, TwoConnectionsTakeDistinctSlotsAndNames) {
  make(3, Bytes(network_test::kFileSize, 0));
  ASSERT_EQ(open(), 0);
  DB* first = QMI_context().connection;
  DB* second = open_another();
  EXPECT_NE(first->machine, second->machine);
  EXPECT_EQ(QMI_process_number(first), QMI_process_number(second));
  // A connection of another environment: another process number.
  ASSERT_EQ(open(), 0);
  DB* third = QMI_context().connection;
  EXPECT_NE(QMI_process_number(third), QMI_process_number(first));
  // Instances start over in each environment, so these two connections have equal instance numbers
  // and only the process number keeps their names apart.
  EXPECT_EQ(third->instance, first->instance);
  const std::vector<std::string> names = names_in(read_file(network_file_));
  // Three connections with two slots each, their own and their internal statement's.
  ASSERT_EQ(names.size(), 6u);
  for (std::size_t i = 0; i < names.size(); ++i)
    for (std::size_t j = i + 1; j < names.size(); ++j) EXPECT_NE(names[i], names[j]);
  // names_in keeps blank slots between used ones, so an index into its result is the slot number
  // that `machine` holds.
  EXPECT_EQ(names[static_cast<std::size_t>(second->machine)], name_of(second, 0));
  EXPECT_EQ(names[static_cast<std::size_t>(third->machine)], name_of(third, 0));
}

TEST_F(NetworkOpenTest, AFailedOpeningGivesBackEverySlotAndFile) {
  struct Case {
    const char* what;
    bool network_file;
    std::size_t others;  // slots other users hold
    bool shadow_blocked;
    std::int32_t result;
    int location;
  };
  // With 127 users slots 0 to 126 are taken, and slot 127 is not given out, so the file counts as
  // full. In the last case one slot is taken and the network file is usable, so the opening fails
  // on the shadow dictionary instead.
  const Case kCases[] = {
      {"no network file", false, 0, false, kErrorReportedFatal, 21163},
      {"full network file", true, 127, false, kErrorReportedFatal, 21175},
      {"no shadow dictionary", true, 1, true, kErrorUnknownDatabase, 21151},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> others;
    for (std::size_t i = 0; i < c.others; ++i) others.push_back("USER" + std::to_string(i));
    const Bytes before = network_image(others, static_cast<std::uint8_t>(c.others));
    // Clears what an earlier case left: make does not delete an old network file, and the blocked
    // case leaves a directory in place of the shadow dictionary, hence remove_all.
    std::filesystem::remove(network_file_);
    std::filesystem::remove_all(db_ / "RDRFBAAA.LAN");
    make(3, c.network_file ? before : Bytes{});
    // A directory under that name cannot be opened as a file for reading and writing, which makes
    // the shadow dictionary fail for root as well, where permissions would not.
    if (c.shadow_blocked) std::filesystem::create_directory(db_ / "RDRFBAAA.LAN");
    std::optional<OtherUser> other;
    // Keeps the file from being reset; otherwise the 127 names would be zeroed and the full-file
    // case would open normally.
    if (c.network_file) other.emplace(network_file_);
    // Counted after the other user's handle is open, so the later comparison sees only handles the
    // failed opening left behind.
    const std::size_t open_files = platform::file_open_count();
    EXPECT_EQ(open(), c.result);
    EXPECT_EQ(QM_first_error_location(), c.location);
    DB* db = QMI_context().connection;
    EXPECT_FALSE(QMI_database_open());
    EXPECT_EQ(db->network, ' ');
    EXPECT_EQ(db->machine, -1);
    EXPECT_EQ(internal_statement(db)->machine, -1);
    EXPECT_EQ(db->denetwrk, -1);
    EXPECT_EQ(db->frdrf, 0);
    EXPECT_EQ(platform::file_open_count(), open_files);
    if (c.network_file) {
      EXPECT_EQ(read_file(network_file_), before);
    }
    EXPECT_FALSE(std::filesystem::exists(network_file_) && !c.network_file);  // never created
    end();
  }
}

TEST_F(NetworkOpenTest, DepathHoldsTheNetworkFile) {
  make(3, network_image({"ELSEWHERE"}, 1));
  const Bytes untouched = read_file(network_file_);
  OtherUser other(network_file_);
  std::filesystem::path depath = directory_ / "depath";
  std::filesystem::create_directories(depath);
  write_file(depath / "DENETWRK.OVL", Bytes(network_test::kFileSize, 0));
  // DEPATH has to be set before the opening. It wins over the DataEase directory, which open still
  // sets to de_.
  setenv("DEPATH", depath.c_str(), 1);
  ASSERT_EQ(open(), 0);
  EXPECT_EQ(names_in(read_file(depath / "DENETWRK.OVL")).size(), 2u);
  EXPECT_EQ(read_file(network_file_), untouched);
  end();
}

TEST_F(NetworkOpenTest, AStatementThatCannotRegisterIsNotOpened) {
  make(3, network_image({"ALICE"}, 1));
  OtherUser alice(network_file_);
  ASSERT_EQ(open(), 0);
  DB* db = QMI_context().connection;
  DS* head = db->DSs;
  // Taken only after the database is open, so the connection and its internal statement register
  // normally and just the new statement meets the held bytes.
  ASSERT_TRUE(alice.lock(kRegistrationBytes, 2));
  // A non-null junk value, never dereferenced, so that the null check below proves the failing
  // call cleared the pointer.
  DS* statement = reinterpret_cast<DS*>(1);
  EXPECT_EQ(QM_open_statement(&statement), kErrorPossibleDeadlock);
  EXPECT_EQ(statement, nullptr);
  EXPECT_EQ(db->DSs, head);
  EXPECT_EQ(QMI_context().statement, nullptr);
  ASSERT_TRUE(alice.unlock(kRegistrationBytes, 2));
  ASSERT_EQ(QM_open_statement(&statement), 0);
  // Slots 0 to 2 belong to ALICE, the connection and its internal statement. Getting 3 shows the
  // refused attempt used up no slot.
  EXPECT_EQ(statement->machine, 3);
}

TEST_F(NetworkOpenTest, WithoutANetworkTheNetworkFilesAreNotTouched) {
  const Bytes image = network_image({"ALICE"}, 1);
  make(0, image);
  ASSERT_EQ(open(), 0);
  DB* db = QMI_context().connection;
  EXPECT_EQ(db->network, ' ');
  EXPECT_EQ(db->machine, -1);
  EXPECT_EQ(open_statement()->machine, -1);
  // Nobody else holds the file here, so merely opening it as a network file would have reset it to
  // zeros. ALICE surviving shows it was not opened that way.
  EXPECT_EQ(read_file(network_file_), image);
  EXPECT_FALSE(std::filesystem::exists(db_ / "RDRFBAAA.LAN"));
}

}  // namespace

namespace {

TEST_F(NetworkOpenTest, TheShadowDictionaryIsMadeAsTheDictionaryIsWhateverTheUmask) {
  make(3, Bytes(network_test::kFileSize, 0));
  const bool root = geteuid() == 0;
  // Only root may give files to a group it does not belong to. For other users the test falls back
  // to their own group, which a new file would often get anyway, so the group check is weaker
  // there.
  const gid_t group = root ? static_cast<gid_t>(4242) : getegid();
  std::filesystem::path dictionary;
  for (const auto& entry : std::filesystem::directory_iterator(db_)) {
    ASSERT_EQ(::chmod(entry.path().c_str(), 0664), 0);
    // An owner of -1 leaves the owner as it is and changes only the group.
    ASSERT_EQ(::chown(entry.path().c_str(), static_cast<uid_t>(-1), group), 0);
    if (entry.path().filename().string().rfind("RDRR", 0) == 0) dictionary = entry.path();
  }
  ASSERT_FALSE(dictionary.empty());
  ASSERT_FALSE(std::filesystem::exists(db_ / "RDRFBAAA.LAN"));
  // Under this mask a file simply created with 0664 would end up as 0644 (0664 without 022), so
  // finding 0664 below shows the mode was set regardless of the mask.
  const mode_t old_mask = ::umask(022);
  const std::int32_t opened = open();
  ::umask(old_mask);
  // Checked only after the old mask is back, because a failing ASSERT leaves the test at once and
  // would otherwise pass the changed mask on to later tests.
  ASSERT_EQ(opened, 0);
  struct stat st {};
  ASSERT_EQ(::stat((db_ / "RDRFBAAA.LAN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(st.st_gid, group);
  end();
}

}  // namespace

namespace {

TEST_F(NetworkOpenTest, SlotsOfKilledProcessesAreReclaimedWhileAnotherUserStays) {
  make(3, Bytes(network_test::kFileSize, 0));
  ASSERT_EQ(open(), 0);  // the user who stays connected: the file is never unused
  DB* stays = QMI_context().connection;
  const std::vector<std::string> staying = names_in(read_file(network_file_));
  ASSERT_EQ(staying.size(), 2u);  // the connection and its statement
  // More clients than the 127 slots hold, two slots each, each killed
  // while connected.
  constexpr int kClients = 70;
  // The staying user leaves 125 slots free, enough for 62 clients at two each. If dead clients'
  // slots were not reclaimed, the 63rd could not register its statement and the loop would stop
  // there.
  for (int client = 0; client < kClients; ++client) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child reports through exit codes and _exit, so it neither returns into the test
      // framework nor runs the parent's cleanup. The code tells which step failed.
      open_session();
      if (QM_set_DataEase_directory(de_.c_str()) != 0) _exit(1);
      if (QM_open_database(db_.c_str(), 'B') != 0) _exit(2);
      // A negative slot would mean the database opened without registering, and killing such a
      // client would prove nothing about reclaiming.
      if (QMI_context().connection->machine < 0) _exit(3);
      ::raise(SIGKILL);
      _exit(4);
    }
    int status = 0;
    // Waiting here means each client is dead, and its locks released by the system, before the
    // next one registers.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "client " << client << " exited with " << WEXITSTATUS(status) << "; file holds "
        << names_in(read_file(network_file_)).size() << " slots";
  }
  // The last one's slots go with the next registration.
  DB* next = open_another();
  Bytes file = read_file(network_file_);
  std::vector<std::string> names;
  for (const std::string& name : names_in(file))
    if (!name.empty()) names.push_back(name);
  EXPECT_EQ(names.size(), 4u);
  // Reclaiming has to lower the count along with blanking the names; otherwise the last client's
  // two slots would leave it at 6.
  EXPECT_EQ(file[kCount], 4);
  // The staying connection's process is alive, so its name must remain in the same slot through
  // all the reclaiming.
  EXPECT_EQ(slot_name(file, static_cast<std::size_t>(stays->machine)),
            staying[static_cast<std::size_t>(stays->machine)]);
  EXPECT_EQ(slot_name(file, static_cast<std::size_t>(next->machine)), name_of(next, 0));
  // Both remaining connections belong to the same environment, so closing it gives back all four
  // slots.
  end();
  EXPECT_EQ(read_file(network_file_), Bytes(network_test::kFileSize, 0));
}

}  // namespace
