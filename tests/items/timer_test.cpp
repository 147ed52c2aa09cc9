// The level timer, frame by frame from an injected clock (frames of 0.02 s): the start by its
// linked items, the text and its place, the blips and the fading, the time-up explosions (once
// per program run), the negative display and the savegame record. Sounds are read from the
// sound manager's instances, texts from the screen text queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fx/fx.h"
#include "items/items.h"
#include "physics/physics.h"
#include "platform/sound/sound.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "items/itemsave_support.h"
#include "support/testsupport.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "world/objmanager.h"

namespace {

uint64_t g_Tick = 0;
uint64_t FakeTick() { return g_Tick; }

struct Shown {
  std::string text;
  float x, y;
  int font, alpha;
};

class TimerTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_Tick = 1000000;
    SysSetTickSource(FakeTick);
    g_Paused = 0;
    m_Old[0] = UserDir;
    m_Old[1] = WorkDir;
    UserDir = m_Home.path();
    WorkDir = vmtest::SourceDir();  // the shipped explosion description
    m_OldMakeLog = g_MakeLogFile;
    g_MakeLogFile = 1;
    LogCloseFile();
    GetItemManager()->DeleteAllItems();
    GetItemManager()->m_LastTick = GameTimeMs();
    DeleteAllParticleSystems(&g_ParticleSystems);
    ScreenTexts.count = 0;
    g_TimerExplosion = 0;
    g_TimerBlipAlpha = 0.0f;
    g_TimerLastBlip = -1;
    m_OldViewer = g_Viewer;
    g_Viewer.m_Position[0] = 10.0f, g_Viewer.m_Position[1] = 4.0f, g_Viewer.m_Position[2] = -30.0f;
    vmtest::WriteFile(m_Home / "blip.wav", vmtest::ShortWav());
    SndHoldDevice(true);
    m_Sound = std::make_unique<cSoundManager>();
    ASSERT_GE(m_Sound->LoadWav((m_Home / "blip.wav").c_str(), "Item_BlipChange"), 0);
    m_OldSound = g_SoundManager;
    g_SoundManager = m_Sound.get();
  }
  void TearDown() override {
    GetItemManager()->DeleteAllItems();
    DeleteAllParticleSystems(&g_ParticleSystems);
    ScreenTexts.count = 0;
    g_Viewer = m_OldViewer;
    g_SoundManager = m_OldSound;
    m_Sound.reset();
    SndHoldDevice(false);
    g_TimerExplosion = 0;
    SysSetTickSource(nullptr);
    LogCloseFile();
    g_MakeLogFile = m_OldMakeLog;
    UserDir = m_Old[0];
    WorkDir = m_Old[1];
  }

  // A timer as the factory makes it, registered with the manager (which frees it).
  cItemTimer* Timer(const char* name = "Timer01") {
    auto* t = new cItemTimer();
    t->AttachObject(nullptr);
    t->m_ItemType = kItemTypeTimer;
    t->SetName(name);
    GetItemManager()->AddItem(t);
    return t;
  }
  // One frame of 0.02 s: the item update (which draws the overlays once) and the HUD phase
  // (which draws them again). Returns what was queued.
  std::vector<Shown> Frame() {
    ScreenTexts.count = 0;
    g_Tick += 20;
    GetItemManager()->UpdateItems();
    GetItemManager()->DrawItemOverlays();
    std::vector<Shown> out;
    for (int i = 0; i < ScreenTexts.count; ++i) {
      const TextItem& t = ScreenTexts.items[i];
      out.push_back({t.text, t.x, t.y, t.fontType, t.colour[3]});
    }
    ScreenTexts.count = 0;
    return out;
  }
  std::vector<std::string> TakeSounds() {
    std::vector<std::string> names;
    for (int i = m_SoundsSeen; i < kSoundInstanceSlots; ++i) {
      const SoundInstance& in = m_Sound->instances[i];
      if (in.sample < 0) break;
      names.push_back(m_Sound->samples[in.sample].name);
      m_SoundsSeen = i + 1;
    }
    return names;
  }
  std::string Write(cItem_class* item) {
    return vmtest::WriteItemRecord(*item, m_Home / "item.vmg");
  }
  int Read(cItem_class* item, const std::string& bytes) {
    return vmtest::ReadItemRecord(*item, bytes, m_Home / "item.vmg");
  }

  vmtest::TempDir m_Home;
  std::string m_Old[2];
  uint32_t m_OldMakeLog = 0;
  ActorRecord m_OldViewer;
  std::unique_ptr<cSoundManager> m_Sound;
  cSoundManager* m_OldSound = nullptr;
  int m_SoundsSeen = 0;
};

// The text of a timer with the time left, as its overlay shows it.
std::string TextAt(float timeLeft) {
  cItemTimer t;
  t.AttachObject(nullptr);
  t.m_Started = 1;
  t.m_TimeLeft = timeLeft;
  ScreenTexts.count = 0;
  t.DrawOverlay();
  std::string text = ScreenTexts.count ? ScreenTexts.items[0].text : "";
  ScreenTexts.count = 0;
  return text;
}

TEST_F(TimerTest, TheTextOfTheTimeLeft) {
  g_TimerExplosion = 1;  // no explosion from the cases below zero
  struct Case {
    float timeLeft;
    const char* text;
  } cases[] = {
      {1201.0f, "20 : 01"}, {125.5f, "2 : 05"}, {59.9f, "0 : 59"}, {600.0f, "10 : 00"},
      {70.0f, "1 : 10"},    {0.5f, "0 : 00"},   {-0.99f, "0 : 00"}, {-30.0f, "0 : 00"},
      {-61.0f, "-1 : 0-1"},  // more than 60 s below zero the minutes go negative
      // Beyond what the timer can hold: the start, and the lowest time it shows.
      {1e30f, "20 : 01"},    {3e38f, "20 : 01"},  {-1e30f, "-166666 : 0-40"},
  };
  for (const Case& c : cases) EXPECT_EQ(TextAt(c.timeLeft), c.text) << c.timeLeft;
}

// Without links it starts at its first update, before any frame time was counted: "20 : 01",
// twice a frame at the bottom centre in font 2. One blip per ten-second mark, the text at full
// opacity then fading at 0.5 a second per call (twice a frame) down to alpha 76.
TEST_F(TimerTest, ItShowsTheTimeBlipsAtEveryTenSecondMarkAndFades) {
  cItemTimer* timer = Timer();
  std::vector<Shown> shown = Frame();
  EXPECT_EQ(timer->m_Started, 1);
  ASSERT_EQ(shown.size(), 2u);
  for (const Shown& s : shown) {
    EXPECT_EQ(s.text, "20 : 01");
    EXPECT_FLOAT_EQ(s.x, 512.0f - 0.5f * MeasureText("20 : 01", 2));
    EXPECT_EQ(s.y, 720.0f);
    EXPECT_EQ(s.font, 2);
  }
  EXPECT_TRUE(TakeSounds().empty());

  shown = Frame();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "20 : 00");
  EXPECT_EQ(TakeSounds(), std::vector<std::string>{"Item_BlipChange"});
  EXPECT_EQ(shown[0].alpha, 255);
  EXPECT_EQ(shown[1].alpha, 252);  // 0.99 after the first call's fading

  int frames = 0, blips = 0, lowest = 255;
  for (shown = Frame(); shown[0].text != "19 : 50"; shown = Frame()) {
    blips += (int)TakeSounds().size();
    lowest = std::min(lowest, shown[1].alpha);
    ASSERT_LT(++frames, 600);
  }
  EXPECT_EQ(blips, 0);
  EXPECT_EQ(lowest, 76);
  EXPECT_EQ(TakeSounds(), std::vector<std::string>{"Item_BlipChange"});
  EXPECT_EQ(shown[0].alpha, 255);
  EXPECT_NEAR(frames, 499, 2);
}

// Linked to a button it waits; it starts in the frame the button is on (counting that frame
// already) and keeps counting after the button is off again.
TEST_F(TimerTest, ALinkedButtonStartsItAndItCountsOnAfterTheRelease) {
  cItemTimer* timer = Timer();
  EXPECT_EQ(timer->m_Active, 0);
  auto* button = new cItem_class();
  GetItemManager()->AddItem(button);
  timer->AddLinkedItem(button);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Frame().empty());
  EXPECT_EQ(timer->m_Started, 0);
  EXPECT_EQ(timer->m_TimeLeft, 1201.0f);

  button->m_Active = 1;
  std::vector<Shown> shown = Frame();
  EXPECT_EQ(timer->m_Started, 1);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "20 : 00");
  EXPECT_NEAR(timer->m_TimeLeft, 1200.98f, 1e-3f);
  button->m_Active = 0;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Frame().size(), 2u);
  EXPECT_NEAR(timer->m_TimeLeft, 1200.78f, 1e-3f);
  EXPECT_EQ(timer->m_Started, 1);
}

// Time up: two explosions at the player, the second 6 further on x, the text 0 : 00; a second
// timer later in the same run, and the same timer after a load, explode no more.
TEST_F(TimerTest, TimeUpExplodesOncePerRun) {
  cItemTimer* timer = Timer();
  timer->Update();
  timer->m_TimeLeft = 0.5f;
  std::vector<Shown> shown;
  int frames = 0;
  while (g_ParticleSystems.m_Live.empty() && frames < 100) {
    shown = Frame();
    ++frames;
  }
  EXPECT_LE(frames * 0.02f, 2.0f);
  ASSERT_EQ(g_ParticleSystems.m_Live.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    const ParticleSystemInstance* p = g_ParticleSystems.m_Live[(size_t)k];
    EXPECT_EQ(p->m_Name, "explosionBarrel.psys");
    EXPECT_FLOAT_EQ(p->m_Position[0], -10.0f + 6.0f * (float)k);
    EXPECT_FLOAT_EQ(p->m_Position[1], -4.0f);
    EXPECT_FLOAT_EQ(p->m_Position[2], 30.0f);
  }
  EXPECT_EQ(g_TimerExplosion, 1);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0].text, "0 : 00");
  for (int f = 0; f < 50; ++f) Frame();
  EXPECT_EQ(g_ParticleSystems.m_Live.size(), 2u);

  // The same timer read back from its record, and a second one: no more explosions.
  const std::string record = Write(timer);
  cItemTimer* second = Timer("Timer02");
  second->Update();
  second->m_TimeLeft = 0.1f;
  ASSERT_EQ(Read(timer, record), 1);
  timer->m_TimeLeft = 0.1f;
  for (int f = 0; f < 100; ++f) Frame();
  EXPECT_EQ(g_ParticleSystems.m_Live.size(), 2u);
  EXPECT_EQ(g_TimerExplosion, 1);
}

TEST_F(TimerTest, ContactsAreIgnored) {
  cItemTimer* timer = Timer();
  ObjectRecord other;
  ActorRecord actor;
  other.view = &actor;
  ContactNotice contact;
  contact.m_OtherObject = &other;
  timer->OnContact(&contact);
  timer->OnContact(nullptr);
  EXPECT_EQ(other.m_ImpactSoundPlayed, 0);
  EXPECT_TRUE(TakeSounds().empty());
  other.view = nullptr;
}

// m_TimeLeft, m_Started, then the base record; every cut record and a time that is not a
// number are refused, and a refused read leaves the timer as it was.
TEST_F(TimerTest, TheRecordRoundTripsAndBadOnesAreRefused) {
  cItemTimer* timer = Timer();
  timer->m_TimeLeft = 777.25f;
  timer->m_Started = 1;
  const std::string bytes = Write(timer);
  float stored;
  std::memcpy(&stored, bytes.data(), 4);
  EXPECT_EQ(stored, 777.25f);
  EXPECT_EQ(bytes[4], 1);

  cItemTimer back;
  back.AttachObject(nullptr);
  ASSERT_EQ(Read(&back, bytes), 1);
  EXPECT_EQ(back.m_TimeLeft, 777.25f);
  EXPECT_EQ(back.m_Started, 1);
  EXPECT_EQ(back.m_Name, "Timer01");

  for (size_t n = 0; n < bytes.size(); ++n) {
    cItemTimer fresh;
    fresh.AttachObject(nullptr);
    EXPECT_EQ(Read(&fresh, bytes.substr(0, n)), 0) << n;
    EXPECT_EQ(fresh.m_TimeLeft, 1201.0f) << n;
    EXPECT_EQ(fresh.m_Started, 0) << n;
  }
  // Not a number, or a time the timer cannot show (above its start, or far below zero).
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f, 1202.0f,
                    -1e30f}) {
    std::string corrupt = bytes;
    std::memcpy(&corrupt[0], &bad, 4);
    cItemTimer fresh;
    fresh.AttachObject(nullptr);
    EXPECT_EQ(Read(&fresh, corrupt), 0);
    EXPECT_EQ(fresh.m_TimeLeft, 1201.0f);
    EXPECT_EQ(fresh.m_Name, "");
  }
  EXPECT_NE(vmtest::ReadFile(LogFilePath()).find("holds a value that is not a number"), std::string::npos);
  EXPECT_NE(vmtest::ReadFile(LogFilePath()).find("Savegame: timer  holds 1e+30, outside -1e+07 to 1201"), std::string::npos);
}

}  // namespace
