// Insides of the items module: the actor fields items read, and the savegame steps of the
// item record.
#pragma once
#include <cstdint>
#include <string>

#include "player/health.h"
#include "player/player.h"

// The actor's position (world).
inline void ItemActorPosition(const ActorRecord* actor, float out[3]) {
  out[0] = actor->m_Position[0], out[1] = actor->m_Position[1], out[2] = actor->m_Position[2];
}
inline float& ItemActorHealth(ActorRecord* actor) { return actor->m_Health; }
// Takes damage from the actor's health, which stays a number within +-kHealthLimit.
inline void ItemActorTakeDamage(ActorRecord* actor, float damage) {
  actor->m_Health = HealthAfterDamage(actor->m_Health, damage);
}
inline int32_t& ItemActorDead(ActorRecord* actor) { return actor->m_Dead; }
// The player's own object, which never plays an item's impact sound.
inline ObjectRecord* ItemViewerObject() { return g_Viewer.m_Object; }

// Passes one text of the item record: an int32 length counting the zero, then the bytes. A
// stored length of 0, below 0 or above kItemTextBuffer fails the stream and leaves the text.
// Written, a longer text is cut to the buffer, logged once for each what ("item Door01 custom
// message").
void TransferItemText(std::string& text, const std::string& what);
// False once the stream has failed.
bool SaveGameOk();
// Whether the open savegame still holds bytes bytes after the read position.
bool SaveGameCanRead(int64_t bytes);
// Fails the stream: later transfers do nothing.
void SaveGameRefuse();

// The farthest a saved item position, or a sway about one, may lie from the world's origin.
constexpr float kItemMaxReach = 1.0e6f;
// What the base item's move values may be, from a script key or a savegame: a move box and
// the offset within it across the whole world (twice its 3000 extent), a drive speed and a
// snap-back speed of at most 1000 units a second (a level moves its items a few units a
// second; more sweeps a kinematic body past everything in one step).
constexpr float kItemMaxOffset = 6000.0f;
constexpr float kItemMaxMoveSpeed = 1000.0f;
// The longest frame of the item update (g_ItemFrameTime is held there).
constexpr float kItemFrameMost = 1.0f;

// A moving item's setting within low..high: one outside is held at the nearer end (one that is
// not a number at the end nearer 0), with a log line "<setter> : <name>: <field> <value> is
// held at <held>".
float HeldMoverValue(const char* setter, const std::string& name, const char* field, float value, float low,
                     float high);
// A path time above 0 as a moving item keeps it: held to at most kMoverMaxTime, and one too
// small to step by (below kMoverShortestTime) taken as kMoverShortestTime, each logged. A time
// not above 0 is returned as 0.
float MoverTimeToStepBy(const char* setter, const std::string& name, float time);

// The three angles an object is shown at, from its actor: pitch with the breath offset and
// the blast shake (15 x intensity^2 x offset), heading with its shake, bank as it is.
// (0, 0, 0) without an actor.
void ItemShownAngles(const ObjectRecord* object, float out[3]);
// Moves every own ("i") body of the object kinematically to the world point (x, y, z) (the
// physics gets (-x, y, -z)), with the object's box size as reach. Returns the sum of the move
// lengths the calls report.
float MoveItemMeshes(ObjectRecord* object, const float position[3]);
// Places an item's object at the world point: its actor (velocity not kept), then its bodies,
// the prop body (usePropBody) set to the point with the negated shown angles, else the own
// bodies moved kinematically.
void PlaceItemObject(ObjectRecord* object, const float position[3], bool usePropBody);
// The destruction check of the doors and moving items: while intact is set, clears it, replaces
// the object by its destruction props and touches the object. Runs once.
void DestroyItemObjectOnce(ObjectRecord* object, uint8_t& intact);
