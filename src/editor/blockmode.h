// Block mode's room tools, shared with the modes that move, align and merge geometry, and the
// face ambient tool.
#pragma once
#include <cstdint>

struct Point3;
struct FaceRecord;
struct RoomRecord;

// While 'q' lets the destination be edited: the block's index, restored by the next mouse
// button release; -1 none.
extern int16_t g_EditReturnRoom;

// The step-size keys every editing mode shares: 'f' steps g_EditStepSize up through 0.001,
// 0.025, 0.05, 0.5, 1.0 and round again, 'F' down. True when key was one of them.
bool EditStepSizeKey(int key);

// Moves the block (g_EditRoom) so that the centre of its first selected face meets the centre
// of the first selected face of g_EditSecondRoom (three-point centre for a triangle, else
// four). Asks "pNo Face Selected in Room !" / "pNo Face Selected on Block !" and moves nothing
// when a face is missing; nothing without a destination. The bounds are left as they were.
void AlignBlockToRoomFace();

// Appends the source points behind the destination's points (and a new end point), and, when
// both face lists are given, the source faces behind the destination's faces with their point
// indices moved by the destination's old point count (a fourth index of -1 stays). The caller
// guarantees room in the destination lists.
void AppendRoomGeometry(const Point3* srcPoints, Point3* dstPoints, const FaceRecord* srcFaces,
                        FaceRecord* dstFaces);

// Merges room src into room dst: dst gets new point, face and first two work-point lists big
// enough for both, src's points and faces are appended (AppendRoomGeometry) and src's own
// lists are freed and its slot's pointers cleared. On a failed allocation nothing changes and
// the result is false (logged).
bool MergeRoomInto(int src, int dst);

// Adds dr, dg, db to the ambient colour of the faces of g_EditRoom (every face while
// g_EditAmbientAll is set, else the selected faces), each kept within 0..255. A changed room
// releases its surfaces so that the new colours are drawn.
void AdjustFaceAmbient(int dr, int dg, int db);
