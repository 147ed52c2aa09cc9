// Ed Objects and Skin Object modes (the object view, key-frame animations, the paste group)
// and Paste mode.
#pragma once
#include <cstdint>

struct Point3;
struct ObjectType;
struct ObjectAnimation;

// Set while the object view of modes 9 and 10 is open (the first event in those modes opens it).
extern int32_t g_EditObjectViewOpen;

// The edited object type (g_EditObjectType inside the table), else null.
ObjectType* EditedObjectType();
// The current animation (set g_EditAnimSet, number g_EditAnimType, used only within 0..199) of
// the edited type; create makes the type's animation table when it has none. Null otherwise.
ObjectAnimation* CurrentObjectAnimation(bool create);
// The object's zoom factor, kept in the first float of the object header so that the object
// file carries it.
float ObjectZoom(const ObjectType* type);
void SetObjectZoom(ObjectType* type, float zoom);
// The room slot of the object view, -1 while it is closed.
int ObjectViewSlot();
// After the type's points grew (a paste merge): every key frame shorter than the type's point
// list takes the type's points behind its own, so that the faces find all their points in it;
// a frame that cannot grow (no memory) is dropped. Each change is logged.
void FitKeyFramesToObject(ObjectType* type);
// Points the object view back at the object type's own points (no change when it shows them).
void ShowObjectOwnPoints();

// F1: the save dialog, then SaveObject with textures unless g_UseTulk is set and the answer to
// "Save textures in Object file ?" is No. A cancelled dialog writes nothing.
void SaveEditedObject();
// F3: key frames "<base><i>.lwo" (i 0..149) of the chosen file into the current animation.
// With "Load multiple Anims ?" answered Yes, a file name "<name>-<part><rest>" (part 0..98,
// its digits after the first '-') adds to each frame the points of the further parts
// "<name>-<j><rest>" for j from part + 1 to 99; a name without digits there, or a number
// outside 0..98, loads the frames alone (logged once).
void LoadObjectAnimation();
// Moves the list so that its minimum corner lies on the player's eye point in level
// coordinates, each target truncated to a whole number.
void PlaceAtPlayer(Point3* points);
// Each selected face of the edited room with a colour texture of 0 or more gets
// g_EditObjTexture added to it.
void ShiftSelectedFaceTextures();
// Every point of the edited room minus the picked point: the picked point becomes the origin.
void MovePointsToPickedOrigin();
// 'Q': a copy of the clipboard as a new room placed at the player; Paste mode follows.
void PasteClipboardGroup();
// The editor frame's animation playback step of mode 9.
void AdvanceObjectAnimation();
// Before a level load: the view's borrowed lists are unhooked and a paste group in progress is
// freed, so that the release frees nothing twice.
void ObjectViewBeforeLevelLoad();

// g_EditRotationPivot = the mean of the points; false (pivot unchanged) for a list without
// points.
bool SetPivotToCentroid(const Point3* points);
