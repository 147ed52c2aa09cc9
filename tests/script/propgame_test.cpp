// Props in the real game: a fresh process plays New Game twice on a copy of data/ whose demo
// level places a crate, a medkit, the barrel and a button (named by a null object) near the
// player's start. The game side aims the view at the props, clicks the use key (left mouse
// button), reads the gas bottle's bar in the picture while the crate is carried and types
// "printItems" into the console; it writes what it saw to a report that the test reads.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "demolevel/demolevel.h"
#include "fx/heldframes.h"
#include "items/items.h"
#include "lws/lwswriter.h"
#include "physics/physics.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "shell/console.h"
#include "shell/gameclock.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/objmanager.h"

namespace fs = std::filesystem;

namespace {

// The props of the test scene: world positions near the start (0, 0, -8, looking along -z),
// dropped from a little height so that the bodies settle on the floor.
struct TestProp {
  const char* name;  // the prop name; its object file is <name>_LOD1.lwo
  demolevel::Vec position;
};
constexpr TestProp kTestProps[] = {
    {"DYN_Crate", {0.0f, 3.0f, -16.0f}},
    {"DYN_Medkit", {-5.0f, 2.0f, -14.0f}},
    {"DYN_Barrel", {7.0f, 3.0f, -15.0f}},
    {"ButtonRest", {-12.0f, 4.0f, -20.0f}},
};
constexpr int kCrate = 0, kMedkit = 1, kBarrel = 2, kButton = 3;
constexpr const char* kButtonItemName = "Button_TestDoor";

// ---- The game side ----


using vmtest::WriteReport;

using vmtest::Note;

using vmtest::Click;

// The slot of the placed object of a prop, or -1.
int FindProp(int prop) {
  for (int i = 0; i < 1500; ++i) {
    const ObjectRecord* o = g_ObjManager.Record(i);
    if (o && o->type >= 0 && !o->removeFlag && strcmp(o->name, kTestProps[prop].name) == 0) return i;
  }
  return -1;
}
ObjectRecord* Prop(int prop) {
  const int slot = FindProp(prop);
  return slot >= 0 ? g_ObjManager.Record(slot) : nullptr;
}
const float* Where(const ObjectRecord* o) { return o->view ? o->view->m_Position : o->position; }
int BodyRow(const ObjectRecord* o) {
  PhysicsThreadClass* physics = GetPhysics();
  SysLockGuard lock(physics->m_Lock);
  return physics->FindRowByOwner(o);
}

// What each prop got from its definition.
void NoteProps(const char* when) {
  for (int p = 0; p < 4; ++p) {
    const ObjectRecord* o = Prop(p);
    if (!o) {
      Note("%s %s missing", when, kTestProps[p].name);
      continue;
    }
    const bool defined = o->propIndex > 0 && o->propIndex < kMaxPropTypes;
    Note("%s %s definition %s row %d body %d mass %.1f meshes %d item %d", when, kTestProps[p].name,
         defined ? g_PropTypes[o->propIndex].Name : "-", BodyRow(o) >= 0 ? 1 : 0, o->HasBody, o->m_Mass,
         o->m_NumOwnBodies, o->item ? o->item->m_ItemType : -1);
  }
  int definitions = 0;
  while (definitions + 1 < kMaxPropTypes && g_PropTypes[definitions + 1].Name[0]) ++definitions;
  Note("%s definitions %d", when, definitions);
}

// Turns the view so that the glove's aim ray from the eye runs through the point (the aim
// ray's axes are the physics', x and z negated).
void AimAt(const float* point) {
  ActorRecord& a = g_Viewer;
  float eye[3] = {a.m_Position[0], a.m_Position[1], a.m_Position[2]};
  if (!a.m_CutsceneMode)
    eye[1] += (a.m_ViewHeight + a.m_BobOffset - std::sin(a.m_LandPhase) * a.m_LandDepth) * a.m_LifeFactor;
  float d[3] = {-(point[0] - eye[0]), point[1] - eye[1], -(point[2] - eye[2])};
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (length <= 0.0f) return;
  for (float& c : d) c /= length;
  const float degrees = 57.29578f;
  const float shake = 15.0f * a.m_ShakeIntensity * a.m_ShakeIntensity;
  const float pitch = -std::asin(d[1]) * degrees - a.m_BreathOffset - shake * a.m_ShakeOffset[0];
  const float heading = -std::atan2(d[0], d[2]) * degrees - shake * a.m_ShakeOffset[1];
  a.SetAngles(pitch, heading, 0.0f);
}
ObjectRecord* InAim() {
  cItemViewerCapsule* body = GetPhysics()->m_ViewerCapsule;
  return body ? body->m_AimResult.m_HitObject : nullptr;
}

enum Phase {
  kMenu, kSettle, kRestart, kSettleAgain, kAimCrate, kCarry, kDrop, kAimMedkit, kAfterMedkit, kAimBarrel,
  kAfterBarrel, kConsole, kQuit
};
Phase g_Phase = kMenu;
uint64_t g_PhaseStart = 0;
int g_PhaseTurn = 0;
int g_Turn = 0;
int g_AimedTurns = 0;
float g_Mark[3] = {};
int g_MedkitSlot = -1;
int g_Step = 0;
// The gas bottle's bar, measured in the picture while the crate is carried: for the measure
// the crate's definition takes the gas bottle's name and a HealthDest of 200, the crate a
// health of 50; all three are put back after.
heldframes::SeenDrawMeasure g_GasBottleBar{SeenDraw::kGasBottleBar, "gasbottlebarpix"};
ObjectRecord* g_Bottle = nullptr;
PropType g_CrateType;
float g_CrateHealth = 0.0f;

void Enter(Phase phase) {
  g_Phase = phase;
  g_PhaseStart = GameTimeMs();
  g_PhaseTurn = g_Turn;
  g_AimedTurns = 0;
  g_Step = 0;
}
uint64_t Elapsed() { return GameTimeMs() - g_PhaseStart; }
int PhaseTurns() { return g_Turn - g_PhaseTurn; }

// Holds the view on a prop; once the aim ray has found it for a few turns, clicks the use key
// (down, then up three turns later) and goes on to next. Gives up after five seconds.
void AimAndClick(int prop, Phase next) {
  if (g_AimedTurns >= 3) {  // clicked: the prop may be gone already
    if (++g_AimedTurns == 6) {
      PlatPushMouseButton(kPlatMouseLeft, false, 512, 384);
      Enter(next);
    }
    return;
  }
  ObjectRecord* o = Prop(prop);
  if (!o || Elapsed() > 5000) {
    Note("aim %s failed: in aim %s", kTestProps[prop].name, InAim() ? InAim()->name : "nothing");
    Enter(next);
    return;
  }
  AimAt(Where(o));
  if (InAim() == o) ++g_AimedTurns;
  if (g_AimedTurns == 3) {
    for (int a = 0; a < 3; ++a) g_Mark[a] = Where(o)[a];
    PlatPushMouseButton(kPlatMouseLeft, true, 512, 384);
  }
}

float Moved(const ObjectRecord* o) {
  const float* p = Where(o);
  return std::sqrt((p[0] - g_Mark[0]) * (p[0] - g_Mark[0]) + (p[1] - g_Mark[1]) * (p[1] - g_Mark[1]) +
                   (p[2] - g_Mark[2]) * (p[2] - g_Mark[2]));
}

void Player(int turn) {
  g_Turn = turn;
  if (turn > 6000) {
    Note("timeout in phase %d", (int)g_Phase);
    WriteReport();
    _exit(42);
  }
  Click(turn, 3, 500, 280);  // New Game
  Click(turn, 9, 500, 320);  // Normal
  ActorRecord& v = g_Viewer;
  switch (g_Phase) {
    case kMenu:
      if (turn > 20 && g_MenuState == 0 && GetPhysics()->m_ViewerCapsule) Enter(kSettle);
      break;
    case kSettle:
      if (Elapsed() > 1000) {
        NoteProps("first");
        // The file changes on disk before the second start: the table must not.
        vmtest::WriteFile(WorkDir + "/data/Props.txt", "DYN_Crate\r\n{\r\n\tMass 999\r\n}\r\n");
        // Escape, held for two turns: the game sees the key's state, not its presses.
        PlatPushVirtualKey(27, true);
        Enter(kRestart);
      }
      break;
    case kRestart: {
      // The menu opens; New Game, Normal again. The level is loaded once the menu is gone.
      static int menuTurn = -1;
      if (PhaseTurns() == 2) PlatPushVirtualKey(27, false);
      if (menuTurn < 0 && g_MenuState != 0) menuTurn = turn;
      if (menuTurn >= 0) {
        Click(turn - menuTurn, 3, 500, 280);
        Click(turn - menuTurn, 9, 500, 320);
        if (turn - menuTurn > 14 && g_MenuState == 0) Enter(kSettleAgain);
      }
      break;
    }
    case kSettleAgain:
      if (Elapsed() > 1500 && v.m_FeetOnGround) {
        NoteProps("second");
        Enter(kAimCrate);
      }
      break;
    case kAimCrate:
      AimAndClick(kCrate, kCarry);
      break;
    case kCarry: {
      // Held, the crate follows the view a quarter turn round; then a click drops it.
      ObjectRecord* crate = Prop(kCrate);
      if (g_Step == 0 && Elapsed() > 500) {
        for (int a = 0; a < 3 && crate; ++a) g_Mark[a] = Where(crate)[a];
        v.SetAngles(v.m_ViewAngles[0], v.m_ViewAngles[1] + 90.0f, 0.0f);
        ++g_Step;
      }
      // Held a second, on a held clock: the bar drawn as the gas bottle's, then left out.
      ObjectRecord* held = v.m_HeldObject;
      if (g_Step == 1 && Elapsed() > 1000 && held == crate && crate->view && crate->propIndex > 0 &&
          crate->propIndex < kMaxPropTypes && !g_GasBottleBar.Running() && !g_GasBottleBar.done) {
        g_Bottle = crate;
        PropType& type = g_PropTypes[crate->propIndex];
        g_CrateType = type;
        g_CrateHealth = crate->view->m_Health;
        snprintf(type.Name, sizeof type.Name, "%s", "DYN_GasBottleRed_DEST");
        type.Health = 200;
        crate->view->m_Health = 50.0f;
        g_GasBottleBar.Start(turn);
      }
      if (g_GasBottleBar.Step(turn)) {
        g_PropTypes[g_Bottle->propIndex] = g_CrateType;
        g_Bottle->view->m_Health = g_CrateHealth;
      }
      if (g_Step == 1 && Elapsed() > 1500 && !g_GasBottleBar.Running()) {
        Note("carry held %d followed %.2f", crate && v.m_HeldObject == crate ? 1 : 0, crate ? Moved(crate) : -1.0f);
        PlatPushMouseButton(kPlatMouseLeft, true, 512, 384);
        Enter(kDrop);
      }
      break;
    }
    case kDrop: {
      // Dropped, it lies where it fell while the view turns back.
      ObjectRecord* crate = Prop(kCrate);
      if (PhaseTurns() == 3) PlatPushMouseButton(kPlatMouseLeft, false, 512, 384);
      if (g_Step == 0 && Elapsed() > 1500) {
        for (int a = 0; a < 3 && crate; ++a) g_Mark[a] = Where(crate)[a];
        v.SetAngles(v.m_ViewAngles[0], v.m_ViewAngles[1] - 90.0f, 0.0f);
        ++g_Step;
      }
      if (g_Step == 1 && Elapsed() > 2500) {
        Note("drop held %d followed %.2f", v.m_HeldObject ? 1 : 0, crate ? Moved(crate) : -1.0f);
        v.m_Health = 500.0f;
        Enter(kAimMedkit);
      }
      break;
    }
    case kAimMedkit:
      if (g_MedkitSlot < 0) g_MedkitSlot = FindProp(kMedkit);
      AimAndClick(kMedkit, kAfterMedkit);
      break;
    case kAfterMedkit:
      if (Elapsed() > 500) {
        const int slot = g_MedkitSlot;
        const ObjectRecord* o = slot >= 0 ? g_ObjManager.Record(slot) : nullptr;
        const bool gone = !o || o->type < 0 || o->removeFlag || strcmp(o->name, kTestProps[kMedkit].name) != 0;
        Note("medkit health %.1f gone %d found %d held %d", v.m_Health, gone ? 1 : 0, FindProp(kMedkit) >= 0 ? 1 : 0,
             v.m_HeldObject ? 1 : 0);
        Enter(kAimBarrel);
      }
      break;
    case kAimBarrel:
      AimAndClick(kBarrel, kAfterBarrel);
      break;
    case kAfterBarrel:
      if (Elapsed() > 1000) {
        ObjectRecord* barrel = Prop(kBarrel);
        Note("barrel held %d moved %.2f row %d", v.m_HeldObject ? 1 : 0, barrel ? Moved(barrel) : -1.0f,
             barrel && BodyRow(barrel) >= 0 ? 1 : 0);
        Enter(kConsole);
      }
      break;
    case kConsole: {
      // Console keys once each: open, type, enter, close.
      static int step = 0;
      const uint64_t at[4] = {200, 400, 600, 900};
      if (step < 4 && Elapsed() > at[step]) {
        if (step == 1) PlatPushText("printItems");
        if (step == 2) {
          PlatPushVirtualKey(13, true);
          PlatPushVirtualKey(13, false);
        }
        if (step == 0 || step == 3) PlatPushText("~");
        ++step;
      }
      if (step == 4 && Elapsed() > 1200) {
        const ObjectRecord* button = Prop(kButton);
        Note("button item name '%s'", button && button->item ? button->item->m_Name.c_str() : "-");
        int listed = 0;
        const std::string line = std::string(" '") + kButtonItemName + "'";
        for (const auto& output : g_Console.output)
          if (line == output) ++listed;
        Note("console listed %d", listed);
        WriteReport();
        Enter(kQuit);
        PlatPushQuit();
      }
      break;
    }
    case kQuit:
      break;
  }
}

TEST(PropsInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_PROPS_REPORT");
  const char* work = getenv("VM_PROPS_WORKDIR");
  if (!report || !work) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player, work);
}

// ---- The test side ----

// The report line that begins with key, or "".
constexpr auto& Line = vmtest::ReportLine;
constexpr auto& Value = vmtest::ReportValue;
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The test scene: each prop by its object file, at its position, and a null object at the
// button that names the button's item.
void WriteTestScene(const std::string& path) {
  lws::Writer w(true);
  for (const TestProp& p : kTestProps) {
    const demolevel::Vec at = demolevel::ToLightWave(p.position);
    lws::Motion m;
    m.x = at.x;
    m.y = at.y;
    m.z = at.z;
    w.Object(std::string("Objects\\Props\\") + p.name + "_LOD1.lwo", m);
  }
  const demolevel::Vec at = demolevel::ToLightWave(kTestProps[kButton].position);
  lws::Motion m;
  m.x = at.x;
  m.y = at.y;
  m.z = at.z;
  w.Null(kButtonItemName, m);
  ASSERT_TRUE(w.Save(path));
}

TEST(PropsInTheGame, CarryPickUpIgnoreAndNameItems) {
  vmtest::TempDir home;
  const std::string work = home / "game";
  std::error_code error;
  fs::create_directories(work, error);
  fs::copy(vmtest::DataDir(), work + "/data", fs::copy_options::recursive, error);
  ASSERT_FALSE(error) << error.message();
  ASSERT_TRUE(vmtest::FileExists(work + "/data/Props.txt"));
  const std::string level = work + "/data/" + demolevel::kFolder;
  WriteTestScene(level + "/Props.lws");
  // The demo level's script links items this scene does not place; the test level has none.
  vmtest::WriteFile(level + "/Script.txt", "// No item settings in the test level\r\n");
  const std::string reportPath = home / "report.txt";
  // The item list is a leveled log line: the log file keeps it only with this setting.
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", "// Zelkran9 Prefsfile\ng_MakeLogFile 1.000\n");

  const int status = vmtest::RunTestInFreshProcess("PropsInTheGame.DISABLED_GameProcess", home.path(),
                                                   {"VM_PROPS_REPORT=" + reportPath, "VM_PROPS_WORKDIR=" + work});
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  const std::string report = vmtest::ReadFile(reportPath);
  EXPECT_EQ(WEXITSTATUS(status), 0) << report;
  const std::string log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  SCOPED_TRACE(report);

  // Read once over two level starts: the changed file gave the crate no new mass.
  EXPECT_EQ(Count(log, "Load Props.txt"), 2);
  EXPECT_EQ(Count(log, "Prop DYN_Crate  Num "), 1);
  EXPECT_EQ(Count(log, "Set unique itemnames on items"), 2);
  const float definitions = Value(Line(report, "first definitions"), "definitions");
  EXPECT_GE(definitions, 5.0f);
  EXPECT_EQ(Value(Line(report, "second definitions"), "definitions"), definitions);

  // Bodies, meshes and items, as each definition gives them, at both starts.
  const struct {
    int prop;
    const char* definition;
    float mass;
  } dynamic[] = {{kCrate, "DYN_Crate", 20.0f}, {kMedkit, "DYN_Medkit", NAN}, {kBarrel, "DYN_Barrel", 1200.0f}};
  for (const char* when : {"first", "second"}) {
    for (const auto& d : dynamic) {
      const std::string line = Line(report, std::string(when) + " " + kTestProps[d.prop].name);
      SCOPED_TRACE(line);
      EXPECT_NE(line.find(std::string("definition ") + d.definition + " "), std::string::npos);
      EXPECT_EQ(Value(line, "row"), 1.0f);
      EXPECT_EQ(Value(line, "body"), 1.0f);
      EXPECT_EQ(Value(line, "meshes"), 0.0f);
      EXPECT_EQ(Value(line, "item"), -1.0f);
      if (!std::isnan(d.mass)) {
        EXPECT_EQ(Value(line, "mass"), d.mass);
      }
    }
    const std::string button = Line(report, std::string(when) + " ButtonRest");
    SCOPED_TRACE(button);
    EXPECT_NE(button.find("definition ButtonRest "), std::string::npos);
    EXPECT_EQ(Value(button, "row"), 0.0f);
    EXPECT_EQ(Value(button, "body"), 0.0f);
    EXPECT_GE(Value(button, "meshes"), 1.0f);
    EXPECT_EQ(Value(button, "item"), 11.0f);
  }
  const float medkitMass = Value(Line(report, "second DYN_Medkit"), "mass");
  EXPECT_GE(medkitMass, 4.0f);
  EXPECT_LE(medkitMass, 6.0f);

  // A click carries the crate, a second drops it.
  const std::string carry = Line(report, "carry");
  EXPECT_EQ(Value(carry, "held"), 1.0f) << carry;
  EXPECT_GT(Value(carry, "followed"), 2.0f) << carry;
  const std::string drop = Line(report, "drop");
  EXPECT_EQ(Value(drop, "held"), 0.0f) << drop;
  EXPECT_LT(Value(drop, "followed"), 0.1f) << drop;
  // Carried as a gas bottle, its bar, left out on a held clock, changes well over an eighth of
  // its screen area and nothing outside it.
  const std::string bar = Line(report, "gasbottlebarpix");
  EXPECT_GT(Value(bar, "changed"), Value(bar, "area") / 8) << bar;
  EXPECT_EQ(Value(bar, "outside"), 0.0f) << bar;

  // The medkit at health 500: full health, and it is gone.
  const std::string medkit = Line(report, "medkit");
  EXPECT_EQ(Value(medkit, "health"), 710.0f) << medkit;
  EXPECT_EQ(Value(medkit, "gone"), 1.0f) << medkit;
  EXPECT_EQ(Value(medkit, "found"), 0.0f) << medkit;
  EXPECT_EQ(Value(medkit, "held"), 0.0f) << medkit;
  EXPECT_EQ(Count(log, "Picked up Medkit"), 1);

  // The barrel is too heavy to carry. The click is also a short pull of the glove, which
  // released above a charge of 0.05 tugs it a little towards the player (the click is held
  // three turns).
  const std::string barrel = Line(report, "barrel");
  EXPECT_EQ(Value(barrel, "held"), 0.0f) << barrel;
  EXPECT_LT(Value(barrel, "moved"), 8.0f) << barrel;
  EXPECT_EQ(Value(barrel, "row"), 1.0f) << barrel;

  // The null object named the button's item; printItems lists it.
  EXPECT_EQ(Line(report, "button"), std::string("button item name '") + kButtonItemName + "'");
  EXPECT_EQ(Value(Line(report, "console"), "listed"), 1.0f);
  EXPECT_EQ(Count(log, std::string(" '") + kButtonItemName + "'"), 1);
  EXPECT_EQ(Count(log, "NOT found"), 0);

  EXPECT_EQ(report.find("failed"), std::string::npos);
  EXPECT_EQ(log.find("Unknown Propcommand"), std::string::npos);
  // The log's line around a find, for the failure message.
  auto around = [&log](const char* what) {
    const size_t at = log.find(what);
    if (at == std::string::npos) return std::string();
    const size_t begin = log.rfind('\n', at);
    return log.substr(begin == std::string::npos ? 0 : begin + 1, log.find('\n', at) - (begin == std::string::npos ? 0 : begin + 1));
  };
  EXPECT_EQ(log.find("not found"), std::string::npos) << around("not found");
  EXPECT_EQ(log.find("Can not load"), std::string::npos) << around("Can not load");
  EXPECT_EQ(log.find("ERROR VorskManager"), std::string::npos) << around("ERROR VorskManager");
  EXPECT_EQ(log.find("CreatePropBody"), std::string::npos);
}

}  // namespace
