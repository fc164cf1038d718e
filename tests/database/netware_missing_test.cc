// The NetWare client loader where no client exists (Linux): every loading
// fails and leaves nothing held, so NetWare mode falls back.
#include <gtest/gtest.h>

#include "engine/netware.h"

namespace {

TEST(NetWareMissingTest, LoadingFailsAndHoldsNothing) {
  EXPECT_EQ(QMI_load_novell_library("//server/sys/data"), -99);
  NetWareEntryPoints entry;
  EXPECT_FALSE(QMI_novell_entry_points(entry));
  NetWareLibrary library;
  EXPECT_FALSE(library.load());
  EXPECT_FALSE(library.loaded());
  EXPECT_EQ(library.entry_points().NWCallsInit, nullptr);
  EXPECT_EQ(QMI_free_novell_library(), 0);
}

}  // namespace
