// The per-frame update of placed objects (respawn, removal, pushes, floating) and the spawn
// placement of actors.
#pragma once

struct ActorRecord;

void UpdateGameObjects();

// Puts the actor at the next respawn point of its list (single play: list 0; network server:
// its team's range of list 1); the player's body follows.
void PlacePlayerAtSpawn(ActorRecord* actor);
// 2: on a server, a bot's placement restarts both team indices at 1.
extern int g_SpawnMode;
// The running indices of the spawn placement: single play, team 1, team 2 (less 128); the level
// load sets them to 0.
extern int g_SpawnIndex[3];
