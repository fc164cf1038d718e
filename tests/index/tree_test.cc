// Index maintenance and reads on small hand-checked trees, and the faults
// of the literal steps with their reproductions.
#include <gtest/gtest.h>

#include "index/index_range.h"
#include "index/indexed_records.h"
#include "index_fixture.h"

namespace index_test {
namespace {

// Builds tiny indexes through the shared fixture and compares raw 512-byte blocks, scans and
// return codes with values worked out by hand. A test first makes its index files, then adds or
// removes records, and then reads through the engine calls or straight from disk. Records are
// numbered from 0 in the order they are appended, so the expected scans are lists of those
// numbers. Where a test damages a block, it writes the block back with put_block, and the engine
// meets it on its next read.
class TreeTest : public IndexTest {};

// The hash ignores case and stops after ten characters: texts that differ only in the eleventh
// collide, while a different tenth character still changes the result.
TEST_F(TreeTest, FastTextHashOfAbcAndTheCollisionKeptAsDataEaseHasIt) {
  form().fields[kCode].index_type = 0x10;
  db_->field = &form().fields[kCode];
  EXPECT_EQ(QMI_fast_text_hash("abc"), 1549242520);
  EXPECT_EQ(QMI_fast_text_hash("ABC"), 1549242520);
  EXPECT_EQ(QMI_fast_text_hash("ABCDEFGHIJK"), QMI_fast_text_hash("ABCDEFGHIJL"));
  EXPECT_NE(QMI_fast_text_hash("ABCDEFGHIJ"), QMI_fast_text_hash("ABCDEFGHIK"));
}

TEST_F(TreeTest, EmptyIndexReadsEndOfFileAndFirstEntryMakesBlockOne) {
  make_indexes({shape({kName})});
  std::vector<std::uint8_t> key(20, 'A');
  EXPECT_EQ(QMI_read_first_indexed_record(' '), kErrorEndOfFile);
  EXPECT_EQ(QMI_read_next_indexed_record(' '), kErrorEndOfFile);
  EXPECT_EQ(QMI_read_indexed_record(key.data(), ' '), kErrorEndOfFile);
  // A 20-byte key makes a 29-byte entry (left pointer 4, record number 4, kind 1, key 20). After
  // the 8-byte table header 504 bytes remain, which hold 17 entries.
  EXPECT_EQ(index().max_entries, 17);
  add(V().name("ONE"));
  EXPECT_EQ(index().first_unique_table, 1);
  // Two blocks of 512 bytes: the control record in block 0 and the new root in block 1.
  EXPECT_EQ(platform::file_size(index().findex), 1024);
  EXPECT_EQ(check(), "");
}

// Reading on through an index keeps the control record the search read;
// each new search, and reading on after the index was written through this
// descriptor, read it again. "Another user" here writes the control record
// straight to the file, as if emptying the index.
TEST_F(TreeTest, ReadNextKeepsTheControlRecordUntilANewSearchOrAChangeHere) {
  make_indexes({shape({kName})});
  const std::int32_t a = add(V().name("A"));
  const std::int32_t b = add(V().name("B"));
  add(V().name("C"));
  const Bytes control = block(0);
  // Offset 18 of the control record holds the root's block number, and all ones there mean an
  // empty index. The tables themselves stay on disk, so a reader that still uses the earlier
  // control record can go on finding entries.
  const auto empty_elsewhere = [&] {
    Bytes emptied = control;
    put_le32(emptied, 18, 0xFFFFFFFFu);
    put_block(0, emptied);
  };
  const std::vector<std::uint8_t> key_b = key_of(images_[b]);

  form().current_record = -1;
  ASSERT_EQ(QMI_read_first_indexed_record(' '), a);
  empty_elsewhere();
  // The file now says the index is empty, yet reading on finds B because it uses the control
  // record loaded by the search. The search on the next line loads it again and finds nothing.
  EXPECT_EQ(QMI_read_next_indexed_record(' '), b);
  EXPECT_EQ(QMI_read_first_indexed_record(' '), kErrorEndOfFile);

  put_block(0, control);
  ASSERT_EQ(QMI_read_first_indexed_record(' '), a);
  empty_elsewhere();
  EXPECT_EQ(QMI_read_indexed_record(key_b.data(), ' '), kErrorEndOfFile);

  put_block(0, control);
  form().current_record = -1;
  ASSERT_EQ(QMI_read_first_indexed_record(' '), a);
  EXPECT_EQ(index().control_fresh, 1);
  add(V().name("D"));
  // The add clears control_fresh, which the search had set, so the next read cannot rely on a
  // control record from before the change.
  EXPECT_EQ(index().control_fresh, 0);
  ASSERT_EQ(QMI_read_first_indexed_record(' '), a);
  const Bytes grown = block(0);
  Bytes emptied = grown;
  put_le32(emptied, 18, 0xFFFFFFFFu);
  add(V().name("E"));
  // Written after the add of E, so this emptied record is what the disk holds when reading on has
  // to load the control record again.
  put_block(0, emptied);
  EXPECT_EQ(QMI_read_next_indexed_record(' '), kErrorEndOfFile);
}

TEST_F(TreeTest, EighteenthTwentyByteKeySplitsTheRoot) {
  make_indexes({shape({kName})});
  for (int i = 0; i < 18; ++i) add(V().name(std::string(1, static_cast<char>('A' + i))));
  const Bytes root = block(1), right = block(2), left = block(3);
  EXPECT_EQ(le16(root, 2), 1);
  EXPECT_EQ(le32(root, 4), 2u);     // right pointer: the right half
  EXPECT_EQ(le32(root, 8), 3u);     // the median's left pointer: the left half
  // A key starts 9 bytes into its entry, after the left pointer, record number and kind; the first
  // entry follows the 8-byte table header.
  EXPECT_EQ(root[8 + 9], 'A' + 7);  // median: the eighth key
  EXPECT_EQ(le16(right, 2), 10);
  EXPECT_EQ(le16(left, 2), 7);
  EXPECT_EQ(right[8 + 9], 'A' + 8);
  EXPECT_EQ(check(), "");
  EXPECT_EQ(scan().size(), 18u);
}

// Equal keys in scheme 0 share one table entry, whose record number field then holds a duplicates
// block number and whose kind holds the head's slot. A data slot takes four numbers, so five
// records need the head in slot 1, a full slot 2 and slot 3 with one number.
TEST_F(TreeTest, FiveRecordsOfOneKeyInSchemeZeroOpenASecondDataSlot) {
  make_indexes({shape({kName})});
  for (int i = 0; i < 5; ++i) add(V().name("SAME"));
  const Bytes table = block(1);
  EXPECT_EQ(le16(table, 2), 1);
  EXPECT_EQ(table[8 + 8], 1);         // kind: head in slot 1
  EXPECT_EQ(le32(table, 8 + 4), 2u);  // of duplicates block 2
  const Bytes dup = block(2);
  const MultipleTable m{const_cast<std::uint8_t*>(dup.data())};
  EXPECT_EQ(m.count(1), kSlotHead);
  EXPECT_EQ(m.count(2), 4);
  EXPECT_EQ(m.count(3), 1);
  // The head knows the last slot of its chain, and each data slot leads to the next, here 1 to 2
  // to 3.
  EXPECT_EQ(m.last_slot(1), 3);
  EXPECT_EQ(m.next_slot(2), 3);
  EXPECT_EQ(check(), "");
  EXPECT_EQ(scan(), (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
  // Removed numbers are passed over.
  EXPECT_EQ(remove(1), 0);
  EXPECT_EQ(scan(), (std::vector<std::int32_t>{0, 2, 3, 4}));
  EXPECT_EQ(check(), "");
}

TEST_F(TreeTest, AHeadWhoseLastPointerLagsBehindItsChainLosesNoRecord) {
  // A writer stopped after linking a new data slot and before updating the
  // head leaves the head naming the slot before: the next addition must
  // append at the chain's true end, not link a new slot over the old link.
  make_indexes({shape({kName})});
  for (int i = 0; i < 5; ++i) add(V().name("SAME"));  // head 1, data slots 2 (full) and 3
  Bytes dup = block(2);
  MultipleTable m{dup.data()};
  ASSERT_EQ(m.last_slot(1), 3);
  m.set_last(1, 2, 2);
  put_block(2, dup);
  for (int i = 0; i < 4; ++i) add(V().name("SAME"));
  EXPECT_EQ(scan(), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  const Bytes after = block(2);
  const MultipleTable a{const_cast<std::uint8_t*>(after.data())};
  EXPECT_EQ(a.next_slot(2), 3);
  EXPECT_EQ(a.count(3), 4);
}

// The ten X records push the K records up to numbers 10, 12 and 14, with Q records between them.
// Only the K records get entries, added as 10, 14, 12, so a scan in order of adding would fail.
// check() would not hold here, since it expects an entry for each live record.
TEST_F(TreeTest, SchemeOneKeepsEqualKeysInRecordOrder) {
  make_indexes({shape({kName}, true)});
  for (int i = 0; i < 10; ++i) append(image(V().name("X" + std::to_string(i))));
  const std::int32_t five = append(image(V().name("K")));
  const std::int32_t seven = five + 2, nine = five + 4;
  append(image(V().name("Q")));
  append(image(V().name("K")));
  append(image(V().name("Q")));
  append(image(V().name("K")));
  ASSERT_EQ(add_entry(five), 0);
  ASSERT_EQ(add_entry(nine), 0);
  ASSERT_EQ(add_entry(seven), 0);
  EXPECT_EQ(scan(), (std::vector<std::int32_t>{five, seven, nine}));
  // A search for (key, record) lands on that record's entry.
  Bytes key(20, 0);
  key[0] = 'K';
  EXPECT_EQ(QMI_position_index(key.data(), seven, '='), seven);
  // Equal keys are separate entries in scheme 1. Entries count from 0, so record 12 is entry 1,
  // between 10 and 14.
  EXPECT_EQ(index().current_table->entry, 1);
}

// A read by key stands on the entry of the record it returns, in either
// scheme, also when that entry is a separator of an inner table (in scheme 1
// the search first walks the subtree below the separator for an equal key):
// the current key is the record's own, and the duplicate check of a
// modification, which compares it with the record's key, finds the record.
class BothSchemesTest : public IndexTest, public testing::WithParamInterface<bool> {};

TEST_P(BothSchemesTest, AReadByKeyStandsOnTheEntryOfTheRecordItReturns) {
  make_indexes({shape({kNum}, GetParam())});
  // 39 four-byte keys overflow the root (38 entries): key 18 moves up.
  for (int n = 0; n < 39; ++n) ASSERT_EQ(add(V().num(n)), n);
  ASSERT_EQ(check(), "");
  for (int n = 0; n < 39; ++n) {
    const Bytes key = key_of(images_[n]);
    form().current_record = -1;
    ASSERT_EQ(QMI_read_indexed_record(key.data(), ' '), n);
    Bytes current(key.size(), 0xEE);
    ASSERT_EQ(QMI_get_current_key(current.data()), 0) << "record " << n;
    EXPECT_EQ(current, key) << "record " << n;
    if (n + 1 < 39) {
      ASSERT_EQ(QMI_read_next_indexed_record(' '), n + 1);
      ASSERT_EQ(QMI_get_current_key(current.data()), 0) << "after record " << n;
      EXPECT_EQ(current, key_of(images_[n + 1])) << "after record " << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, BothSchemesTest, testing::Bool(),
                         [](const auto& param) { return param.param ? "Scheme1" : "Scheme0"; });

TEST_F(TreeTest, ReadBetweenTwoKeysMissesAndNextGivesTheGreaterKey) {
  make_indexes({shape({kName})});
  add(V().name("A"));
  const std::int32_t c = add(V().name("C"));
  add(V().name("E"));
  Bytes key(20, 0);
  key[0] = 'B';
  form().current_record = -1;
  // The fill pattern makes a write to the record buffer visible: a missed read must report the
  // greater key's record number without loading that record.
  std::memset(form().record, 0x5A, kRecordLength);
  EXPECT_EQ(QMI_read_indexed_record(key.data(), ' '), kErrorMatchingKeyNotFound);
  EXPECT_EQ(db_->search_record_number, c);
  EXPECT_EQ(form().record[3], 0x5A);  // buffer untouched
  EXPECT_EQ(form().current_record, -1);
  // The miss leaves the position just before C, so reading on returns C itself and does not skip
  // to E.
  EXPECT_EQ(QMI_read_next_indexed_record(' '), c);
}

// The greater key here is a chain of records 1, 2 and 3. After the miss, reading on must begin at
// the chain's first number, then walk the chain and go on to D.
TEST_F(TreeTest, MissedReadOnADuplicatesHeadThenNextStartsWithItsFirstRecord) {
  make_indexes({shape({kName})});
  add(V().name("A"));
  add(V().name("C"));
  add(V().name("C"));
  add(V().name("C"));
  add(V().name("D"));
  Bytes key(20, 0);
  key[0] = 'B';
  form().current_record = -1;
  EXPECT_EQ(QMI_read_indexed_record(key.data(), ' '), kErrorMatchingKeyNotFound);
  std::vector<std::int32_t> next;
  for (std::int32_t rc; (rc = QMI_read_next_indexed_record(' ')) >= 0;) next.push_back(rc);
  EXPECT_EQ(next, (std::vector<std::int32_t>{1, 2, 3, 4}));
}

// An entry matches only when both key and record number agree: C exists, but for record 1 and not
// 5. Z lies above the stored keys and A below them, so the search also ends past either edge of
// the table.
TEST_F(TreeTest, RemovingAnEntryThatIsNotThereAnswersMatchingKeyNotFound) {
  make_indexes({shape({kName})});
  add(V().name("B"));
  add(V().name("C"));
  EXPECT_EQ(check(), "");
  std::memset(index().old_key, 0, 20);
  index().old_key[0] = 'C';
  form().current_record = 5;
  EXPECT_EQ(QMI_delete_index_entry(), kErrorMatchingKeyNotFound);
  index().old_key[0] = 'Z';
  EXPECT_EQ(QMI_delete_index_entry(), kErrorMatchingKeyNotFound);
  index().old_key[0] = 'A';
  EXPECT_EQ(QMI_delete_index_entry(), kErrorMatchingKeyNotFound);
}

TEST_F(TreeTest, VacantEntryIsReusedBySchemeZeroAndPassedOverByReads) {
  make_indexes({shape({kName})});
  add(V().name("A"));
  const std::int32_t b = add(V().name("B"));
  add(V().name("C"));
  ASSERT_EQ(remove(b), 0);
  EXPECT_EQ(scan(), (std::vector<std::int32_t>{0, 2}));
  const Bytes before = block(1);
  // B is the second entry, at offset 8 + 29, and its kind byte lies 8 bytes further. Removal marks
  // the entry vacant and leaves its key in place, which lets a later B take it over.
  EXPECT_EQ(before[8 + 29 + 8], kEntryVacant);
  const std::int32_t again = add(V().name("B"));
  const Bytes after = block(1);
  EXPECT_EQ(le16(after, 2), 3);  // no new entry
  EXPECT_EQ(le32(after, 8 + 29 + 4), static_cast<std::uint32_t>(again));
  EXPECT_EQ(check(), "");
}

// The order must be numeric. Compared as plain integers, the bit patterns of two negative floats
// sort the wrong way round, which would put -1.5 before -7.25.
TEST_F(TreeTest, NegativeFloatKeysComeFirst) {
  make_indexes({shape({kPrice})});
  add(V().price(2.5f));
  add(V().price(-7.25f));
  add(V().price(0.0f));
  add(V().price(-1.5f));
  EXPECT_EQ(scan(), (std::vector<std::int32_t>{1, 3, 2, 0}));
  EXPECT_EQ(QMI_read_last_indexed_record(' '), 0);
}

// Each removal empties the current end of the index, so the answer moves back from the vacant C to
// record 2, then 1 in the same chain, then over the emptied chain to A, and at last to end of
// file.
TEST_F(TreeTest, ReadLastStepsBackOverVacantAndEmptyChains) {
  make_indexes({shape({kName})});
  add(V().name("A"));  // 0
  add(V().name("B"));  // 1
  add(V().name("B"));  // 2
  const std::int32_t c = add(V().name("C"));
  ASSERT_EQ(remove(c), 0);
  EXPECT_EQ(QMI_read_last_indexed_record(' '), 2);  // the chain's last live record
  ASSERT_EQ(remove(2), 0);
  EXPECT_EQ(QMI_read_last_indexed_record(' '), 1);
  ASSERT_EQ(remove(1), 0);
  EXPECT_EQ(QMI_read_last_indexed_record(' '), 0);
  // The emptied B chain and the vacant C still follow A in the table, but they hold no live
  // record, so reading on ends here.
  EXPECT_EQ(QMI_read_next_indexed_record(' '), kErrorEndOfFile);
  ASSERT_EQ(remove(0), 0);
  EXPECT_EQ(QMI_read_last_indexed_record(' '), kErrorEndOfFile);
}

TEST_F(TreeTest, MaintenanceStopsAtAHeadWithoutLiveRecords) {
  make_indexes({shape({kName})});
  add(V().name("A"));
  add(V().name("B"));
  add(V().name("B"));
  add(V().name("C"));
  ASSERT_EQ(remove(1), 0);
  ASSERT_EQ(remove(2), 0);
  // The search for B must stop at its head although both records are gone. Going past it would add
  // a second B entry after C and break the key order.
  const std::int32_t b = add(V().name("B"));  // joins the head, no new entry after C
  EXPECT_EQ(le16(block(1), 2), 3);
  EXPECT_EQ(check(), "");
  EXPECT_EQ(scan(), (std::vector<std::int32_t>{0, b, 3}));
}

// The keys ascend, so after the first split new ones go to the right and the first leaf keeps its
// 7 entries. Once those are vacant, a scan must climb out of that leaf and start with record 7,
// the root's first entry, returning the other 33 once each.
TEST_F(TreeTest, ReadNextAfterAnAllVacantSubtreeReturnsEachRecordOnce) {
  make_indexes({shape({kName})});
  for (int i = 0; i < 40; ++i)
    add(V().name(std::string(1, static_cast<char>('A' + i / 2)) + std::to_string(i % 2)));
  // Vacate the whole first leaf (the left subtree of the root's first entry).
  std::vector<std::int32_t> all = scan();
  for (int i = 0; i < 7; ++i) ASSERT_EQ(remove(all[static_cast<std::size_t>(i)]), 0);
  std::vector<std::int32_t> expect(all.begin() + 7, all.end());
  EXPECT_EQ(scan(), expect);
  EXPECT_EQ(check(), "");
}

TEST_F(TreeTest, SplitsCascadingToTheParentKeepTheTreeSound) {
  make_indexes({shape({kNum})});
  // 4-byte keys: 38 entries a table. Ascending keys fill the rightmost leaf.
  for (int i = 0; i < 800; ++i) {
    add(V().num(i));
    // A check reads the whole tree, so it runs after every fiftieth add, and once more after the
    // last.
    const std::string problem = i % 50 == 0 ? check() : "";
    ASSERT_EQ(problem, "") << "after " << i;
  }
  EXPECT_EQ(check(), "");
  const std::vector<std::int32_t> all = scan();
  ASSERT_EQ(all.size(), 800u);
  for (int i = 0; i < 800; ++i) EXPECT_EQ(all[static_cast<std::size_t>(i)], i);
}

// -99 is posted; with a database open the engine shows it as a system
// error and answers -90.
TEST_F(TreeTest, DamagedTablesEndTheSearchWithFatalError) {
  // Sixty keys exceed the 38 that fit in one table, so the root is an inner table with real child
  // pointers to damage.
  make_indexes({shape({kNum})});
  for (int i = 0; i < 60; ++i) add(V().num(i));
  ASSERT_EQ(check(), "");
  Bytes root = block(1);
  Bytes saved = root;
  // A negative entry count.
  put_le16(root, 2, 0xFFFF);
  put_block(1, root);
  EXPECT_EQ(QMI_read_first_indexed_record(' '), kErrorReportedFatal);
  // A pointer back to the root (a cycle).
  root = saved;
  // Offset 8 is the left pointer of the root's first entry, the one a search for the first record
  // follows. Starting from the saved image leaves this pointer as the only damage.
  put_le32(root, 8, 1);
  put_block(1, root);
  EXPECT_EQ(QMI_read_first_indexed_record(' '), kErrorReportedFatal);
  // A pointer beyond the file.
  put_le32(root, 8, 9999);
  put_block(1, root);
  EXPECT_EQ(QMI_read_first_indexed_record(' '), kErrorReportedFatal);
  put_block(1, saved);
  // With the sound root back, the same descriptor finds record 0, so the failed searches left
  // nothing behind that stops a later one.
  EXPECT_EQ(QMI_read_first_indexed_record(' '), 0);
}

TEST_F(TreeTest, CyclicDuplicatesChainIsRefused) {
  make_indexes({shape({kName})});
  for (int i = 0; i < 3; ++i) add(V().name("SAME"));
  Bytes dup = block(2);
  MultipleTable m{dup.data()};
  // The view writes into dup, so the change reaches the file only with put_block. The slot holding
  // records 0 to 2 now leads to block 2, slot 1, its own head.
  m.set_next(2, 2, 1);  // the data slot leads back to the head
  put_block(2, dup);
  form().current_record = -1;
  std::int32_t rc = QMI_read_first_indexed_record(' ');
  // The refusal may come on the first read or after some records; the test accepts both. The guard
  // ends the loop if the chain is followed round without an error.
  for (int guard = 0; rc >= 0 && guard < 10; ++guard) rc = QMI_read_next_indexed_record(' ');
  EXPECT_EQ(rc, kErrorReportedFatal);
}

// Both texts hash alike, so the index alone cannot tell records 0 and 1 apart. The lookup has to
// compare the text stored in the records to give each value its own.
TEST_F(TreeTest, TwoFastTextValuesWithOneHashEachFindTheirOwnRecord) {
  form().fields[kCode].index_type = 0x10;
  make_indexes({shape({kCode}, false, true)});
  form().view_security = 7;
  form().fields[kCode].attributes |= kFieldIndexed;
  add(V().code("ABCDEFGHIJK"));
  add(V().code("ABCDEFGHIJL"));
  add(V().code("OTHER"));
  EXPECT_EQ(check(), "");
  char value[20] = {};
  std::memcpy(value, "ABCDEFGHIJL", 11);
  EXPECT_EQ(QM_read_indexed_record("Stock", "Code", value), 1);
  std::memcpy(value, "ABCDEFGHIJK", 11);
  EXPECT_EQ(QM_read_indexed_record("Stock", "Code", value), 0);
  EXPECT_EQ(std::memcmp(form().original + 36, "ABCDEFGHIJK", 11), 0);
}

// A range read visits the entries from the value on in key order, each
// with its key in the record buffer, ends where the visitor says, and
// leaves the buffer, current_record and the lock state as they were.
struct Visited {
  std::vector<std::int32_t> records;
  std::vector<std::int32_t> keys;  // Num as the record buffer held it at the visit
  const std::uint8_t* record;
  std::int32_t last;  // the visitor ends the range after this key
};
std::int32_t visit_until(void* context, std::int32_t record) noexcept {
  auto& v = *static_cast<Visited*>(context);
  std::int32_t key;
  std::memcpy(&key, v.record + 2, 4);
  if (key > v.last) return 0;
  v.records.push_back(record);
  v.keys.push_back(key);
  return 1;
}

TEST_P(BothSchemesTest, ARangeReadVisitsItsEntriesWithTheirKeysInTheRecordBuffer) {
  make_indexes({shape({kNum}, GetParam())});
  form().view_security = 7;
  db_->network = ' ';
  // Keys 0, 2, .. 78 saved from the top down, and 40 twice: tables split.
  for (int n = 39; n >= 0; --n) add(V().num(2 * n));
  const std::int32_t again = add(V().num(40));
  ASSERT_EQ(check(), "");
  std::memset(form().original, 0x5A, kRecordLength);
  std::memset(form().record, 0x5A, kRecordLength);
  form().current_record = 7;
  Visited v{{}, {}, form().record, 50};
  const std::int32_t from = 31;  // between two keys
  ASSERT_EQ(QM_read_index_range("Stock", "Num", &from, visit_until, &v), 0);
  EXPECT_EQ(v.keys, (std::vector<std::int32_t>{32, 34, 36, 38, 40, 40, 42, 44, 46, 48, 50}));
  // Key 40 of record 19 and of the record saved last, which has the higher
  // number and was added later: second in either scheme.
  std::vector<std::int32_t> records;
  for (const std::int32_t key : v.keys) records.push_back(39 - key / 2);
  records[5] = again;
  EXPECT_EQ(v.records, records);
  EXPECT_EQ(form().record[3], 0x5A);  // the saved copy again
  EXPECT_EQ(form().current_record, 7);
  EXPECT_EQ(index().range_hold, 0);
  EXPECT_EQ(form().writers_locked, 0);
  // From the first entry, to the end of the index.
  Visited all{{}, {}, form().record, 1000};
  ASSERT_EQ(QM_read_index_range("Stock", "Num", nullptr, visit_until, &all), 0);
  EXPECT_EQ(all.records.size(), 41u);
  // Under a hold of the caller's, the read leaves the hold standing.
  ASSERT_EQ(QM_hold_index("Stock", "Num"), 1);
  EXPECT_EQ(form().writers_locked, 1);
  EXPECT_EQ(QM_hold_index("Stock", "Num"), 0);
  Visited held{{}, {}, form().record, 4};
  ASSERT_EQ(QM_read_index_range("Stock", "Num", nullptr, visit_until, &held), 0);
  EXPECT_EQ(held.keys, (std::vector<std::int32_t>{0, 2, 4}));
  EXPECT_EQ(form().writers_locked, 1);
  ASSERT_EQ(QM_release_index("Stock", "Num"), 0);
  EXPECT_EQ(form().writers_locked, 0);
  EXPECT_EQ(index().range_hold, 0);
}

TEST_F(TreeTest, SchemesAreReadAndSetByALevelOneUser) {
  make_indexes({shape({kName})});
  EXPECT_EQ(QM_get_index_scheme("Stock", "Name"), 0);
  EXPECT_EQ(QM_set_index_scheme("Stock", "Name", 3), 0);
  // The scheme was set with 3 but reads back as 1.
  EXPECT_EQ(QM_get_index_scheme("Stock", "Name"), 1);
  db_->security_level = 2;
  EXPECT_EQ(QM_get_index_scheme("Stock", "Name"), kErrorSecurityAccessDenied);
  // Level 2 is refused the scheme but may still read: the answer is end of file because the index
  // is empty, not an access error.
  EXPECT_EQ(QM_read_first_indexed_record("Stock", "Name"), kErrorEndOfFile);
  EXPECT_EQ(QM_get_current_key("Stock", "Num", nullptr), kErrorFieldNotIndexed);
}

// The order " D" leaves the name ascending and turns the number round, so the A records come as 3,
// 2, 1 (records 3, 1, 0), and B follows although its number 5 is the highest.
TEST_F(TreeTest, DescendingCompoundKeyOrdersItsSecondFieldDownward) {
  make_indexes({shape({kName, kSmall}, false, false, " D")});
  add(V().name("A").small(1));
  add(V().name("A").small(2));
  add(V().name("B").small(5));
  add(V().name("A").small(3));
  EXPECT_EQ(scan(), (std::vector<std::int32_t>{3, 1, 0, 2}));
  EXPECT_EQ(check(), "");
}

}  // namespace
}  // namespace index_test
