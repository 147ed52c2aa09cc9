// The character manager: a LightWave scene loaded as an animated model (VorskCharacter), one
// skinned mesh per scene object, with a material record and texture-slot numbers on every
// surface. Every animated model of the game is one.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/filestamp.h"

class LwsScene;
struct VorskLib;
struct GfxVertexBuffer;

constexpr int kVorskMaxMeshes = 1000;
constexpr int kVorskBufferMeshes = 50;    // meshes with cached vertex buffers
constexpr int kVorskBufferSurfaces = 10;  // cached surfaces of each

// A file a model was made from, or looked for and not found, with its stamp from before the read.
struct VorskSourceFile {
  std::string path;
  FileStamp stamp;
};

// One loaded model. Loaded when meshes[0] is not null. Shares nothing by reference count: a
// character loaded against a source must be released before the source.
struct VorskCharacter {
  LwsScene* scene = nullptr;                    // the scene of the last load; owned
  VorskLib* meshes[kVorskMaxMeshes] = {};       // one per scene object, null-ended; owned
  int32_t meshCount = 0;
  float boundsMax[3] = {};                      // over all vertex positions at load time
  float boundsMin[3] = {};
  union {
    float extents[3] = {};                      // largest absolute coordinate per axis
    float extent[3];                            // the same, by the name the level loader reads
  };
  int32_t lodCount = 0;
  // Per-surface vertex buffers of the first meshes (the renderer fills them; released here).
  GfxVertexBuffer* vertexBuffers[kVorskBufferMeshes][kVorskBufferSurfaces] = {};
  uint8_t vertexBuffersBuilt = 0;
  char name[131] = "";                          // the prop the model was loaded for
  int32_t failed = 0;
  int32_t worldScaled = 0;                      // vertices scaled to world units by physics
  // Every file the last load read or looked for (the scene, its objects in every place tried,
  // and the images of its surfaces in every place and form the texture search tries), each
  // once; the number of that load (never 0). Release clears both.
  std::vector<VorskSourceFile> sources;
  uint32_t loadNumber = 0;

  VorskCharacter() = default;
  // The same work as Release. (Copying copies pointers: tables clear a record by assigning
  // an empty one over it. Moving does the same with the pointers and takes the lists.)
  ~VorskCharacter();
  VorskCharacter(const VorskCharacter&) = default;
  VorskCharacter& operator=(const VorskCharacter&) = default;
  VorskCharacter(VorskCharacter&&) = default;
  VorskCharacter& operator=(VorskCharacter&&) = default;
  // Releases the vertex buffers, meshes and scene; the record stays usable for another load.
  void Release();
  // Adds a file to sources (once); one that is not there is watched through its folder, whose
  // stamp changes when a file appears in it.
  void AddSource(const std::string& path, const FileStamp& stamp);
  // Releases only the vertex buffers (the renderer makes them again on the next draw).
  void ReleaseVertexBuffers();
  // Whether a load left a model whose files all still have the stamps they had when it read
  // them (a file changed, appeared or went away: false). False for an empty record. seen (may
  // be null) keeps the stamps taken, for checks of several models in one go.
  bool SourcesUnchanged(std::unordered_map<std::string, FileStamp>* seen = nullptr) const;
  // Links meshList (count meshes) to the first scene item named itemName (any letter case):
  // posing that item skins them with its skeleton. 0 found, 1 not found.
  int LinkSceneObject(const char* itemName, VorskLib** meshList, int count);
};

// Counts the changes of what characters hold: every load and every release of any character.
// A table of characters indexed by their names and meshes (the prop models') rebuilds its
// index when the count moved.
uint32_t VorskCharacterChanges();

// While one lives on this thread, the character loads take the stamp of each file their image
// search looks at (and of the folders above missing ones) once, not once per model: for a
// level load, which reads no file it also writes. Without one, each load keeps its own.
class CharacterStampScope {
public:
  CharacterStampScope();
  ~CharacterStampScope();
  CharacterStampScope(const CharacterStampScope&) = delete;
  CharacterStampScope& operator=(const CharacterStampScope&) = delete;

private:
  std::unordered_map<std::string, FileStamp> m_Stamps;
  std::unordered_map<std::string, FileStamp>* m_Outer;
};

struct VorskManager {
  // Loads the scene at path into character (releasing what it held), sharing objects and
  // textures with source (may be null). Failures are logged; success is meshes[0] != null.
  static void LoadCharacter(VorskCharacter* character, const char* path, VorskCharacter* source);
  // The texture-slot number of an image (loaded from TexturesDir, "data/objects/Addons/" or
  // "data/objects/SharedAnimStuff/"), else of "default.tga" (0 when that is not loaded).
  // pathBuffer (1024 characters) receives the last path tried; mesh and surface are unused.
  static int LoadCharacterTexture(const char* imageName, VorskLib* mesh, int surface, const char* sceneFolder,
                                  char* pathBuffer);
};

// The hit table of one shot test against a model's triangles (the renderer's character hit
// test): every triangle hit writes its record at the current index, which moves on (up to
// the last record, where it stays) only for a hit nearer than all earlier ones of the call.
struct VorskHitRecord {
  float point[3];   // where the segment meets the triangle's plane
  float normal[3];  // the triangle's unit plane normal
};
constexpr int kVorskHitRecords = 50;
extern VorskHitRecord g_VorskHits[kVorskHitRecords];
extern int32_t g_VorskHitIndex;
