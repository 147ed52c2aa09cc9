// The demo game's particle systems: one row per description file data/effects/<name>.psys.
// genparticles writes each file in the game's fixed key order (every key, defaults where a row
// names none) and the sprites under data/effects/Textures/. The sounds are samples of the
// fixed sound table (gensounds writes them); a sprite never shares its file name with an
// effect or static texture, so that each texture slot is loaded once, in one form.
#pragma once
#include <string>
#include <vector>

namespace demoparticles {

struct Key {
  const char* key;
  const char* value;  // as a number's or name's text; the writer gives it its fixed form
};

enum class Sprite { SoftPuff, Droplet, Spark, Fire, BloodDrops };

struct System {
  const char* name;          // the file name with ".psys"
  std::vector<Key> keys;     // keys that differ from the defaults
  const char* sprite;        // "sTextureName": a file under data/effects/Textures/
  Sprite spriteKind;
  const char* sound;         // "sSoundname", "" for none
};

inline const std::vector<System> kSystems = {
    // ---- The steam rows: tuned by eye in the game (rooms 2 and 3) ----
    // Room 3's emitter (Particles.lws): a continuous column of soft steam with a looping hiss.
    // 20 particles a second that live at most 3 s: 60 alive.
    {"Blackouts_Steam.psys",
     {{"Max Particles", "70"},
      {"Emit Rate", "0.05"},
      {"Min Pos X", "-0.3"}, {"Min Pos Z", "-0.3"}, {"Max Pos X", "0.3"}, {"Max Pos Z", "0.3"},
      {"Source Blend", "1"},
      {"SoftParticles", "1"},
      {"Min Life", "2"}, {"Max Life", "3"},
      {"Min Speed X", "-0.4"}, {"Min Speed Y", "3"}, {"Min Speed Z", "-0.4"},
      {"Max Speed X", "0.4"}, {"Max Speed Y", "5"}, {"Max Speed Z", "0.4"},
      {"byMinA", "120"}, {"byMaxA", "0"},
      {"byMinR", "210"}, {"byMaxR", "190"}, {"byMinG", "215"}, {"byMaxG", "195"}, {"byMinB", "220"}, {"byMaxB", "200"},
      {"StartSizeMin", "0.6"}, {"StartSizeMax", "1"}, {"StopSizeMin", "2.5"}, {"StopSizeMax", "3.5"},
      {"fRandomRotationMin", "0"}, {"fRandomRotationMax", "360"},
      {"fAddRotationMin", "-20"}, {"fAddRotationMax", "20"},
      {"fSoundRange", "40"},
      {"fFadeinStop", "0.3"}, {"fFadeOutStart", "1.2"}},
     "psys_steampuff.tga", Sprite::SoftPuff, "Amb_GasLeak"},
    // STAT_Pipe's effect point steam_2 (room 2): short puffs repeating every few seconds. 50 a
    // second for at most the 2 s burst the point gives, living at most 1.5 s: 75 alive.
    {"steam.psys",
     {{"Max Particles", "80"},
      {"Emit Rate", "0.02"},
      {"Min Pos Y", "-0.1"}, {"Max Pos Y", "0.1"}, {"Min Pos Z", "-0.1"}, {"Max Pos Z", "0.1"},
      {"Source Blend", "1"},
      {"SoftParticles", "1"},
      {"Min Life", "1"}, {"Max Life", "1.5"},
      {"fDuration", "0.5"},
      {"fRepeatMin", "3"}, {"fRepeatMax", "5"},
      {"Min Speed X", "4"}, {"Min Speed Y", "0.5"}, {"Min Speed Z", "-0.6"},
      {"Max Speed X", "6"}, {"Max Speed Y", "1.5"}, {"Max Speed Z", "0.6"},
      {"byMinA", "140"}, {"byMaxA", "0"},
      {"byMinR", "230"}, {"byMaxR", "200"}, {"byMinG", "230"}, {"byMaxG", "200"}, {"byMinB", "235"}, {"byMaxB", "210"},
      {"Gravity", "-0.5"},
      {"StartSizeMin", "0.3"}, {"StartSizeMax", "0.5"}, {"StopSizeMin", "1.5"}, {"StopSizeMax", "2"},
      {"fRandomRotationMin", "0"}, {"fRandomRotationMax", "360"},
      {"fFadeinStop", "0.1"}, {"fFadeOutStart", "0.6"}},
     "psys_steampuff.tga", Sprite::SoftPuff, ""},

    // ---- Water splashes (the physics' water handling starts both when a body falls in) ----
    // A one-shot burst of spray at the surface: 0.1 s at 150 a second (15 to 22
    // droplets, as the steps fall) that rise
    // and fall back under gravity. The physics scales the rise of both by the impact speed (a crate
    // falling in at 12 keeps about a quarter of the second's and a twentieth of the first's).
    {"watersplash.psys",
     {{"Max Particles", "24"},
      {"Emit Rate", "0.0066"},
      {"Min Pos X", "-0.6"}, {"Min Pos Z", "-0.6"}, {"Max Pos X", "0.6"}, {"Max Pos Z", "0.6"},
      {"Source Blend", "1"},
      {"Min Life", "0.7"}, {"Max Life", "1.1"},
      {"fDuration", "0.1"},
      {"Min Speed X", "-2.5"}, {"Min Speed Y", "12"}, {"Min Speed Z", "-2.5"},
      {"Max Speed X", "2.5"}, {"Max Speed Y", "20"}, {"Max Speed Z", "2.5"},
      {"byMinA", "200"}, {"byMaxA", "60"},
      {"byMinR", "200"}, {"byMaxR", "170"}, {"byMinG", "220"}, {"byMaxG", "200"}, {"byMinB", "230"}, {"byMaxB", "215"},
      {"Gravity", "20"},
      {"StartSizeMin", "0.25"}, {"StartSizeMax", "0.45"}, {"StopSizeMin", "0.5"}, {"StopSizeMax", "0.8"},
      {"fRandomRotationMin", "0"}, {"fRandomRotationMax", "360"},
      {"fFadeinStop", "0.05"}, {"fFadeOutStart", "0.5"}},
     "psys_droplet.tga", Sprite::Droplet, ""},
    // The taller column in the middle of the splash: 12 droplets, faster and longer.
    {"watersplash2.psys",
     {{"Max Particles", "20"},
      {"Emit Rate", "0.0083"},
      {"Min Pos X", "-0.25"}, {"Min Pos Z", "-0.25"}, {"Max Pos X", "0.25"}, {"Max Pos Z", "0.25"},
      {"Source Blend", "1"},
      {"Min Life", "1"}, {"Max Life", "1.4"},
      {"fDuration", "0.1"},
      {"Min Speed X", "-0.8"}, {"Min Speed Y", "18"}, {"Min Speed Z", "-0.8"},
      {"Max Speed X", "0.8"}, {"Max Speed Y", "26"}, {"Max Speed Z", "0.8"},
      {"byMinA", "220"}, {"byMaxA", "80"},
      {"byMinR", "210"}, {"byMaxR", "180"}, {"byMinG", "230"}, {"byMaxG", "210"}, {"byMinB", "240"}, {"byMaxB", "225"},
      {"Gravity", "20"},
      {"StartSizeMin", "0.3"}, {"StartSizeMax", "0.5"}, {"StopSizeMin", "0.6"}, {"StopSizeMax", "1"},
      {"fRandomRotationMin", "0"}, {"fRandomRotationMax", "360"},
      {"fFadeinStop", "0.05"}, {"fFadeOutStart", "0.7"}},
     "psys_droplet.tga", Sprite::Droplet, ""},
    // ---- For the systems that later parts spawn ----
    // An exploding barrel: a one-shot fiery burst (0.2 s, 60 sparks of fire in a sphere) with
    // its bang. Its damage values come with the breakable props.
    {"explosionBarrel.psys",
     {{"Max Particles", "80"},
      {"Emit Rate", "0.0033"},
      {"Min Pos X", "1.5"},
      {"SpawnType", "1"},
      {"Source Blend", "0"},
      {"Min Life", "0.6"}, {"Max Life", "1.4"},
      {"fDuration", "0.2"},
      {"Min Speed X", "-6"}, {"Min Speed Y", "-2"}, {"Min Speed Z", "-6"},
      {"Max Speed X", "6"}, {"Max Speed Y", "9"}, {"Max Speed Z", "6"},
      {"byMinA", "255"}, {"byMaxA", "0"},
      {"byMinR", "255"}, {"byMaxR", "90"}, {"byMinG", "200"}, {"byMaxG", "80"}, {"byMinB", "90"}, {"byMaxB", "70"},
      {"Gravity", "-2"},
      {"StartSizeMin", "1.5"}, {"StartSizeMax", "2.5"}, {"StopSizeMin", "4"}, {"StopSizeMax", "6"},
      {"fRandomRotationMin", "0"}, {"fRandomRotationMax", "360"},
      {"fAddRotationMin", "-60"}, {"fAddRotationMax", "60"},
      {"fSoundRange", "60"},
      {"fFadeinStop", "0.05"}, {"fFadeOutStart", "0.3"}},
     "psys_fire.tga", Sprite::Fire, "Item_ExplosionFrag1"},
    // A laser hitting a surface: a small steady spray of silent sparks, 40 a second.
    {"laserSparkle.psys",
     {{"Max Particles", "24"},
      {"Emit Rate", "0.025"},
      {"Source Blend", "0"},
      {"Min Life", "0.25"}, {"Max Life", "0.5"},
      {"Min Speed X", "-3"}, {"Min Speed Y", "1"}, {"Min Speed Z", "-3"},
      {"Max Speed X", "3"}, {"Max Speed Y", "4"}, {"Max Speed Z", "3"},
      {"byMinA", "255"}, {"byMaxA", "0"},
      {"byMinR", "255"}, {"byMaxR", "255"}, {"byMinG", "240"}, {"byMaxG", "120"}, {"byMinB", "200"}, {"byMaxB", "40"},
      {"Gravity", "9"},
      {"StartSizeMin", "0.12"}, {"StartSizeMax", "0.2"}, {"StopSizeMin", "0.05"}, {"StopSizeMax", "0.08"},
      {"fFadeinStop", "0.01"}, {"fFadeOutStart", "0.2"}},
     "psys_spark.tga", Sprite::Spark, ""},
    // ---- The anti-gravity field's effect, started inside its box every 0.055 s: a few small
    // blue motes that rise and fade within a second.
    {"antigrav.psys",
     {{"Max Particles", "12"},
      {"Emit Rate", "0.1"},
      {"fDuration", "0.3"},
      {"Min Pos X", "-0.5"}, {"Min Pos Z", "-0.5"}, {"Max Pos X", "0.5"}, {"Max Pos Z", "0.5"},
      {"Source Blend", "1"},
      {"Min Life", "0.6"}, {"Max Life", "1"},
      {"Min Speed X", "-0.3"}, {"Min Speed Y", "1"}, {"Min Speed Z", "-0.3"},
      {"Max Speed X", "0.3"}, {"Max Speed Y", "2.5"}, {"Max Speed Z", "0.3"},
      {"byMinA", "200"}, {"byMaxA", "0"},
      {"byMinR", "90"}, {"byMaxR", "60"}, {"byMinG", "160"}, {"byMaxG", "120"}, {"byMinB", "255"}, {"byMaxB", "230"},
      {"StartSizeMin", "0.1"}, {"StartSizeMax", "0.2"}, {"StopSizeMin", "0.05"}, {"StopSizeMax", "0.1"},
      {"fFadeinStop", "0.1"}, {"fFadeOutStart", "0.5"}},
     "psys_steampuff.tga", Sprite::SoftPuff, ""},
    // ---- end of the anti-gravity field's effect
    // ---- The second mission's pump controls ----
    // The GO button's ready glow (its effect point GoReady): a steady, endless cluster of soft
    // green motes before the lamp, 20 a second living about a second. The button suspends it
    // while it cannot be released.
    {"GoReady.psys",
     {{"Max Particles", "30"},
      {"Emit Rate", "0.05"},
      {"Min Pos X", "-0.2"}, {"Min Pos Y", "-0.15"}, {"Max Pos X", "0.2"}, {"Max Pos Y", "0.15"},
      {"Source Blend", "1"},
      {"Min Life", "0.8"}, {"Max Life", "1.2"},
      {"Min Speed X", "-0.1"}, {"Min Speed Y", "0.05"}, {"Min Speed Z", "-0.1"},
      {"Max Speed X", "0.1"}, {"Max Speed Y", "0.3"}, {"Max Speed Z", "0.1"},
      {"byMinA", "220"}, {"byMaxA", "0"},
      {"byMinR", "60"}, {"byMaxR", "30"}, {"byMinG", "255"}, {"byMaxG", "200"}, {"byMinB", "80"}, {"byMaxB", "40"},
      {"StartSizeMin", "0.5"}, {"StartSizeMax", "0.7"}, {"StopSizeMin", "0.8"}, {"StopSizeMax", "1.1"},
      {"fFadeinStop", "0.2"}, {"fFadeOutStart", "0.6"}},
     "psys_steampuff.tga", Sprite::SoftPuff, ""},
    // The damaged panel's sparks (its effect point ButtonSparks): a burst of 0.3 s, 60 sparks a
    // second that live at most half a second, then a wait of 1.7 s: a burst every 2 s, with no
    // spark left between two bursts (the panel crackles once at the start of each).
    {"ButtonSparks.psys",
     {{"Max Particles", "32"},
      {"Emit Rate", "0.0166"},
      {"Source Blend", "0"},
      {"Min Life", "0.25"}, {"Max Life", "0.5"},
      {"fDuration", "0.3"},
      {"fRepeatMin", "1.69"}, {"fRepeatMax", "1.71"},
      {"Min Speed X", "-3"}, {"Min Speed Y", "0.5"}, {"Min Speed Z", "-4"},
      {"Max Speed X", "3"}, {"Max Speed Y", "4"}, {"Max Speed Z", "-1"},
      {"byMinA", "255"}, {"byMaxA", "0"},
      {"byMinR", "255"}, {"byMaxR", "255"}, {"byMinG", "250"}, {"byMaxG", "150"}, {"byMinB", "200"}, {"byMaxB", "60"},
      {"Gravity", "9"},
      {"StartSizeMin", "0.12"}, {"StartSizeMax", "0.2"}, {"StopSizeMin", "0.05"}, {"StopSizeMax", "0.08"},
      {"fFadeinStop", "0.01"}, {"fFadeOutStart", "0.2"}},
     "psys_spark.tga", Sprite::Spark, ""},
    // ---- end of the second mission's pump controls
};

// Effect pictures that no row names: the hand-written effects load them by name.
struct Picture {
  const char* name;  // a file under data/effects/Textures/
  int width, height;
  Sprite kind;
};

inline const std::vector<Picture> kPictures = {
    // Blood drops on the screen: eight drop pictures side by side, each 1/8 of the width.
    {"BloodDropAll.tga", 256, 32, Sprite::BloodDrops},
};

}  // namespace demoparticles
