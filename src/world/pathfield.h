// The AI path field: the invisible mesh bots and script-driven characters find their way over,
// modelled as the polygons of "Paths.lwo" in the level folder (each polygon one field).
#pragma once

// Converts levelFolder + "Paths.lwo" (levelFolder ends with its separator) into the object
// file TempDir + "/.brk", loads it as g_PathObject and rebuilds the path finder's adjacency
// from its faces. A missing file leaves g_PathObject and the path finder as they were; a
// file without fields empties g_PathObject. Returns 1 when the path object was loaded.
int LoadAiPathField(const char* levelFolder);
