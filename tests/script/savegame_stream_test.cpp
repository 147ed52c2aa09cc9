/*
 * Runs the savegame stream on small files in a temporary directory and compares the bytes, the
 * results and the log. An operation opens with SaveGameBegin, mode 1 to write or 0 to read, passes
 * its fields through the transfer functions and ends with SaveGameClose, which returns 1 for
 * success and 0 after a failure. Once a transfer has failed, the following ones do nothing until
 * the close clears the failure. The stream is the single global g_SaveGame, so operations run one
 * after another and the fixture resets it after each test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "script/script.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace {

// A record of every kind of field the stream passes.
struct Sample {
  int32_t number;
  float scale;
  int16_t shortNumber;
  uint8_t flag;
  float vector[3];
  char tag[8];       // bytes as they are
  char name[1024];   // a text
  int32_t after;
};

// One transfer routine for both directions, as every record has.
void TransferSample(Sample* s) {
  // The order of these calls is the layout of the file. Passing field by field keeps the struct's
  // padding out: 4 + 4 + 2 + 1 + 12 + 8 bytes, then a length of 4 with the 10 bytes of "Door_open"
  // and its zero, then 4, make 49.
  SaveGameTransfer(&s->number, 4);
  SaveGameTransfer(&s->scale, 4);
  SaveGameTransfer(&s->shortNumber, 2);
  SaveGameTransfer(&s->flag, 1);
  SaveGameTransfer(s->vector, sizeof s->vector);
  SaveGameTransferBytes(s->tag, sizeof s->tag);
  SaveGameTransferString(s->name, sizeof s->name);
  SaveGameTransfer(&s->after, 4);
}

// The numbers have differing bytes where the order matters, the floats are exact in binary, and
// the tag holds a zero in its middle to show that plain bytes do not end there.
Sample Filled() {
  Sample s;
  memset(&s, 0, sizeof s);
  s.number = -2;
  s.scale = 1.0f;
  s.shortNumber = 0x1234;
  s.flag = 0xAB;
  s.vector[0] = -0.5f;
  s.vector[1] = 2.0f;
  s.vector[2] = 3.25f;
  memcpy(s.tag, "TAG\0tag!", 8);
  strcpy(s.name, "Door_open");
  s.after = 0x01020304;
  return s;
}

// Fills the record with a known pattern, so a field the read did not touch can be recognised.
Sample Scrambled() {
  Sample s;
  memset(&s, 0x5A, sizeof s);
  return s;
}

class SaveGameStreamTest : public testing::Test {
protected:
  // Sends the log into the temporary directory. The log file is closed so that one already open
  // elsewhere is not written on.
  void SetUp() override {
    m_OldUserDir = UserDir;
    UserDir = m_Dir.path();
    LogCloseFile();
  }
  void TearDown() override {
    // A test that stopped early may have left a file open or a failure set; both would carry over
    // into the next test.
    SaveGameClose();
    g_SaveGame = SaveGameStream{};
    LogCloseFile();
    UserDir = m_OldUserDir;
  }
  std::string Log() {
    // Closed first, so that everything logged so far is in the file when it is read.
    LogCloseFile();
    return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt");
  }

  // Writes with routine and returns the file's bytes; ok tells whether the stream closed clean.
  template <class F>
  std::string Write(F routine, int* ok = nullptr) {
    const std::string path = m_Dir / "save.bin";
    SaveGameBegin(fopen(path.c_str(), "wb"), 1);
    routine();
    // The close has to come before the read, because bytes may still wait in the stdio buffer.
    const int closed = SaveGameClose();
    if (ok) *ok = closed;
    return vmtest::ReadFile(path);
  }
  // Reads bytes with routine; the result of the close.
  template <class F>
  int Read(const std::string& bytes, F routine) {
    const std::string path = m_Dir / "load.bin";
    vmtest::WriteFile(path, bytes);
    SaveGameBegin(fopen(path.c_str(), "rb"), 0);
    routine();
    return SaveGameClose();
  }

  vmtest::TempDir m_Dir;
  std::string m_OldUserDir;
};

TEST_F(SaveGameStreamTest, WritesLittleEndianImages) {
  float one = 1.0f;
  EXPECT_EQ(Write([&] { SaveGameTransfer(&one, 4); }), std::string("\x00\x00\x80\x3f", 4));
  char empty[16] = "";
  // The stored length counts the terminating zero, so an empty text is the length 1 and one zero
  // byte.
  EXPECT_EQ(Write([&] { SaveGameTransferString(empty, sizeof empty); }), std::string("\x01\0\0\0\0", 5));

  Sample s = Filled();
  // The pieces give their sizes because they contain zeros, which would otherwise end the string.
  // Lowest byte first, -2 is fe ff ff ff and 3.25, 0x40500000 as a float, is 00 00 50 40.
  const std::string expected = std::string("\xfe\xff\xff\xff", 4) + std::string("\x00\x00\x80\x3f", 4) +
                               std::string("\x34\x12", 2) + "\xab" + std::string("\x00\x00\x00\xbf", 4) +
                               std::string("\x00\x00\x00\x40", 4) + std::string("\x00\x00\x50\x40", 4) +
                               std::string("TAG\0tag!", 8) + std::string("\x0a\0\0\0Door_open\0", 14) +
                               std::string("\x04\x03\x02\x01", 4);
  int ok = 0;
  EXPECT_EQ(Write([&] { TransferSample(&s); }, &ok), expected);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(g_SaveGame.file, nullptr);
  EXPECT_EQ(g_SaveGame.mode, 1) << "the direction stays after the operation";

  // A text that fills its buffer without a zero is cut to size - 1 characters.
  char full[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(Write([&] { SaveGameTransferString(full, sizeof full); }), std::string("\x04\0\0\0abc\0", 8));
}

TEST_F(SaveGameStreamTest, TheSameRoutineReadsTheRecordBack) {
  Sample written = Filled();
  const std::string bytes = Write([&] { TransferSample(&written); });
  Sample read = Scrambled();
  EXPECT_EQ(Read(bytes, [&] { TransferSample(&read); }), 1);
  EXPECT_EQ(read.number, -2);
  EXPECT_EQ(read.scale, 1.0f);
  EXPECT_EQ(read.shortNumber, 0x1234);
  EXPECT_EQ(read.flag, 0xAB);
  EXPECT_EQ(memcmp(read.vector, written.vector, sizeof read.vector), 0);
  EXPECT_EQ(memcmp(read.tag, written.tag, sizeof read.tag), 0);
  EXPECT_STREQ(read.name, "Door_open");
  // "Door_open" and its zero fill the indexes 0 to 9, so index 10 is the first byte that must keep
  // the pattern.
  EXPECT_EQ(read.name[10], 0x5A) << "only the stored bytes are written into the buffer";
  EXPECT_EQ(read.after, 0x01020304);
  EXPECT_EQ(Log(), "");
}

// Cut anywhere, the read fails; every field read before the cut has its value and the field at
// the cut and all after it are as they were.
TEST_F(SaveGameStreamTest, EveryTruncatedPrefixFailsTheStream) {
  Sample written = Filled();
  const std::string bytes = Write([&] { TransferSample(&written); });
  ASSERT_EQ(bytes.size(), 49u);
  // The end of each field in the file, in transfer order.
  const size_t ends[] = {4, 8, 10, 11, 23, 31, 35, 45, 49};
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    Sample read = Scrambled();
    EXPECT_EQ(Read(bytes.substr(0, cut), [&] { TransferSample(&read); }), 0);
    const Sample scrambled = Scrambled();
    auto expectField = [&](int index, const void* field, const void* good, size_t size) {
      // A field has its value only if it ends at or before the cut; otherwise the same offset in a
      // scrambled record is expected. With a cut at 9, scale (end 8) is read, while shortNumber
      // (end 10) keeps its pattern although one of its bytes was in the file.
      const void* want = ends[index] <= cut ? good : (const void*)((const char*)&scrambled + ((const char*)field - (const char*)&read));
      EXPECT_EQ(memcmp(field, want, size), 0) << "field " << index;
    };
    expectField(0, &read.number, &written.number, 4);
    expectField(1, &read.scale, &written.scale, 4);
    expectField(2, &read.shortNumber, &written.shortNumber, 2);
    expectField(3, &read.flag, &written.flag, 1);
    expectField(4, read.vector, written.vector, sizeof read.vector);
    expectField(5, read.tag, written.tag, sizeof read.tag);
    expectField(7, read.name, written.name, 10);  // the text ends with the field that holds it
    expectField(8, &read.after, &written.after, 4);
    EXPECT_EQ(g_SaveGame.failed, false) << "the close clears the failure for the next operation";
  }
  EXPECT_NE(Log().find("Savegame stream failed: the savegame ends"), std::string::npos);
}

TEST_F(SaveGameStreamTest, BadTextLengthsFailTheStreamAndReadNothing) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"length 0", std::string("\0\0\0\0", 4) + "abcd"},
      {"length -1", std::string("\xff\xff\xff\xff", 4) + "abcd"},
      {"length 1025", std::string("\x01\x04\0\0", 4) + std::string(1025, 'a')},
      {"length 2^31-1", std::string("\xff\xff\xff\x7f", 4) + "abcd"},
      {"no terminating zero", std::string("\x04\0\0\0", 4) + "abcd" + std::string(4, '\0')},
      {"cut inside the text", std::string("\x08\0\0\0", 4) + "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char text[1024];
    memset(text, 'Q', sizeof text);
    int32_t after = 77;
    int result = -1;
    // The appended bytes leave data in the file behind a refused length, so after keeps 77 because
    // the stream has failed and not because the file has ended.
    EXPECT_EQ(Read(c.bytes + std::string(8, '\x01'),
                   [&] {
                     result = SaveGameTransferString(text, sizeof text);
                     EXPECT_TRUE(g_SaveGame.failed);
                     SaveGameTransfer(&after, 4);  // does nothing after the failure
                   }),
              0);
    EXPECT_EQ(result, 0);
    // Compares all 1024 bytes, so a text that lacks its zero must not reach the buffer in part
    // either.
    EXPECT_EQ(std::string(text, sizeof text), std::string(sizeof text, 'Q'));
    EXPECT_EQ(after, 77);
  }
  // A text of exactly the buffer's size fits.
  char small[4];
  const std::string bytes = std::string("\x04\0\0\0", 4) + std::string("abc\0", 4);
  int length = 0;
  EXPECT_EQ(Read(bytes, [&] { length = SaveGameTransferString(small, sizeof small); }), 1);
  // The result counts the zero as well: 4 for "abc".
  EXPECT_EQ(length, 4);
  EXPECT_STREQ(small, "abc");
  // The same file with room for 3 bytes: the stored length 4 is one too many.
  EXPECT_EQ(Read(bytes, [&] { SaveGameTransferString(small, 3); }), 0);
  EXPECT_NE(Log().find("does not fit its buffer of 1024 bytes"), std::string::npos);
}

TEST_F(SaveGameStreamTest, AFailedWriteFailsTheStream) {
  // Writing into a file opened for reading fails at once.
  const std::string path = m_Dir / "readonly.bin";
  vmtest::WriteFile(path, "");
  SaveGameBegin(fopen(path.c_str(), "rb"), 1);
  int32_t value = 5;
  SaveGameTransfer(&value, 4);
  EXPECT_TRUE(g_SaveGame.failed);
  char text[8] = "abc";
  EXPECT_EQ(SaveGameTransferString(text, sizeof text), 0);
  EXPECT_EQ(SaveGameClose(), 0);

  // A full disk: the buffered bytes fail at the latest when the file is closed.
  if (FILE* full = fopen("/dev/full", "wb")) {
    SaveGameBegin(full, 1);
    SaveGameTransfer(&value, 4);
    // Four bytes fit into the stdio buffer, so the transfer itself may succeed and only the close
    // is checked.
    EXPECT_EQ(SaveGameClose(), 0);
    std::vector<uint8_t> big(64 * 1024, 7);
    SaveGameBegin(fopen("/dev/full", "wb"), 1);
    SaveGameTransferBytes(big.data(), big.size());
    EXPECT_TRUE(g_SaveGame.failed) << "a field larger than the stdio buffer fails at once";
    EXPECT_EQ(SaveGameClose(), 0);
  }

  // No file open: the transfer fails and the field keeps its value.
  SaveGameBegin(nullptr, 0);
  value = 9;
  SaveGameTransfer(&value, 4);
  EXPECT_EQ(value, 9);
  EXPECT_EQ(SaveGameClose(), 0);
  EXPECT_EQ(SaveGameClose(), 1) << "the failure was cleared";
  const std::string log = Log();
  EXPECT_NE(log.find("writing a field of 4 bytes failed"), std::string::npos) << log;
  EXPECT_NE(log.find("no savegame file is open"), std::string::npos) << log;
}

TEST_F(SaveGameStreamTest, LargeFieldsRoundTrip) {
  std::vector<int32_t> words(5000);
  // The product is cut to 32 bits. The odd factor makes all words differ, so a swapped or repeated
  // block would show; word 1 is 0x9E3779B1, hence b1 is the byte at index 4.
  for (size_t i = 0; i < words.size(); ++i) words[i] = (int32_t)(i * 2654435761u);
  const std::string bytes = Write([&] { SaveGameTransfer(words.data(), words.size() * 4); });
  ASSERT_EQ(bytes.size(), words.size() * 4);
  EXPECT_EQ((uint8_t)bytes[4], (uint8_t)(words[1] & 0xFF)) << "low byte first";
  std::vector<int32_t> back(words.size(), -1);
  EXPECT_EQ(Read(bytes, [&] { SaveGameTransfer(back.data(), back.size() * 4); }), 1);
  EXPECT_EQ(back, words);
  std::vector<int32_t> cut(words.size(), -1);
  // 19999 of 20000 bytes are there, yet none of the 5000 words may change.
  EXPECT_EQ(Read(bytes.substr(0, bytes.size() - 1), [&] { SaveGameTransfer(cut.data(), cut.size() * 4); }), 0);
  EXPECT_EQ(cut, std::vector<int32_t>(words.size(), -1)) << "a short read leaves the whole field";
}

}  // namespace
