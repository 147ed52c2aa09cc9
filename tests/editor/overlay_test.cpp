// The editor's overlay on the headless demo level: in the editor the viewer's room is drawn
// again as a wire frame and its points are projected where the view puts them; in game mode
// neither happens.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "editor/editorstate.h"
#include "platform/gfx/gfx.h"
#include "player/player.h"
#include "render/render.h"
#include "render/roomrender.h"
#include "script/proptypes.h"
#include "shell/objupdate.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "shell/window.h"
#include "editor/demoeditlevel.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "world/geometry.h"
#include "world/levelload.h"
#include "world/lwoimport.h"
#include "world/portals.h"
#include "world/records.h"
#include "world/world.h"

namespace {

class OverlayTest : public vmtest::DemoEditLevelTest {
protected:
  void SetUp() override {
    vmtest::DemoEditLevelTest::SetUp();
    if (HasFatalFailure()) return;
    g_ShowOnlyActiveRoom = 1;
    // The start-up's two 600,000-byte work buffers.
    for (void*& buffer : g_WorkBuffers)
      if (!buffer) buffer = AllocMem(600000);
  }
  // Draws the viewer's room and reads the frame back.
  std::vector<uint8_t> Draw() {
    RenderClass* render = GetRender();
    g_EditProjectedRoom = nullptr;
    render->BeginFrame();
    render->RoomRender(&g_Rooms[g_Viewer.m_RoomIndex], 0, g_Textures, 1);
    render->EndFrame();
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    EXPECT_TRUE(GfxCaptureFrame(&rgb, &w, &h));
    m_Width = w, m_Height = h;
    return rgb;
  }
  // 1 when a pixel within one of (x, y) differs between the two frames.
  int LineNear(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, float x, float y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int px = (int)std::lround(x) + dx, py = (int)std::lround(y) + dy;
        if (px < 0 || py < 0 || px >= m_Width || py >= m_Height) continue;
        const size_t at = ((size_t)py * m_Width + px) * 3;
        if (a[at] != b[at] || a[at + 1] != b[at + 1] || a[at + 2] != b[at + 2]) return 1;
      }
    return 0;
  }

  int m_Width = 0, m_Height = 0;
};

TEST_F(OverlayTest, EditorProjectsTheViewersRoomAndDrawsItsWireFrame) {
  const int r = g_Viewer.m_RoomIndex;
  ASSERT_GE(r, 0);
  RoomRecord& room = g_Rooms[r];
  const std::vector<uint8_t> editor = Draw();
  ASSERT_EQ(g_GameMode, 0u);
  ASSERT_EQ(g_ShowOnlyActiveRoom, 1);
  ASSERT_NE(room.points, nullptr);
  ASSERT_EQ(g_EditProjectedRoom, &room);
  const Point3* screen = static_cast<const Point3*>(g_WorkBuffers[1]);
  const int count = CountPoints(room.points, kEditScreenPointSlots);
  EXPECT_EQ(g_EditScreenPointCount, count);

  // Each corner where the view puts it: eye space by the view pose, then the screen.
  float eye[3], angles[3];
  ComputeViewerPose(g_Viewer, eye, angles);
  const float yaw = angles[1] * 3.1415927f / 180.0f, pitch = angles[0] * 3.1415927f / 180.0f;
  int checked = 0;
  for (int i = 0; i < count; ++i) {
    const double x = room.points[i].x + eye[0], y = room.points[i].y + eye[1], z = room.points[i].z + eye[2];
    const double x1 = x * std::cos(yaw) + z * std::sin(yaw), z1 = z * std::cos(yaw) - x * std::sin(yaw);
    const double y2 = y * std::cos(pitch) - z1 * std::sin(pitch), z2 = y * std::sin(pitch) + z1 * std::cos(pitch);
    if (z2 < 1.0) continue;
    // The projection's constants: centre and scale of the screen geometry.
    const ScreenGeometry& g = g_ScreenGeometry;
    const double sx = g.centerX + g.viewHeight * x1 / z2, sy = g.halfViewHeight + g.viewHeight * y2 / z2;
    if (sx < 0 || sy < 0 || sx > m_Width || sy > m_Height) continue;
    EXPECT_NEAR(screen[i].x, sx, 1.0) << i;
    EXPECT_NEAR(screen[i].y, sy, 1.0) << i;
    ++checked;
  }
  EXPECT_GT(checked, 0);

  // In game mode: no projection and no wire frame.
  g_GameMode = 1;
  const std::vector<uint8_t> game = Draw();
  EXPECT_EQ(g_EditProjectedRoom, nullptr);
  ASSERT_EQ(game.size(), editor.size());
  g_GameMode = 0;

  // A wire-frame pixel on every edge seen whole: near the middle of a face edge inside the
  // picture the editor's frame has a line pixel the game's frame has not.
  int edges = 0, lines = 0;
  for (int f = 0; room.faces[f].p[0] != -1 && edges < 40; ++f) {
    const FaceRecord& face = room.faces[f];
    const int a = face.p[0], b = face.p[1];
    if (a < 0 || b < 0 || a >= count || b >= count || screen[a].z < 2 || screen[b].z < 2) continue;
    const float mx = (screen[a].x + screen[b].x) * 0.5f, my = (screen[a].y + screen[b].y) * 0.5f;
    if (mx < 3 || my < 3 || mx > m_Width - 3 || my > m_Height - 3) continue;
    ++edges;
    lines += LineNear(editor, game, mx, my);
  }
  ASSERT_GT(edges, 0);
  // The lines are dark: over the black doorway they do not show, elsewhere they do.
  EXPECT_GT(lines, 0);
  EXPECT_GE(lines * 2, edges) << lines << " of " << edges;
}

}  // namespace
