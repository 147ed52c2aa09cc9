// Room visibility: the frame's visible room list from the portal walk (game) or the room
// boxes against the view (editor), the room lookups by point and the choice of the lights
// that reach a room or an object.
#pragma once
#include <cstdint>

#include "world/records.h"

struct ActorRecord;

// The frame's visible rooms, ended by a null pointer (every room at most once).
extern RoomRecord* g_VisibleRooms[kMaxRooms + 1];
extern int32_t g_VisibleRoomCount;
// The walk's state: -10 before the first step of a frame, then the recursion depth.
extern int32_t g_PortalDepth;
extern int32_t g_PortalStartRoom;
// Rooms entered by the frame's walk, a room entered again counted again (the profile's measure
// of the walk's work).
extern int32_t g_PortalVisits;
extern int32_t g_PortalFromRoom;
// Editor switches: the 30-unit near view, and testing only g_EditSecondRoom.
extern int32_t g_EditPortalFlag;
extern int32_t g_EditVisibleListMode;
extern int32_t g_EditSecondRoom;

// Rectangles one room keeps per frame; a further one widens the last to the union of both.
constexpr int kMaxPortalRects = 10;

// The eye's height above the actor's position: nothing during a cut-scene.
float EyeHeightTerm(const ActorRecord& actor);

// Debug outline: a closed line strip through four screen points (pixels, y up, x and y of
// each point; z ignored) in the colour (D3DCOLOR), drawn over the back buffer with the 2D
// projection, no texture, no lighting, blending, alpha test, culling, stencil or z test.
void DrawDebugOutline(const Point3* corners, uint32_t colour);

// Clears the actor's two per-frame words, then searches its room (two passes, the pass
// number kept in the actor).
void FindViewerRoom(ActorRecord* actor, int useBoxes);
void BuildVisibleRoomsByPortals();
void PortalTraverse(int room, float left, float right, float top, float bottom);
void BuildVisibleRoomsByBoxes();
// Position in g_VisibleRooms of the first visible room whose box, widened by 0.8 plus the
// extent on each axis, holds (-x, -y, -z); -1 when none.
int FindRoomBoundsAt(float x, float y, float z, float ex, float ey, float ez);
// Index of the first room of g_Rooms whose box, widened by ex, ey + 0.8 and ez, holds
// (x, y, z) as given; -1 when none.
int FindRoomAt(float x, float y, float z, float ex, float ey, float ez);

// 0 not added, 1 appended, 2 put first (a sun light in a sunroom). A list holds up to 50
// lights ended by a radius of -1 and needs room for 51 records; a full list refuses.
int AddLightToRoom(RoomRecord* room, const LightRecord* light, LightRecord* list);
int AddLightToObject(ActorRecord* actor, const LightRecord* light, LightRecord* list);
constexpr int kLightListEntries = 50;
constexpr int kSunLightType = 9;
