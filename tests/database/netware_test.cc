// The NetWare client loader against a stand-in CALWIN32.DLL.
#include "engine/netware.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

class NetWareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Held for the whole test, so that the stand-in's counters survive the
    // loader's releases.
    fake_ = dlopen("CALWIN32.DLL", RTLD_NOW);
    ASSERT_NE(fake_, nullptr) << dlerror();
    init_calls_ = reinterpret_cast<int (*)()>(dlsym(fake_, "fake_init_calls"));
    term_calls_ = reinterpret_cast<int (*)()>(dlsym(fake_, "fake_term_calls"));
    ASSERT_NE(init_calls_, nullptr);
    ASSERT_NE(term_calls_, nullptr);
    unsetenv("FAKE_NWCALLSINIT");
  }
  void TearDown() override {
    // Releases what a test left loaded while fake_ still keeps the library in memory.
    QMI_free_novell_library();
    unsetenv("FAKE_NWCALLSINIT");
    if (fake_ != nullptr) dlclose(fake_);
  }

  void* fake_ = nullptr;
  int (*init_calls_)() = nullptr;
  int (*term_calls_)() = nullptr;
};

TEST_F(NetWareTest, LoadsForARemotePathAndReleasesWithNWCallsTerm) {
  int inits = init_calls_(), terms = term_calls_();
  ASSERT_EQ(QMI_load_novell_library("//server/sys/data"), 0);
  EXPECT_EQ(init_calls_(), inits + 1);
  NetWareEntryPoints entry;
  ASSERT_TRUE(QMI_novell_entry_points(entry));
  EXPECT_NE(entry.NWLogPhysicalRecord, nullptr);
  EXPECT_NE(entry.NWClearPhysicalRecord, nullptr);
  EXPECT_EQ(entry.NWLogPhysicalRecord(5, 0x10, 1, 3, 18), 0u);

  // Loaded already: nothing is called again.
  EXPECT_EQ(QMI_load_novell_library("//server/sys/data"), 0);
  EXPECT_EQ(init_calls_(), inits + 1);

  EXPECT_EQ(QMI_free_novell_library(), 0);
  EXPECT_EQ(term_calls_(), terms + 1);
  EXPECT_FALSE(QMI_novell_entry_points(entry));
  // Freeing with nothing loaded succeeds and must not terminate the client a second time.
  EXPECT_EQ(QMI_free_novell_library(), 0);
  EXPECT_EQ(term_calls_(), terms + 1);
}

TEST_F(NetWareTest, ALocalPathIsRefusedAndTheClientTerminated) {
  int terms = term_calls_();
  EXPECT_EQ(QMI_load_novell_library("/tmp"), -99);
  // The count rises because the client was already initialised when the path was refused, so that
  // start has to be undone.
  EXPECT_EQ(term_calls_(), terms + 1);
  NetWareEntryPoints entry;
  EXPECT_FALSE(QMI_novell_entry_points(entry));
}

TEST_F(NetWareTest, AClientThatDoesNotRunIsReleasedWithoutNWCallsTerm) {
  setenv("FAKE_NWCALLSINIT", "0x8800", 1);
  int terms = term_calls_();
  EXPECT_EQ(QMI_load_novell_library("//server/sys"), -99);
  EXPECT_EQ(term_calls_(), terms);
  NetWareEntryPoints entry;
  EXPECT_FALSE(QMI_novell_entry_points(entry));
}

TEST_F(NetWareTest, AnOwnLoadingSeesWhichEntryPointsTheLibraryHas) {
  NetWareLibrary library;
  ASSERT_TRUE(library.load());
  const NetWareEntryPoints& entry = library.entry_points();
  EXPECT_NE(entry.NWCallsInit, nullptr);
  EXPECT_NE(entry.NWCallsTerm, nullptr);
  // Loading succeeds without these two functions, so code that uses them has to test the pointers
  // for null first.
  EXPECT_EQ(entry.NWParsePath, nullptr);
  EXPECT_EQ(entry.NWParseNetWarePath, nullptr);
  int terms = term_calls_();
  library.release();
  EXPECT_FALSE(library.loaded());
  EXPECT_EQ(term_calls_(), terms + 1);
}

}  // namespace
