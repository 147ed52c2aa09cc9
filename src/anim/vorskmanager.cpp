// The character manager: loads a LightWave scene as a VorskCharacter, converts every object
// into a skinned mesh, gives each surface its material and texture slots and measures the
// model's bounds.
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "anim/lws.h"
#include "anim/vorsk.h"
#include "anim/vorskcharacter.h"
#include "platform/files/files.h"
#include "platform/gfx/gfx.h"
#include "render/materialtags.h"
#include "render/texturemanager.h"
#include "render/textures.h"
#include "shell/filestamp.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "shell/utils.h"

// The shot hit test's hit table (the renderer's CheckHitCharacters fills it per call).
VorskHitRecord g_VorskHits[kVorskHitRecords] = {};
int32_t g_VorskHitIndex = 0;

namespace {

constexpr int kPathBufferSize = 1024;
// The folders an object's images are looked for in, after TexturesDir.
constexpr const char* kImageFolders[] = {"data/objects/Addons/", "data/objects/SharedAnimStuff/"};

void ReleaseBuffers(VorskCharacter* c) {
  for (auto& row : c->vertexBuffers)
    for (GfxVertexBuffer*& buffer : row)
      if (buffer) {
        GfxReleaseVertexBuffer(buffer);
        buffer = nullptr;
      }
}

void ReleaseMeshes(VorskCharacter* c) {
  for (VorskLib*& mesh : c->meshes) {
    if (!mesh) break;
    delete mesh;
    mesh = nullptr;
  }
}

// The message of a scene reader's code.
std::string ErrorMessage(int code, const char* path) {
  // The reader's text without the line end it may carry.
  char reader[sizeof g_LwErrorText];
  snprintf(reader, sizeof reader, "%s", g_LwErrorText);
  for (size_t n = strlen(reader); n && (reader[n - 1] == '\n' || reader[n - 1] == '\r'); --n) reader[n - 1] = 0;
  char text[3 * 1024];
  switch (code) {
    case 1:
      snprintf(text, sizeof text, "File not found : '%s'", path);
      break;
    case 2:
      snprintf(text, sizeof text, "No LWSC Header : '%s'", path);
      break;
    case 3:
      snprintf(text, sizeof text, "Fileversion must be 3 : '%s'", path);
      break;
    case 4:
      snprintf(text, sizeof text, "'%s' File: '%s'", reader, path);
      break;
    default:  // 6 and 10, and the codes without a message of their own
      snprintf(text, sizeof text, "%s File : '%s'", reader, path);
      break;
  }
  return text;
}

// Loads the image from root + name into the slot. False (logged when the path is refused or
// too long) when it does not load; pathBuffer receives the path tried.
bool TryImage(TextureSlot* slot, cTextureManager* tm, const std::string& root, const char* recordFolder,
              const char* name, char* pathBuffer) {
  std::string path;
  if (!JoinDataPath(root, name, &path)) return false;
  if (path.size() >= (size_t)kPathBufferSize) {
    LogDebug("VorskManager : texture path longer than %d characters not tried: %.64s...\n", kPathBufferSize - 1,
             path.c_str());
    return false;
  }
  memcpy(pathBuffer, path.c_str(), path.size() + 1);
  // A folder without the picture (neither its TGA nor its DDS) is passed over without a line:
  // the search goes on to the next one.
  std::string dds = path.size() >= 4 ? path.substr(0, path.size() - 4) : path;
  dds += ".dds";
  if (!RegularFileAt(path.c_str()) && !RegularFileAt(dds.c_str())) return false;
  if (strlen(recordFolder) < (size_t)kTextureNameSize) strcpy(tm->m_Folders[slot->slotNumber], recordFolder);
  slot->used = Load_TGA(&slot->texture, pathBuffer, &slot->width, &slot->height, false);
  return slot->used != 0;
}

const char* FileOf(const VorskLib* mesh) { return mesh && mesh->object ? mesh->object->fileName : ""; }

// The stamps taken by the character loads of the CharacterStampScope living on this thread
// (null without one): the image search asks for the same folders and missing names again and
// again, each a path resolution and one or more stats.
thread_local std::unordered_map<std::string, FileStamp>* s_LoadStamps = nullptr;

FileStamp LoadStampOf(const std::string& path) {
  if (!s_LoadStamps) return StampOf(path.c_str());
  auto it = s_LoadStamps->find(path);
  if (it == s_LoadStamps->end()) it = s_LoadStamps->emplace(path, StampOf(path.c_str())).first;
  return it->second;
}

void AddSource(VorskCharacter* c, const std::string& path, const FileStamp& stamp) { c->AddSource(path, stamp); }

// The files the texture search reads for an image name (TryImage, then Load_TGA's DDS of the
// same base name first), whether or not they exist.
void AddImageSources(VorskCharacter* c, const char* imageName) {
  if (!imageName[0]) return;
  std::string roots[1 + sizeof kImageFolders / sizeof kImageFolders[0]] = {TexturesDir};
  for (size_t i = 0; i < sizeof kImageFolders / sizeof kImageFolders[0]; ++i)
    roots[i + 1] = WorkDir + "/" + kImageFolders[i];
  for (const std::string& root : roots) {
    std::string path;
    if (!JoinDataPath(root, imageName, &path) || path.size() >= (size_t)kPathBufferSize) continue;
    std::string dds = path.size() >= 4 ? path.substr(0, path.size() - 4) : path;
    dds += ".dds";
    AddSource(c, dds, LoadStampOf(dds));
    AddSource(c, path, LoadStampOf(path));
  }
}

uint32_t s_LoadCount = 0;  // the number of the last character load
std::atomic<uint32_t> s_Changes{0};  // loads and releases of any character

}  // namespace

CharacterStampScope::CharacterStampScope() : m_Outer(s_LoadStamps) {
  if (!m_Outer) s_LoadStamps = &m_Stamps;
}

CharacterStampScope::~CharacterStampScope() {
  if (!m_Outer) s_LoadStamps = nullptr;
}

VorskCharacter::~VorskCharacter() { Release(); }

uint32_t VorskCharacterChanges() { return s_Changes.load(std::memory_order_relaxed); }

void VorskCharacter::Release() {
  s_Changes.fetch_add(1, std::memory_order_relaxed);
  ReleaseBuffers(this);
  ReleaseMeshes(this);
  delete scene;
  scene = nullptr;
  sources.clear();
  loadNumber = 0;
}

void VorskCharacter::ReleaseVertexBuffers() { ReleaseBuffers(this); }

// A file that is not there is watched through the nearest folder above it that is: checking a
// folder's stamp needs no fresh listing, as a missing name's would, and a file or folder that
// appears in it changes the stamp.
void VorskCharacter::AddSource(const std::string& path, const FileStamp& stamp) {
  if (!stamp.exists) {
    std::string folder = path;
    for (size_t cut = folder.find_last_of("/\\"); cut != std::string::npos && cut > 0;
         cut = folder.find_last_of("/\\")) {
      folder.resize(cut);
      const FileStamp folderStamp = LoadStampOf(folder);
      if (folderStamp.exists) {
        AddSource(folder, folderStamp);
        return;
      }
    }
  }
  for (const VorskSourceFile& f : sources)
    if (f.path == path) return;
  sources.push_back({path, stamp});
}

bool VorskCharacter::SourcesUnchanged(std::unordered_map<std::string, FileStamp>* seen) const {
  if (!meshes[0] || loadNumber == 0) return false;
  for (const VorskSourceFile& f : sources) {
    if (!seen) {
      if (StampOf(f.path.c_str()) != f.stamp) return false;
      continue;
    }
    auto it = seen->find(f.path);
    if (it == seen->end()) it = seen->emplace(f.path, StampOf(f.path.c_str())).first;
    if (it->second != f.stamp) return false;
  }
  return true;
}

int VorskCharacter::LinkSceneObject(const char* itemName, VorskLib** meshList, int count) {
  if (!scene || !itemName) return 1;
  for (int i = 0; i < kLwsMaxObjects && scene->objects[i]; ++i) {
    LwsObject* o = scene->objects[i];
    if (!strcasecmp(o->itemName, itemName)) {
      o->attachedMeshes = meshList;
      o->attachedMeshCount = count;
      return 0;
    }
  }
  return 1;
}

int VorskManager::LoadCharacterTexture(const char* imageName, VorskLib*, int, const char* sceneFolder,
                                       char* pathBuffer) {
  cTextureManager* tm = GetTextureManager();
  pathBuffer[0] = 0;
  if (!imageName || !imageName[0]) return 0;  // no name: no texture
  TextureSlot* slot = tm->GetTexture(imageName, sceneFolder, false);
  if (slot && slot->used == 0) {
    bool loaded = TryImage(slot, tm, TexturesDir, TexturesDir.c_str(), imageName, pathBuffer);
    for (const char* folder : kImageFolders) {
      if (loaded) break;
      loaded = TryImage(slot, tm, WorkDir + "/" + folder, folder, imageName, pathBuffer);
    }
    if (loaded) {
      // The name goes only into a slot that was loaded for it.
      snprintf(slot->name, sizeof slot->name, "%s", imageName);
    } else {
      LogDebug("Can not load texture %s\n", pathBuffer);
      slot->used = 0;
      slot = tm->GetTexture("default.tga", sceneFolder, false);
      if (!slot || slot->used == 0) return 0;  // not loaded either: no texture
    }
  } else if (!slot) {
    LogDebug("Can not load texture %s\n", imageName);
    slot = tm->GetTexture("default.tga", sceneFolder, false);
    if (!slot || slot->used == 0) return 0;
  }
  // A pixel copy kept in memory goes (-1 marks a slot in use without one).
  if (slot->used != 0 && slot->used != 1 && slot->used != -1) {
    SafeFree(reinterpret_cast<void*>(slot->used));
    slot->used = 1;
  }
  return slot->slotNumber;
}

void VorskManager::LoadCharacter(VorskCharacter* c, const char* path, VorskCharacter* source) {
  const CharacterStampScope stamps;
  // 1. Release what the last load left.
  s_Changes.fetch_add(1, std::memory_order_relaxed);
  c->meshCount = 0;
  ReleaseBuffers(c);
  ReleaseMeshes(c);
  delete c->scene;
  c->scene = nullptr;
  c->meshes[0] = nullptr;
  c->name[0] = 0;
  c->sources.clear();
  if (++s_LoadCount == 0) s_LoadCount = 1;
  c->loadNumber = s_LoadCount;
  if (!path) path = "";

  // 2. The scene folder, separator included.
  std::string folder;
  if (const char* slash = strrchr(path, '/'))
    folder.assign(path, slash + 1);
  else if (const char* backslash = strrchr(path, '\\'))
    folder.assign(path, backslash + 1);

  // 3-5. The scene.
  c->vertexBuffersBuilt = 0;
  c->scene = new LwsScene();
  AddSource(c, path, StampOf(path));
  c->scene->Load(path, folder.c_str(), source ? source->scene : nullptr, nullptr);
  for (const auto& [objectPath, stamp] : c->scene->objectFiles) AddSource(c, objectPath, stamp);
  if (g_LwError != 0) {
    const std::string message = ErrorMessage(g_LwError, path);
    LogDebug("ERROR VorskManager : %s\n", message.c_str());
    LogLevel(5, "ERROR VorskManager : %s\n", message.c_str());
    return;
  }
  c->worldScaled = 0;

  // 7. One mesh per scene object.
  LwsScene* scene = c->scene;
  char pathBuffer[kPathBufferSize];
  for (int i = 0; i < kLwsMaxObjects && scene->objects[i] && c->meshCount < kVorskMaxMeshes - 1; ++i) {
    LwsObject* object = scene->objects[i];
    VorskLib* from = nullptr;
    if (source && source->meshes[0])
      for (int m = 0; m < kVorskMaxMeshes && source->meshes[m] && !from; ++m)
        if (!strcasecmp(FileOf(source->meshes[m]), object->fileName)) from = source->meshes[m];
    VorskLib* mesh = new VorskLib();
    mesh->Convert(scene, i, c->meshes, from, nullptr);
    if (!object->shared && object->lwo) object->lwo->ReleaseGeometry();

    for (VorskSurface* s : mesh->surfaces) {
      if (!s) break;
      if (!s->material) {
        s->material = new SurfaceMaterial{-1, -1};
        s->material->SpecialShader = GetMaterialShaders()->ParseMaterialTag(s->name, &s->material->ImpactMaterial);
      }
      if (!object->shared && object->fileName[0]) {
        for (int& t : s->textures) t = 0;
        for (int m = 0; m < c->meshCount; ++m) {
          const VorskLib* built = c->meshes[m];
          if (!FileOf(built)[0]) continue;
          for (const VorskSurface* other : built->surfaces) {
            if (!other) break;
            // The slots of a surface that names the same image for every map.
            bool same = true;
            for (int k = 0; k < 4 && same; ++k) same = !strcasecmp(other->textureNames[k], s->textureNames[k]);
            if (same) memcpy(s->textures, other->textures, sizeof s->textures);
          }
        }
        // Colour (also for an empty name), bump, specular, reflection.
        struct {
          int slot;
          bool always;
        } order[] = {{0, true}, {2, false}, {1, false}, {3, false}};
        for (const auto& o : order)
          if (s->textures[o.slot] == 0 && (o.always || s->textureNames[o.slot][0])) {
            AddImageSources(c, s->textureNames[o.slot]);
            s->textures[o.slot] = LoadCharacterTexture(s->textureNames[o.slot], mesh, 0, folder.c_str(), pathBuffer);
          }
      } else if (object->shared && source) {
        for (int m = 0; m < kVorskMaxMeshes && source->meshes[m]; ++m) {
          const VorskLib* other = source->meshes[m];
          const VorskSurface* match = nullptr;
          for (const VorskSurface* os : other->surfaces) {
            if (!os) break;
            if (!strcasecmp(os->name, s->name)) {
              match = os;
              break;
            }
          }
          if (match && !strcasecmp(FileOf(other), object->fileName)) {
            memcpy(s->textures, match->textures, sizeof s->textures);
            break;
          }
        }
      }
    }
    c->meshes[c->meshCount++] = mesh;
    c->meshes[c->meshCount] = nullptr;
  }

  // 8. Bounds in model units, from the first vertex on; a model without vertices keeps an
  // empty box (its minimum above its maximum).
  bool any = false;
  for (int a = 0; a < 3; ++a) {
    c->boundsMax[a] = -1000.0f;
    c->boundsMin[a] = 1000.0f;
    c->extents[a] = 0.0f;
  }
  for (int m = 0; m < c->meshCount; ++m) {
    const VorskLib* mesh = c->meshes[m];
    if (!FileOf(mesh)[0]) continue;
    for (const VorskSurface* s : mesh->surfaces) {
      if (!s) break;
      for (int j = 0; j < s->vertexCount; ++j) {
        const float* p = s->vertices[j].position;
        if (!any) {
          any = true;
          for (int a = 0; a < 3; ++a) c->boundsMin[a] = c->boundsMax[a] = p[a];
        }
        for (int a = 0; a < 3; ++a) {
          c->extents[a] = std::max(c->extents[a], std::fabs(p[a]));
          c->boundsMin[a] = std::min(c->boundsMin[a], p[a]);
          c->boundsMax[a] = std::max(c->boundsMax[a], p[a]);
        }
      }
    }
  }
}
