// Shadows in the real game: New Game, Normal, and the start view read back in a fresh
// process. The beam across room 1 lays a dark band on the floor ahead of the start; with
// g_RenderShadow 0 in the preferences there is none. A carried crate's shadow goes along with it.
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
#include <utility>
#include <vector>

#include "demolevel/demolevel.h"
#include "physics/physics.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "render/d3dxmath.h"
#include "render/render.h"
#include "render/renderclass_local.h"
#include "render/roomrender.h"
#include "shell/gameclock.h"
#include "shell/settings.h"
#include "support/testsupport.h"
#include "ui/menu.h"
#include "ui/optionpages.h"
#include "ui/ui.h"
#include "world/objmanager.h"

namespace {

namespace dl = demolevel;
using vmtest::Note;
using vmtest::WriteReport;

// Where the fixed light, high above the level, lays a level point on the floor (y 0).
dl::Vec ShadowOnFloor(dl::Vec p) {
  // The light looks from (150, 1350, 115) at the origin; in level axes x and z are turned over.
  const float l[3] = {150.0f, 1350.0f, 115.0f};
  const float n = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
  const float d[3] = {-l[0] / n, -l[1] / n, -l[2] / n};
  const float t = p.y / -d[1];
  return {p.x - d[0] * t, 0.0f, p.z - d[2] * t};
}

// The pixel (from the top-left) a level point is seen at with the viewer's pose.
bool Project(dl::Vec p, int w, int h, int* x, int* y) {
  float eye[3], angles[3];
  ComputeViewerPose(g_Viewer, eye, angles);
  D3DXMATRIX m, r;
  D3DXMatrixTranslation(&m, eye[0], -eye[1], eye[2]);
  D3DXMatrixRotationY(&r, angles[1] * 0.017453292f);
  m = m * r;
  D3DXMatrixRotationX(&r, -angles[0] * 0.017453292f);
  m = m * r;
  D3DXMatrixRotationZ(&r, angles[2] * 0.017453292f);
  m = m * r;
  D3DXMATRIX projection;
  D3DXMatrixPerspectiveFovLH(&projection, 0.9250245f, static_cast<float>(w) / h, 0.3f, 500.0f);
  D3DXVECTOR3 u = {-p.x, p.y, -p.z}, view, clip;
  D3DXVec3TransformCoord(&view, &u, &m);
  if (view.z <= 0.3f) return false;
  D3DXVec3TransformCoord(&clip, &view, &projection);
  *x = static_cast<int>((clip.x * 0.5f + 0.5f) * w);
  *y = static_cast<int>((0.5f - clip.y * 0.5f) * h);
  return *x >= 0 && *x < w && *y >= 0 && *y < h;
}

enum Phase { kMenu, kSettle, kLook, kDone };
Phase g_Phase = kMenu;
uint64_t g_PhaseStart = 0;

// The band's brightness against the floor's 2.5 nearer and farther, on the last frame shown.
void MeasureBand() {
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  if (!GfxCaptureFrame(&rgb, &w, &h)) {
    Note("no frame");
    return;
  }
  const dl::Prop* beam = nullptr;
  for (const dl::Prop& p : dl::kProps)
    if (std::strcmp(p.name, "STAT_Beam") == 0) beam = &p;
  if (!beam) {
    Note("no beam");
    return;
  }
  auto brightness = [&](dl::Vec p, bool* ok) {
    int x = 0, y = 0;
    if (!Project(p, w, h, &x, &y)) {
      *ok = false;
      return 0.0;
    }
    double sum = 0;  // a 3 x 3 patch
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const uint8_t* q = &rgb[(static_cast<size_t>(std::clamp(y + dy, 0, h - 1)) * w + std::clamp(x + dx, 0, w - 1)) * 3];
        sum += q[0] + q[1] + q[2];
      }
    return sum / 9.0;
  };
  double worst = 1e9;
  bool ok = true;
  for (float along : {-3.0f, 0.0f, 3.0f}) {
    const dl::Vec band = ShadowOnFloor({beam->position.x + along, beam->position.y, beam->position.z});
    const double b = brightness(band, &ok);
    const double near = brightness({band.x, 0, band.z + 2.5f}, &ok);
    const double far = brightness({band.x, 0, band.z - 2.5f}, &ok);
    worst = std::min(worst, near + far > 0 ? b / ((near + far) / 2) : 1.0);
  }
  Note("band %d %.3f shadows %d size %d", ok ? 1 : 0, worst, g_RenderShadow, w);
}

void Player(int turn) {
  if (turn > 4000) {
    Note("timeout in phase %d", static_cast<int>(g_Phase));
    WriteReport();
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  switch (g_Phase) {
    case kMenu:
      if (turn > 20 && g_MenuState == 0 && GetPhysics()->m_ViewerCapsule) {
        g_Phase = kSettle;
        g_PhaseStart = GameTimeMs();
      }
      break;
    case kSettle:
      // Standing at the start, the view level along -z.
      if (GameTimeMs() - g_PhaseStart > 2000 && g_Viewer.m_FeetOnGround) {
        g_Phase = kLook;
        g_PhaseStart = GameTimeMs();
      }
      break;
    case kLook: {
      const float ahead[3] = {g_Viewer.m_Position[0], g_Viewer.m_Position[1] + g_Viewer.m_ViewHeight,
                              g_Viewer.m_Position[2] - 20.0f};
      if ((turn & 1) && vmtest::AimAt(ahead, 0.5f) && GameTimeMs() - g_PhaseStart > 500) {
        g_Phase = kDone;
        g_PhaseStart = GameTimeMs();
        vmtest::DrawFrames(true);  // the frames read below
      }
      break;
    }
    case kDone:
      // Two turns later the frame shown is one drawn with the view as it stands.
      if (turn % 4 == 0 && GameTimeMs() - g_PhaseStart > 200) {
        MeasureBand();
        WriteReport();
        PlatPushQuit();
        g_Phase = static_cast<Phase>(kDone + 1);
      }
      break;
    default:
      break;
  }
}

// The carried crate: the top crate of room 1 taken up with the use key, then the view turned
// down and around. At each of two poses the frame with shadows is read back, then the same
// view with the setting lowered for a few turns; the pixels darker with shadows near where the
// light lays the held crate on the floor are its shadow.
enum CarryPhase { kCarryMenu, kCarrySettle, kApproach, kAimTop, kTake, kPose, kShadowsOn, kShadowsOff, kCarryDone };
CarryPhase g_Carry = kCarryMenu;
ObjectRecord* g_Top = nullptr;
int g_Pose = 0;
int g_Button = 0;  // the use key: 0 up, 1 pressed, 2 let go
float g_Heading = 0.0f;
int g_Quality = 0;
int g_PoseTurn = 0;  // the turn the pose's first frame was asked for, 0 none
std::vector<uint8_t> g_On;

void EnterCarry(CarryPhase phase) {
  g_Carry = phase;
  g_PhaseStart = GameTimeMs();
}
uint64_t CarryElapsed() { return GameTimeMs() - g_PhaseStart; }
const float* CratePosition() { return g_Top->view->m_Position; }

// The floor point the pose looks at: 12 ahead of the player, a quarter turn from the crates,
// then most of the way around.
void PoseTarget(float* point) {
  const float h = (g_Heading + (g_Pose == 0 ? 90.0f : 200.0f)) / 57.29578f;
  point[0] = g_Viewer.m_Position[0] + 12.0f * std::sin(h);
  point[1] = 0.0f;
  point[2] = g_Viewer.m_Position[2] - 12.0f * std::cos(h);
}

// The pixels darker with shadows than without: inside the screen box of the floor square the
// light lays the crate's bounding sphere on, and in a margin of an eighth of the width around it.
void MeasureCrateShadow(const std::vector<uint8_t>& on, const std::vector<uint8_t>& off, int w, int h) {
  const float* c = CratePosition();
  const dl::Vec floor = ShadowOnFloor({c[0], c[1], c[2]});
  const float reach = 1.55f * std::sqrt(3.0f);  // the crate's half diagonal
  int x0 = w, y0 = h, x1 = -1, y1 = -1, seen = 0;
  for (float dx : {-reach, reach})
    for (float dz : {-reach, reach}) {
      int x = 0, y = 0;
      seen += Project({floor.x + dx, 0.0f, floor.z + dz}, w, h, &x, &y);
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  // In blocks of 8 x 8: the held crate sways by a pixel or two between the two frames, which
  // moves its edges and the floor's lines but hardly a block's mean.
  constexpr int kBlock = 8;
  const int margin = w / 8;
  int inside = 0, outside = 0;
  double cx = 0, cy = 0;  // the darker blocks' middle
  for (int by = std::max(0, y0 - margin) / kBlock; by < std::min(h, y1 + margin) / kBlock; ++by)
    for (int bx = std::max(0, x0 - margin) / kBlock; bx < std::min(w, x1 + margin) / kBlock; ++bx) {
      int d = 0;
      for (int y = by * kBlock; y < (by + 1) * kBlock; ++y)
        for (int x = bx * kBlock; x < (bx + 1) * kBlock; ++x) {
          const size_t i = (static_cast<size_t>(y) * w + x) * 3;
          d += (off[i] + off[i + 1] + off[i + 2]) - (on[i] + on[i + 1] + on[i + 2]);
        }
      if (d < 30 * kBlock * kBlock) continue;
      const int x = bx * kBlock + kBlock / 2, y = by * kBlock + kBlock / 2;
      cx += x, cy += y;
      if (x >= x0 && x <= x1 && y >= y0 && y <= y1) ++inside;
      else ++outside;
    }
  if (inside + outside) cx /= inside + outside, cy /= inside + outside;
  const int middleInside = cx >= x0 && cx <= x1 && cy >= y0 && cy <= y1;
  Note("pose %d corners %d inside %d outside %d middle %d crate %.2f %.2f %.2f held %d size %d", g_Pose, seen, inside,
       outside, middleInside, c[0], c[1], c[2], g_Viewer.m_HeldObject == g_Top ? 1 : 0, w);
}

void CarryPlayer(int turn) {
  if (turn > 6000) {
    Note("timeout in phase %d", static_cast<int>(g_Carry));
    WriteReport();
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  ActorRecord& v = g_Viewer;
  switch (g_Carry) {
    case kCarryMenu:
      if (turn > 20 && g_MenuState == 0 && GetPhysics()->m_ViewerCapsule) {
        const dl::Prop* top = nullptr;
        for (const dl::Prop& p : dl::kProps)
          if (p.room == 1 && std::strcmp(p.name, "DYN_Crate") == 0 && (!top || p.position.y > top->position.y)) top = &p;
        for (int i = 0; top && i < kMaxObjects && !g_Top; ++i) {
          ObjectRecord* o = g_ObjManager.Record(i);
          if (o && o->view && strcasecmp(o->name, "DYN_Crate") == 0 &&
              std::hypot(o->view->m_Position[0] - top->position.x, o->view->m_Position[2] - top->position.z) < 1.0f)
            g_Top = o;
        }
        if (!g_Top) {
          Note("no crate");
          WriteReport();
          _exit(43);
        }
        EnterCarry(kCarrySettle);
      }
      break;
    case kCarrySettle:
      if (CarryElapsed() > 2000 && v.m_FeetOnGround) EnterCarry(kApproach);
      break;
    case kApproach: {
      // Up to the crates, then the top one in aim. The walk stops 6 short of the top crate: any
      // nearer, it pushes a bottom crate into the line from the player to the one carried, and
      // the carry's sight check then drops it.
      const float level[3] = {CratePosition()[0], v.m_Position[1] + v.m_ViewHeight, CratePosition()[2]};
      const bool far = std::hypot(v.m_Position[0] - CratePosition()[0], v.m_Position[2] - CratePosition()[2]) > 6.0f;
      if (turn & 1) vmtest::AimAt(level, 1.0f);
      PlatPushVirtualKey('W', far && CarryElapsed() < 8000);
      if (!far || CarryElapsed() >= 8000) EnterCarry(kAimTop);
      break;
    }
    case kAimTop:
      if (CarryElapsed() > 500 && (turn & 1) && vmtest::AimAt(CratePosition(), 1.0f)) {
        g_Button = 0;
        EnterCarry(kTake);
      }
      break;
    case kTake:
      if (g_Button == 0) {
        PlatPushMouseButton(kPlatMouseLeft, true, 512, 384);
        g_Button = 1;
      } else if (g_Button == 1 && CarryElapsed() > 100) {
        PlatPushMouseButton(kPlatMouseLeft, false, 512, 384);
        g_Button = 2;
      }
      if (CarryElapsed() > 600) {
        Note("taken %d", v.m_HeldObject == g_Top ? 1 : 0);
        g_Heading = v.m_ViewAngles[1];
        g_Quality = g_RenderShadow;
        EnterCarry(kPose);
      }
      break;
    case kPose: {
      // The view down to the floor ahead, and for the second pose around to the side; the
      // held crate swings along and comes to rest.
      float point[3];
      PoseTarget(point);
      const bool aimed = (turn & 1) && vmtest::AimAt(point, 0.5f);
      if (aimed && CarryElapsed() > 2500) {
        EnterCarry(kShadowsOn);
        vmtest::DrawFrames(true);  // the two frames read below
      }
      break;
    }
    case kShadowsOn:
      // The game clock stopped, so that the crate holds still for both frames; the frame shown
      // two turns after a change is drawn with it.
      if (g_PoseTurn == 0) {
        TurnOnPause();
        g_PoseTurn = turn;
      } else if (turn - g_PoseTurn >= 4) {
        int w = 0, h = 0;
        if (!GfxCaptureFrame(&g_On, &w, &h)) Note("no frame");
        g_RenderShadow = 0;
        g_PoseTurn = turn;
        g_Carry = kShadowsOff;
      }
      break;
    case kShadowsOff:
      if (turn - g_PoseTurn >= 4) {
        std::vector<uint8_t> off;
        int w = 0, h = 0;
        if (GfxCaptureFrame(&off, &w, &h) && off.size() == g_On.size()) MeasureCrateShadow(g_On, off, w, h);
        g_RenderShadow = g_Quality;
        g_PoseTurn = 0;
        TurnOffPause();
        vmtest::DrawFrames(false);
        if (++g_Pose < 2) {
          EnterCarry(kPose);
        } else {
          WriteReport();
          PlatPushQuit();
          EnterCarry(kCarryDone);
        }
      }
      break;
    default:
      break;
  }
}

// The graphics page in play: from the start view (shadows High, glow on) Esc, Options, GFX
// Options, Shadows clicked to Off, Back twice and Esc; then the same for Glow. The frame shown
// after each is read back: the beam's band goes with the shadows, the exit sign's halo with the
// glow.
int g_GfxStep = 0;
int g_GfxAt = 0;
std::vector<uint8_t> g_Frames[3];
int g_FrameW = 0, g_FrameH = 0;
float g_GfxAngles[3] = {};

// The exit sign's halo in a frame: the sign found by its bright green; how much greener
// (green less red) the wall is just above it (3 to 10 pixels up) than farther up (40 to 50 up;
// below it lies the door into the blue room). The view moves a little with the breath between frames, so each frame is measured
// about its own sign.
double GreenHalo(const std::vector<uint8_t>& rgb) {
  int x0 = g_FrameW, y0 = g_FrameH, x1 = -1, y1 = -1;
  auto at = [&](int x, int y) { return &rgb[(static_cast<size_t>(y) * g_FrameW + x) * 3]; };
  for (int y = 0; y < g_FrameH / 2; ++y)
    for (int x = 0; x < g_FrameW; ++x) {
      const uint8_t* p = at(x, y);
      if (p[1] > 200 && p[1] > p[0] + 60) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  if (x1 < 0) return -100.0;
  auto ring = [&](int in, int out) {
    double sum = 0;
    int n = 0;
    for (int y = std::max(0, y0 - out); y <= y0 - in; ++y)
      for (int x = x0; x <= x1; ++x) {
        sum += at(x, y)[1] - at(x, y)[0];
        ++n;
      }
    return n ? sum / n : 0.0;
  };
  return ring(3, 10) - ring(40, 50);
}

// Through the pages to one button of the graphics page (its row's y) and back into play.
void GfxPageClick(int turn, int at, int row) {
  vmtest::Key(turn, at + 1, 27);               // Esc: the menu
  vmtest::Click(turn, at + 10, 500, 472);      // Options
  vmtest::Click(turn, at + 20, 500, 320);      // GFX Options
  vmtest::Click(turn, at + 30, 500, row - 20); // the button
  if (turn == at + 37) Note("row %d caption [%s]", row, [row]() -> const char* {
    for (int i = 0; i < g_MenuButtonCount; ++i)
      if (g_MenuButtons[i].y == static_cast<float>(row)) return g_MenuButtons[i].caption;
    return "";
  }());
  vmtest::Click(turn, at + 40, 500, 605);      // Back to the options page
  vmtest::Click(turn, at + 50, 500, 491);      // Back to the main page
  vmtest::Key(turn, at + 60, 27);              // Esc: back to the game
}

void GfxPlayer(int turn) {
  if (turn > 4000) {
    Note("timeout in step %d", g_GfxStep);
    WriteReport();
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  const float ahead[3] = {g_Viewer.m_Position[0], g_Viewer.m_Position[1] + g_Viewer.m_ViewHeight,
                          g_Viewer.m_Position[2] - 20.0f};
  switch (g_GfxStep) {
    case 0:
      if (turn > 20 && g_MenuState == 0 && GetPhysics()->m_ViewerCapsule) g_GfxStep = 1, g_GfxAt = turn;
      break;
    case 1:
      // Past the level start's texts (its subtitles and title), which would lie over the floor.
      if (turn - g_GfxAt > 750 && g_Viewer.m_FeetOnGround) g_GfxStep = 2, g_GfxAt = turn;
      break;
    case 2:  // standing, the view level along -z
      if ((turn & 1) && vmtest::AimAt(ahead, 0.5f) && turn - g_GfxAt > 16) {
        for (int i = 0; i < 3; ++i) g_GfxAngles[i] = g_Viewer.m_ViewAngles[i];
        ++g_GfxStep, g_GfxAt = turn;
      }
      break;
    case 5: case 8:  // back in play: the view of the first frame again, exactly
      if (g_MenuState == 0) g_Viewer.SetAngles(g_GfxAngles[0], g_GfxAngles[1], g_GfxAngles[2]);
      if (turn - g_GfxAt > 16) ++g_GfxStep, g_GfxAt = turn;
      break;
    case 3: case 6: case 9:
      // A few turns on, the frame shown is one drawn with the view as it stands.
      vmtest::DrawFrames(turn - g_GfxAt < 8);
      if (turn - g_GfxAt == 8) {
        const int k = (g_GfxStep - 3) / 3;
        if (!GfxCaptureFrame(&g_Frames[k], &g_FrameW, &g_FrameH)) Note("no frame");
        MeasureBand();
        Note("halo %.1f", GreenHalo(g_Frames[k]));
        if (k == 2) {
          WriteReport();
          PlatPushQuit();
          g_GfxStep = 10;
        } else {
          ++g_GfxStep, g_GfxAt = turn;
        }
      }
      break;
    case 4: case 7:
      GfxPageClick(turn, g_GfxAt, g_GfxStep == 4 ? 420 : 485);
      if (turn - g_GfxAt > 75) ++g_GfxStep, g_GfxAt = turn;
      break;
    default:
      break;
  }
}

// Apply on the graphics page: with the adapter faked to 1024 x 768 and 1280 x 720, from the
// main page Options, GFX Options, the resolution clicked on to 1280 X 720 and Apply; the window
// and targets are re-created at that size after the frame, and the page is shown again. Then
// Back, Back, New Game and Normal, clicked where the buttons are at the new size, start the game.
uint32_t TwoModes() { return 2; }
bool TwoMode(uint32_t index, GfxDisplayMode* mode) {
  if (index > 1) return false;
  *mode = index == 0 ? GfxDisplayMode{1024, 768, 60, kGfxFmtX8R8G8B8} : GfxDisplayMode{1280, 720, 60, kGfxFmtX8R8G8B8};
  return true;
}

void ApplyPlayer(int turn) {
  if (turn > 600) {
    Note("timeout");
    WriteReport();
    _exit(42);
  }
  RenderClass* r = GetRender();
  if (turn == 1) {
    g_AdapterModeSource = {TwoModes, TwoMode};
    r->EnumDisplayModes();
  }
  vmtest::Click(turn, 3, 500, 472);   // Options
  vmtest::Click(turn, 13, 500, 320);  // GFX Options
  vmtest::Click(turn, 23, 500, 140);  // the resolution: 1024 X 768, then 1280 X 720
  if (turn == 30) Note("resolution [%s] apply %d", g_MenuButtons[0].caption, g_GfxApplyButton ? 1 : 0);
  vmtest::Click(turn, 33, 680, 140);  // Apply, beside it
  if (turn == 45)
    Note("applied back %ux%u scene %ux%u shadowfs %ux%u page %d apply %d", g_PresentParams.backBufferWidth,
         g_PresentParams.backBufferHeight, r->g_pTexScene.desc.width, r->g_pTexScene.desc.height,
         r->ShadowMapFS.desc.width, r->ShadowMapFS.desc.height, g_MenuPageDraw == DrawGfxMenu ? 1 : 0,
         g_GfxApplyButton ? 1 : 0);
  // On at 1280 x 720, every click at the layout position scaled by 1.25 and 0.9375: Back to the
  // options page, Back to the main page, New Game and Normal start the game at that size.
  auto at = [](float x, float y) { return std::pair<int, int>{(int)(x * 1.25f), (int)(y * 0.9375f)}; };
  auto click = [&](int when, float x, float y) { vmtest::Click(turn, when, at(x, y).first, at(x, y).second); };
  click(47, 500, 605);  // Back (layout 625)
  if (turn == 57) Note("options page [%s]", g_MenuButtonCount > 0 ? g_MenuButtons[0].caption : "");
  click(59, 500, 491);  // Back (layout 511)
  if (turn == 69) Note("main page [%s]", g_MenuButtonCount > 0 ? g_MenuButtons[0].caption : "");
  click(71, 500, 280);  // New Game (layout 300)
  if (turn == 81) Note("new game page [%s]", g_MenuButtonCount > 0 ? g_MenuButtons[0].caption : "");
  click(83, 500, 320);  // Normal (layout 340)
  if (turn > 90 && g_MenuState == 0 && GetPhysics()->m_ViewerCapsule) {
    Note("in the game at %ux%u", g_PresentParams.backBufferWidth, g_PresentParams.backBufferHeight);
    WriteReport();
    PlatPushQuit();
  }
}

TEST(ShadowsInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_SHADOWS_REPORT");
  if (!report) GTEST_SKIP() << "started by the tests below";
  vmtest::SetReportPath(report);
  const char* run = getenv("VM_SHADOWS_RUN");
  if (run && std::strcmp(run, "gfx") == 0) vmtest::RunGameWithHook(GfxPlayer);
  if (run && std::strcmp(run, "apply") == 0) vmtest::RunGameWithHook(ApplyPlayer);
  vmtest::RunGameWithHook(run && std::strcmp(run, "carry") == 0 ? CarryPlayer : Player);
}

// The band's measure from a game run with the given preferences: -1 when there was none.
std::string RunGame(const std::string& prefs, const char* run, int* status) {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", "// Zelkran9 Prefsfile\n" + prefs);
  *status = vmtest::RunTestInFreshProcess("ShadowsInTheGame.DISABLED_GameProcess", home.path(),
                                          {"VM_SHADOWS_REPORT=" + reportPath, std::string("VM_SHADOWS_RUN=") + run});
  return vmtest::ReadFile(reportPath);
}

double RunAndMeasure(const std::string& prefs, std::string* reportOut) {
  int status = 0;
  const std::string report = RunGame(prefs, "band", &status);
  *reportOut = report;
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  const size_t at = report.find("band ");
  if (at == std::string::npos) return -1;
  int ok = 0;
  double ratio = -1;
  if (sscanf(report.c_str() + at, "band %d %lf", &ok, &ratio) != 2 || !ok) return -1;
  return ratio;
}

TEST(ShadowsInTheGame, TheStartFrameShowsTheBeamsBandAndNoneWithShadowsOff) {
  std::string report;
  const double with = RunAndMeasure("g_RenderShadow 1.000\n", &report);
  ASSERT_GE(with, 0.0) << report;
  EXPECT_LT(with, 0.8) << "the band is darker than the floor either side\n" << report;
  const double without = RunAndMeasure("g_RenderShadow 0.000\n", &report);
  ASSERT_GE(without, 0.0) << report;
  EXPECT_GT(without, 0.9) << "no band\n" << report;
}

TEST(ShadowsInTheGame, ACarriedCratesShadowFollowsItAsTheViewTurnsDownAndAround) {
  int status = 0;
  const std::string report = RunGame("g_RenderShadow 4.000\n", "carry", &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
  ASSERT_NE(report.find("taken 1"), std::string::npos) << report;
  float crate[2][3] = {};
  for (int k = 0; k < 2; ++k) {
    const size_t at = report.find("pose " + std::to_string(k));
    ASSERT_NE(at, std::string::npos) << report;
    int pose = 0, corners = 0, inside = 0, outside = 0, middle = 0, held = 0, size = 0;
    ASSERT_EQ(sscanf(report.c_str() + at, "pose %d corners %d inside %d outside %d middle %d crate %f %f %f held %d size %d",
                     &pose, &corners, &inside, &outside, &middle, &crate[k][0], &crate[k][1], &crate[k][2], &held, &size),
              10)
        << report;
    EXPECT_EQ(held, 1) << report;
    EXPECT_GT(crate[k][1], 1.55f + 0.3f) << "off the floor\n" << report;
    EXPECT_GE(corners, 1) << report;
    // The part of the shadow that the crate does not hide from the eye (in blocks of 8 x 8),
    // more of it there than around it (the view settles by a pixel between the two frames, so
    // a few of the floor's lines differ), with its middle there.
    EXPECT_GT(inside, size * size / 64 / 1000) << report;
    EXPECT_GT(inside, outside) << report;
    EXPECT_EQ(middle, 1) << report;
  }
  // The crate went along with the view, and its shadow with it over the floor.
  EXPECT_GT(std::hypot(crate[1][0] - crate[0][0], crate[1][2] - crate[0][2]), 3.0f) << report;
}

}  // namespace

namespace {

TEST(ShadowsInTheGame, TheGraphicsPagesShadowsOffTakesTheBandAndGlowOffTheHalo) {
  int status = 0;
  const std::string report = RunGame("g_RenderShadow 8.000\ng_UseBloom 1.000\n", "gfx", &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
  EXPECT_NE(report.find("row 420 caption [Off]"), std::string::npos) << report;
  EXPECT_NE(report.find("row 485 caption [Off]"), std::string::npos) << report;
  // The band: in the first frame, gone after Shadows Off.
  std::vector<double> bands;
  for (size_t at = report.find("band "); at != std::string::npos; at = report.find("band ", at + 1)) {
    int ok = 0;
    double ratio = -1;
    int quality = -1;
    ASSERT_EQ(sscanf(report.c_str() + at, "band %d %lf shadows %d", &ok, &ratio, &quality), 3) << report;
    ASSERT_EQ(ok, 1) << report;
    bands.push_back(ratio);
  }
  ASSERT_EQ(bands.size(), 3u) << report;
  EXPECT_LT(bands[0], 0.8) << report;
  EXPECT_GT(bands[1], 0.9) << report;
  EXPECT_GT(bands[2], 0.9) << report;
  // The exit sign's green halo: there with glow, also after Shadows Off, gone after Glow Off.
  std::vector<double> halos;
  for (size_t at = report.find("halo "); at != std::string::npos; at = report.find("halo ", at + 1))
    halos.push_back(std::strtod(report.c_str() + at + 5, nullptr));
  ASSERT_EQ(halos.size(), 3u) << report;
  EXPECT_GT(halos[0], 4.0) << report;
  EXPECT_GT(halos[0], halos[2] + 5.0) << report;
  EXPECT_GT(halos[1], halos[2] + 5.0) << report;
  EXPECT_LT(halos[2], 2.0) << report;
}

TEST(ShadowsInTheGame, ApplyAt1280By720RecreatesTheWindowAndTargetsAfterTheFrame) {
  int status = 0;
  const std::string report = RunGame("g_RenderShadow 4.000\ng_UseBloom 1.000\n", "apply", &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
  EXPECT_NE(report.find("resolution [1280 X 720] apply 1\n"), std::string::npos) << report;
  EXPECT_NE(report.find("applied back 1280x720 scene 1280x720 shadowfs 1280x720 page 1 apply 0\n"), std::string::npos)
      << report;  EXPECT_NE(report.find("options page [GFX Options]\n"), std::string::npos) << report;
  EXPECT_NE(report.find("main page [New Game]\n"), std::string::npos) << report;
  EXPECT_NE(report.find("new game page [Normal]\n"), std::string::npos) << report;
  EXPECT_NE(report.find("in the game at 1280x720\n"), std::string::npos) << report;
}

}  // namespace
