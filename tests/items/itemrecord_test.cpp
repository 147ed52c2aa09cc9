// The item base record through the savegame stream: sizes, the round trip, relinking, and
// savegames cut short or carrying bad lengths and counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "items/items.h"
#include "script/script.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "items/itemsave_support.h"
#include "support/testsupport.h"

namespace {

// Fixture that passes single item records through files in a temporary folder and compares them as
// byte strings, so a test can cut, patch or assemble a record by hand and read it back. googletest
// builds a new fixture object for each test, so the folder and the saved UserDir are per test,
// while the item manager and UserDir are shared by the whole program and have to be put back.
class ItemRecordTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUserDir = UserDir;
    UserDir = m_Dir.path();
    // Relinking looks items up by id in this shared manager, so items left by an earlier test
    // could answer for an id that should be missing.
    GetItemManager()->DeleteAllItems();
  }
  void TearDown() override {
    GetItemManager()->DeleteAllItems();
    // The log is closed while UserDir still names the temporary folder, so the next test does not
    // go on writing to this test's log.
    LogCloseFile();
    UserDir = m_OldUserDir;
  }

  // The item's record as the stream writes it.
  std::string Write(cItem_class& item) {
    return vmtest::WriteItemRecord(item, m_Dir / "write.vmg");
  }
  // Reads bytes into the item; whether the stream went through.
  bool Read(const std::string& bytes, cItem_class& item) {
    return vmtest::ReadItemRecord(item, bytes, m_Dir / "read.vmg") == 1;
  }

  // Every saved field a value of its own.
  static void Fill(cItem_class& item, int seed) {
    // The seed goes into the numbers and most texts, so two items filled with different seeds
    // disagree there: seed 3 gives a sound range of 47, seed 11 gives 55. A seeded field that the
    // reader passed over would keep its old value and show up in ExpectSame. The links are not
    // touched here; tests add them themselves.
    const float f = (float)seed;
    item.m_Id = seed;
    item.m_Text = "text" + std::to_string(seed);
    item.m_Name = "Lift" + std::to_string(seed);
    item.m_CustomMessage = "Press the button " + std::to_string(seed);
    item.m_SoundSample = "lift_loop";
    item.m_TimeAlive = 123456 + (uint64_t)seed;
    item.m_Active = 1;
    item.m_Countdown = -250 - seed;
    item.m_CountdownReload = 3000 + seed;
    item.m_OnOff = 1;
    item.m_SinceDamage = 0.75f + f;
    item.m_DamageMassThreshold = 20.0f + f;
    item.m_DamageVelocityThreshold = 1.5f + f;
    item.m_ImpactFlag = 1;
    item.m_NoCollisionDamage = 1;
    for (int a = 0; a < 3; ++a) {
      item.m_MoveExtentsMax[a] = 10.0f + a + f;
      item.m_MoveExtentsMin[a] = -10.0f - a - f;
      item.m_MoveOnActive[a] = 0.5f * a + f;
      item.m_Offset[a] = 1.25f * a - f;
      item.m_StartPos[a] = 100.0f * a + f;
    }
    item.m_CaptureStart = 0;
    item.m_SnapBackSpeed = 2.0f + f;
    item.m_ToggleOnTime = 2.0f + f;
    item.m_ToggleOffTime = 1.0f + f;
    item.m_ToggleOnElapsed = 0.5f + f;
    item.m_ToggleOffElapsed = 0.25f + f;
    item.m_ToggleState = 0;
    item.m_DamageOnContact = 177.0f + f;
    item.m_AllowedInactiveButtons = 2 + seed;
    item.m_SoundRange = 44.0f + f;
  }
  // Compares floats exactly, since the stream is expected to return the same bits and not a
  // rounded value. Links are left out because a freshly read item holds ids where the written one
  // holds pointers.
  static void ExpectSame(const cItem_class& a, const cItem_class& b) {
    EXPECT_EQ(a.m_Id, b.m_Id);
    EXPECT_EQ(a.m_Text, b.m_Text);
    EXPECT_EQ(a.m_Name, b.m_Name);
    EXPECT_EQ(a.m_CustomMessage, b.m_CustomMessage);
    EXPECT_EQ(a.m_SoundSample, b.m_SoundSample);
    EXPECT_EQ(a.m_TimeAlive, b.m_TimeAlive);
    EXPECT_EQ(a.m_Active, b.m_Active);
    EXPECT_EQ(a.m_Countdown, b.m_Countdown);
    EXPECT_EQ(a.m_CountdownReload, b.m_CountdownReload);
    EXPECT_EQ(a.m_OnOff, b.m_OnOff);
    EXPECT_EQ(a.m_SinceDamage, b.m_SinceDamage);
    EXPECT_EQ(a.m_DamageMassThreshold, b.m_DamageMassThreshold);
    EXPECT_EQ(a.m_DamageVelocityThreshold, b.m_DamageVelocityThreshold);
    EXPECT_EQ(a.m_ImpactFlag, b.m_ImpactFlag);
    EXPECT_EQ(a.m_NoCollisionDamage, b.m_NoCollisionDamage);
    // 12 bytes are the three floats of one vector.
    EXPECT_EQ(0, std::memcmp(a.m_MoveExtentsMax, b.m_MoveExtentsMax, 12));
    EXPECT_EQ(0, std::memcmp(a.m_MoveExtentsMin, b.m_MoveExtentsMin, 12));
    EXPECT_EQ(0, std::memcmp(a.m_MoveOnActive, b.m_MoveOnActive, 12));
    EXPECT_EQ(0, std::memcmp(a.m_Offset, b.m_Offset, 12));
    EXPECT_EQ(0, std::memcmp(a.m_StartPos, b.m_StartPos, 12));
    EXPECT_EQ(a.m_CaptureStart, b.m_CaptureStart);
    EXPECT_EQ(a.m_SnapBackSpeed, b.m_SnapBackSpeed);
    EXPECT_EQ(a.m_ToggleOnTime, b.m_ToggleOnTime);
    EXPECT_EQ(a.m_ToggleOffTime, b.m_ToggleOffTime);
    EXPECT_EQ(a.m_ToggleOnElapsed, b.m_ToggleOnElapsed);
    EXPECT_EQ(a.m_ToggleOffElapsed, b.m_ToggleOffElapsed);
    EXPECT_EQ(a.m_ToggleState, b.m_ToggleState);
    EXPECT_EQ(a.m_DamageOnContact, b.m_DamageOnContact);
    EXPECT_EQ(a.m_AllowedInactiveButtons, b.m_AllowedInactiveButtons);
    EXPECT_EQ(a.m_SoundRange, b.m_SoundRange);
  }
  // The four bytes of a value, lowest first, as the record stores them: 1025 becomes 01 04 00 00.
  // The cast to unsigned lets negative values shift cleanly, so -1 gives four FF bytes.
  static std::string Int32(int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[(size_t)i] = (char)((uint32_t)v >> (8 * i));
    return s;
  }

  vmtest::TempDir m_Dir;
  std::string m_OldUserDir;
};

TEST_F(ItemRecordTest, AFreshRecordIs150BytesInTheFieldOrder) {
  cItem_class item;
  item.m_Id = 7;
  item.m_ToggleOnTime = 1.0f;
  const std::string bytes = Write(item);
  ASSERT_EQ(bytes.size(), 150u);
  EXPECT_EQ(bytes.substr(0, 4), Int32(7));
  // The explicit length keeps the zeros; without it the string would end at the first one.
  EXPECT_EQ(bytes.substr(4, 5), std::string("\x01\0\0\0\0", 5));  // an empty text: length 1 and its zero
  // m_ToggleOnTime: after 4 + 20 + 4 + 1 + 8 + 1 + 12 + 2 + 60 + 1 + 4 bytes.
  EXPECT_EQ(bytes.substr(117, 4), std::string("\0\0\x80\x3f", 4));
  EXPECT_EQ(bytes.substr(146, 4), Int32(0));  // no links
}

TEST_F(ItemRecordTest, EveryFieldComesBackAndTheLinksAreRelinked) {
  auto* a = new cItem_class();
  auto* b = new cItem_class();
  auto* c = new cItem_class();
  a->m_Id = 5, b->m_Id = 7, c->m_Id = 9;
  // The manager takes these over, and DeleteAllItems in TearDown frees them, which is why they are
  // made with new and never deleted here.
  for (cItem_class* item : {a, b, c}) GetItemManager()->AddItem(item);
  cItem_class written;
  Fill(written, 3);
  written.AddLinkedItem(a);
  written.AddLinkedItem(b);
  written.AddLinkedItem(c);
  const std::string bytes = Write(written);
  const size_t texts = written.m_Text.size() + written.m_Name.size() + written.m_CustomMessage.size() +
                       written.m_SoundSample.size();
  // 150 bytes already count a length and a zero for each of the four texts, so only their
  // characters are added: 5 + 5 + 18 + 9 = 37, and with three link ids of 4 bytes the record is
  // 199 bytes.
  EXPECT_EQ(bytes.size(), 150u + texts + 3 * 4);

  cItem_class read;
  Fill(read, 11);  // scrambled
  ASSERT_TRUE(Read(bytes, read));
  ExpectSame(read, written);
  EXPECT_TRUE(read.m_LinkedItems.empty());  // ids, never pointers, until relinked
  EXPECT_EQ(read.m_LinkIds, (std::vector<int32_t>{5, 7, 9}));

  b->m_Id = 8;  // the item with id 7 is gone
  read.RelinkItems();
  // An id that no item answers to leaves a null in its place, so the other links keep their
  // positions. Code that walks m_LinkedItems must therefore expect nulls.
  EXPECT_EQ(read.m_LinkedItems, (std::vector<cItem_class*>{a, nullptr, c}));
  EXPECT_TRUE(read.m_LinkIds.empty());
  a->m_Active = 1;  // the null link is skipped by the update
  read.Update();
}

TEST_F(ItemRecordTest, EveryTruncatedPrefixFailsTheStream) {
  cItem_class written;
  Fill(written, 3);
  cItem_class a, b;
  a.m_Id = 1, b.m_Id = 2;
  written.AddLinkedItem(&a);
  written.AddLinkedItem(&b);
  const std::string bytes = Write(written);
  // Runs from an empty file to one byte short of the whole record, so each possible cut is tried,
  // including those inside a number or a text.
  for (size_t n = 0; n < bytes.size(); ++n) {
    cItem_class read;
    Fill(read, 11);
    EXPECT_FALSE(Read(bytes.substr(0, n), read)) << n;
    EXPECT_TRUE(read.m_LinkIds.empty()) << n;
    EXPECT_TRUE(read.m_LinkedItems.empty()) << n;
    // The last 12 bytes are the link count and two ids. This record is 195 bytes, so from a cut at
    // 183 on the sound range has been read and is 47; before that it keeps the 55 from Fill. A
    // failed read thus leaves the fields it had already read changed, and only the links stay
    // empty.
    EXPECT_EQ(read.m_SoundRange, n >= bytes.size() - 12 ? written.m_SoundRange : 55.0f) << n;
  }
}

TEST_F(ItemRecordTest, BadTextLengthsAndLinkCountsAreRefused) {
  cItem_class written;
  const std::string bytes = Write(written);
  struct TextCase {
    int32_t length;
  } texts[] = {{0}, {-1}, {1025}, {0x7fffffff}};
  // The length counts the closing zero, so 0 is as invalid as -1, and 1025 is one past the limit.
  // 2000 bytes follow the length, so 1025 has to fail on the limit itself and not because the file
  // runs out.
  for (const TextCase& c : texts) {
    cItem_class read;
    read.m_Text = "kept";
    read.m_Name = "kept too";
    const std::string bad = bytes.substr(0, 4) + Int32(c.length) + std::string(2000, 'x');
    EXPECT_FALSE(Read(bad, read)) << c.length;
    EXPECT_EQ(read.m_Text, "kept");
    // Reading stops at the bad text, so the name behind it is not touched either.
    EXPECT_EQ(read.m_Name, "kept too");
  }
  // A text of 1024 bytes with its zero fits the buffer.
  {
    cItem_class read;
    // The first 9 bytes of the plain record are the id, the text's length and its zero; the rest
    // of the record is attached unchanged after the longer text.
    const std::string longest = bytes.substr(0, 4) + Int32(1024) + std::string(1023, 'y') + std::string(1, '\0') +
                                bytes.substr(9);
    EXPECT_TRUE(Read(longest, read));
    EXPECT_EQ(read.m_Text, std::string(1023, 'y'));
  }
  struct CountCase {
    int32_t count;
    int ids;  // ids that follow in the file
  } counts[] = {{-1, 0}, {1000000000, 3}, {4, 3}};
  for (const CountCase& c : counts) {
    cItem_class read;
    std::string bad = bytes.substr(0, 146) + Int32(c.count);
    for (int i = 0; i < c.ids; ++i) bad += Int32(i + 1);
    EXPECT_FALSE(Read(bad, read)) << c.count;
    EXPECT_TRUE(read.m_LinkIds.empty()) << c.count;
  }
}

// A text longer than a reader's buffer is cut to 1023 characters as it is written, and the cut
// is logged once for that text however often it is saved.
TEST_F(ItemRecordTest, ATextCutOnWriteIsLoggedOnce) {
  const auto oldMakeLog = g_MakeLogFile;
  g_MakeLogFile = 1;
  // Closing the log first makes the lines of this test start in a newly opened file under the
  // temporary UserDir.
  LogCloseFile();
  cItem_class written;
  written.m_Name = "Sign01";
  written.m_CustomMessage = std::string(2000, 'm');
  const std::string bytes = Write(written);
  // The second save of the same text must not add another log line.
  Write(written);
  cItem_class read;
  ASSERT_TRUE(Read(bytes, read));
  EXPECT_EQ(read.m_CustomMessage, std::string(1023, 'm'));
  const std::string log = vmtest::ReadFile(LogFilePath());
  const std::string line = "Savegame: item Sign01 custom message of 2000 characters is cut to 1023";
  const size_t at = log.find(line);
  EXPECT_NE(at, std::string::npos) << log;
  // Searching again from just past the first hit finds a repeated line.
  EXPECT_EQ(log.find(line, at + 1), std::string::npos);
  LogCloseFile();
  g_MakeLogFile = oldMakeLog;
}

// Every float of the record (offsets of a record with empty texts) refuses the record when it
// is not a number; its links are then not taken.
TEST_F(ItemRecordTest, ValuesThatAreNotNumbersAreRefused) {
  const uint32_t oldMake = g_MakeLogFile;
  g_MakeLogFile = 1;
  LogCloseFile();
  cItem_class written;
  cItem_class link;
  link.m_Id = 4;
  // One link gives the record an id that a refused read could wrongly keep.
  written.AddLinkedItem(&link);
  const std::string bytes = Write(written);
  // Single floats by their offset: the first is at 38, after 4 + 20 + 4 + 1 + 8 + 1 bytes. The
  // gaps are flags and whole numbers, such as the byte at 133 and the four bytes at 138. A change
  // to the record's layout has to be carried over here.
  std::vector<size_t> floats = {38, 42, 46, 113, 117, 121, 125, 129, 134, 142};
  for (size_t at = 52; at < 112; at += 4) floats.push_back(at);  // extents, move, offset, start
  for (const size_t at : floats)
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
      SCOPED_TRACE(std::to_string(at) + " " + std::to_string(bad));
      std::string corrupt = bytes;
      // Overwrites the four bytes in place, so the record keeps its length and only the value can
      // cause the refusal.
      std::memcpy(&corrupt[at], &bad, 4);
      cItem_class read;
      EXPECT_FALSE(Read(corrupt, read));
      EXPECT_TRUE(read.m_LinkIds.empty());
    }
  const std::string log = vmtest::ReadFile(LogFilePath());
  size_t lines = 0;
  for (size_t at = log.find("holds a value that is not a number"); at != std::string::npos;
       at = log.find("holds a value that is not a number", at + 1))
    ++lines;
  // One line for each refused read: 10 single floats and 15 from the vectors make 25, times three
  // bad values is 75.
  EXPECT_EQ(lines, floats.size() * 3);
  LogCloseFile();
  g_MakeLogFile = oldMake;
  cItem_class read;
  // The unpatched bytes still load with their link, which shows that the refusals above came from
  // the patched value.
  EXPECT_TRUE(Read(bytes, read));
  EXPECT_EQ(read.m_LinkIds, (std::vector<int32_t>{4}));
}

}  // namespace
