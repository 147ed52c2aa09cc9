// The in-game level editor.
#pragma once

// Frees the editor's menus (shutdown).
void FreeEditorMenus();

#include <cstdint>
// The editor's current mode (1..13, 1 at start); 9 is object mode.
extern int16_t EditMode;

struct Point3;

// ---- Editor state the world data reads ----

// Index of the object type being edited (g_ObjectTypes); the LightWave level import loads
// its converted objects there.
extern int16_t g_EditObjectType;
// Index of the room being edited (g_Rooms); the level import leaves the last room imported.
extern int16_t g_EditRoom;
// The pivot (x, y, z) of the editor's point rotations; the LightWave import resets it.
extern float g_EditRotationPivot[3];

// ---- Level saving and room bounds ----

// With a name: writes the level (SaveLevel) to TempDir + "/" + name without asking. With
// null: asks "pReally SAVE ?" and, on Yes, writes to the path chosen in the save dialog
// (nothing when the dialog is cancelled).
void SaveLevelFile(const char* name);
// The bounding box of g_EditRoom from its points up to the end point: each maximum + 0.005
// and minimum - 0.005. Nothing when the room has no point list.
void UpdateRoomBounds();

// ---- Point transforms and texture append ----
// A point that a transform would put on (-1, -1, -1) is written moved off the end mark
// (AvoidEndMark), so the list keeps its length.

// Turns every point of src up to its end point by angle (whole degrees) about the x axis
// through g_EditRotationPivot into the entry of the same index of dst, then copies the end
// point. src may be dst.
void RotatePointList(const Point3* src, int angle, Point3* dst);
// The same turn about the y axis (x' = c dx + s dz, z' = c dz - s dx) and about the z axis
// (x' = c dx - s dy, y' = c dy + s dx), through g_EditRotationPivot. These two write no end
// point: dst must hold one at the index of src's. src may be dst.
void RotatePointListAboutY(const Point3* src, int angle, Point3* dst);
void RotatePointListAboutZ(const Point3* src, int angle, Point3* dst);
// Scales in place. axis 0 or less: about the mean of the points (a list without points is left
// alone); 1, 2, 3: only x, y or z, about the origin; any other axis: nothing.
void ScalePointList(Point3* points, float factor, int axis);
// Scales in place about a box centre. mode -2 or more first stores the centre of the points'
// box, the box always holding the origin; -3 or less keeps the centre of the previous call.
// 1, 2, 3: x, y or z times factor. -1: the centre becomes the origin, every point p x factor.
// 0, -2 and below: every point (p - centre) x factor, left centred on the origin.
void ScalePointsAboutBoxCentre(Point3* points, float factor, int mode);
// Brings the textures of object type g_EditObjectType into the level texture table. Mode 0
// asks "Add Textures to current ?" (Yes append, No replace, Cancel nothing). 1 appends: with
// n the level textures already there, the object's faces (in object mode 9 the faces of
// g_EditRoom) get n added to ColourTexture (unless -1) and to SpecularTexture, BumpTexture
// and ReflectionTexture (when 0 or more), its texture records to their bump, specular and
// reflection links, and the
// records are copied, each with its own pixels, behind the level textures. 2 replaces the
// level textures with the object's and uploads them. Records that do not fit the table are
// left out (logged) and faces that used them get no texture.
void AppendTexturesToCurrent(int mode);
