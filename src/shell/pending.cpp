// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "shell/input.h"
#include "shell/utils.h"


int PrintText(const char*, float, float, int) { return 0; }

#include "shell/levelchange.h"
#include "shell/objupdate.h"
#include "shell/screenshot.h"
#include "shell/sound.h"

cSoundManager* g_SoundManager = nullptr;
void cSoundManager::LoadAllSounds() {}
int cSoundManager::PlaySound(const char*, int, int, float, float, float, float, float, void*) { return -1; }
void cSoundManager::SetVolume(int, float) {}
void cSoundManager::StopAll() {}
void cSoundManager::Update() {}
void cSoundManager::PlayMusic(const char*) {}
void cSoundManager::Exit() {}

int g_currentLevel = -1;
int g_continueLevel = 0;
void BuildMissionList() {}
void CheckLevelChange(int) {}

void UpdateGameObjects() {}

void TakeScreenshot() {}

#include "shell/console.h"

void consoleDraw(ConsoleRecord*) {}
