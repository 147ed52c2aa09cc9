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

// One definition. Every field is zero or empty unless a key of the definition sets it, except
// Health (1) and LodValues (32, 55, 81, 105, 0); entry 0 has Mass 150 and those LodValues.
struct PropType {
  char Name[128];            // the word that opens the definition
  float Mass;                // Mass
  float Friction;            // Friction
  float Bounce;              // Bounce: restitution
  int32_t Shape;             // Shape: 0 box, 1 BOX_EXTENT, 2 Cylinder, 3 Mesh, 4 Sphere
  int32_t ImpactMaterial;    // CollisionSound: the material of its bracketed tag, 0 none
  int32_t Health;            // HealthDest .. HealthDest4: starting health
  char DestroyedProps[4][128];  // HealthDest .. HealthDest4: the props that take its place
  float LodValues[5];        // Lod1 .. Lod5
  float CenterOffset[3];     // from the model's root translation: (-x, y, -z) x g_WorldScale
  PropEffectSlot Effects[kPropEffectSlots];  // from the model's null objects
  int32_t NoCollision;       // NoCollision (1): no static collision mesh, shots pass
  int32_t Animated;          // Animated (1)
  char DisplayName[64];      // Name: the rest of its line, shown while aimed at
  int32_t FullHealth;        // FullHealth (-1): a pick-up restores the player's health
  int32_t AddAmmo;           // AddAmmo
  int32_t AddGrenades;       // AddGrenades
  int32_t SetVest;           // SetVest
  int32_t NoOffCenter;       // NoOffCenter (1): CenterOffset is not applied
  uint8_t ItemStatic;        // Item 1, ItemUsePhysics 0 (TURRET_STATIC, BULLET: 0): 1 = no rigid body
  int32_t ItemType;          // the word after Item or ItemUsePhysics, 0 = no item
  uint8_t RenderStageAlpha;  // RenderStageAlpha (1): drawn in the second object pass
  char AttachSound[131];     // AttachSound: a sample looping at an object a sequence adds
  float AttachSoundRadius;   // AttachSoundRadius
  int32_t NoPhysicsInit;     // NoPhysicsInit (1): a sequence adds the object without a body
  char SoundSample[128];     // SetSoundSample: the sample of a moving item
  float SoundSampleRange;    // SetSoundSample: its range
  uint8_t SetOnWaterlevel;   // SetOnWaterlevel (1): floats at the water level
  char ShowPropOnActivate[256];    // ShowPropOnActivate: the definition shown when switched on
  char ShowPropOnDeActivate[256];  // ShowPropOnDeActivate: the one shown when switched off
  float DamageMassThreshold;       // DamageMassThreshold
  float DamageVelocityThreshold;   // DamageVelocityThreshold
  uint8_t NoDOTDamage;       // NoDOTDamage (1): no area damage
  uint8_t NoCollisionDamage; // NoCollisionDamage (1): no impact damage
  uint8_t NoUse;             // NoUse (1): the glove neither pulls, pushes nor uses it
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
