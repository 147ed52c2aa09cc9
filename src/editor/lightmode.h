// Light mode: the level's static and dynamic lights and the rooms' face ambient colours.
#pragma once

struct LightRecord;

// The table Light mode edits (static while g_EditStaticLights is set) and its size: 800
// records for the static table, 50 for the dynamic one.
LightRecord* EditedLightTable();
int EditedLightTableSize();
// Moves the current light of the edited table by g_EditStepSize: '1' / '2' x + / -, '4' / '5'
// y, '7' / '8' z. Nothing for other keys or when g_EditLight lies outside the table.
void MoveCurrentLight(int key);
