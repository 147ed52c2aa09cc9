// The editor's shared state with its start values, and Object mode's name tables.
#include "editor/editorstate.h"

#include "world/world.h"

// Gives storage to the plain globals through which the mode routines, the status lines and
// EditorFrame pass values to each other; there are no accessors between them. All start from
// constants, so they are valid before any editor code runs. The index values are not checked where
// they are set here, so readers test the range themselves or go through EditTableName.
int16_t g_EditLastRoom = 0;
// 0 means no temporary room. DropTempRoom clears it at the start of an editor frame.
int16_t g_EditTempRoom = 0;
int32_t g_EditTempRoomState = 0;
int16_t g_EditTexture = 0;
// -1 means that no point is picked.
int16_t g_EditPickedPoint = -1;
// Only slot 0 becomes -1, which ends the list at once; the remaining 9,999 slots start as 0.
int32_t g_EditPickedPoints[kEditPickedPointSlots] = {-1};
int16_t g_EditMultiSelect = 0;
int16_t g_EditFaceMode = 1;
float g_EditStepSize = 0.025f;
int16_t g_EditShowViewerPos = 0;
// Non-zero applies an ambient change to all faces of the room, 0 only to the selected ones.
int16_t g_EditAmbientAll = 1;
// Chooses the table that g_EditLight indexes, static or dynamic.
int16_t g_EditStaticLights = 1;
int16_t g_EditDragActive = 0;
int16_t g_EditDragStart[2] = {0, 0};
int16_t g_EditDragEnd[2] = {0, 0};
int16_t g_EditDestPointMode = 0;
float g_EditDestPoint[3] = {0.0f, 0.0f, 0.0f};
int16_t g_EditRotPointMode = 0;
int16_t g_EditBlockCountX = 0, g_EditBlockCountY = 0, g_EditBlockCountZ = 0;
// While non-zero, EditorFrame hands its event to the picker and the mode gets none.
int32_t g_EditTexturePicker = 0;
int32_t g_EditTexturePage = 0;
// Derived from the page: with 16 x 12 cells, page 2 starts at texture 384.
int32_t g_EditTexturePageStart = 0;
Point3* g_EditDrawnPoints = nullptr;
Point3* g_EditScreenPoints = nullptr;
int32_t g_EditScreenPointCount = 0;
char g_EditTextBuffer[kEditTextBufferSize] = {};

// Viewer collision and the room renderer's one-room view belong to the editor's state.
int g_CollisionOn = 0;
int g_ShowOnlyActiveRoom = 1;

int16_t g_EditObjectNo = 0;
int32_t g_EditWeapon = 0;
int32_t g_EditObjectAnim = 70;
int32_t g_EditObjectAction = 1;
int32_t g_EditObjectAnimTime = 1000;
int32_t g_EditBodyPart = 1;
int16_t g_EditLight = 0;
int32_t g_EditLightType = 0;
// 0 is shown as DM, 1 and 2 as the two teams.
int32_t g_EditRespawnMode = 0;
int16_t g_EditObjAnimKey = 0;
int16_t g_EditObjTexture = 0;
int32_t g_EditAnimSet = 0;
int16_t g_EditAnimType = 0;
float g_EditAnimPosition = 0.0f;
int32_t g_EditAnimPlaying = 0;
int16_t g_EditRotatePoints = 0;
int16_t g_EditReturnMode = 1;
int32_t g_EditDestRoom = 0;

const char* const kEditObjectNames[14] = {"WLOW_AK47",      "WLOW_MAGNUM", "WLOW_UZI",       "WLOW_FLAMER",
                                          "WLOW_M16",       "WLOW_KNIFE",  "WLOW_PSG",       "WLOW_MP5",
                                          "WLOW_GLOCK",     "ACTOR_WEIBCHEN", "ACTOR_T4",    "SKYLINE1",
                                          "WLOW_WEAPFIRING", "DOOR1"};
const char* const kEditWeaponNames[8] = {"WEAPON_AK_47", "WEAPON_MAGNUM", "WEAPON_UZI", "WEAPON_FLAMETHROWER",
                                         "WEAPON_M16",   "WEAPON_KNIFE",  "WEAPON_PSG", "WEAPON_GLOCK"};
const char* const kEditActionNames[14] = {"NULL",
                                          "ACTION_ROTATE_X_AXIS",
                                          "ACTION_ROTATE_X_AXIS_UP",
                                          "ACTION_ROTATE_X_AXIS_DOWN",
                                          "ACTION_ROTATE_Y_AXIS",
                                          "ACTION_ROTATE_Y_AXIS_LEFT",
                                          "ACTION_ROTATE_Y_AXIS_RIGHT",
                                          "ACTION_GLAS_BOTTLE",
                                          "ACTION_FLY_AROUND",
                                          "ACTION_EXPLODE1",
                                          "ACTION_EXPLODE2",
                                          "ACTION_EXPLODE3",
                                          "ACTION_EXPLODE4",
                                          "ACTION_EXPLODE5"};

// n must be the table's real length, as nothing else bounds the read. Index 8 of the 8 weapons
// gives the empty string, so the result can go straight to a %s.
const char* EditTableName(const char* const* table, int n, int i) { return i >= 0 && i < n ? table[i] : ""; }
