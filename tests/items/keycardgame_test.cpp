// The key card and the fuse in the real game (a fresh process driven by injected mouse clicks):
// New Game, then at the store room's button a click is refused for the missing key card; the
// card, clicked, vanishes and its icon appears at the HUD's top left; the button then opens the
// store's door; the fuse box refuses, and after the fuse is taken it takes it, lights up and
// opens the alcove's door. Then the console's go puts the player into the control room's
// trigger: the bars rise, the picture dims to 0.6, the info box fills and the game waits, its
// clock stopped, until a click lets it go on and the picture brightens again.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demolevel/demolevel.h"
#include "demolevel/demoscript.h"
#include "items/itemclasses.h"
#include "items/items.h"
#include "physics/physics.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/console.h"
#include "shell/gameclock.h"
#include "shell/sound.h"
#include "support/testsupport.h"
#include "ui/hud.h"
#include "ui/screenfade.h"
#include "ui/ui.h"
#include "world/objmanager.h"

namespace {

namespace dl = demolevel;

// ---- In the game process ----

// One visit: go to the marker, aim at the item's object, click, wait, then note what happened.
struct Visit {
  const char* marker;
  const char* target;
  int waitMs;
  void (*report)();
};

uint64_t g_StepStart = 0;
uint64_t g_ClickTime = 0;
int g_Button = 0;  // the use key: 0 up, 1 pressed, 2 let go
std::vector<uint8_t> g_Before;
ObjectRecord* g_FuseObject = nullptr;

uint64_t Elapsed() { return GameTimeMs() - g_StepStart; }

cItem_class* Named(const char* name) {
  for (cItem_class* item : GetItemManager()->m_Items)
    if (item && strcasecmp(item->m_Name.c_str(), name) == 0) return item;
  return nullptr;
}
ObjectRecord* ObjectOf(const char* name) {
  cItem_class* item = Named(name);
  return item ? item->m_Object : nullptr;
}
// Whether the HUD queue holds the text.
bool Queued(const char* text) {
  for (const HudMessage& m : g_HudMessages) {
    if (!m.text[0]) break;
    if (std::strcmp(m.text, text) == 0) return true;
  }
  return false;
}
bool g_QueuedSeen = false;

// The samples started since the click, gathered every turn (a short sample's instance is
// freed once it has played).
std::vector<std::string> g_Started;
void GatherSounds() {
  if (!g_SoundManager) return;
  for (const SoundInstance& in : g_SoundManager->instances) {
    if (in.sample < 0 || in.startTime < g_ClickTime) continue;
    const std::string name = g_SoundManager->samples[in.sample].name;
    bool seen = false;
    for (const std::string& s : g_Started) seen = seen || s == name;
    if (!seen) g_Started.push_back(name);
  }
}
bool Started(const char* sample) {
  for (const std::string& s : g_Started)
    if (strcasecmp(s.c_str(), sample) == 0) return true;
  return false;
}
float DoorLift(const char* name) {
  auto* door = dynamic_cast<cItemDoorSlideUp*>(Named(name));
  return door ? door->m_Lift : -1.0f;
}
const char* PropName(const ObjectRecord* o) {
  return o && o->propIndex > 0 && o->propIndex < kMaxPropTypes ? g_PropTypes[o->propIndex].Name : "";
}

// The middle of the icon row's first place (pixels of the presented frame): the inner part of
// the key card's plate, texels 10..54 across and 18..46 down of its 64 x 64 picture.
struct Rect {
  int x0, y0, x1, y1;
};
Rect IconRect() {
  return {5 + (int)(10.0f * g_UiScaleX), (int)(20.0f * g_UiScaleY), 5 + (int)(54.0f * g_UiScaleX),
          (int)(48.0f * g_UiScaleY)};
}
// The share of the rectangle's pixels that changed by more than 12 in a channel.
float Changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, Rect r) {
  if (a.size() != b.size() || a.empty()) return -1.0f;
  int changed = 0, all = 0;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x, ++all) {
      const size_t at = ((size_t)y * width + x) * 3;
      for (int c = 0; c < 3; ++c)
        if (std::abs((int)a[at + c] - (int)b[at + c]) > 12) {
          ++changed;
          break;
        }
    }
  return all ? (float)changed / (float)all : -1.0f;
}

void ReportRefusal() {
  vmtest::Note("keybutton refused %d broken %d door %.2f queued %d", Named(dl::kScriptKeyButton)->m_Active ? 0 : 1,
               Started("Item_Broken") ? 1 : 0, DoorLift(dl::kScriptKeyDoor), g_QueuedSeen ? 1 : 0);
}
void ReportCard() {
  cItem_class* card = Named(dl::kScriptKeyCard);
  std::vector<uint8_t> after;
  int w = 0, h = 0;
  GfxCaptureFrame(&after, &w, &h);
  const Rect icon = IconRect();
  const Rect beside = {w / 2 - (icon.x1 - icon.x0) / 2, icon.y0, w / 2 + (icon.x1 - icon.x0) / 2, icon.y1};
  vmtest::Note("card collected %d present %d icon %.2f beside %.2f", card->m_Active, card->IsPresent() ? 1 : 0,
               Changed(g_Before, after, w, icon), Changed(g_Before, after, w, beside));
}
void ReportOpen() {
  vmtest::Note("keybutton on %d keydoor %.2f", Named(dl::kScriptKeyButton)->m_Active, DoorLift(dl::kScriptKeyDoor));
}
void ReportBoxRefused() {
  vmtest::Note("fusebox off %d electricity %d powerdoor %.2f queued %d", Named(dl::kScriptFuseBox)->m_Active ? 0 : 1,
               Started("electricity10") ? 1 : 0, DoorLift(dl::kScriptPowerDoor), g_QueuedSeen ? 1 : 0);
}
void ReportFuse() {
  cItem_class* fuse = Named(dl::kScriptFuse);
  g_FuseObject = fuse ? fuse->m_Object : nullptr;
  vmtest::Note("fuse collected %d present %d", fuse ? fuse->m_Active : -1, fuse && fuse->IsPresent() ? 1 : 0);
}
void ReportBoxTook() {
  cItem_class* box = Named(dl::kScriptFuseBox);
  const bool fuseGone = !Named(dl::kScriptFuse) && (!g_FuseObject || g_FuseObject->type < 0 || g_FuseObject->item == nullptr);
  vmtest::Note("fusebox on %d fuseuse %d fusegone %d lit %d powerdoor %.2f", box->m_Active, Started("Item_FuseUse") ? 1 : 0,
               fuseGone ? 1 : 0, strcasecmp(PropName(box->m_Object), "FuseBoxLit") == 0 ? 1 : 0,
               DoorLift(dl::kScriptPowerDoor));
}

const Visit kVisits[] = {
    {dl::kKeyButtonMarker, dl::kScriptKeyButton, 1500, ReportRefusal},
    {dl::kKeyCardMarker, dl::kScriptKeyCard, 1000, ReportCard},
    {dl::kKeyButtonMarker, dl::kScriptKeyButton, 2500, ReportOpen},
    {dl::kFuseBoxMarker, dl::kScriptFuseBox, 1500, ReportBoxRefused},
    {dl::kFuseMarker, dl::kScriptFuse, 1000, ReportFuse},
    {dl::kFuseBoxMarker, dl::kScriptFuseBox, 2500, ReportBoxTook},
};
constexpr int kVisitCount = sizeof kVisits / sizeof kVisits[0];

enum Stage { kMenu, kSettle, kGo, kLand, kAim, kPress, kControl, kHeld, kRelease, kBrighten, kQuit };
Stage g_Stage = kMenu;
int g_Visit = 0;

int g_StageTurn = 0;
void Enter(Stage stage, int turn = 0) {
  g_Stage = stage;
  g_StepStart = GameTimeMs();
  g_Button = 0;
  g_StageTurn = turn;
}

// The control room's sequence, watched turn by turn (the game clock stops while it waits).
float g_MaxBars = 0.0f;
uint64_t g_HeldClock = 0;

void Player(int turn) {
  if (turn > 12000) {
    vmtest::Note("timeout in visit %d stage %d", g_Visit, (int)g_Stage);
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  switch (g_Stage) {
    case kMenu:
      if (turn > 20 && g_MenuState == 0 && GetPhysics()->m_ViewerCapsule) Enter(kSettle);
      break;
    case kSettle:
      if (Elapsed() > 1000 && g_Viewer.m_FeetOnGround) Enter(kGo);
      break;
    case kGo:
      MovePlayerToMarker(kVisits[g_Visit].marker);
      Enter(kLand);
      break;
    case kLand:
      if (Elapsed() > 1000 && g_Viewer.m_FeetOnGround) Enter(kAim);
      break;
    case kAim: {
      ObjectRecord* target = ObjectOf(kVisits[g_Visit].target);
      if (!target) {
        vmtest::Note("visit %d: no object of %s", g_Visit, kVisits[g_Visit].target);
        _exit(43);
      }
      if (Elapsed() > 300 && (turn & 1) && vmtest::AimAt(target->view->m_Position, 0.5f)) {
        const cItemViewerCapsule* body = GetPhysics()->m_ViewerCapsule;
        g_QueuedSeen = false;
        vmtest::Note("visit %d aims at %s %d", g_Visit, kVisits[g_Visit].target,
                     body && body->m_AimResult.m_HitObject == target ? 1 : 0);
        int w = 0, h = 0;
        if (kVisits[g_Visit].report == ReportCard) GfxCaptureFrame(&g_Before, &w, &h);
        Enter(kPress);
        g_ClickTime = GameTimeMs();
        g_Started.clear();
      }
      break;
    }
    case kPress:
      GatherSounds();
      g_QueuedSeen = g_QueuedSeen || Queued("KeyCard required!") || Queued("Fuse  required!");
      if (g_Button == 0) {
        PlatPushMouseButton(kPlatMouseLeft, true, 512, 384);
        g_Button = 1;
      } else if (g_Button == 1 && Elapsed() > 100) {
        PlatPushMouseButton(kPlatMouseLeft, false, 512, 384);
        g_Button = 2;
      }
      if (Elapsed() > (uint64_t)kVisits[g_Visit].waitMs) {
        kVisits[g_Visit].report();
        if (++g_Visit == kVisitCount) {
          ConsoleExecuteText("go Trigger_Control");
          Enter(kControl, turn);
        } else {
          Enter(kGo);
        }
      }
      break;
    case kControl:
      g_MaxBars = std::max(g_MaxBars, g_CinemaBars.value);
      if (g_InfoFlags[0]) {
        vmtest::Note("control bars %.2f fade %.3f box %.3f text %d wait %d", g_MaxBars, ScreenFade.value, g_InfoBox.alpha,
                     g_InfoBox.text == dl::kControlRoomTexts[0].text ? 1 : 0, g_InfoFlags[0]);
        Enter(kHeld, turn);
      } else if (turn - g_StageTurn > 1500) {
        vmtest::Note("control: no wait after %d turns, bars %.2f fade %.3f box %.3f flags %d %d", turn - g_StageTurn,
                     g_MaxBars, ScreenFade.value, g_InfoBox.alpha, g_InfoFlags[0], g_InfoFlags[1]);
        Enter(kQuit);
        PlatPushQuit();
      }
      break;
    case kHeld:
      if (turn - g_StageTurn == 5) g_HeldClock = GameTimeMs();  // the pause has taken hold
      if (turn - g_StageTurn > 35) {
        vmtest::Note("held clock %d wait %d", (int)(GameTimeMs() - g_HeldClock), g_InfoFlags[0]);
        PlatPushMouseButton(kPlatMouseLeft, true, 512, 384);
        Enter(kRelease, turn);
      }
      break;
    case kRelease:
      if (turn - g_StageTurn == 5) PlatPushMouseButton(kPlatMouseLeft, false, 512, 384);
      if (turn - g_StageTurn > 5 && !g_InfoFlags[0] && !g_InfoFlags[1]) {
        vmtest::Note("released wait %d request %d", g_InfoFlags[0], g_InfoFlags[1]);
        Enter(kBrighten, turn);
      } else if (turn - g_StageTurn > 300) {
        vmtest::Note("release: flags %d %d", g_InfoFlags[0], g_InfoFlags[1]);
        Enter(kQuit);
        PlatPushQuit();
      }
      break;
    case kBrighten:
      if (ScreenFade.value <= 0.0f || turn - g_StageTurn > 600) {
        vmtest::Note("brightened fade %.3f clock %d", ScreenFade.value, (int)(GameTimeMs() - g_HeldClock));
        Enter(kQuit);
        PlatPushQuit();
      }
      break;
    case kQuit:
      break;
  }
  // The card's visit reads the frames before and after it is taken: those are drawn whole.
  vmtest::DrawFrames((g_Stage == kAim || g_Stage == kPress) && g_Visit < kVisitCount &&
                     kVisits[g_Visit].report == ReportCard);
}

TEST(KeyCardInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_KEYCARD_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player);
}

// ---- The test ----

// The numbers after key in the report (the words between them skipped), NAN when missing.
float Value(const std::string& report, const char* key, int index = 0) {
  size_t at = report.find(key);
  if (at == std::string::npos) return NAN;
  at += strlen(key);
  float values[5] = {NAN, NAN, NAN, NAN, NAN};
  sscanf(report.c_str() + at, " %f %*s %f %*s %f %*s %f %*s %f", &values[0], &values[1], &values[2], &values[3],
         &values[4]);
  return values[index];
}

TEST(KeyCardInTheGame, TheCardOpensTheStoreAndTheFuseBoxTakesTheFuse) {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", "// Zelkran9 Prefsfile\ng_MakeLogFile 1.000\n");
  const int status = vmtest::RunTestInFreshProcess("KeyCardInTheGame.DISABLED_GameProcess", home.path(),
                                                   {"VM_KEYCARD_REPORT=" + reportPath});
  const std::string r = vmtest::ReadFile(reportPath);
  const std::string log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << r;
  ASSERT_EQ(WEXITSTATUS(status), 0) << r;
  for (int visit = 0; visit < kVisitCount; ++visit) {
    const std::string key = "visit " + std::to_string(visit) + " aims at " + kVisits[visit].target;
    EXPECT_EQ(Value(r, key.c_str()), 1.0f) << key << "\n" << r;
  }
  // Without the card the button refuses, names the card and plays the refusal sound.
  EXPECT_EQ(Value(r, "keybutton refused"), 1.0f) << r;
  EXPECT_EQ(Value(r, "keybutton refused", 1), 1.0f) << r;
  EXPECT_EQ(Value(r, "keybutton refused", 2), 0.0f) << r;
  EXPECT_EQ(Value(r, "keybutton refused", 3), 1.0f) << r;
  EXPECT_NE(log.find("InfoText 5000 ms: KeyCard required!"), std::string::npos);
  // The card vanishes and its icon shows at the top left.
  EXPECT_EQ(Value(r, "card collected"), 1.0f) << r;
  EXPECT_EQ(Value(r, "card collected", 1), 0.0f) << r;
  EXPECT_GT(Value(r, "card collected", 2), 0.6f) << r;
  // Then the button stays on and the store's door rises.
  EXPECT_EQ(Value(r, "keybutton on"), 1.0f) << r;
  EXPECT_GT(Value(r, "keybutton on", 1), 1.0f) << r;
  // The fuse box refuses while the fuse lies on its shelf.
  EXPECT_EQ(Value(r, "fusebox off"), 1.0f) << r;
  EXPECT_EQ(Value(r, "fusebox off", 1), 1.0f) << r;
  EXPECT_EQ(Value(r, "fusebox off", 2), 0.0f) << r;
  EXPECT_EQ(Value(r, "fusebox off", 3), 1.0f) << r;
  EXPECT_NE(log.find("InfoText 5000 ms: Fuse  required!"), std::string::npos);
  EXPECT_EQ(Value(r, "fuse collected"), 1.0f) << r;
  EXPECT_EQ(Value(r, "fuse collected", 1), 0.0f) << r;
  // Then it takes the fuse, lights up and the alcove's door rises.
  EXPECT_EQ(Value(r, "fusebox on"), 1.0f) << r;
  EXPECT_EQ(Value(r, "fusebox on", 1), 1.0f) << r;
  EXPECT_EQ(Value(r, "fusebox on", 2), 1.0f) << r;
  EXPECT_EQ(Value(r, "fusebox on", 3), 1.0f) << r;
  EXPECT_GT(Value(r, "fusebox on", 4), 1.0f) << r;
  // The control room: bars up, the picture dimmed to 0.6, the box filled with the English
  // text, and the wait set; the clock stands until the click clears both bytes; then the fade
  // goes back to 0.
  EXPECT_GT(Value(r, "control bars"), 0.1f) << r;  // rising
  EXPECT_NEAR(Value(r, "control bars", 1), dl::kControlDim, 0.01f) << r;
  // The wait comes with whichever ends first, the dimming or the box's fade-in (they start a
  // frame apart): the box is well on its way.
  EXPECT_GE(Value(r, "control bars", 2), 0.5f) << r;
  EXPECT_EQ(Value(r, "control bars", 3), 1.0f) << r;
  EXPECT_EQ(Value(r, "control bars", 4), 1.0f) << r;
  EXPECT_EQ(Value(r, "held clock"), 0.0f) << r;
  EXPECT_EQ(Value(r, "held clock", 1), 1.0f) << r;
  EXPECT_EQ(Value(r, "released wait"), 0.0f) << r;
  EXPECT_EQ(Value(r, "released wait", 1), 0.0f) << r;
  EXPECT_LE(Value(r, "brightened fade"), 0.0f) << r;
  EXPECT_GT(Value(r, "brightened fade", 1), 0.0f) << r;
}

}  // namespace
