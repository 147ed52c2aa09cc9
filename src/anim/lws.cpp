// The LightWave scene reader of animated models. The file is read whole; tokens, numbers and
// rest-of-line values are taken from it with bounds, and a value longer than its field is cut
// with its rest skipped, so it never poses as the next key.
#include "anim/lws.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/files/files.h"
#include "script/script.h"
#include "shell/log.h"
#include "shell/startup.h"

namespace {

// Turns the text of a LightWave scene into a list of items, each with its model, motion and bones.
// Load takes one key at a time and passes it to the reader for that key; the readers share one
// position in the text, so each must take just its own values before the next one runs. The
// current item and current bone decide where a value is stored, so the order of lines in the scene
// matters. A fatal problem sets g_LwError and a stop flag, on which the readers return early and
// the key loop ends.
constexpr int kTokenSize = 1024;
constexpr size_t kMinKeyBytes = 20;  // the shortest "Key" line: "Key" and nine one-digit numbers

// A zero byte counts as a separator, so a token never holds one and the string functions see it
// whole.
bool IsSeparator(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0; }

// The number at the start of text by the scene rule: sign, digits, and for floats a fraction
// and an exponent; the rest of the token is ignored, and text that does not start with a
// number reads 0.
size_t NumberPrefix(const char* text, bool fraction) {
  size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  size_t digits = 0;
  while (text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  // Without fraction the scan stops at the point, so "1.5" read as an integer gives 1.
  if (fraction && text[i] == '.') {
    ++i;
    while (text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (!digits) return 0;
  if (fraction && (text[i] == 'e' || text[i] == 'E')) {
    // The exponent counts only with a digit of its own: "12e+" gives length 2, while "-12.5e+3abc"
    // gives 8. Callers cut the token there, which also keeps strtof from taking forms such as
    // "0x10" (read as 0) or "nan".
    size_t j = i + 1;
    if (text[j] == '+' || text[j] == '-') ++j;
    if (text[j] >= '0' && text[j] <= '9') {
      while (text[j] >= '0' && text[j] <= '9') ++j;
      i = j;
    }
  }
  return i;
}

}  // namespace

// Each envelope's key array belongs to the motion. The prev and next links point into that same
// array and need no freeing of their own.
LwsMotion::~LwsMotion() {
  for (LwsEnvelope& e : channels) delete[] e.keys;
}

// A shared model belongs to an item of the scene given as shareFrom, so that scene must outlive
// this one.
LwsObject::~LwsObject() {
  if (!shared) delete lwo;
}

LwsScene::~LwsScene() { Release(); }

void LwsScene::Release() {
  // The list ends at its first null, which NewItem writes behind each item it adds.
  for (int i = 0; i < kLwsMaxObjects && objects[i]; ++i) {
    delete objects[i];
    objects[i] = nullptr;
  }
  m_ObjectCount = 0;
  // Both pointers lead into the items just deleted and would dangle.
  currentObject = nullptr;
  currentBone = nullptr;
}

// Takes the next token; buf may be null to drop it. The result tells whether text is left behind
// the token, not whether one was found: a key that ends exactly at the end of the file returns
// false, and a loop on this call does not handle it. With expected given, a different token sets
// code 4 and the stop flag.
bool LwsScene::ReadToken(char* buf, int limit, const char* expected) {
  char token[kTokenSize];
  size_t n = m_Text.size();
  while (m_Pos < n && IsSeparator(m_Text[m_Pos])) ++m_Pos;
  size_t length = 0;
  while (m_Pos < n && !IsSeparator(m_Text[m_Pos])) {
    if (length < kTokenSize - 1) token[length++] = (char)m_Text[m_Pos];
    ++m_Pos;
  }
  token[length] = 0;
  bool more = m_Pos < n;
  if (buf && limit > 0) {
    const size_t copied = std::min(length, (size_t)limit - 1);
    memcpy(buf, token, copied);
    buf[copied] = 0;
  }
  // Compares the token itself, not the copy in buf, which a small limit may have cut.
  if (expected && strcmp(token, expected) != 0) {
    SetLwError(4, "bad token \"%s\" must be \"%s\"\n", token, expected);
    m_Stop = true;
  }
  return more;
}

int32_t LwsScene::ReadInt() {
  char token[kTokenSize];
  ReadToken(token, sizeof token);
  size_t length = NumberPrefix(token, false);
  if (!length) return 0;
  token[length] = 0;
  errno = 0;
  long long v = strtoll(token, nullptr, 10);
  // strtoll stops at its own limits on overflow, so these two tests clamp a number of any length.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return (int32_t)v;
}

float LwsScene::ReadFloat(const char* what) {
  char token[kTokenSize];
  ReadToken(token, sizeof token);
  size_t length = NumberPrefix(token, true);
  if (!length) return 0.0f;
  token[length] = 0;
  float v = strtof(token, nullptr);
  // Text beyond float, such as "1e50", reads 0, but a finite value past kLwsMostValue is held at
  // that limit with its sign.
  if (std::isinf(v)) {
    LogLevel(1, "LwsScene: \"%.60s\" in \"%s\" is beyond the float range; read as 0\n", token, m_Path.c_str());
    return 0.0f;
  }
  if (std::fabs(v) > kLwsMostValue) {
    const float held = v < 0.0f ? -kLwsMostValue : kLwsMostValue;
    LogLevel(1, "LwsScene: %s %g in \"%s\" is outside %g to %g; %g is used\n", what ? what : "a value", (double)v,
             m_Path.c_str(), (double)-kLwsMostValue, (double)kLwsMostValue, (double)held);
    return held;
  }
  return v;
}

// Stops before the line end, which the next ReadToken skips. Line feeds ahead of the value are
// skipped too, so after a key alone on its line the next line is taken; a carriage return is not
// skipped, so in a file with CRLF line ends such a value is empty. A null buf just drops the text.
void LwsScene::ReadLine(char* buf, int limit) {
  size_t n = m_Text.size();
  while (m_Pos < n && (m_Text[m_Pos] == ' ' || m_Text[m_Pos] == '\t' || m_Text[m_Pos] == '\n')) ++m_Pos;
  size_t start = m_Pos;
  while (m_Pos < n && m_Text[m_Pos] != '\n' && m_Text[m_Pos] != '\r') ++m_Pos;
  if (buf && limit > 0) {
    size_t length = m_Pos - start;
    size_t cap = (size_t)limit - 1 < kTokenSize - 1 ? (size_t)limit - 1 : kTokenSize - 1;
    if (length > cap) length = cap;
    memcpy(buf, m_Text.data() + start, length);
    buf[length] = 0;
  }
}

// Reads from NumChannels to the closing brace of the last channel. The caller owns the result;
// null means the stop flag is set, and the unique_ptr has freed what was read so far. A channel
// count of zero or less gives a motion without any keys read.
LwsMotion* LwsScene::ReadMotion() {
  auto motion = std::make_unique<LwsMotion>();
  ReadToken(nullptr, 0, "NumChannels");
  if (m_Stop) return nullptr;
  int32_t channels = ReadInt();
  if (channels > kLwsChannels) {
    SetLwError(5, "many channels in motion %d\n", channels);
    m_Stop = true;
    return nullptr;
  }
  for (int32_t i = 0; i < channels; ++i) {
    ReadToken(nullptr, 0, "Channel");
    if (m_Stop) return nullptr;
    int32_t c = ReadInt();
    // The number indexes the channels array. It is checked apart from the count, since three
    // channels may well be numbered 0, 4 and 8.
    if (c < 0 || c >= kLwsChannels) {
      SetLwError(11, "channel %d outside 0 to 8 in \"%s\"\n", c, m_Path.c_str());
      m_Stop = true;
      return nullptr;
    }
    ReadToken(nullptr, 0, "{");
    // The test between the two reads keeps a second mismatch from overwriting the text of the
    // first error.
    if (!m_Stop) ReadToken(nullptr, 0, "Envelope");
    if (m_Stop) return nullptr;
    int32_t count = ReadInt();
    size_t rest = m_Text.size() - m_Pos;
    // Bounds the allocation by what the file can hold: with 1000 bytes left, a count above 50 is
    // refused before any memory is taken.
    if (count < 0 || (size_t)count > rest / kMinKeyBytes) {
      SetLwError(11, "key count %d outside 1 to %zu (the rest of the file) in \"%s\"\n", count, rest / kMinKeyBytes,
                 m_Path.c_str());
      m_Stop = true;
      return nullptr;
    }
    if (count == 0) count = 1;  // an envelope holds at least one key
    LwsEnvelope& envelope = motion->channels[c];
    delete[] envelope.keys;  // a channel given twice keeps the later one
    // The array is stored in the motion before its keys are read, so an early return frees it
    // through the destructor.
    envelope.keys = new LwsKey[count];
    envelope.keyCount = count;
    for (int32_t k = 0; k < count; ++k) {
      ReadToken(nullptr, 0, "Key");
      if (m_Stop) return nullptr;
      LwsKey& key = envelope.keys[k];
      key.value = ReadFloat("a key's value");
      key.time = ReadFloat("a key's time");
      key.shape = ReadInt();
      for (float& p : key.p) p = ReadFloat("a key's parameter");
      // These three repeat the first three parameters, whatever the key's shape.
      key.tension = key.p[0];
      key.continuity = key.p[1];
      key.bias = key.p[2];
      key.prev = k > 0 ? &envelope.keys[k - 1] : nullptr;
      // The next key is not read yet, but its place is fixed because the array never grows. The
      // first key has no prev and the last no next.
      key.next = k + 1 < count ? &envelope.keys[k + 1] : nullptr;
    }
    ReadToken(nullptr, 0, "Behaviors");
    if (m_Stop) return nullptr;
    envelope.preBehavior = ReadInt();
    envelope.postBehavior = ReadInt();
    ReadToken(nullptr, 0, "}");
    if (m_Stop) return nullptr;
  }
  return motion.release();
}

// Needs a current item. Reads the bone's keys up to BoneMotion, which ends the record; lines that
// follow, such as ParentItem and HLimits, come back to Load and reach the bone through
// currentBone. A bone cut off by the end of the file is still kept, but one whose motion fails is
// dropped.
bool LwsScene::ReadBone() {
  auto bone = std::make_unique<LwsBone>();
  char token[kTokenSize];
  while (ReadToken(token, sizeof token)) {
    if (!strcmp(token, "BoneName")) {
      ReadLine(bone->name, sizeof bone->name);
    } else if (!strcmp(token, "BoneRestPosition")) {
      for (float& f : bone->restPosition) f = ReadFloat("BoneRestPosition");
    } else if (!strcmp(token, "BoneRestDirection")) {
      for (float& f : bone->restDirection) f = ReadFloat("BoneRestDirection");
    } else if (!strcmp(token, "BoneRestLength")) {
      bone->restLength = ReadFloat("BoneRestLength");
    } else if (!strcmp(token, "BoneWeightMapName")) {
      ReadLine(bone->weightMapName, sizeof bone->weightMapName);
    } else if (!strcmp(token, "BoneMotion")) {
      bone->motion.reset(ReadMotion());
      if (m_Stop) return false;
      break;
    } else {
      ReadLine(nullptr, 0);
    }
  }
  // Taken before the move, which leaves the unique_ptr empty; the bone itself stays in place when
  // the vector grows.
  currentBone = bone.get();
  currentObject->bones.push_back(std::move(bone));
  return true;
}

bool LwsScene::NewItem() {
  // One slot stays free for the null that ends the list.
  if (m_ObjectCount >= kLwsMaxObjects - 1) {
    SetLwError(11, "more than %d items in \"%s\"\n", kLwsMaxObjects - 1, m_Path.c_str());
    m_Stop = true;
    return false;
  }
  LwsObject* item = new LwsObject;
  objects[m_ObjectCount++] = item;
  objects[m_ObjectCount] = nullptr;
  currentObject = item;
  // Otherwise a ParentItem line of the new item would go to the last bone of the item before it.
  currentBone = nullptr;
  return true;
}

// Finds and loads the current item's model. False when a failure ends the scene load.
bool LwsScene::LoadObject(LwsObject* item, const char* prefix, LwsScene* shareFrom, FILE* log) {
  if (shareFrom) {
    for (int i = 0; i < kLwsMaxObjects && shareFrom->objects[i]; ++i)
      if (!strcasecmp(shareFrom->objects[i]->fileName, item->fileName)) {
        // The first item of that name, in any letter case, gives its model, even if that is null.
        // No file is looked for and none is added to objectFiles.
        item->lwo = shareFrom->objects[i]->lwo;
        item->shared = 1;
        return true;
      }
  }
  // Tries one place: true when the file was found (loaded or failed), with the model kept
  // only when it loaded.
  auto tryLoad = [&](const std::string& root, bool* failed) {
    std::string path;
    if (!JoinDataPath(root, item->fileName, &path)) {
      SetLwError(6, "can't open \"%s%s\" file\n", root.c_str(), item->fileName);
      return false;
    }
    // Noted before the load, so the list also holds places where no file could be opened.
    objectFiles.emplace_back(path, StampOf(path.c_str()));
    auto lwo = std::make_unique<Lwo>();
    Lwo::Result result = lwo->Load(path.c_str(), log);
    if (result == Lwo::kNotOpened) return false;
    if (result == Lwo::kFailed) {
      *failed = true;
      // A broken file counts as found: the search ends there, and a good file of the same name in
      // a later folder is not tried.
      return true;
    }
    item->lwo = lwo.release();
    return true;
  };
  bool failed = false;
  // An object of more than one layer fails the scene wherever it stands: the clearing below
  // must not let a later object hide it.
  if (g_LwError == 10 && m_LayersError.empty()) m_LayersError = g_LwErrorText;
  g_LwError = 0;
  if (!tryLoad(prefix ? prefix : "", &failed) && !tryLoad(WorkDir + "/data/objects/Addons", &failed)) {
    g_LwError = 0;
    if (!tryLoad(WorkDir + "/data/objects/SharedAnimStuff", &failed)) {
      std::string path;
      if (!JoinDataPath(WorkDir + "/data/objects/SharedAnimStuff", item->fileName, &path))
        path = WorkDir + "/data/objects/SharedAnimStuff/" + item->fileName;
      LogDebug("Can not find object : %s\n", path.c_str());
      // The item goes on without a model wherever it stands in the scene: the failed look-ups
      // leave no code behind, so a missing last object fails the scene no more than a missing
      // first one.
      g_LwError = 0;
      g_LwErrorText[0] = 0;
      return true;
    }
  }
  if (failed) {
    // Codes 7 and 8 keep theirs; a broken object carries its text under code 6.
    if (g_LwError != 7 && g_LwError != 8) g_LwError = 6;
    m_Stop = true;
    return false;
  }
  if (item->lwo && item->lwo->currentLayer) {
    // Drops any parent the object file gave its layer, so that only a ParentItem line of the scene
    // sets one.
    item->lwo->currentLayer->parent = -1;
    item->lwo->currentLayer->parentObject = -1;
  }
  return true;
}

// Splits a hexadecimal id into type (top 4 bits), bone (12 bits) and object (low 16 bits):
// "40020001" gives type 4, bone 2, object 1, and "10000003" gives type 1, bone 0, object 3. The
// result goes to the current bone if there is one, else to the current item, which must exist.
void LwsScene::ParentItem() {
  char token[kTokenSize];
  ReadToken(token, sizeof token);
  char hex[9];
  size_t n = 0;
  while (n < 8 && isxdigit((unsigned char)token[n])) hex[n] = token[n], ++n;
  hex[n] = 0;
  uint32_t id = n ? (uint32_t)strtoul(hex, nullptr, 16) : 0;
  int32_t type = (int32_t)(id >> 28), bone = (int32_t)((id >> 16) & 0xFFF), object = (int32_t)(id & 0xFFFF);
  if (currentBone) {
    // A bone takes only a parent of type 4; with another type it keeps what it had.
    if (type == 4) currentBone->parent = bone;
    return;
  }
  if (type != 1 && type != 4) return;
  LwsObject* item = currentObject;
  // With a loaded model the parent is kept in its layer; an item known by its name alone keeps it
  // in its own fields.
  if (item->fileName[0] && item->lwo) {
    if (LwoLayer* layer = item->lwo->currentLayer) {
      layer->parentType = type;
      layer->parent = bone;
      layer->parentObject = object;
    }
  } else if (item->itemName[0]) {
    item->parentType = type;
    item->parentBone = bone;
    item->parentObject = object;
  }
}

// Can be called again on the same scene. A failure while reading keys keeps the items read so far,
// so the caller has to look at g_LwError rather than at the item list.
void LwsScene::Load(const char* path, const char* prefix, LwsScene* shareFrom, FILE* log) {
  // Items that name one object file, or files of the same bytes, get copies of one read: each
  // item owns its model (ParentItem writes into it, the character manager strips it), and
  // they all come out as the first one.
  const LwoCopyScope copies;
  Release();
  objectFiles.clear();
  g_LwError = 0;
  m_Path = path;
  // A flag left by an earlier stopped load would end this one before its first key.
  m_Stop = false;
  m_Pos = 0;
  m_Text.clear();
  m_LayersError.clear();
  if (!ReadFileBytes(path, &m_Text)) {
    g_LwError = 1;
    LogDebug("Can not find scene : %s\n", path);
    return;
  }
  if (log) fprintf(log, "Loading              \"%s\"\n", path);
  firstFrame = lastFrame = frameStep = previewFirstFrame = previewLastFrame = previewFrameStep = 0;
  currentFrame = framesPerSecond = 0;
  currentObject = nullptr;
  currentBone = nullptr;

  char token[kTokenSize];
  ReadToken(token, sizeof token);
  if (strcmp(token, "LWSC") != 0) {
    g_LwError = 2;
  } else if (ReadInt() != 3) {
    g_LwError = 3;
  } else {
    struct FrameKey {
      const char* key;
      int32_t* field;
    } frameKeys[] = {{"FirstFrame", &firstFrame},
                     {"LastFrame", &lastFrame},
                     {"FrameStep", &frameStep},
                     {"PreviewFirstFrame", &previewFirstFrame},
                     {"PreviewLastFrame", &previewLastFrame},
                     {"PreviewFrameStep", &previewFrameStep},
                     {"CurrentFrame", &currentFrame},
                     {"FramesPerSecond", &framesPerSecond}};
    while (!m_Stop && ReadToken(token, sizeof token)) {
      bool done = false;
      for (const FrameKey& k : frameKeys)
        if (!strcmp(token, k.key)) {
          *k.field = ReadInt();
          done = true;
          break;
        }
      if (done) continue;
      // Camera lines make and fill items only while g_ScriptLoaded is 0.
      const bool cameras = g_ScriptLoaded == 0;
      if (!strcmp(token, "PivotPosition") || !strcmp(token, "PivotRotation")) {
        if (currentObject) {
          // The sixth letter tells the two keys apart.
          float* out = token[5] == 'P' ? currentObject->pivotPosition : currentObject->pivotRotation;
          for (int i = 0; i < 3; ++i) out[i] = ReadFloat(token);
        }
      } else if (!strcmp(token, "UseBonesFrom")) {
        if (currentObject) {
          int32_t v = ReadInt();
          // Stored one lower than in the file: 3 becomes 2 and 0 becomes -1. INT32_MIN, which
          // ReadInt can return by clamping, is kept because subtracting would overflow.
          currentObject->useBonesFrom = v == INT32_MIN ? INT32_MIN : v - 1;
        }
      } else if (cameras && !strcmp(token, "AddCamera")) {
        NewItem();
      } else if (!strcmp(token, "AddNullObject")) {
        if (NewItem()) ReadLine(currentObject->itemName, sizeof currentObject->itemName);
      } else if (!strcmp(token, "LoadObjectLayer")) {
        if (!NewItem()) break;
        ReadInt();
        char objectPath[kTokenSize];
        ReadLine(objectPath, sizeof objectPath);
        // Only the file name is kept, as LoadObject searches its own folders:
        // "Objects\Char\head.lwo" becomes "head.lwo". A slash is looked for only when there is no
        // backslash.
        const char* name = strrchr(objectPath, '\\');
        if (!name) name = strrchr(objectPath, '/');
        snprintf(currentObject->fileName, sizeof currentObject->fileName, "%s", name ? name + 1 : objectPath);
        // The result can be ignored, since a failure also sets the stop flag that the loop tests.
        LoadObject(currentObject, prefix, shareFrom, log);
      } else if (!currentObject) {
        // Must stay ahead of the branches below, which use currentObject without a test.
        ReadLine(nullptr, 0);
      } else if (!strcmp(token, "ObjectMotion") || (cameras && !strcmp(token, "CameraMotion"))) {
        currentObject->motion.reset(ReadMotion());
      } else if (cameras && !strcmp(token, "CameraName")) {
        ReadLine(currentObject->itemName, sizeof currentObject->itemName);
      } else if (!strcmp(token, "AddBone")) {
        ReadBone();
      } else if (!strncmp(token, "Add", 3)) {
        // Any other "Add" key ends the current bone, so later lines do not change it. This prefix
        // test has to follow those for the full names, or it would catch AddBone too.
        currentBone = nullptr;
      } else if (!strcmp(token, "ParentItem")) {
        ParentItem();
      } else if (!strcmp(token, "HLimits") || !strcmp(token, "PLimits") || !strcmp(token, "BLimits")) {
        if (currentBone) {
          float* out = token[0] == 'H' ? currentBone->hLimits : token[0] == 'P' ? currentBone->pLimits
                                                                                 : currentBone->bLimits;
          out[0] = ReadFloat(token);
          out[1] = ReadFloat(token);
        }
      } else {
        ReadLine(nullptr, 0);
      }
    }
    if (g_LwError == 10 && m_LayersError.empty()) m_LayersError = g_LwErrorText;
    // The saved layer error returns only if no other code stands. It passes through "%s" because
    // its text may hold percent signs.
    if (g_LwError == 0 && !m_LayersError.empty()) SetLwError(10, "%s", m_LayersError.c_str());
    if (log) {
      fprintf(log, "FirstFrame:          %d\n", firstFrame);
      fprintf(log, "LastFrame:           %d\n", lastFrame);
      fprintf(log, "FrameStep:           %d\n", frameStep);
      fprintf(log, "FramesPerSecond:     %d\n", framesPerSecond);
      fprintf(log, "Objects:             %d\n", m_ObjectCount);
      fprintf(log, "\n");
    }
  }
  // The swap gives the memory back, where clear would keep the capacity for as long as the scene
  // lives.
  std::vector<uint8_t>().swap(m_Text);
}
