// Samples played by level scripts: the PlaySample and PlaySampleLoop lines of triggers and of
// scripted sequences.
//
// Sample names come from Script.txt, so they become paths only inside data/sound: a name with
// a drive letter or a ".." that climbs out of the folder is refused (logged) and nothing is
// loaded; the play then fails and Error.wav stands in. A source named "NULL" is a voice: it
// plays once, without position or attenuation. Otherwise the sample plays at the source once
// (PlaySample) or looping (PlaySampleLoop), attenuated over 32 units.
#include <strings.h>

#include <string>

#include "items/items.h"
#include "platform/files/files.h"
#include "script/script.h"
#include "shell/langfiles.h"
#include "shell/log.h"
#include "shell/sound.h"
#include "shell/startup.h"

namespace {

constexpr float kVoiceRange = 50000.0f;
constexpr float kSourceRange = 32.0f;

bool FileReadable(const std::string& path) {
  FILE* file = OpenFile(path, "rb");
  if (!file) return false;
  fclose(file);
  return true;
}

// Loads data/sound/[language/]sample under the name sample; false when refused. A voice
// (languageFolder given) is looked for in the folder of the offered voice language that the
// name stands for (English for any other name), then in English, then in data/sound itself.
bool LoadScriptSample(const char* sample, const char* languageFolder) {
  const std::string root = WorkDir + "/data/sound";
  std::string path;
  if (languageFolder &&
      JoinDataPath(root, std::string(OfferedVoiceLanguage(languageFolder)) + "/" + sample, &path)) {
    // A voice language without the sample speaks it in English.
    std::string english;
    if (JoinDataPath(root, std::string("English/") + sample, &english))
      path = LanguageFileOrEnglish(path, english, "voice sample");
    if (FileReadable(path)) {
      g_SoundManager->LoadWav(path.c_str(), sample);
      return true;
    }
  }
  if (!JoinDataPath(root, sample, &path)) {
    LogDebug("PlaySample: sample name %s refused", sample);
    return false;
  }
  g_SoundManager->LoadWav(path.c_str(), sample);
  return true;
}

// Error.wav once, without position, in the owner's slot when one is given.
int PlayErrorSample(int32_t* owner) {
  LoadScriptSample("Error.wav", nullptr);
  return g_SoundManager->PlaySound("Error.wav", 0, kSoundFlagNoAttenuation, 1.0f, 0.0f, 0.0f, 0.0f, kVoiceRange,
                                   1, owner);
}

// The position of the spawn, else the trigger centre, else the item named source.
bool FindSoundSource(const char* source, float out[3]) {
  if (const SpawnRecord* spawn = FindSpawnByName(source)) {
    for (int i = 0; i < 3; ++i) out[i] = spawn->position[i];
    return true;
  }
  if (const TriggerRecord* trigger = FindTriggerByName(source)) {
    for (int i = 0; i < 3; ++i) out[i] = trigger->centre[i];
    return true;
  }
  if (cItem_class* item = FindItemByName(source)) {
    item->GetPosition(out);
    return true;
  }
  return false;
}

}  // namespace

int PlayScriptSample(const char* sample, const char* source, bool loop, const char* languageFolder,
                     int32_t* owner) {
  if (!g_SoundManager) return -1;
  if (!sample) sample = "";
  if (!source) source = "";
  int instance = -1;
  if (strcasecmp(source, "NULL") == 0) {
    if (LoadScriptSample(sample, languageFolder))
      instance = g_SoundManager->PlaySound(sample, 0, kSoundFlagNoAttenuation, 1.0f, 0.0f, 0.0f, 0.0f,
                                           kVoiceRange, 1, owner);
    if (instance == -1) instance = PlayErrorSample(owner);
    if (owner) *owner = instance;
    return instance;
  }
  float position[3];
  // An item source finds none in the level editor, which makes no items: no fault there.
  if (!FindSoundSource(source, position)) {
    if (ScriptLogsMissingItems()) LogDebug("PlaySample %s not found!", source);
    return -1;
  }
  if (LoadScriptSample(sample, languageFolder))
    instance = g_SoundManager->PlaySound(sample, 0, loop ? kSoundFlagLoop : 0, 1.0f, -position[0], -position[1],
                                         -position[2], kSourceRange, 1);
  if (instance == -1) instance = PlayErrorSample(nullptr);
  return instance;
}
