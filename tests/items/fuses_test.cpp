// Key cards, fuses and fuse boxes: collecting, the fuse box's refusal, insertion, toggle and
// latch, the HUD icons (positions, and pixels on a headless device) and the fuse box's
// savegame block. Sounds are read from the sound manager's instances, the refusal text from
// the HUD message's log line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fx/fx.h"
#include "items/items.h"
#include "platform/gfx/gfx.h"
#include "platform/sound/sound.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "render/render.h"
#include "render/texturemanager.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "support/gfxsupport.h"
#include "items/itemsave_support.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/objmanager.h"

namespace {

uint64_t g_Tick = 0;
uint64_t FakeTick() { return g_Tick; }

using Strings = std::vector<std::string>;

// The globals changed in SetUp outlive the test, so a new change there needs its counterpart in
// TearDown.
class FuseTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_Tick = 1000000;
    SysSetTickSource(FakeTick);
    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    m_OldMakeLog = g_MakeLogFile;
    g_MakeLogFile = 1;
    LogCloseFile();
    GetItemManager()->DeleteAllItems();
    vmtest::WriteFile(m_Home / "a.wav", vmtest::ShortWav());
    SndHoldDevice(true);
    m_Sound = std::make_unique<cSoundManager>();
    // Both samples come from the same wav file and differ only in name, which is what TakeSounds
    // reports.
    for (const char* name : {"Item_FuseUse", "electricity10"})
      ASSERT_GE(m_Sound->LoadWav((m_Home / "a.wav").c_str(), name), 0);
    m_OldSound = g_SoundManager;
    g_SoundManager = m_Sound.get();
  }
  void TearDown() override {
    // Items go before the objects, because an attached item still points to its object.
    GetItemManager()->DeleteAllItems();
    for (ObjectRecord* o : m_Objects) {
      delete o->view;
      delete o;
    }
    // The global is put back before m_Sound is destroyed, so it does not point to a dead manager.
    g_SoundManager = m_OldSound;
    m_Sound.reset();
    SndHoldDevice(false);
    SysSetTickSource(nullptr);
    LogCloseFile();
    g_MakeLogFile = m_OldMakeLog;
    UserDir = m_OldUserDir;
  }

  // The fixture owns the object and its view and deletes both in TearDown, so a test must not
  // delete them.
  ObjectRecord* Object(float x, float y, float z) {
    auto* o = new ObjectRecord();
    o->view = new ActorRecord();
    o->view->SetPosition(x, y, z, 0);
    m_Objects.push_back(o);
    return o;
  }
  // An item registered with the manager (it frees it), on an object unless bare.
  template <class T>
  T* Add(const char* name, bool bare = false) {
    auto* item = new T();
    item->SetName(name);
    // The link is made in both directions, item to object and object to item. A bare item has a
    // null m_Object, so tests must not reach through it.
    if (!bare) {
      ObjectRecord* o = Object(3.0f, 1.0f, -7.0f);
      item->AttachObject(o);
      o->item = item;
    }
    GetItemManager()->AddItem(item);
    return item;
  }
  // Returns the sample names of the instances started since the last call. It walks on from
  // m_SoundsSeen and stops at the first slot without a sample, so it relies on sounds filling the
  // slots in order and on earlier ones staying in place.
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
  std::vector<std::string> TakeTexts() {
    const std::string log = vmtest::ReadFile(LogFilePath());
    std::vector<std::string> texts;
    const std::string mark = "InfoText 5000 ms: ";
    for (size_t at = log.find(mark, m_LogSeen); at != std::string::npos; at = log.find(mark, at + 1)) {
      // The text runs from the end of the mark to the line's end. With the 18-character mark at
      // 100 and the newline at 133, the length is 133 - 100 - 18 = 15, which fits "Fuse
      // required!".
      const size_t end = log.find('\n', at);
      texts.push_back(log.substr(at + mark.size(), end - at - mark.size()));
    }
    // The next call searches from here, so a text is returned once; this needs a log that only
    // grows.
    m_LogSeen = log.size();
    return texts;
  }

  vmtest::TempDir m_Home;
  std::string m_OldUserDir;
  int m_OldMakeLog = 0;
  std::unique_ptr<cSoundManager> m_Sound;
  cSoundManager* m_OldSound = nullptr;
  // Both cursors start at 0 because gtest builds a new fixture for each test, with a new sound
  // manager and a new user folder.
  int m_SoundsSeen = 0;
  size_t m_LogSeen = 0;
  std::vector<ObjectRecord*> m_Objects;
};

// ---- Collecting ----

TEST_F(FuseTest, CollectingHidesTheItemAndLetsGoOfItsParticleSystems) {
  for (bool card : {true, false}) {
    SCOPED_TRACE(card ? "key card" : "fuse");
    GetItemManager()->DeleteAllItems();
    // The casts give both branches the common base type that the conditional expression needs.
    cItem_class* item = card ? (cItem_class*)Add<cItemKeyCard>("Card") : (cItem_class*)Add<cItemFuse>("Fuse");
    // An endless system, one in a long burst with a repeat, and a child of the first.
    ParticleSystemInstance sparks, glow;
    // The child is on the heap because its parent deletes it; the two parents are locals and end
    // with the loop pass. Collecting must therefore clear the object's slots, which the loop over
    // AttachedPsys checks.
    auto* child = new ParticleSystemInstance();
    sparks.m_Children.push_back(child);
    glow.m_EmitTimer = 5.0f;
    glow.m_Desc.m_RepeatMin = 1.0f;
    glow.m_Desc.m_RepeatMax = 2.0f;
    glow.m_RepeatWait = 1.5f;
    item->m_Object->AttachedPsys[2] = &sparks;
    item->m_Object->AttachedPsys[9] = &glow;
    EXPECT_TRUE(item->IsPresent());
    item->ApplyState();
    EXPECT_EQ(item->m_Active, 1);
    EXPECT_FALSE(item->IsPresent());
    for (ParticleSystemInstance* slot : item->m_Object->AttachedPsys) EXPECT_EQ(slot, nullptr);
    // Each finishes: a last 0.1 s whatever its timer held, no repeat, triggered, children too.
    for (const ParticleSystemInstance* s : {&sparks, &glow}) {
      EXPECT_FLOAT_EQ(s->m_EmitTimer, 0.1f);
      EXPECT_EQ(s->m_RepeatWait, 0.0f);
      EXPECT_EQ(s->m_Desc.m_RepeatMin, 0.0f);
      EXPECT_EQ(s->m_Desc.m_RepeatMax, 0.0f);
      EXPECT_TRUE(s->m_Triggered);
    }
    EXPECT_TRUE(child->m_Triggered);
    EXPECT_FLOAT_EQ(child->m_EmitTimer, 0.1f);
    // The object stays in the world; collecting again changes nothing.
    EXPECT_EQ(item->m_Object->removeFlag, 0);
    item->ApplyState();
    EXPECT_EQ(item->m_Active, 1);
    // A script that switches it off puts it back.
    item->SetActive(false);
    EXPECT_TRUE(item->IsPresent());
  }
  // An item without object is collected all the same.
  auto* bare = Add<cItemKeyCard>("Bare", true);
  bare->ApplyState();
  EXPECT_FALSE(bare->IsPresent());
  // This is the test's first take, so it covers all the collecting above: neither cards nor fuses
  // make a sound.
  EXPECT_TRUE(TakeSounds().empty());
}

// ---- The fuse box ----

TEST_F(FuseTest, TheFuseBoxRefusesTakesItsFuseTogglesAndLatches) {
  // Bit i of collected stands for link i. In "second of two collected" the value 2 has bit 0 clear
  // and bit 1 set, so only Fuse02 is collected, and that one is enough for the box to go on.
  // Without links the box toggles 1, 0, 1 unless KeepItemActive holds it at 1; with a fuse taken
  // it stays at 1.
  struct Case {
    const char* what;
    int links;           // linked fuses: 0, 1 or 2
    int collected;       // bit per link: collected
    bool linkObjects;    // the links have objects
    uint8_t keepActive;  // KeepItemActive
    uint8_t startActive;
    std::vector<uint8_t> states;  // m_Active after each use
    Strings sounds;               // of the first use
    bool refused;                 // the first use shows the text
  } cases[] = {
      {"fuse not collected", 1, 0, true, 0, 0, {0, 0}, {"electricity10"}, true},
      {"fuse not collected, box on", 1, 0, true, 0, 1, {1, 1}, {"electricity10"}, true},
      {"fuse collected", 1, 1, true, 0, 0, {1, 1, 1}, {"Item_FuseUse"}, false},
      {"second of two collected", 2, 2, true, 0, 0, {1, 1}, {"Item_FuseUse"}, false},
      {"collected fuse without object", 1, 1, false, 0, 0, {1, 1}, {"Item_FuseUse"}, false},
      {"no links", 0, 0, true, 0, 0, {1, 0, 1}, {}, false},
      {"no links, KeepItemActive", 0, 0, true, 1, 0, {1, 1, 1}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GetItemManager()->DeleteAllItems();
    // Uses after the first are not read in their own case, so what they left is dropped here
    // before the next case starts.
    TakeSounds();
    TakeTexts();
    auto* box = Add<cItemFuseBox>("FuseBox01");
    box->m_Object->view->SetPosition(10.0f, 2.0f, -4.0f, 0);
    box->m_KeepActive = c.keepActive;
    box->m_Active = c.startActive;
    std::vector<cItemFuse*> fuses;
    for (int i = 0; i < c.links; ++i) {
      auto* fuse = Add<cItemFuse>(i ? "Fuse02" : "Fuse01", !c.linkObjects);
      if (c.collected & (1 << i)) fuse->ApplyState();
      box->AddLinkedItem(fuse);
      fuses.push_back(fuse);
    }
    for (size_t use = 0; use < c.states.size(); ++use) {
      box->ApplyState();
      EXPECT_EQ(box->m_Active, c.states[use]) << "use " << use;
      if (use == 0) {
        EXPECT_EQ(TakeSounds(), c.sounds);
        // The comparison is exact, and the two spaces are part of the text the box logs.
        EXPECT_EQ(TakeTexts(), c.refused ? Strings{"Fuse  required!"} : Strings{});
      }
    }
    // A taken fuse leaves the world and every link goes; a refusal keeps them.
    const bool taken = c.links > 0 && c.collected;
    // All links go once a fuse is taken, not just the used one: with two links and only Fuse02
    // collected the list still ends empty.
    EXPECT_EQ(box->m_LinkedItems.size(), taken ? 0u : (size_t)c.links);
    for (int i = 0; i < c.links; ++i) {
      // Only the collected fuse's object is marked for removal; Fuse01, linked but not collected,
      // keeps removeFlag 0. The pointers are still good here because the manager holds the items
      // and the fixture the objects.
      const bool gone = taken && c.linkObjects && (c.collected & (1 << i));
      if (c.linkObjects) {
        EXPECT_EQ(fuses[(size_t)i]->m_Object->removeFlag, gone ? 1 : 0) << i;
      }
    }
    if (taken) {
      EXPECT_EQ(box->m_Latched, 1);
    }
  }
}

TEST_F(FuseTest, TheFuseBoxSoundsAtItsActor) {
  auto* box = Add<cItemFuseBox>("FuseBox01");
  box->m_Object->view->SetPosition(10.0f, 2.0f, -4.0f, 0);
  box->AddLinkedItem(Add<cItemFuse>("Fuse01"));
  box->ApplyState();
  ASSERT_EQ(TakeSounds(), Strings{"electricity10"});
  // The sound manager is new for this test, so the refusal's sound is in slot 0.
  const SoundInstance& in = m_Sound->instances[0];
  // The instance holds the actor's position with all three signs turned: (10, 2, -4) becomes (-10,
  // -2, 4).
  EXPECT_EQ((std::vector<float>{in.x, in.y, in.z}), (std::vector<float>{-10.0f, -2.0f, 4.0f}));
  EXPECT_EQ(in.flags, 4);
  EXPECT_EQ(in.volume, 1.0f);
  EXPECT_EQ(in.range, 44.0f);
  EXPECT_TRUE(box->IsPresent());
}

// ---- Icons ----

TEST_F(FuseTest, CollectedCardsAndFusesStandInARowOfIcons) {
  TextureSlot* card = GetMenuTextureSlot(28);
  TextureSlot* fuse = GetMenuTextureSlot(29);
  const TextureSlot oldCard = *card, oldFuse = *fuse;
  // The step from icon to icon comes from the texture width, so both slots get a known one: (64 +
  // 3) x scale 1 = 67.
  card->width = card->height = fuse->width = fuse->height = 64;
  const float oldX = g_UiScaleX, oldY = g_UiScaleY;
  g_UiScaleX = g_UiScaleY = 1.0f;
  auto* a = Add<cItemKeyCard>("CardA");
  Add<cItemFuseBox>("Box");
  auto* lying = Add<cItemFuse>("Lying");
  auto* b = Add<cItemKeyCard>("CardB");
  auto* f = Add<cItemFuse>("Fuse");
  a->ApplyState();
  b->ApplyState();
  f->ApplyState();
  std::vector<float> xs;
  for (cItem_class* item : {(cItem_class*)a, (cItem_class*)lying, (cItem_class*)b, (cItem_class*)f}) {
    // The x is noted before each draw, so an entry is where that item's icon would start. The
    // uncollected fuse does not move the row on, which is why 72 appears twice: 5, 72, 72, 139.
    xs.push_back(g_ItemOverlayX);
    item->DrawOverlay();
  }
  g_ItemOverlayX = 5.0f;
  EXPECT_EQ(xs, (std::vector<float>{5.0f, 72.0f, 72.0f, 139.0f}));
  // The manager's pass starts the row at 5 again, also while the game is paused.
  const uint8_t oldPaused = g_Paused;
  g_Paused = 1;
  GetItemManager()->DrawItemOverlays();
  // Three collected items give 5 + 3 x 67 = 206; the fuse box and the lying fuse add nothing.
  EXPECT_EQ(g_ItemOverlayX, 206.0f);
  g_UiScaleX = 2.0f;
  GetItemManager()->DrawItemOverlays();
  // The step doubles with the horizontal scale but the start of 5 does not. The row stood at 206
  // before this pass, so without going back to 5 it would end at 608 instead of 407.
  EXPECT_EQ(g_ItemOverlayX, 5.0f + 3 * 134.0f);
  g_Paused = oldPaused;
  g_UiScaleX = oldX, g_UiScaleY = oldY;
  *card = oldCard, *fuse = oldFuse;
}

constexpr int kW = 320, kH = 240;

TEST(FuseIcons, KeyCardIconsAreDrawnAtTheirXBelowTheTopEdge) {
  vmtest::TempDir home;
  const std::string oldUser = UserDir, oldWork = WorkDir;
  UserDir = home.path();
  WorkDir = vmtest::SourceDir();
  g_UseShader = -1;
  ASSERT_TRUE(vmtest::StartGameWindowAndDevice(kW, kH));
  RenderClass* render = GetRender();
  TextureSlot* slot = GetMenuTextureSlot(28);
  const TextureSlot old = *slot;
  *slot = TextureSlot{};
  slot->width = slot->height = 64;
  slot->used = 1;
  // The colour is alpha, red, green, blue; its last three bytes are the texel values mixed into
  // the expected icon colour below.
  slot->texture = vmtest::SolidTexture(0xFF20C0F0);
  ASSERT_NE(slot->texture, nullptr);
  const float oldX = g_UiScaleX, oldY = g_UiScaleY;
  g_UiScaleX = g_UiScaleY = 1.0f;
  GetItemManager()->DeleteAllItems();
  for (const char* name : {"A", "B", "C"}) {
    // The cards have no object, which collecting and drawing do not need. The manager owns them
    // once added.
    auto* card = new cItemKeyCard();
    card->SetName(name);
    GetItemManager()->AddItem(card);
    if (name[0] != 'B') card->ApplyState();  // B lies in the world: no icon
  }

  render->BeginFrame();
  const uint32_t grey = 0xFF404040;
  // A grey backdrop of known colour, on which the blend can be computed and a pixel without an
  // icon recognised.
  render->Draw2DQuad(nullptr, 0.0f, (float)kH, kW, kH, false, &grey, 1000.0f);
  GetItemManager()->DrawItemOverlays();
  render->EndFrame();
  std::vector<uint8_t> frame;
  int w = 0, h = 0;
  ASSERT_TRUE(GfxCaptureFrame(&frame, &w, &h));
  ASSERT_EQ(w, kW);
  // The lower edge lies at (64 + 2) x 1 from the top; the screen layer maps pixel centres as
  // Direct3D 9 does (its half-pixel translation), so a quad whose lower edge is at y covers the
  // rows y - h + 1 to y: rows 3 to 66.
  // White x the texel at alpha 223 over the grey.
  auto mix = [](int texel) { return (texel * 223 + 0x40 * 32) / 255; };
  // For example red: (32 x 223 + 64 x 32) / 255 = 36. Green gives 175 and blue 217, cut to whole
  // numbers; the tolerance of 2 below takes up the rounding.
  const int icon[3] = {mix(0x20), mix(0xC0), mix(0xF0)};
  // The frame holds three bytes per pixel, red first, row after row: pixel (5, 3) starts at (3 x
  // 320 + 5) x 3 = 2895.
  auto pixel = [&](int x, int y) { return &frame[((size_t)y * kW + x) * 3]; };
  // The icons cover columns 5 to 68 and 72 to 135. The probes take corners and middles inside, and
  // pixels just outside: left of the first icon, in the gap, right of the second, above and below.
  struct Probe {
    int x, y;
    bool inside;
  } probes[] = {
      {5, 3, true}, {68, 66, true}, {72, 3, true}, {135, 66, true}, {36, 30, true},
      {4, 30, false}, {69, 30, false}, {136, 30, false}, {20, 2, false}, {20, 67, false}, {100, 67, false},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
    const uint8_t* px = pixel(p.x, p.y);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(px[c], p.inside ? icon[c] : 0x40, 2) << c;
  }

  GetItemManager()->DeleteAllItems();
  // The texture is released while the slot still holds its pointer and the device still runs; the
  // old slot contents are copied back over it next.
  render->ReleaseTexture(&slot->texture);
  *slot = old;
  g_UiScaleX = oldX, g_UiScaleY = oldY;
  vmtest::StopGameWindowAndDevice();
  UserDir = oldUser;
  WorkDir = oldWork;
}

// ---- Savegame ----

class FuseBoxSaveTest : public FuseTest {
protected:
  // Goes through a file in the temporary folder, which the next call uses again; the returned
  // bytes are the whole record.
  std::string Write(cItem_class& item) {
    return vmtest::WriteItemRecord(item, m_Home / "write.vmg");
  }
  bool Read(const std::string& bytes, cItem_class& item) {
    return vmtest::ReadItemRecord(item, bytes, m_Home / "read.vmg") == 1;
  }
};

TEST_F(FuseBoxSaveTest, TheBoxWritesItsTwoBytesBeforeTheBaseRecord) {
  // A local that is not added to the manager, which would otherwise free it.
  cItemFuseBox box;
  box.SetName("FuseBox01");
  box.m_Id = 7;
  box.m_KeepActive = 1;
  box.m_Latched = 0;
  box.m_Active = 1;
  const std::string bytes = Write(box);
  cItem_class base;
  base.SetName("FuseBox01");
  base.m_Id = 7;
  base.m_Active = 1;
  // The length 2 is needed because the second byte is zero and would end a plain C string. The
  // order is m_KeepActive, then m_Latched; the base item has the same name, id and active state,
  // so the rest must match byte for byte.
  ASSERT_EQ(bytes, std::string("\x01\x00", 2) + Write(base));

  for (uint8_t keep : {0, 1})
    for (uint8_t latched : {0, 1}) {
      box.m_KeepActive = keep, box.m_Latched = latched;
      // A new box for each combination, so a value left from the one before cannot pass for a
      // loaded one.
      cItemFuseBox read;
      ASSERT_TRUE(Read(Write(box), read));
      EXPECT_EQ(read.m_KeepActive, keep);
      EXPECT_EQ(read.m_Latched, latched);
      EXPECT_EQ(read.m_Name, "FuseBox01");
      EXPECT_EQ(read.m_Id, 7);
      EXPECT_EQ(read.m_Active, 1);
    }
  // Cards and fuses write the base record alone.
  cItemKeyCard card;
  card.SetName("FuseBox01");
  card.m_Id = 7;
  card.m_Active = 1;
  EXPECT_EQ(Write(card), Write(base));
}

TEST_F(FuseBoxSaveTest, ATruncatedBlockFailsTheStream) {
  cItemFuseBox box;
  box.SetName("FuseBox01");
  box.m_KeepActive = 1;
  box.m_Latched = 1;
  const std::string bytes = Write(box);
  // The cuts fall between the box's own two bytes, right after them with no base record left, in
  // the middle, and one byte short of the end.
  for (size_t cut : {(size_t)1, (size_t)2, bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    cItemFuseBox read;
    EXPECT_FALSE(Read(bytes.substr(0, cut), read));
  }
}

}  // namespace
