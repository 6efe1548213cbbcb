// Messages, allocation checking, Vector, heap_sort and intern.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "base/intern.h"
#include "base/memory.h"
#include "base/messages.h"
#include "base/sort.h"
#include "base/vector.h"

// Returns the one static log after clearing it, so each test starts from an empty log without
// owning one.
static MessageLog* fresh_log() {
  static MessageLog log;
  clear_messages(log);
  return &log;
}

TEST(MessageLog, RingKeepsLastThousandAndCutsLongLines) {
  MessageLog& log = *fresh_log();
  // The 300-character message is stored cut to 255 characters. The last two arguments are the time
  // and the number of lines to show.
  add_message(log, std::string(300, 'x').c_str(), 0, 5);
  EXPECT_EQ(strlen(log.lines[0]), 255u);
  for (int i = 1; i <= 1000; ++i) {
    char text[16];
    snprintf(text, sizeof text, "m%d", i);
    add_message(log, text, 0, 5);
  }
  EXPECT_STREQ(log.lines[0], "m1000");  // the 1001st message overwrote the first
  EXPECT_STREQ(log.lines[1], "m1");
  // After 1001 messages in the 1000-slot ring, the next write goes to slot 1.
  EXPECT_EQ(log.write_position, 1);
  // The newest five are shown, oldest first.
  ASSERT_EQ(log.shown, 5);
  EXPECT_STREQ(shown_message(log, 0), "m996");
  EXPECT_STREQ(shown_message(log, 4), "m1000");
  // The console's last row is the newest line; scrolled, it shows the marker.
  EXPECT_STREQ(console_row(log, 49, 0), "m1000");
  EXPECT_STREQ(console_row(log, 48, 1), "m998");
  EXPECT_STREQ(console_row(log, 49, 1), "^    ^    ^    ^    ^");
}

TEST(MessageLog, ShownLinesAgeAndZeroLimitShowsNothing) {
  MessageLog& log = *fresh_log();
  // With a limit of 0, the message still reaches the console but is not shown, and add_message
  // returns 0.
  EXPECT_EQ(add_message(log, "a", 10.0, 0), 0);
  EXPECT_STREQ(console_row(log, 49, 0), "a");

  add_message(log, "b", 10.0, 5);
  add_message(log, "c", 10.0, 5);
  EXPECT_EQ(log.shown, 2);
  age_messages(log, 11.9);  // a new message stays 2 s
  EXPECT_EQ(log.shown, 2);
  age_messages(log, 12.1);
  EXPECT_EQ(log.shown, 1);
  age_messages(log, 16.0);  // then one goes every 5 s
  EXPECT_EQ(log.shown, 1);
  age_messages(log, 17.2);
  EXPECT_EQ(log.shown, 0);
}

TEST(AllocationChecking, DoubleReleaseIsReportedAndHarmless) {
  // A positive ZQ_CHECK_ALLOC turns checking on; the checker starts in state -1 and is settled to
  // 1 by the first allocation.
  setenv("ZQ_CHECK_ALLOC", "1", 1);
  AllocationChecker checker = {-1, nullptr, 0, 0, 0};
  void* a = checked_allocate(checker, 32);
  ASSERT_EQ(checker.state, 1);
  ASSERT_EQ(checker.count, 1);
  checked_release(checker, a);
  EXPECT_EQ(checker.count, 0);

  void* b = checked_allocate(checker, 8);
  testing::internal::CaptureStderr();
  void* unknown = malloc(8);
  checked_release(checker, unknown);  // never recorded: reported, not released
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Allocation not found for"), std::string::npos);
  // The untracked block was not released by the checker, so the test frees it itself.
  free(unknown);

  // Reallocating records the block again under a new serial number.
  void* c = checked_reallocate(checker, b, 1 << 20);
  ASSERT_EQ(checker.count, 1);
  EXPECT_EQ(checker.table[0].address, c);
  // Serial 2 is newer than the serials given to a and b.
  EXPECT_EQ(checker.table[0].serial, 2);
  EXPECT_EQ(checker.table[0].size, size_t(1) << 20);

  testing::internal::CaptureStderr();
  checked_report(checker);
  err = testing::internal::GetCapturedStderr();
  // The report includes the live block's serial after a colon.
  EXPECT_NE(err.find(":2\n"), std::string::npos);
  checked_release(checker, c);
  // checker_free releases the checker's own table once the last tracked block is gone.
  checker_free(checker);
}

TEST(AllocationChecking, OffUnlessPositive) {
  for (const char* value : {"0", "-3", "abc"}) {
    setenv("ZQ_CHECK_ALLOC", value, 1);
    AllocationChecker checker = {-1, nullptr, 0, 0, 0};
    void* a = checked_allocate(checker, 16);
    EXPECT_EQ(checker.state, 0) << value;
    EXPECT_EQ(checker.count, 0);
    checked_release(checker, a);
  }
  unsetenv("ZQ_CHECK_ALLOC");
  // With the variable unset, the state also settles to 0.
  AllocationChecker checker = {-1, nullptr, 0, 0, 0};
  checked_release(checker, checked_allocate(checker, 16));
  EXPECT_EQ(checker.state, 0);
}

// Capacity starts at 16 and doubles: 100 elements pass through 16, 32 and 64 before reaching 128.
TEST(VectorGrowth, StartsAtSixteenAndDoubles) {
  Vector<int> v;
  ASSERT_TRUE(vector_init(v));
  EXPECT_EQ(v.capacity, 16);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(vector_append(v, i));
  EXPECT_EQ(v.count, 100);
  EXPECT_EQ(v.capacity, 128);
  EXPECT_EQ(*vector_at(v, 99), 99);
  // Indices outside 0..count-1 give null.
  EXPECT_EQ(vector_at(v, 100), nullptr);
  EXPECT_EQ(vector_at(v, -1), nullptr);
  // Removing index 0 leaves the old element 1 at index 0 and one fewer element.
  vector_remove(v, 0);
  EXPECT_EQ(*vector_at(v, 0), 1);
  EXPECT_EQ(v.count, 99);
  vector_free(v);
  EXPECT_EQ(v.count, 0);

  Vector<double> lazy;  // never initialised: the first append allocates
  ASSERT_TRUE(vector_append(lazy, 2.5));
  EXPECT_EQ(lazy.capacity, 16);
  vector_free(lazy);
}

// The char array makes the element size differ from that of an int or a pointer, so the sort is
// exercised on records of an odd size.
struct Record {
  int key;
  int payload;
  char padding[13];
};

// A three-way compare giving -1, 0 or 1 without subtracting keys, so it cannot overflow.
static int by_key(const Record* a, const Record* b) { return (a->key > b->key) - (a->key < b->key); }

TEST(HeapSort, SortsRecordsOfAnySize) {
  std::mt19937 random(7);
  // Sizes 0 to 3 cover the empty and tiny cases, and keys drawn from only 50 values force many
  // ties.
  for (int count : {0, 1, 2, 3, 17, 1000}) {
    std::vector<Record> records(count);
    for (int i = 0; i < count; ++i) records[i] = {int(random() % 50), i, {}};
    std::vector<Record> expected = records;
    heap_sort(records.data(), records.size(), by_key);
    // Heap sort is not stable, so only the keys are compared with a stable sort, and the payloads
    // are checked separately as a permutation of 0..count-1.
    std::stable_sort(expected.begin(), expected.end(), [](const Record& a, const Record& b) { return a.key < b.key; });
    for (int i = 0; i < count; ++i) ASSERT_EQ(records[i].key, expected[i].key) << count;
    // Nothing lost or duplicated.
    std::vector<int> payloads;
    for (const Record& r : records) payloads.push_back(r.payload);
    std::sort(payloads.begin(), payloads.end());
    for (int i = 0; i < count; ++i) ASSERT_EQ(payloads[i], i);
  }
}

TEST(HeapSort, EqualRecordsFollowTheHeapOrder) {
  // Three equal keys: the heap procedure moves the first to the end.
  Record r[3] = {{1, 0, {}}, {1, 1, {}}, {1, 2, {}}};
  heap_sort(r, 3, by_key);
  EXPECT_EQ(r[0].payload, 1);
  EXPECT_EQ(r[1].payload, 2);
  EXPECT_EQ(r[2].payload, 0);
}

TEST(Intern, EqualTextsShareOneCopy) {
  char a[] = "rabbithill";
  char b[] = "rabbithill";
  const char* x = intern(a);
  const char* y = intern(b);
  EXPECT_EQ(x, y);
  // intern returns its own stored copy, not the caller's buffer.
  EXPECT_NE(x, a);
  EXPECT_STREQ(x, "rabbithill");
  a[0] = 'X';  // the interned copy is independent of the caller's buffer
  EXPECT_STREQ(intern("rabbithill"), "rabbithill");
  EXPECT_NE(intern("other"), x);
}
