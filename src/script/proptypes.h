// The prop definitions read from "\Data\Props.txt": one PropType per kind of prop. Entry 0
// holds no definition; definitions fill entries 1, 2, 3 ... in file order, and the first
// entry with an empty name ends the table. A name looked for matches an entry when it begins
// with the entry's name (case ignored); the first match from entry 1 on wins.
#pragma once
#include <cstdint>

constexpr int kMaxPropTypes = 600;
constexpr int kPropEffectSlots = 10;

// One particle effect that starts with every placed object of the prop, taken from a null
// object of the prop's setup scene.
struct PropEffectSlot {
  char Name[128];      // particle-system name; "" ends the list
  float Position[3];   // offset from the prop's origin, world units
  int32_t TimeMs;      // the name's suffix "_N" times 1000; -1 when the name has none
};

struct PropType {
  char Name[128];
  float Mass;
  float Friction;
  float Bounce;
  int32_t Shape;             // 0 box, 1 BOX_EXTENT, 2 Cylinder, 3 Mesh, 4 Sphere
  int32_t ImpactMaterial;
  int32_t Health;            // 1 unless the definition sets another
  char DestroyedProps[4][128];
  float LodValues[5];
  float CenterOffset[3];
  PropEffectSlot Effects[kPropEffectSlots];
  int32_t NoCollision;
  int32_t Animated;
  char DisplayName[64];      // the "Name" key
  int32_t FullHealth;
  int32_t AddAmmo;
  int32_t AddGrenades;
  int32_t SetVest;
  int32_t NoOffCenter;
  uint8_t ItemStatic;        // set by "Item", cleared by "ItemUsePhysics": 1 = no rigid body
  int32_t ItemType;
  uint8_t RenderStageAlpha;
  char AttachSound[131];
  float AttachSoundRadius;
  int32_t NoPhysicsInit;
  char SoundSample[128];
  float SoundSampleRange;
  uint8_t SetOnWaterlevel;
  char ShowPropOnActivate[256];
  char ShowPropOnDeActivate[256];
  float DamageMassThreshold;
  float DamageVelocityThreshold;
  uint8_t NoDOTDamage;
  uint8_t NoCollisionDamage;
  uint8_t NoUse;
};

extern PropType g_PropTypes[kMaxPropTypes];

// Reads the prop definition file at path (a game path) into g_PropTypes. Only the first call
// of a process does anything: it clears the table, gives entry 0 its defaults and fills
// entries 1 to 599 in file order, loading each prop's model for its effect points and centre
// offset, and the sounds its keys name. A missing file logs "Can not load Propscript!" and
// leaves the table empty.
void LoadPropScript(const char* path);
// Tests only: the next LoadPropScript reads its file again.
void ResetPropScript();

struct VorskCharacter;
// Fills the free Effects slots of type from the model's meshes that stand for named null
// objects of its scene, in mesh order ("spark_2": spark at 2000 ms; "spark": -1), at the first
// keys of their position channels as (x, -y, z) x g_WorldScale. Points beyond the tenth are
// ignored with one log line. True when a name was cut to its field.
bool SetPropEffectPoints(PropType* type, const VorskCharacter& model);
