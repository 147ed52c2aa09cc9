// Screenshots: the file names, the running number that skips existing files, the refusals,
// and on a headless device a real capture that decodes as the presented picture.
#include "shell/screenshot.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <string>

#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "render/render.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace {

// The time FixedClock hands out. SetUp resets it before each test, and a test moves to another
// second by changing it directly.
std::tm g_Now;
void FixedClock(std::tm* now) { *now = g_Now; }

// Takes calendar values and shifts them to what std::tm counts from: years from 1900 and months
// from 0, so 2010 and 1 become 110 and 0. The remaining fields, such as the weekday, stay zero.
std::tm MakeTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// Points the user folder, the screenshot folder and the clock at test values and puts the old ones
// back afterwards. m_Dir is a member, so the folder outlives TearDown, which closes the log before
// the folder goes.
class ScreenshotTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUserDir = UserDir;
    m_OldShots = ScreenShotsDir;
    m_OldMake = g_MakeLogFile;
    m_OldLevel = g_DebugLevel;
    UserDir = m_Dir.path();
    ScreenShotsDir = m_Dir / "Screenshots";
    // Writing a file makes sure the screenshot folder exists. Its name does not match the pattern
    // Shot builds, so it takes no running number.
    vmtest::WriteFile(ScreenShotsDir + "/keep", "");
    g_MakeLogFile = 1;
    g_DebugLevel = 9;
    // Closes a log opened under the previous UserDir, so that the lines Log reads go to the
    // temporary folder.
    LogCloseFile();
    g_Now = MakeTime(2010, 1, 13, 18, 28, 34);
    SetScreenshotClock(FixedClock);
  }
  void TearDown() override {
    SetScreenshotClock(nullptr);
    LogCloseFile();
    UserDir = m_OldUserDir;
    ScreenShotsDir = m_OldShots;
    g_MakeLogFile = m_OldMake;
    g_DebugLevel = m_OldLevel;
  }
  std::string Log() { return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt"); }
  // Builds the full path expected for a shot; the caller gives the part from the date onwards.
  std::string Shot(const std::string& rest) { return ScreenShotsDir + "/Vellmoor_" + rest; }

  vmtest::TempDir m_Dir;
  std::string m_OldUserDir, m_OldShots;
  uint32_t m_OldMake = 0, m_OldLevel = 0;
};

TEST_F(ScreenshotTest, NamesCarryNoLeadingZeros) {
  struct Case {
    std::tm time;
    int n;
    const char* name;
  };
  const Case cases[] = {
      {MakeTime(2010, 1, 13, 18, 28, 34), 1, "/x/Vellmoor_2010-1-13 18-28-34 - 1.jpg"},
      {MakeTime(2026, 3, 2, 9, 5, 3), 998, "/x/Vellmoor_2026-3-2 9-5-3 - 998.jpg"},
      {MakeTime(1999, 12, 31, 0, 0, 0), 42, "/x/Vellmoor_1999-12-31 0-0-0 - 42.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScreenshotName("/x", c.time, c.n), c.name);
}

// With 1, 2 and 4 taken the answer is 3: the search takes the first gap, not the highest number
// plus one.
TEST_F(ScreenshotTest, RunningNumberSkipsExistingFiles) {
  std::string name;
  EXPECT_EQ(FindFreeScreenshotNumber(ScreenShotsDir, g_Now, &name), 1);
  EXPECT_EQ(name, Shot("2010-1-13 18-28-34 - 1.jpg"));
  vmtest::WriteFile(Shot("2010-1-13 18-28-34 - 1.jpg"), "x");
  vmtest::WriteFile(Shot("2010-1-13 18-28-34 - 2.jpg"), "x");
  vmtest::WriteFile(Shot("2010-1-13 18-28-34 - 4.jpg"), "x");
  EXPECT_EQ(FindFreeScreenshotNumber(ScreenShotsDir, g_Now, &name), 3);
  // Another second starts at 1 again.
  EXPECT_EQ(FindFreeScreenshotNumber(ScreenShotsDir, MakeTime(2010, 1, 13, 18, 28, 35), &name), 1);
}

// 998 is the last number tried. When it is taken too, the search answers 0 and leaves the caller's
// name untouched, and TakeScreenshot must then log the refusal and write nothing, not even number
// 999.
TEST_F(ScreenshotTest, AllNumbersOfTheSecondTakenRefusesTheShot) {
  for (int n = 1; n <= 998; ++n)
    vmtest::WriteFile(Shot("2010-1-13 18-28-34 - " + std::to_string(n) + ".jpg"), "x");
  std::string name = "unchanged";
  EXPECT_EQ(FindFreeScreenshotNumber(ScreenShotsDir, g_Now, &name), 0);
  EXPECT_EQ(name, "unchanged");
  TakeScreenshot();
  const std::string log = Log();
  EXPECT_NE(log.find("Hmmm, seems to be there are 999 Screenshots already !"), std::string::npos);
  EXPECT_EQ(log.find("Click ! Photo taken"), std::string::npos);
  EXPECT_FALSE(vmtest::FileExists(Shot("2010-1-13 18-28-34 - 999.jpg")));
}

// Without a presented frame the capture fails: reported as failed, no file, no "taken" line.
TEST_F(ScreenshotTest, FailedCaptureIsNotReportedAsTaken) {
  TakeScreenshot();
  const std::string log = Log();
  EXPECT_NE(log.find("Screenshot failed, no file written: " + Shot("2010-1-13 18-28-34 - 1.jpg")), std::string::npos);
  EXPECT_EQ(log.find("Click ! Photo taken"), std::string::npos);
  EXPECT_EQ(log.find("ScreenShot taken in"), std::string::npos);
  EXPECT_FALSE(vmtest::FileExists(Shot("2010-1-13 18-28-34 - 1.jpg")));
}

// On a headless device: the presented frame becomes a JPEG of the back buffer's size; two
// shots in one second are numbered 1 and 2, the next second starts at 1 again.
TEST_F(ScreenshotTest, CapturesThePresentedFrame) {
  ASSERT_TRUE(PlatCreateWindow(PlatWindowParams{"Vellmoor", 0, 0, 96, 64, PlatWindowStyle::Windowed, nullptr}));
  GfxPresentParams params;
  params.backBufferWidth = 96;
  params.backBufferHeight = 64;
  ASSERT_EQ(GfxCreateDevice(nullptr, params), kGfxOk);
  const GfxPresentParams oldParams = g_PresentParams;
  g_PresentParams = params;  // the renderer captures at the size it asked for
  ASSERT_EQ(GfxBeginScene(), kGfxOk);
  // The colour is alpha, red, green, blue from the top byte down, so the decoded picture should
  // show red 0x20, green 0x80 and blue 0xC0.
  GfxClear(kGfxClearTarget, 0xFF2080C0u, 1.0f, 0);
  ASSERT_EQ(GfxEndScene(), kGfxOk);
  ASSERT_EQ(GfxPresent(), kGfxOk);

  TakeScreenshot();
  TakeScreenshot();
  // 34 becomes 35, still a valid second, so the changed field needs no carry into the minutes.
  g_Now.tm_sec += 1;
  TakeScreenshot();
  GfxDestroyDevice();
  PlatDestroyWindow();
  g_PresentParams = oldParams;

  const std::string names[] = {Shot("2010-1-13 18-28-34 - 1.jpg"), Shot("2010-1-13 18-28-34 - 2.jpg"),
                               Shot("2010-1-13 18-28-35 - 1.jpg")};
  const std::string log = Log();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_NE(log.find("Click ! Photo taken Name: " + name), std::string::npos);
    int w = 0, h = 0, channels = 0;
    // The last argument asks for three channels per pixel whatever the file holds, which the
    // offset below relies on.
    unsigned char* rgb = stbi_load(name.c_str(), &w, &h, &channels, 3);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(w, 96);
    EXPECT_EQ(h, 64);
    // Row 32, column 48 of a picture 96 pixels wide, three bytes each: (32 * 96 + 48) * 3 = 9360.
    const unsigned char* centre = rgb + (32 * 96 + 48) * 3;
    // JPEG is lossy, so each channel may differ a little from the cleared colour.
    EXPECT_NEAR(centre[0], 0x20, 4);
    EXPECT_NEAR(centre[1], 0x80, 4);
    EXPECT_NEAR(centre[2], 0xC0, 4);
    stbi_image_free(rgb);
  }
  EXPECT_NE(log.find("ScreenShot taken in"), std::string::npos);
  EXPECT_FALSE(vmtest::FileExists(Shot("2010-1-13 18-28-34 - 3.jpg")));
}

}  // namespace
