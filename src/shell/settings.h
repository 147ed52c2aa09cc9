// The game's settings: plain globals with built-in defaults. The same name is the
// preferences key and, where the console exposes it, the console variable.
#pragma once
#include <cstdint>

// g_MakeLogFile and g_DebugLevel are settings too; the log's core keeps them.
#include "platform/system/log.h"

// Applies the preferences list g_Prefs (shell/prefs.h) to the settings and to the movement
// key bindings (when g_KeyBindings exists). A key missing from the list leaves its variable
// as it is. Values are checked first: numbers are truncated toward zero and clamped into
// the variable's range (NaN is refused), a screen size outside 1..16384, a key code outside
// 0..255 and a language name that is not a plain file name are refused with a log line and
// the variable keeps its value; texts are cut to 255 characters. Also sets g_NFN to "file1".
void LoadPrefs();
// Puts every stored setting into g_Prefs, in the order of the key table, so that a new file
// lists them in that order. Sets g_FirstRun to 0 and raises a negative g_UseShader to 0.
void StorePrefs();
// A number given to the setting that the preferences key name stores, held as LoadPrefs holds
// the key when it reads it (its range; a negative mouse speed is the slowest step). True when
// the key has such a rule and the value changed; false for every other name.
bool HoldPrefNumber(const char* name, double* value);

// Preferences keys, in the order they are stored.
extern char g_ServerName[256];
extern char g_PlayerName[256];
extern char g_voicesLanguage[256];
extern char g_subtitleLanguage[256];
extern uint32_t Screen_Width;
extern uint32_t Screen_Height;
extern uint32_t g_ShowLauncher;
extern uint32_t g_ShowLights;
extern int16_t print_loadtext;
extern uint32_t g_MouseSense;
extern float g_mastervolume;
extern uint32_t g_NetDebug;
extern uint32_t Net_Port;
extern uint32_t g_showfps;
extern float g_GammaValue;
extern uint32_t g_ShowWeapon;
extern uint32_t g_WindowMode;
extern uint32_t g_GameMode;
extern uint32_t g_AnisotropicFilter;
extern uint32_t g_FSAA;
extern uint32_t g_ShowCorona;
extern uint32_t g_UseMipMaps;
extern uint32_t g_UseTextureCompr;
extern uint32_t g_UseBumpMaps;
extern int32_t g_UseShader;
extern uint32_t g_UseTulk;
extern uint32_t g_EnableVSync;
extern uint32_t g_TextureQuality;
extern uint32_t g_LightMapQuality;
extern int32_t g_UseBloom;
extern int32_t g_ReflectionQuality;
extern float g_AnimQuality;
extern int32_t g_RenderShadow;
extern int32_t g_RagdollDynCollsion;
extern int32_t g_PhysicsQuality;
extern uint32_t g_UseDepthBlur;
extern int32_t g_renderAmbientOcclusion;
extern int32_t g_softp;
extern uint32_t g_subtitle;
extern uint32_t g_MultiThread;
extern int32_t g_FirstRun;
extern int32_t g_forceFrequency;
extern uint32_t g_forceWin7;
extern int32_t g_WindowPosX;
extern int32_t g_WindowPosY;
// The key "g_internal" is g_continueLevel (shell/levelchange.h).
extern int32_t g_internal2;
extern uint32_t g_MouseInvert;
extern uint32_t g_MouseButtonInvert;
// g_DebugLevel (platform/system/log.h) is read from the file but never written back.
extern uint32_t g_BitDepth;

// Console-only variables.
extern int32_t g_OnlyLightmaps;
extern int32_t g_memoryused;
extern int32_t g_ShowTimes;
extern char g_NFN[256];
extern int32_t RecordMovie;
extern int32_t g_MouseLook;
extern int32_t g_UseOcclusionquery;
extern int32_t g_ShowPortals;
extern float g_brightt;
extern float g_bloomex;
extern float g_lmapfactor;
extern int32_t g_ShowUI;
extern int32_t g_ShowMipMaps;
extern int32_t g_Max512;
extern int32_t g_Max256;
extern float g_PSLODd;
extern int32_t g_RedAmbient;
extern int32_t g_GreenAmbient;
extern int32_t g_BlueAmbient;
extern int32_t g_NumBots;
extern int32_t g_GodMode;
extern float g_FarBlur;
extern float g_NearBlur;
extern char g_LogSpawn[256];
extern int32_t g_sdt;
extern int32_t g_useao;
extern int32_t g_33fps;
extern int32_t g_fpa;

// 1 for a local game (the start value); the network start routines for a server and for
// Connect set it to 0, the menu's level starters to 1.
extern int32_t g_SinglePlayer;
// The kind of game: 0 missions and the menu's levels (CheckLevelChange resets it), 1 the
// multiplayer test level, 2 team spawns. The spawn placement's g_SpawnMode holds it.
extern int& g_GameType;
// 1 only while the multiplayer test level runs; the object lookup's g_MultiplayerLevel holds it.
extern unsigned char& g_MatchMode;

// Editor text colour switch of the statistics prints; no setting gives it a value, so it
// starts non-zero and the overlays show.
extern int32_t g_EditTextColor;
