// The per-frame update of placed objects (respawn, removal, pushes, floating).
#pragma once

void UpdateGameObjects();
