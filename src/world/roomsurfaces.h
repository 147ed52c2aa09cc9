// Room surfaces: before a room can be drawn or tested against, its faces get their planes and
// edge planes and are sorted so that faces drawn alike lie together (ComputeFacePlanes), each
// corner gets a smoothed normal and a tangent (ComputeVertexNormals), and the sorted list is
// cut into render surfaces, batches with one set of textures and one render mode, each with
// its own vertex array (BuildRoomSurfaces).
//
// Faces whose point indices lie outside their point list are left out of every step (logged).
#pragma once
#include "world/records.h"

// For room roomIndex of rooms (or, with -1, every room up to the first without points):
// ComputeFacePlanes with sorting, then ComputeVertexNormals, enabled when the room has its
// per-point work array. An index outside the used rooms does nothing.
void ComputeRoomFacePlanes(RoomRecord* rooms, int roomIndex);

// Plane (Normal1/PlaneDistance1 of triangle p0 p1 p2, Normal2/PlaneDistance2 of p0 p2 p3) and
// the six inward edge planes of every face up to the end face; with sort non-zero the faces
// are then sorted by CompareFacesForSurfaces (the end face stays last). A triangle whose
// normal cannot be made (equal or collinear corners, a cross product not longer than 1e-7)
// gets the normal (0, 0, 0), distance 0 and zero edge planes: the face tests of geometry.h
// never report it (FaceHasPlane). Edge vectors shorter than 1e-7 normalise to (1, 1, 1).
void ComputeFacePlanes(FaceRecord* faces, const Point3* points, int sort);

// Per-corner normals and tangents. With a SmoothAngle (radians) above 1e-6 a corner's normal
// sums the triangle-1 normals of the faces sharing its point (at most 10 faces per point are
// listed) that lie within that angle of the face's own; otherwise the face's own normal.
// Nothing when enable is 0 or there is no face list.
void ComputeVertexNormals(FaceRecord* faces, const Point3* points, int enable);

// The surface sort order, for qsort-style callers: descending by ColourTexture, BumpTexture,
// SpecularTexture, ReflectionTexture (every negative index counting as -1, none), LightmapSlot,
// FFlag, ReflectionOn, DoubleSided, SpecialShader, SeparatePass, Inactive, AlphaFace,
// ImpactMaterial and PassThrough (set or not), then ascending by the packed colour. Every key
// of a surface batch is a sort key.
int CompareFacesForSurfaces(const void* a, const void* b);

// The tangent of triangle p[0..2] with texture coordinates uv (u0, v0, u1, v1, u2, v2):
// (0, 0, 0) when the texture mapping is degenerate (|det| <= 1e-5).
void FaceTangentFromUV(const Point3 p[3], const float uv[6], Point3* tangent);

// Cuts the room's sorted faces into render surfaces: pass 1 for plain faces, pass 2 for
// separate-pass and reflective faces, one surface per batch key of the pass (whatever the
// order of the faces); render modes 0..5; at most 999 surfaces (further batches are left out,
// logged). Then LoadRoomLightmapTextures. Does nothing when the room
// already has a first surface or has no faces. Returns 0.
int BuildRoomSurfaces(RoomRecord* room);

// Gives the room its lightmap record: the device texture of the lightmap slot of its first
// plain lit face (the slot's pixels are uploaded and freed, or its image loaded from the
// level folder when only the device had it); a record without texture when there is none.
void LoadRoomLightmapTextures(RoomRecord* room);

// Frees what BuildRoomSurfaces and LoadRoomLightmapTextures made for the room (surfaces,
// their arrays, the lightmap record) and empties its surface table.
void FreeRoomSurfaces(RoomRecord* room);
// Fills the room surfaces' device buffers through the model renderer's room path (the request
// of the level load and the lost-device reload): Rebuild is set for the request and cleared
// after it.
void FillRoomBuffers(RoomRecord* room);
