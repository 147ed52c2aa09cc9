// The demo game's props in one place: every prop definition of data/Props.txt with its keys,
// the model of each prop (the objects of data/Objects/Props/<name>Setup.lws, built from boxes,
// cylinders and spheres), the null objects of its scene, the textures its surfaces use and the
// samples its keys name. genprops writes Props.txt, the scenes, the LightWave objects and the
// textures (data/Textures/prop_*.tga) from these tables, gensounds writes the samples, and the
// prop tests load the written files and check them against the tables.
//
// Everything here is in game (world) units: y up, a standing player 6.92 tall. Each model is
// built around its own origin (the middle of its box, so that the body made from its extents
// sits on it); the files get LightWave units (world / kWorldScale).
//
// To add a prop, add a row to kProps (a definition, or a model only), its surfaces to
// kSurfaces and its solids to kSolids. No prop name may be the beginning of another, ignoring
// case: the game finds a definition and a loaded model by the beginning of a name, so a later
// "DYN_CrateFloat" would get DYN_Crate's. genprops refuses such names.
#pragma once
#include <strings.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace demoprops {

struct Vec {
  float x, y, z;
};
struct Colour {
  float r, g, b;  // 0..1
};

// LightWave units per world unit.
inline constexpr float kWorldScale = 6.0f;
// A scene position in the LightWave frame: the engine makes (-6X, 6Y, -6Z) of a scene point a
// world point (adding 0 keeps a zero from turning into -0 in the text files).
inline Vec ToLightWave(Vec w) { return {-w.x / kWorldScale + 0.0f, w.y / kWorldScale + 0.0f, -w.z / kWorldScale + 0.0f}; }

// The folders below the Data folder, and the folder the objects name their images from (the
// engine keeps only the file name and looks in data/Textures).
inline constexpr const char* kPropFolder = "Objects/Props";
inline constexpr const char* kTextureFolder = "Textures";
inline constexpr const char* kSceneObjectFolder = "Objects\\Props\\";
inline constexpr const char* kClipFolder = "Data\\Textures\\";

// ---- Textures (drawn by code; square, powers of two) ----

// kGlass is see-through (alpha kGlassAlpha); kBlades has alpha 0 outside the blade's outline.
enum TextureStyle {
  kPlanks, kRibbed, kSpecularBands, kChecker, kCross, kLabel, kFabric, kPanels, kGlass, kBlades, kFlat, kHazard,
  kTread, kCard
};
inline constexpr float kGlassAlpha = 0.35f;
struct Texture {
  const char* file;  // in data/Textures; every name begins with "prop_"
  int size;
  TextureStyle style;
  Colour tint, accent;
};
inline constexpr Texture kTextures[] = {
    {"prop_crate.tga", 64, kPlanks, {0.62f, 0.45f, 0.25f}, {0.35f, 0.24f, 0.12f}},
    {"prop_barrel.tga", 64, kRibbed, {0.22f, 0.32f, 0.55f}, {0.90f, 0.75f, 0.10f}},
    {"prop_barrel_s.tga", 64, kSpecularBands, {0.75f, 0.75f, 0.75f}, {0.20f, 0.20f, 0.20f}},
    {"prop_ball.tga", 64, kChecker, {0.85f, 0.20f, 0.15f}, {0.95f, 0.95f, 0.90f}},
    {"prop_medkit.tga", 64, kCross, {0.95f, 0.95f, 0.95f}, {0.85f, 0.10f, 0.10f}},
    {"prop_ammo.tga", 64, kLabel, {0.35f, 0.38f, 0.20f}, {0.95f, 0.80f, 0.15f}},
    {"prop_vest.tga", 64, kFabric, {0.18f, 0.22f, 0.32f}, {0.10f, 0.12f, 0.18f}},
    {"prop_pipe.tga", 64, kRibbed, {0.45f, 0.50f, 0.45f}, {0.30f, 0.33f, 0.30f}},
    {"prop_frame.tga", 64, kPanels, {0.40f, 0.42f, 0.45f}, {0.25f, 0.26f, 0.28f}},
    {"prop_glass.tga", 64, kGlass, {0.70f, 0.85f, 0.95f}, {1.00f, 1.00f, 1.00f}},
    {"prop_blades.tga", 64, kBlades, {0.55f, 0.57f, 0.60f}, {0.30f, 0.31f, 0.33f}},
    {"prop_button.tga", 32, kPanels, {0.50f, 0.50f, 0.52f}, {0.30f, 0.30f, 0.32f}},
    {"prop_lamp_red.tga", 16, kFlat, {1.00f, 0.15f, 0.10f}, {1.00f, 0.50f, 0.40f}},
    {"prop_lamp_green.tga", 16, kFlat, {0.15f, 1.00f, 0.20f}, {0.50f, 1.00f, 0.55f}},
    {"prop_lamp_dark.tga", 16, kFlat, {0.12f, 0.14f, 0.12f}, {0.20f, 0.22f, 0.20f}},
    {"prop_cover.tga", 32, kGlass, {0.95f, 0.90f, 0.60f}, {1.00f, 1.00f, 1.00f}},
    {"prop_door.tga", 128, kPanels, {0.55f, 0.58f, 0.62f}, {0.35f, 0.37f, 0.40f}},
    {"prop_blastdoor.tga", 128, kHazard, {0.90f, 0.72f, 0.10f}, {0.10f, 0.10f, 0.10f}},
    {"prop_lift.tga", 64, kTread, {0.58f, 0.60f, 0.63f}, {0.40f, 0.42f, 0.45f}},
    {"prop_cable.tga", 32, kRibbed, {0.25f, 0.25f, 0.27f}, {0.15f, 0.15f, 0.16f}},
    {"prop_hatch.tga", 64, kHazard, {0.55f, 0.58f, 0.60f}, {0.90f, 0.72f, 0.10f}},
    {"prop_keycard.tga", 32, kCard, {0.95f, 0.95f, 0.98f}, {0.15f, 0.35f, 0.85f}},
    {"prop_fuse.tga", 32, kLabel, {0.75f, 0.15f, 0.12f}, {0.85f, 0.85f, 0.88f}},
    {"prop_fusebox.tga", 64, kPanels, {0.40f, 0.46f, 0.55f}, {0.26f, 0.30f, 0.36f}},
    {"prop_beam.tga", 64, kRibbed, {0.50f, 0.30f, 0.22f}, {0.32f, 0.18f, 0.12f}},
    // ---- The anti-gravity hall: the field's glowing plate and the jump pad.
    {"prop_antigrav.tga", 16, kFlat, {0.35f, 0.65f, 1.00f}, {0.70f, 0.85f, 1.00f}},
    {"prop_jumppad.tga", 64, kHazard, {0.20f, 0.75f, 0.35f}, {0.10f, 0.10f, 0.10f}},
    // ---- end of the anti-gravity hall
    // ---- The room 4 cut-scene: the figure's clothing.
    {"prop_figure.tga", 32, kFabric, {0.45f, 0.30f, 0.22f}, {0.25f, 0.16f, 0.12f}},
    // ---- end of the room 4 cut-scene
    // ---- The hazard hall: the orb's calm shell and lamp ring, its alarm look, the drone, the
    // laser emitter and the steel crate.
    {"prop_orb.tga", 64, kPanels, {0.30f, 0.33f, 0.38f}, {0.18f, 0.20f, 0.24f}},
    {"prop_orb_ring.tga", 16, kFlat, {0.25f, 0.55f, 1.00f}, {0.55f, 0.75f, 1.00f}},
    {"prop_orb_alarm.tga", 16, kFlat, {1.00f, 0.12f, 0.08f}, {1.00f, 0.45f, 0.35f}},
    {"prop_drone.tga", 64, kPanels, {0.42f, 0.45f, 0.40f}, {0.26f, 0.28f, 0.25f}},
    {"prop_laser.tga", 64, kHazard, {0.85f, 0.70f, 0.12f}, {0.12f, 0.12f, 0.12f}},
    {"prop_steel.tga", 64, kTread, {0.50f, 0.53f, 0.58f}, {0.32f, 0.34f, 0.38f}},
    // ---- end of the hazard hall
    // ---- The turret gallery: the turret and its energy band, the three crates and their
    // planks, the armoured glass and the timer.
    {"prop_turret.tga", 64, kPanels, {0.36f, 0.38f, 0.34f}, {0.22f, 0.23f, 0.21f}},
    {"prop_turret_band.tga", 16, kFlat, {0.70f, 0.30f, 0.20f}, {0.90f, 0.45f, 0.30f}},
    {"prop_box_break.tga", 64, kPlanks, {0.78f, 0.62f, 0.38f}, {0.50f, 0.38f, 0.20f}},
    {"prop_box_shield.tga", 64, kHazard, {0.30f, 0.45f, 0.75f}, {0.85f, 0.85f, 0.90f}},
    {"prop_box_target.tga", 64, kCross, {0.95f, 0.90f, 0.80f}, {0.85f, 0.15f, 0.10f}},
    {"prop_glass_dark.tga", 64, kGlass, {0.20f, 0.28f, 0.32f}, {0.45f, 0.50f, 0.55f}},
    {"prop_timer.tga", 64, kPanels, {0.25f, 0.27f, 0.30f}, {0.15f, 0.16f, 0.18f}},
    // ---- end of the turret gallery
};

// ---- Props ----

// One prop: a definition of Props.txt (its name, the comment above it, the Name and
// CollisionSound keys and the other keys, one per line), or a model that a definition or an
// item loads by name without a definition of its own (`defined` false). Its scene's objects are
// <name>_LOD<n>.lwo for every level of detail its solids name, the first (LOD1, the one drawn) at
// `origin`, the others there too; `spin` turns the first object about y once a second.
struct Prop {
  const char* name;
  bool defined;
  const char* comment;
  const char* displayName;
  const char* collisionSound;
  const char* keys;  // lines separated by '\n'
  Vec origin = {0, 0, 0};
  bool spin = false;
};
inline constexpr Prop kProps[] = {
    {"DYN_Crate", true, "crate, pushed and carried", "Crate", "[wood]", "Mass 20\nFriction 0.5"},
    {"DYN_FloatCrate", true, "crate that floats on the water", "Crate", "[wood]", "Mass 20\nSetOnWaterlevel"},
    {"DYN_Barrel", true, "barrel lying along z, too heavy to carry", "Barrel", "[metalbarrel]",
     "Mass 1200\nFriction 0.8\nShape Cylinder"},
    {"DYN_Ball", true, "ball", "Ball", "[stone]", "Mass 8\nShape Sphere"},
    {"DYN_Medkit", true, "pick-up: full health", "Medkit", "[metal]", "Mass 4\nFullHealth"},
    {"DYN_AmmoBox", true, "pick-up: ammunition, clicks while a sequence shows it", "Ammunition", "[metal]",
     "Mass 6\nAddAmmo 30\nAttachSound reload_in\nAttachSoundRadius 20"},
    {"DYN_Vest", true, "pick-up: vest", "Vest", "[metal]", "Mass 5\nSetVest 100\nShape Mesh"},
    {"STAT_Pipe", true, "heavy pipe with two levels of detail, steam from its end after two seconds", "Pipe",
     "[metal]", "Mass 2000"},
    {"GlassScreen", true, "frame with a glass pane", "Glass screen", "[metal]", "RenderStageAlpha"},
    {"FanBlades", true, "ceiling fan, its blades turn once a second", "Fan", "[metal]", "Item ROTATE\nAnimated",
     {0, 0, 0}, true},
    {"ButtonRest", true, "button, off: red lamp", "Button", "[metal]",
     "Item BUTTON\nShowPropOnActivate ButtonLit\nShowPropOnDeActivate ButtonRest"},
    {"ButtonLit", true, "button, on: green lamp", "Button", "[metal]",
     "Item BUTTON\nShowPropOnActivate ButtonLit\nShowPropOnDeActivate ButtonRest"},
    {"DoorSlide", true, "sliding door for an opening 10 wide and 14 high", "Door", "[metal]", "Item DOOR_SLIDEUP"},
    {"BlastDoor", true, "blast door for an opening 12 wide and 16 high; breaks into its two halves", "Blast door",
     "[metal]",
     "Item BLASTDOOR_SLIDEUP\nHealthDest2 300 DYN_BlastPartA DYN_BlastPartB\nDamageMassThreshold 200\n"
     "DamageVelocityThreshold 15"},
    {"DYN_BlastPartA", true, "left half of the blast door", "Blast door part", "[metal]", "Mass 300\nFriction 0.8", {-3, 0, 0}},
    {"DYN_BlastPartB", true, "right half of the blast door", "Blast door part", "[metal]", "Mass 300\nFriction 0.8", {3, 0, 0}},
    {"DYN_ElevatorLift", true, "lift platform; its cable is the model STAT_EleveatorCable_INIT", "Lift", "[metal]",
     "Item MOVEITEM\nSetSoundSample Item_Platform 60"},
    {"HatchFloor", true, "floor hatch", "Hatch", "[metal]", "Item MOVEITEM"},
    {"KeyCard", true, "key card", "Key card", "[metal]", "Item KEYCARD"},
    {"PowerFuse", true, "fuse", "Fuse", "[metal]", "Item FUSE"},
    {"FuseBoxDark", true, "fuse box without its fuse", "Fuse box", "[metal]",
     "Item FUSEBOX\nShowPropOnActivate FuseBoxLit\nShowPropOnDeActivate FuseBoxDark"},
    {"FuseBoxLit", true, "fuse box with its fuse", "Fuse box", "[metal]",
     "Item FUSEBOX\nShowPropOnActivate FuseBoxLit\nShowPropOnDeActivate FuseBoxDark"},
    {"STAT_EleveatorCable_INIT", false, "", "", "", ""},
    {"STAT_Beam", true, "steel beam hung high across a room (no body: it stays where it is put)", "Beam",
     "[metal]", "Mass 3000"},
    // ---- The anti-gravity hall: the plate the anti-gravity field is fixed to (its box and force
    // come from the level script) and a launch pad.
    {"AntiGravPlate", true, "glowing floor plate of an anti-gravity field", "Anti-gravity plate", "[metal]",
     "Item ANTIGRAV"},
    {"JumpPad", true, "launch pad that throws whoever walks across it", "Jump pad", "[metal]", "Item JUMPFIELD"},
    // ---- end of the anti-gravity hall
    // ---- The room 4 cut-scene: the figure a sequence walks across the room (its scene's
    // copies under Objects/ScriptAnims are the figure's character scenes).
    {"CS_Figure", true, "figure of the room 4 cut-scene, walked by a script animation", "Figure", "[metal]",
     "Mass 80\nAnimated\nNoPhysicsInit"},
    // ---- end of the room 4 cut-scene
    // ---- The generator's burst (room 4): the pieces its particle system scatters.
    {"DYN_Debris", true, "piece of metal debris an explosion scatters (no effect point)", "Debris", "[metal]",
     "Mass 4\nFriction 0.7"},
    // ---- end of the generator's burst
    // ---- The second mission's pump controls: the hold button (its lamp red at rest, green while
    // pressed or done), the GO button with its ready glow (null GoReady), the damaged panel with
    // its sparks (null ButtonSparks) and the pump wheel the GO button starts.
    {"HoldButtonRest", true, "hold button, off: red lamp; worked by holding the glove at it", "Pump primer",
     "[metal]", "Item HOLDBUTTON\nShowPropOnActivate HoldButtonLit\nShowPropOnDeActivate HoldButtonRest"},
    {"HoldButtonLit", true, "hold button, on: green lamp", "Pump primer", "[metal]",
     "Item HOLDBUTTON\nShowPropOnActivate HoldButtonLit\nShowPropOnDeActivate HoldButtonRest"},
    {"GOButton", true, "GO button: released by the glove; glows green while it is usable", "Pump release",
     "[metal]", "Item GOBUTTON"},
    {"BrokenButton", true, "damaged panel that sparks every two seconds", "Damaged panel", "[metal]",
     "Item BUTTON_BROKEN"},
    {"PumpWheel", true, "pump wheel on its axle, turned by its item", "Pump wheel", "[metal]",
     "Item ROTATE\nAnimated"},
    // ---- end of the second mission's pump controls
    // ---- The hazard hall: the blast orb's two looks (each the other's ShowPropOnDeActivate,
    // neither with a ShowPropOnActivate: the orb switches them itself) and the halves it
    // bursts into, the upper one carrying the blast's effect point; the drone and its scrap; the
    // laser emitter (a static item: its meshes are key-framed) and the steel crate heavy enough
    // to knock the drone out of the air.
    {"DYN_OrbCalm", true, "blast orb: rolls at the player, wails when touched and bursts four seconds later",
     "Blast orb", "[metal]",
     "ItemUsePhysics BLASTORB\nShape Sphere\nMass 40\nShowPropOnDeActivate DYN_OrbAlarm\n"
     "HealthDest2 100 DYN_OrbShellA DYN_OrbShellB"},
    {"DYN_OrbAlarm", true, "blast orb, alarmed: red and bright", "Blast orb", "[metal]",
     "ItemUsePhysics BLASTORB\nShape Sphere\nMass 40\nShowPropOnDeActivate DYN_OrbCalm\n"
     "HealthDest2 100 DYN_OrbShellA DYN_OrbShellB"},
    {"DYN_OrbShellA", true, "upper half of a burst blast orb; the blast starts at its effect point", "Orb shell",
     "[metal]", "Mass 5\nFriction 0.6", {0, 0.6f, 0}},
    {"DYN_OrbShellB", true, "lower half of a burst blast orb", "Orb shell", "[metal]", "Mass 5\nFriction 0.6",
     {0, -0.6f, 0}},
    {"DYN_HoverDrone", true, "hovering drone: hums after the player and rams them", "Drone", "[metal]",
     "ItemUsePhysics DRONE\nShape Sphere\nMass 60\nHealthDest2 250 DYN_DroneScrapA DYN_DroneScrapB"},
    {"DYN_DroneScrapA", true, "scrap of a broken drone: its hull", "Drone scrap", "[metal]", "Mass 15\nFriction 0.7",
     {-0.6f, 0, 0}},
    {"DYN_DroneScrapB", true, "scrap of a broken drone: its engine", "Drone scrap", "[metal]", "Mass 15\nFriction 0.7",
     {0.6f, 0, 0}},
    {"LaserEmitter", true, "laser emitter: its beam leaves along the emitter's up axis", "Laser", "[metal]",
     "Item LASER"},
    {"DYN_SteelCrate", true, "heavy steel crate (pushed, not carried)", "Steel crate", "[metal]",
     "Mass 150\nFriction 0.6"},
    // ---- end of the hazard hall
    // ---- The turret gallery: the turret (a box body; a band of turret energy round it), its
    // scrap, its gun (a model only, barrel along -z, turning about its origin) and its bullet;
    // three crates that break into planks (plain, laser-proof, broken by bullets); the glass
    // pane that shatters into shards and the armoured one that holds; the wall timer.
    {"DYN_TurretBase", true, "static turret: aims its gun at the player and fires bursts", "Turret", "[metal]",
     "Item TURRET_STATIC\nMass 4000\nHealthDest2 200 DYN_TurretScrapA DYN_TurretScrapB"},
    {"DYN_TurretScrapA", true, "left half of a wrecked turret", "Turret scrap", "[metal]", "Mass 300\nFriction 0.8",
     {-0.9f, 0, 0}},
    {"DYN_TurretScrapB", true, "right half of a wrecked turret", "Turret scrap", "[metal]", "Mass 300\nFriction 0.8",
     {0.9f, 0, 0}},
    {"DYN_TurretAutoAim_INIT", false, "", "", "", ""},
    {"DYN_TurretAutoBullet_INIT", true, "turret bullet", "Bullet", "[metal]", "Item BULLET\nShape Sphere\nMass 2"},
    {"DYN_BoxBreakable", true, "crate that splinters when thrown hard, shot or blown up", "Crate", "[wood]",
     "ItemUsePhysics BREAKABLE\nMass 20\nFriction 0.5\nHealthDest2 60 DYN_BoxPlankA DYN_BoxPlankB"},
    {"DYN_BoxShielded", true, "crate that a laser does not harm", "Shielded crate", "[wood]",
     "ItemUsePhysics BREAKABLE_NOLASERDAMAGE\nMass 20\nFriction 0.5\nHealthDest2 150 DYN_BoxPlankA DYN_BoxPlankB"},
    {"DYN_BoxTarget", true, "crate that bullets break", "Target crate", "[wood]",
     "ItemUsePhysics BULLETDAMGE_BREAKABLE\nMass 20\nFriction 0.5\nHealthDest2 60 DYN_BoxPlankA DYN_BoxPlankB"},
    {"DYN_BoxPlankA", true, "plank of a broken crate", "Plank", "[wood]", "Mass 4\nFriction 0.6", {0, 0.8f, 0}},
    {"DYN_BoxPlankB", true, "plank of a broken crate", "Plank", "[wood]", "Mass 4\nFriction 0.6", {0, -0.8f, 0}},
    {"GlassPane", true, "glass pane 10 wide and 8 high that shatters", "Glass pane", "[glass]",
     "Item WINDOWGLASS\nRenderStageAlpha\nHealthDest2 300 DYN_GlassShardA DYN_GlassShardB"},
    {"DYN_GlassShardA", true, "shard of a shattered glass pane", "Glass shard", "[glass]", "Mass 3\nFriction 0.4",
     {-2.5f, 0, 0}},
    {"DYN_GlassShardB", true, "shard of a shattered glass pane", "Glass shard", "[glass]", "Mass 3\nFriction 0.4",
     {2.5f, 0, 0}},
    {"ArmouredPane", true, "armoured glass pane 10 wide and 8 high, darker, that holds", "Armoured glass", "[glass]",
     "Item WINDOWGLASS_NODAMAGE\nRenderStageAlpha"},
    {"WallTimer", true, "wall timer: a linked button starts its countdown", "Timer", "[metal]", "Item TIMER"},
    // ---- end of the turret gallery
};
inline constexpr int kPropCount = sizeof kProps / sizeof kProps[0];

// A surface of a prop's objects: its name (prefixes: "pa01_" see-through and no collision,
// "a01_" alpha-tested, "f_" flat colour), its colour image and optional specular and glow
// images.
struct Surface {
  const char* prop;
  const char* name;
  const char* texture;
  const char* specular = "";
  const char* glow = "";  // the glow image: an image block in the reflection channel ("" none)
};
inline constexpr Surface kSurfaces[] = {
    {"DYN_Crate", "crate", "prop_crate.tga"},
    {"DYN_FloatCrate", "floatcrate", "prop_crate.tga"},
    // ---- The generator's burst.
    {"DYN_Debris", "debris", "prop_frame.tga"},
    // ---- end of the generator's burst
    {"DYN_Barrel", "barrel", "prop_barrel.tga", "prop_barrel_s.tga"},
    {"DYN_Ball", "ball", "prop_ball.tga"},
    {"DYN_Medkit", "medkit", "prop_medkit.tga"},
    {"DYN_AmmoBox", "ammo", "prop_ammo.tga"},
    {"DYN_Vest", "vest", "prop_vest.tga"},
    {"STAT_Pipe", "pipe", "prop_pipe.tga"},
    {"GlassScreen", "frame", "prop_frame.tga"},
    {"GlassScreen", "pa01_Glass", "prop_glass.tga"},
    {"FanBlades", "fan_hub", "prop_frame.tga"},
    {"FanBlades", "a01_Blades", "prop_blades.tga"},
    {"ButtonRest", "button", "prop_button.tga"},
    {"ButtonRest", "f_Lamp", "prop_lamp_red.tga", "", "prop_lamp_red.tga"},
    {"ButtonRest", "pa01_Cover", "prop_cover.tga"},
    {"ButtonLit", "button", "prop_button.tga"},
    {"ButtonLit", "f_Lamp", "prop_lamp_green.tga", "", "prop_lamp_green.tga"},
    {"ButtonLit", "pa01_Cover", "prop_cover.tga"},
    {"DoorSlide", "door", "prop_door.tga"},
    {"BlastDoor", "blastdoor", "prop_blastdoor.tga"},
    {"DYN_BlastPartA", "blastdoor", "prop_blastdoor.tga"},
    {"DYN_BlastPartB", "blastdoor", "prop_blastdoor.tga"},
    {"DYN_ElevatorLift", "lift", "prop_lift.tga"},
    {"HatchFloor", "hatch", "prop_hatch.tga"},
    {"KeyCard", "keycard", "prop_keycard.tga"},
    {"PowerFuse", "fuse", "prop_fuse.tga"},
    {"FuseBoxDark", "fusebox", "prop_fusebox.tga"},
    {"FuseBoxDark", "f_Lamp", "prop_lamp_dark.tga"},
    {"FuseBoxLit", "fusebox", "prop_fusebox.tga"},
    {"FuseBoxLit", "f_Lamp", "prop_lamp_green.tga"},
    {"STAT_EleveatorCable_INIT", "cable", "prop_cable.tga"},
    {"STAT_Beam", "beam", "prop_beam.tga"},
    // ---- The anti-gravity hall.
    {"AntiGravPlate", "f_AntiGrav", "prop_antigrav.tga"},
    {"JumpPad", "jumppad", "prop_jumppad.tga"},
    // ---- end of the anti-gravity hall
    // ---- The room 4 cut-scene.
    {"CS_Figure", "figure", "prop_figure.tga"},
    // ---- end of the room 4 cut-scene
    // ---- The second mission's pump controls.
    {"HoldButtonRest", "button", "prop_button.tga"},
    {"HoldButtonRest", "f_Lamp", "prop_lamp_red.tga", "", "prop_lamp_red.tga"},
    {"HoldButtonLit", "button", "prop_button.tga"},
    {"HoldButtonLit", "f_Lamp", "prop_lamp_green.tga", "", "prop_lamp_green.tga"},
    {"GOButton", "button", "prop_button.tga"},
    {"GOButton", "f_Lamp", "prop_lamp_dark.tga"},
    {"BrokenButton", "panel", "prop_hatch.tga"},
    {"BrokenButton", "f_Lamp", "prop_lamp_dark.tga"},
    {"PumpWheel", "wheel", "prop_pipe.tga"},
    // ---- end of the second mission's pump controls
    // ---- The hazard hall.
    {"DYN_OrbCalm", "orb", "prop_orb.tga"},
    {"DYN_OrbCalm", "f_OrbRing", "prop_orb_ring.tga", "", "prop_orb_ring.tga"},
    {"DYN_OrbAlarm", "f_OrbAlarm", "prop_orb_alarm.tga", "", "prop_orb_alarm.tga"},
    {"DYN_OrbAlarm", "f_OrbRing", "prop_lamp_red.tga", "", "prop_lamp_red.tga"},
    {"DYN_OrbShellA", "orb", "prop_orb.tga"},
    {"DYN_OrbShellB", "orb", "prop_orb.tga"},
    {"DYN_HoverDrone", "drone", "prop_drone.tga"},
    {"DYN_HoverDrone", "f_Eye", "prop_lamp_red.tga", "", "prop_lamp_red.tga"},
    {"DYN_DroneScrapA", "drone", "prop_drone.tga"},
    {"DYN_DroneScrapB", "drone", "prop_drone.tga"},
    {"LaserEmitter", "laser", "prop_laser.tga"},
    {"LaserEmitter", "f_Lens", "prop_lamp_red.tga", "", "prop_lamp_red.tga"},
    {"DYN_SteelCrate", "steel", "prop_steel.tga"},
    // ---- end of the hazard hall
    // ---- The turret gallery.
    {"DYN_TurretBase", "turret", "prop_turret.tga"},
    {"DYN_TurretBase", "band[turretred]", "prop_turret_band.tga"},
    {"DYN_TurretScrapA", "turret", "prop_turret.tga"},
    {"DYN_TurretScrapB", "turret", "prop_turret.tga"},
    {"DYN_TurretAutoAim_INIT", "turret", "prop_turret.tga"},
    {"DYN_TurretAutoBullet_INIT", "f_Bullet", "prop_turret_band.tga", "", "prop_turret_band.tga"},
    {"DYN_BoxBreakable", "boxbreak", "prop_box_break.tga"},
    {"DYN_BoxShielded", "boxshield", "prop_box_shield.tga"},
    {"DYN_BoxTarget", "boxtarget", "prop_box_target.tga"},
    {"DYN_BoxPlankA", "plank", "prop_box_break.tga"},
    {"DYN_BoxPlankB", "plank", "prop_box_break.tga"},
    {"GlassPane", "pa11_Pane", "prop_glass.tga"},
    {"DYN_GlassShardA", "pa11_Shard", "prop_glass.tga"},
    {"DYN_GlassShardB", "pa11_Shard", "prop_glass.tga"},
    {"ArmouredPane", "pa11_Armour", "prop_glass_dark.tga"},
    {"WallTimer", "timer", "prop_timer.tga"},
    {"WallTimer", "f_Display", "prop_lamp_green.tga", "", "prop_lamp_green.tga"},
    // ---- end of the turret gallery
};

// A solid of a prop's object `lod` (1 the drawn one), around the model's origin. A box has the
// sizes `size`; a cylinder the diameter size.x and the length size.y along `axis`, with
// `segments` sides; a sphere the diameter size.x, `segments` around and segments / 2 rings.
enum SolidKind { kBox, kCylinder, kSphere };
enum Axis { kAxisX, kAxisY, kAxisZ };
struct Solid {
  const char* prop;
  int lod;
  const char* surface;
  SolidKind kind;
  Vec centre, size;
  Axis axis = kAxisY;
  int segments = 0;
  const char* bone = "";  // a skinned prop's bone whose weight map moves the solid ("" none)
};
inline constexpr Solid kSolids[] = {
    {"DYN_Crate", 1, "crate", kBox, {0, 0, 0}, {3, 3, 3}},
    {"DYN_FloatCrate", 1, "floatcrate", kBox, {0, 0, 0}, {3, 3, 3}},
    // ---- The generator's burst: a torn plate.
    {"DYN_Debris", 1, "debris", kBox, {0, 0, 0}, {1.4f, 0.4f, 1.0f}},
    // ---- end of the generator's burst
    {"DYN_Barrel", 1, "barrel", kCylinder, {0, 0, 0}, {3.2f, 4.4f, 0}, kAxisZ, 16},
    {"DYN_Ball", 1, "ball", kSphere, {0, 0, 0}, {2, 0, 0}, kAxisY, 12},
    {"DYN_Medkit", 1, "medkit", kBox, {0, 0, 0}, {1.6f, 0.6f, 1.2f}},
    {"DYN_AmmoBox", 1, "ammo", kBox, {0, 0, 0}, {1.4f, 0.8f, 0.8f}},
    // A flat six-sided plate: the convex hull of its corners is its collision mesh.
    {"DYN_Vest", 1, "vest", kCylinder, {0, 0, 0}, {2.4f, 0.4f, 0}, kAxisY, 6},
    {"STAT_Pipe", 1, "pipe", kCylinder, {0, 0, 0}, {1.6f, 12, 0}, kAxisX, 16},
    {"STAT_Pipe", 1, "pipe", kCylinder, {-5.6f, 0, 0}, {2.2f, 0.4f, 0}, kAxisX, 16},
    {"STAT_Pipe", 1, "pipe", kCylinder, {5.6f, 0, 0}, {2.2f, 0.4f, 0}, kAxisX, 16},
    {"STAT_Pipe", 2, "pipe", kCylinder, {0, 0, 0}, {1.6f, 12, 0}, kAxisX, 6},
    {"GlassScreen", 1, "frame", kBox, {0, 2.8f, 0}, {8, 0.4f, 0.3f}},
    {"GlassScreen", 1, "frame", kBox, {0, -2.8f, 0}, {8, 0.4f, 0.3f}},
    {"GlassScreen", 1, "frame", kBox, {-3.8f, 0, 0}, {0.4f, 5.2f, 0.3f}},
    {"GlassScreen", 1, "frame", kBox, {3.8f, 0, 0}, {0.4f, 5.2f, 0.3f}},
    {"GlassScreen", 1, "pa01_Glass", kBox, {0, 0, 0}, {7.2f, 5.2f, 0.08f}},
    {"FanBlades", 1, "fan_hub", kCylinder, {0, 0, 0}, {1.0f, 0.6f, 0}, kAxisY, 12},
    {"FanBlades", 1, "a01_Blades", kBox, {2.25f, 0, 0}, {3.5f, 0.08f, 0.8f}},
    {"FanBlades", 1, "a01_Blades", kBox, {-2.25f, 0, 0}, {3.5f, 0.08f, 0.8f}},
    {"FanBlades", 1, "a01_Blades", kBox, {0, 0, 2.25f}, {0.8f, 0.08f, 3.5f}},
    {"FanBlades", 1, "a01_Blades", kBox, {0, 0, -2.25f}, {0.8f, 0.08f, 3.5f}},
    // A wall button: its plate behind, the lamp above the cover over the push button (wide
    // enough that its glow shows from room 1's start through the door).
    {"ButtonRest", 1, "button", kBox, {0, 0, 0.2f}, {1.2f, 1.6f, 0.3f}},
    {"ButtonRest", 1, "f_Lamp", kBox, {0, 0.5f, 0}, {0.6f, 0.4f, 0.1f}},
    {"ButtonRest", 1, "pa01_Cover", kBox, {0, -0.2f, -0.15f}, {0.9f, 0.9f, 0.4f}},
    {"ButtonLit", 1, "button", kBox, {0, 0, 0.2f}, {1.2f, 1.6f, 0.3f}},
    {"ButtonLit", 1, "f_Lamp", kBox, {0, 0.5f, 0}, {0.6f, 0.4f, 0.1f}},
    {"ButtonLit", 1, "pa01_Cover", kBox, {0, -0.2f, -0.15f}, {0.9f, 0.9f, 0.4f}},
    {"DoorSlide", 1, "door", kBox, {0, 0, 0}, {10, 14, 0.5f}},
    {"BlastDoor", 1, "blastdoor", kBox, {0, 0, 0}, {12, 16, 1.5f}},
    {"DYN_BlastPartA", 1, "blastdoor", kBox, {0, 0, 0}, {6, 16, 1.5f}},
    {"DYN_BlastPartB", 1, "blastdoor", kBox, {0, 0, 0}, {6, 16, 1.5f}},
    {"DYN_ElevatorLift", 1, "lift", kBox, {0, 0, 0}, {10, 1, 10}},
    {"HatchFloor", 1, "hatch", kBox, {0, 0, 0}, {6, 0.5f, 6}},
    {"KeyCard", 1, "keycard", kBox, {0, 0, 0}, {0.6f, 0.05f, 0.9f}},
    {"PowerFuse", 1, "fuse", kCylinder, {0, 0, 0}, {0.5f, 1.0f, 0}, kAxisY, 8},
    {"FuseBoxDark", 1, "fusebox", kBox, {0, 0, 0}, {2, 3, 0.8f}},
    {"FuseBoxDark", 1, "f_Lamp", kBox, {0, 1.1f, -0.45f}, {0.3f, 0.3f, 0.1f}},
    {"FuseBoxLit", 1, "fusebox", kBox, {0, 0, 0}, {2, 3, 0.8f}},
    {"FuseBoxLit", 1, "f_Lamp", kBox, {0, 1.1f, -0.45f}, {0.3f, 0.3f, 0.1f}},
    {"STAT_EleveatorCable_INIT", 1, "cable", kCylinder, {0, 0, 0}, {0.3f, 24, 0}, kAxisY, 6},
    // A beam 46 long along x, 1.6 high and deep.
    {"STAT_Beam", 1, "beam", kBox, {0, 0, 0}, {46, 1.6f, 1.6f}},
    // ---- The anti-gravity hall.
    {"AntiGravPlate", 1, "f_AntiGrav", kBox, {0, 0, 0}, {14, 0.2f, 14}},
    {"JumpPad", 1, "jumppad", kBox, {0, 0, 0}, {5, 0.2f, 5}},
    // ---- end of the anti-gravity hall
    // ---- The room 4 cut-scene: a figure 6 tall around its middle (hips, body, head, upper
    // arms and hands, legs), each box on the bone that moves it (see kFigureBones).
    {"CS_Figure", 1, "figure", kBox, {0, 0.2f, 0}, {1.6f, 0.8f, 0.8f}, kAxisY, 0, "Hips"},
    {"CS_Figure", 1, "figure", kBox, {0, 1.5f, 0}, {1.8f, 1.8f, 0.9f}, kAxisY, 0, "Spine"},
    {"CS_Figure", 1, "figure", kBox, {0, 2.6f, 0}, {0.9f, 0.8f, 0.9f}, kAxisY, 0, "Head"},
    {"CS_Figure", 1, "figure", kBox, {-1.2f, 1.65f, 0}, {0.5f, 1.5f, 0.5f}, kAxisY, 0, "L_Arm"},
    {"CS_Figure", 1, "figure", kBox, {-1.2f, 0.6f, 0}, {0.45f, 0.6f, 0.45f}, kAxisY, 0, "L_Hand"},
    {"CS_Figure", 1, "figure", kBox, {1.2f, 1.65f, 0}, {0.5f, 1.5f, 0.5f}, kAxisY, 0, "R_Arm"},
    {"CS_Figure", 1, "figure", kBox, {1.2f, 0.6f, 0}, {0.45f, 0.6f, 0.45f}, kAxisY, 0, "R_Hand"},
    {"CS_Figure", 1, "figure", kBox, {-0.45f, -1.6f, 0}, {0.6f, 2.8f, 0.6f}, kAxisY, 0, "L_Leg"},
    {"CS_Figure", 1, "figure", kBox, {0.45f, -1.6f, 0}, {0.6f, 2.8f, 0.6f}, kAxisY, 0, "R_Leg"},
    // ---- end of the room 4 cut-scene
    // ---- The second mission's pump controls: wall panels like the button (plate behind, lamp
    // and push block before it); the wheel (6 across, turning about z) on its axle.
    {"HoldButtonRest", 1, "button", kBox, {0, 0, 0.2f}, {1.6f, 2.0f, 0.3f}},
    {"HoldButtonRest", 1, "button", kBox, {0, -0.3f, -0.15f}, {1.0f, 1.0f, 0.4f}},
    {"HoldButtonRest", 1, "f_Lamp", kBox, {0, 0.65f, 0}, {0.9f, 0.4f, 0.1f}},
    {"HoldButtonLit", 1, "button", kBox, {0, 0, 0.2f}, {1.6f, 2.0f, 0.3f}},
    {"HoldButtonLit", 1, "button", kBox, {0, -0.3f, -0.15f}, {1.0f, 1.0f, 0.4f}},
    {"HoldButtonLit", 1, "f_Lamp", kBox, {0, 0.65f, 0}, {0.9f, 0.4f, 0.1f}},
    {"GOButton", 1, "button", kBox, {0, 0, 0.2f}, {1.6f, 2.0f, 0.3f}},
    {"GOButton", 1, "button", kBox, {0, -0.3f, -0.15f}, {1.0f, 1.0f, 0.4f}},
    {"GOButton", 1, "f_Lamp", kBox, {0, 0.65f, 0}, {0.9f, 0.4f, 0.1f}},
    {"BrokenButton", 1, "panel", kBox, {0, 0, 0.2f}, {1.8f, 2.2f, 0.3f}},
    {"BrokenButton", 1, "f_Lamp", kBox, {0.3f, 0.6f, 0}, {0.5f, 0.3f, 0.1f}},
    {"PumpWheel", 1, "wheel", kCylinder, {0, 0, 0}, {6.0f, 0.4f, 0}, kAxisZ, 16},
    {"PumpWheel", 1, "wheel", kBox, {0, 0, 0}, {5.6f, 0.5f, 0.6f}},
    {"PumpWheel", 1, "wheel", kBox, {0, 0, 0}, {0.5f, 5.6f, 0.6f}},
    {"PumpWheel", 1, "wheel", kCylinder, {0, 0, 0}, {0.6f, 1.6f, 0}, kAxisZ, 8},
    // ---- end of the second mission's pump controls
    // ---- The hazard hall. The orb: a ball 2.4 across with a lamp ring round its middle (the
    // alarm look glows red all over); its halves are dishes of its width. The drone: a ball
    // 2.6 across with a rim and a red eye at its front (-z), all inside the ball's width so that
    // the sphere body is the ball. The laser emitter: a housing with its lens on top (+y, where
    // the beam leaves). The steel crate: 3.2 on a side.
    {"DYN_OrbCalm", 1, "orb", kSphere, {0, 0, 0}, {2.4f, 0, 0}, kAxisY, 16},
    {"DYN_OrbCalm", 1, "f_OrbRing", kCylinder, {0, 0, 0}, {2.4f, 0.3f, 0}, kAxisY, 24},
    {"DYN_OrbAlarm", 1, "f_OrbAlarm", kSphere, {0, 0, 0}, {2.4f, 0, 0}, kAxisY, 16},
    {"DYN_OrbAlarm", 1, "f_OrbRing", kCylinder, {0, 0, 0}, {2.4f, 0.3f, 0}, kAxisY, 24},
    {"DYN_OrbShellA", 1, "orb", kCylinder, {0, 0, 0}, {2.4f, 1.0f, 0}, kAxisY, 12},
    {"DYN_OrbShellB", 1, "orb", kCylinder, {0, 0, 0}, {2.4f, 1.0f, 0}, kAxisY, 12},
    {"DYN_HoverDrone", 1, "drone", kSphere, {0, 0, 0}, {2.6f, 0, 0}, kAxisY, 16},
    {"DYN_HoverDrone", 1, "drone", kCylinder, {0, 0, 0}, {2.6f, 0.3f, 0}, kAxisY, 16},
    {"DYN_HoverDrone", 1, "f_Eye", kBox, {0, 0.1f, -1.05f}, {0.8f, 0.35f, 0.3f}},
    {"DYN_DroneScrapA", 1, "drone", kBox, {0, 0, 0}, {1.4f, 0.8f, 1.2f}},
    {"DYN_DroneScrapB", 1, "drone", kCylinder, {0, 0, 0}, {1.2f, 0.9f, 0}, kAxisX, 10},
    {"LaserEmitter", 1, "laser", kBox, {0, 0, 0}, {1.2f, 1.4f, 1.2f}},
    {"LaserEmitter", 1, "f_Lens", kCylinder, {0, 0.75f, 0}, {0.6f, 0.2f, 0}, kAxisY, 10},
    {"DYN_SteelCrate", 1, "steel", kBox, {0, 0, 0}, {3.2f, 3.2f, 3.2f}},
    // ---- end of the hazard hall
    // ---- The turret gallery. The turret: a block 3.5 by 4 by 3.5 with its band; the gun (it
    // sits 1 above the block's middle): a housing and the barrel along -z at the muzzle's height
    // (1.25 above the gun's origin, where the bullets start). The bullet: a ball 0.4 across.
    // The crates 3 on a side; the planks. The panes 10 wide and 8 high; the shards. The timer: a
    // wall panel (plate behind, +z) with its display.
    {"DYN_TurretBase", 1, "turret", kBox, {0, 0, 0}, {3.5f, 4, 3.5f}},
    {"DYN_TurretBase", 1, "band[turretred]", kBox, {0, 1.2f, 0}, {3.6f, 0.4f, 3.6f}},
    {"DYN_TurretScrapA", 1, "turret", kBox, {0, 0, 0}, {1.7f, 3.6f, 3.4f}},
    {"DYN_TurretScrapB", 1, "turret", kBox, {0, 0, 0}, {1.7f, 3.6f, 3.4f}},
    {"DYN_TurretAutoAim_INIT", 1, "turret", kBox, {0, 1.0f, 0}, {1.8f, 1.2f, 1.8f}},
    {"DYN_TurretAutoAim_INIT", 1, "turret", kCylinder, {0, 1.25f, -1.9f}, {0.35f, 2.2f, 0}, kAxisZ, 10},
    {"DYN_TurretAutoBullet_INIT", 1, "f_Bullet", kSphere, {0, 0, 0}, {0.4f, 0, 0}, kAxisY, 8},
    {"DYN_BoxBreakable", 1, "boxbreak", kBox, {0, 0, 0}, {3, 3, 3}},
    {"DYN_BoxShielded", 1, "boxshield", kBox, {0, 0, 0}, {3, 3, 3}},
    {"DYN_BoxTarget", 1, "boxtarget", kBox, {0, 0, 0}, {3, 3, 3}},
    {"DYN_BoxPlankA", 1, "plank", kBox, {0, 0, 0}, {3.0f, 0.4f, 1.2f}},
    {"DYN_BoxPlankB", 1, "plank", kBox, {0, 0, 0}, {3.0f, 0.4f, 1.2f}},
    {"GlassPane", 1, "pa11_Pane", kBox, {0, 0, 0}, {10, 8, 0.2f}},
    {"DYN_GlassShardA", 1, "pa11_Shard", kBox, {0, 0, 0}, {3.0f, 2.4f, 0.2f}},
    {"DYN_GlassShardB", 1, "pa11_Shard", kBox, {0, 0, 0}, {3.0f, 2.4f, 0.2f}},
    {"ArmouredPane", 1, "pa11_Armour", kBox, {0, 0, 0}, {10, 8, 0.4f}},
    {"WallTimer", 1, "timer", kBox, {0, 0, 0.15f}, {2.4f, 1.6f, 0.3f}},
    {"WallTimer", 1, "f_Display", kBox, {0, 0.2f, -0.05f}, {1.8f, 0.7f, 0.1f}},
    // ---- end of the turret gallery
};

// Null objects of a prop's scene: effect points "<particle system>_<seconds>" where the
// definition's objects start a particle system (relative to the prop's origin).
struct Null {
  const char* prop;
  const char* name;
  Vec position;
};
inline constexpr Null kNulls[] = {
    {"STAT_Pipe", "steam_2", {6.2f, 0, 0}},
    // ---- The second mission's pump controls: the GO button's ready glow before its lamp, the
    // damaged panel's sparks at its lamp.
    {"GOButton", "GoReady", {0, 0.65f, 0.6f}},
    {"BrokenButton", "ButtonSparks", {0.3f, 0.6f, 0.6f}},
    // ---- end of the second mission's pump controls
    // ---- The hazard hall: the orb's blast at its upper half, the drone's jet under it.
    {"DYN_OrbShellA", "OrbBlast_0", {0, 0, 0}},
    {"DYN_HoverDrone", "dronemove_0", {0, -1.3f, 0}},
    // ---- end of the hazard hall
};

// The samples the definitions' keys name that are not in the fixed sound table; gensounds
// writes them into data/sound.
inline constexpr const char* kSounds[] = {"reload_in"};

// ---- The room 4 cut-scene: the figure's skeleton and motions. Its Setup scene (the prop's
// model, which a script animation walks) plays a one-second walk cycle on the bones; its
// character scenes (Objects/ScriptAnims/<name>, the same object beside them), which the
// sequences' PlayBotAnim loads, wave and stand idle.
inline constexpr const char* kCharacterSceneFolder = "Objects/ScriptAnims";
inline constexpr const char* kFigureProp = "CS_Figure";

// The bones in the order of the scenes' bone blocks: each one's parent (-1: the object) and its
// head in the model's space (world units, as the solids); every bone points along +z at rest
// with no turn, so the rest pose leaves the boxes where kSolids puts them. "L_" is the -x side.
// Each bone's weight map has the bone's name.
enum FigureBone { kHips, kSpine, kHead, kLeftArm, kLeftHand, kRightArm, kRightHand, kLeftLeg, kRightLeg };
struct FigureBoneRest {
  const char* name;
  int parent;
  Vec head;
  float length;  // world units
};
inline constexpr FigureBoneRest kFigureBones[] = {
    {"Hips", -1, {0, 0, 0}, 0.6f},         {"Spine", kHips, {0, 0.6f, 0}, 1.7f},
    {"Head", kSpine, {0, 2.3f, 0}, 0.7f},  {"L_Arm", kSpine, {-1.2f, 2.35f, 0}, 1.45f},
    {"L_Hand", kLeftArm, {-1.2f, 0.9f, 0}, 0.6f}, {"R_Arm", kSpine, {1.2f, 2.35f, 0}, 1.45f},
    {"R_Hand", kRightArm, {1.2f, 0.9f, 0}, 0.6f}, {"L_Leg", kHips, {-0.45f, -0.2f, 0}, 2.8f},
    {"R_Leg", kHips, {0.45f, -0.2f, 0}, 2.8f},
};
inline constexpr int kFigureBoneCount = (int)(sizeof kFigureBones / sizeof kFigureBones[0]);

// A motion: a looping scene of frames 0 to lastFrame at 30 frames a second.
enum FigureMotion { kFigureWalk, kFigureWave, kFigureIdle };
inline constexpr int kFigureFramesPerSecond = 30;
struct FigureScene {
  const char* file;  // "" for the walk: the prop's Setup scene
  FigureMotion motion;
  int lastFrame;
};
inline constexpr FigureScene kFigureWalkScene = {"", kFigureWalk, 30};
inline constexpr FigureScene kFigureScenes[] = {{"Figure_Wave.lws", kFigureWave, 60},
                                                 {"Figure_Idle.lws", kFigureIdle, 60}};

// The keys of the motions' turning channels (3 heading, 4 pitch, 5 bank; radians), TCB, the
// channels repeating after their last key; every other channel keeps its rest value. Pitch
// swings a limb forward and back (about x), bank sideways (about z).
struct FigureKey {
  FigureMotion motion;
  int bone;
  int channel;
  float time;  // seconds
  float value;
};
inline constexpr FigureKey kFigureKeys[] = {
    // The walk: legs and arms swing against each other, the body sways a little.
    {kFigureWalk, kLeftLeg, 4, 0, 0.5f},     {kFigureWalk, kLeftLeg, 4, 0.5f, -0.5f},   {kFigureWalk, kLeftLeg, 4, 1, 0.5f},
    {kFigureWalk, kRightLeg, 4, 0, -0.5f},   {kFigureWalk, kRightLeg, 4, 0.5f, 0.5f},   {kFigureWalk, kRightLeg, 4, 1, -0.5f},
    {kFigureWalk, kLeftArm, 4, 0, -0.4f},    {kFigureWalk, kLeftArm, 4, 0.5f, 0.4f},    {kFigureWalk, kLeftArm, 4, 1, -0.4f},
    {kFigureWalk, kRightArm, 4, 0, 0.4f},    {kFigureWalk, kRightArm, 4, 0.5f, -0.4f},  {kFigureWalk, kRightArm, 4, 1, 0.4f},
    {kFigureWalk, kSpine, 3, 0, 0.08f},      {kFigureWalk, kSpine, 3, 0.5f, -0.08f},    {kFigureWalk, kSpine, 3, 1, 0.08f},
    // The wave: the right arm rises sideways and the hand waves, twice a second.
    {kFigureWave, kRightArm, 5, 0, 2.3f},    {kFigureWave, kRightArm, 5, 1, 2.5f},      {kFigureWave, kRightArm, 5, 2, 2.3f},
    {kFigureWave, kRightHand, 5, 0, 0.4f},   {kFigureWave, kRightHand, 5, 0.25f, -0.4f},
    {kFigureWave, kRightHand, 5, 0.5f, 0.4f}, {kFigureWave, kRightHand, 5, 0.75f, -0.4f},
    {kFigureWave, kRightHand, 5, 1, 0.4f},   {kFigureWave, kRightHand, 5, 1.25f, -0.4f},
    {kFigureWave, kRightHand, 5, 1.5f, 0.4f}, {kFigureWave, kRightHand, 5, 1.75f, -0.4f},
    {kFigureWave, kRightHand, 5, 2, 0.4f},   {kFigureWave, kHead, 3, 0, 0.3f},           {kFigureWave, kHead, 3, 2, 0.3f},
    // Idle: the figure breathes, its arms hang loose and it looks around.
    {kFigureIdle, kSpine, 4, 0, 0},          {kFigureIdle, kSpine, 4, 1, 0.06f},        {kFigureIdle, kSpine, 4, 2, 0},
    {kFigureIdle, kLeftArm, 5, 0, -0.08f},   {kFigureIdle, kLeftArm, 5, 1, -0.14f},     {kFigureIdle, kLeftArm, 5, 2, -0.08f},
    {kFigureIdle, kRightArm, 5, 0, 0.08f},   {kFigureIdle, kRightArm, 5, 1, 0.14f},     {kFigureIdle, kRightArm, 5, 2, 0.08f},
    {kFigureIdle, kHead, 3, 0, 0},           {kFigureIdle, kHead, 3, 0.6f, 0.5f},       {kFigureIdle, kHead, 3, 1.4f, -0.5f},
    {kFigureIdle, kHead, 3, 2, 0},
};
// ---- end of the room 4 cut-scene

// ---- The characters' collision models (the shot tests' body parts) ----
// Two scenes under Objects/Characters, each with one object of boxes standing on its origin,
// 6.9 tall: the surfaces "Head", "Body", "Rest1" (arms) and "Rest2" (legs) name what a shot
// hits. The female one is narrower. The level load puts them into prop-model slots 35 and 36;
// no prop name may begin their object file names (prop lookups match any slot by prefix).
inline constexpr const char* kCollisionModelFolder = "Objects/Characters";
inline constexpr const char* kCollisionSceneObjectFolder = "Objects\\Characters\\";
inline constexpr float kCollisionFigureHeight = 6.9f;
inline constexpr const char* kCollisionModelImage = "prop_figure.tga";
struct CollisionModel {
  const char* scene;
  const char* object;
  float widthScale;  // x of every box (the figure faces along z)
};
inline constexpr CollisionModel kCollisionModels[] = {
    {"CollisionMale.lws", "CollisionMale.lwo", 1.0f},
    {"CollisionFemale.lws", "CollisionFemale.lwo", 0.8f},
};
struct CollisionBox {
  const char* surface;
  Vec centre, size;  // world units, the figure's feet at the origin
};
inline constexpr CollisionBox kCollisionBoxes[] = {
    {"Rest2", {-0.45f, 1.6f, 0}, {0.7f, 3.2f, 0.7f}},   // legs
    {"Rest2", {0.45f, 1.6f, 0}, {0.7f, 3.2f, 0.7f}},
    {"Body", {0, 4.4f, 0}, {1.8f, 2.4f, 1.0f}},
    {"Rest1", {-1.2f, 4.4f, 0}, {0.5f, 2.2f, 0.5f}},    // arms
    {"Rest1", {1.2f, 4.4f, 0}, {0.5f, 2.2f, 0.5f}},
    {"Head", {0, 6.3f, 0}, {0.9f, 1.2f, 0.9f}},
};
// ---- end of the characters' collision models

// ---- Checks ----

// The first pair of names of which one begins the other, ignoring case: "first" "second" in
// *clash. False when there is none.
inline bool FindPrefixClash(const char* const* names, size_t count, std::string* clash) {
  for (size_t i = 0; i < count; ++i)
    for (size_t j = 0; j < count; ++j) {
      if (i == j) continue;
      const size_t n = strlen(names[i]);
      if (strncasecmp(names[i], names[j], n) == 0) {
        if (clash) *clash = std::string("\"") + names[i] + "\" begins \"" + names[j] + "\"";
        return true;
      }
    }
  return false;
}

}  // namespace demoprops
