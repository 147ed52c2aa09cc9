// The editor's shared state: the values every mode reads and writes, the mode routines the
// frame dispatches to, and the selection, clipboard and room tools the modes share.
#pragma once
#include <cstdint>

#include "editor/editor.h"

struct Point3;
struct FaceRecord;
struct RoomRecord;
struct TextureRecord;

// ---- Sizes ----
constexpr int kEditPickedPointSlots = 10000;      // g_EditPickedPoints, its end included
constexpr int kEditScreenPointSlots = 50000;      // a 600,000-byte work buffer of Point3
constexpr int kClipboardSlots = 50000;            // points and faces, end markers included
constexpr int kClipRemapSlots = 50000;            // remap pairs, end marker included
constexpr int kEditTextBufferSize = 3232;
constexpr int kPickerLastTexture = 2598;          // the picker never shows a higher index
constexpr int kNewRoomSlots = 2000;               // points and faces of a room made by 'N'

// ---- Frame state ----
extern int16_t g_EditLastRoom;
extern int16_t g_EditTempRoom;
extern int32_t g_EditTempRoomState;
extern int16_t g_EditTexture;
extern int16_t g_EditPickedPoint;
extern int32_t g_EditPickedPoints[kEditPickedPointSlots];
extern int16_t g_EditMultiSelect;
extern int16_t g_EditFaceMode;
extern float g_EditStepSize;
extern int16_t g_EditShowViewerPos;
extern int16_t g_EditAmbientAll;
extern int16_t g_EditStaticLights;
extern int16_t g_EditDragActive;
extern int16_t g_EditDragStart[2];
extern int16_t g_EditDragEnd[2];
extern int16_t g_EditDestPointMode;
extern float g_EditDestPoint[3];
extern int16_t g_EditRotPointMode;
extern int16_t g_EditBlockCountX, g_EditBlockCountY, g_EditBlockCountZ;
extern int32_t g_EditTexturePicker;
extern int32_t g_EditTexturePage;
extern int32_t g_EditTexturePageStart;
// The point list and the screen positions of the room the overlay projected last this frame
// (null when none was); EditorFrame stores them from its arguments.
extern Point3* g_EditDrawnPoints;
extern Point3* g_EditScreenPoints;
// How many screen positions g_EditScreenPoints holds before its end entry.
extern int32_t g_EditScreenPointCount;
extern char g_EditTextBuffer[kEditTextBufferSize];

// ---- The later modes' state the status lines read ----
extern int16_t g_EditObjectNo;
extern int32_t g_EditWeapon;
extern int32_t g_EditObjectAnim;
extern int32_t g_EditObjectAction;
extern int32_t g_EditObjectAnimTime;
extern int32_t g_EditBodyPart;
extern int16_t g_EditLight;
extern int32_t g_EditLightType;
extern int32_t g_EditRespawnMode;
extern int16_t g_EditObjAnimKey;
extern int16_t g_EditObjTexture;
extern int32_t g_EditAnimSet;
extern int16_t g_EditAnimType;
extern float g_EditAnimPosition;
extern int32_t g_EditAnimPlaying;
extern int16_t g_EditRotatePoints;
extern int16_t g_EditReturnMode;
extern int32_t g_EditDestRoom;

// Object mode's name tables: object numbers 0..13, weapons 0..7, actions 0..13.
extern const char* const kEditObjectNames[14];
extern const char* const kEditWeaponNames[8];
extern const char* const kEditActionNames[14];
// The name of index i of a table of n names, "" outside it.
const char* EditTableName(const char* const* table, int n, int i);

// ---- Frame ----
// The room's record, the screen positions of its points, the address of its face-list field
// and its point list (the room the editor overlay drew last this frame).
void EditorFrame(RoomRecord* room, Point3* screenPoints, FaceRecord** faces, Point3* points);
// The texture picker page from texture index first.
void DrawTexturePage(int first);
// The mode cycling rule: 'm' forward, 'M' back.
int NextEditMode(int mode);
int PreviousEditMode(int mode);

// ---- Mode routines (kind, 16-bit code) ----
void NormalModeKeys(int kind, int code);
// The mouse step of Normal mode (and the object modes): code 1 a left press, 2 its release.
void EditorMouseEvent(int code);
void RoomModeKeys(int kind, int code);
void ObjectModeKeys(int kind, int code);
void BlockModeKeys(int kind, int code);
void LightModeKeys(int kind, int code);
void PlRoomModeKeys(int kind, int code);
void WeaponModeKeys(int kind, int code);
void ObjectEditModeKeys(int kind, int code);
void ParticleModeKeys(int kind, int code);
// Skin Room mode (8): only the mode keys 'm' and 'M'.
void SkinRoomModeKeys(int kind, int code);
void PasteModeKeys(int kind, int code);
void VisibleListModeKeys(int kind, int code);
struct EditorInputEvent;
void EditorPanelFrame(EditorInputEvent* event);

// ---- The edited room ----
// The edited room's record when g_EditRoom names a slot of the table, else null.
RoomRecord* EditedRoom();
// Releases the room's render surfaces so that its next draw builds them from its lists.
void MarkRoomGeometryChanged(RoomRecord* room);
// Face planes of the viewer's room, then UpdateRoomBounds; the edited room's surfaces are
// released so that they are rebuilt.
void RefreshEditedRoom();
// The first slot behind the last room in use (a slot with a point list), or -1 when that
// would be the table's last slot (which must stay empty to end the table).
int FirstFreeRoomSlot();
// Makes an empty room (2000 points and faces) in slot; false (logged) when it cannot.
bool MakeEmptyRoom(int slot);
// Before a level load: drops a temporary room and returns to Normal mode.
void EditorBeforeLevelLoad();

// ---- Point and face selection and face tools ----
void PickPointAtCursor();
void SelectPointsInRect();
void SelectFacesInRect();
void MoveSelection(int key, float step);
void StepFaceSelection(int d);
void GroupSelectedFaces();
void SelectFaceGroup();
void SetTextureOnSelectedFaces(int texture);
void SetFaceReflectionTexture(int texture);
void RotateFacePoints();
void ToggleFaceDeleteMark();
void ToggleFaceCastShadow();
void SetBumpTexture();
void SetTextureSpecular(int value);
void MovePointToDest();
void LoadTextureFromDialog(TextureRecord* record);

// ---- Clipboard and undo file ----
extern Point3* g_ClipboardPoints;    // kClipboardSlots points
extern FaceRecord* g_ClipboardFaces; // kClipboardSlots faces
extern int32_t (*g_ClipPointRemap)[2];
void CopyFacesToClipboard(const Point3* points, const FaceRecord* faces, int all);
void SaveClipboard();
// undo non-zero: "undoclipboard.clp" into the edited room; zero: a chosen file into the
// clipboard. 1 when a file was read, 0 otherwise.
int LoadClipboard(int undo);
// The two steps without the questions, for the callers that already have a path.
bool WriteClipboardFile(const char* path);
bool ReadClipboardFile(const char* path, int undo);

// The editor's "show texts" switch is the text colour switch PrintText reads.
#include "shell/settings.h"
inline int32_t& g_EditShowTexts = g_EditTextColor;

// ---- The room renderer's editor steps ----
// The room the overlay projected last this frame (null: none); RenderLevel clears it first.
extern RoomRecord* g_EditProjectedRoom;
// In the editor, for the viewer's room or g_EditSecondRoom while only the active room is
// shown: the room again as a wire frame, and its points projected into the second work buffer
// (at most kEditScreenPointSlots - 1 of them) for picking.
void EditorRoomOverlay(RoomRecord* room, const float eye[3], const float angles[3]);
// The editor frame of RenderLevel (editor mode, console closed), with the projected room.
void EditorRenderLevelStep();

// ---- Block mode's room tools and the face ambient tool ----
#include "editor/blockmode.h"
