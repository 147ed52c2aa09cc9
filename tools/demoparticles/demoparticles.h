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

enum class Sprite {
  SoftPuff, Droplet, Spark, Fire, BloodDrops,
  // ---- The water effects' and the laser's pictures
  WaterStreamBump, WaterStreamColour, WaterSplashRing, WaterSplashBump, LaserBeamColour,
  // ---- end of the water effects' and the laser's pictures
  // The distortion effects' pictures (kPictures).
  BlastRing, EnergyGlow, ShimmerNoise,
};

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
    // An exploding barrel (and the wall timer's time-up): a one-shot fiery burst (0.2 s, 60
    // sparks of fire in a sphere) with its bang, hurting and shoving what lies within 14 and
    // shaking the view within 40.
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
      {"fDamage", "300"}, {"fDamageRange", "14"}, {"fShakeRange", "40"},
      {"fFadeinStop", "0.05"}, {"fFadeOutStart", "0.3"}},
     "psys_fire.tga", Sprite::Fire, "Item_ExplosionFrag1"},
    // ---- The hazard hall: a blast orb's burst (its upper half's effect point OrbBlast_0), a
    // one-shot fiery burst like the barrel's, larger, with the refracting ring and its bang:
    // 400 damage within 12, the view shaking within 30. Both repeat values stay 0.
    {"OrbBlast.psys",
     {{"Max Particles", "112"},
      {"Emit Rate", "0.0028"},
      {"Min Pos X", "1.5"},
      {"SpawnType", "1"},
      {"Source Blend", "0"},
      {"Min Life", "0.6"}, {"Max Life", "1.4"},
      {"fDuration", "0.25"},
      {"Min Speed X", "-8"}, {"Min Speed Y", "-2"}, {"Min Speed Z", "-8"},
      {"Max Speed X", "8"}, {"Max Speed Y", "10"}, {"Max Speed Z", "8"},
      {"byMinA", "255"}, {"byMaxA", "0"},
      {"byMinR", "255"}, {"byMaxR", "110"}, {"byMinG", "190"}, {"byMaxG", "70"}, {"byMinB", "80"}, {"byMaxB", "60"},
      {"Gravity", "-2"},
      {"StartSizeMin", "1.5"}, {"StartSizeMax", "2.5"}, {"StopSizeMin", "4.5"}, {"StopSizeMax", "6.5"},
      {"fRandomRotationMin", "0"}, {"fRandomRotationMax", "360"},
      {"fAddRotationMin", "-60"}, {"fAddRotationMax", "60"},
      {"fSoundRange", "60"},
      {"sFXname", "BLASTWAVE"},
      {"fDamage", "400"}, {"fDamageRange", "12"}, {"fShakeRange", "30"},
      {"fRepeatMin", "0"}, {"fRepeatMax", "0"},
      {"fFadeinStop", "0.05"}, {"fFadeOutStart", "0.3"}},
     "psys_fire.tga", Sprite::Fire, "Item_ExplosionFrag1"},
    // The drone's jet (its effect point dronemove_0, under it): a small endless stream of pale
    // blue puffs blown down, 30 a second living at most 0.4 s. The drone pauses it while it is
    // knocked out.
    {"dronemove.psys",
     {{"Max Particles", "16"},
      {"Emit Rate", "0.033"},
      {"Min Pos X", "-0.2"}, {"Min Pos Z", "-0.2"}, {"Max Pos X", "0.2"}, {"Max Pos Z", "0.2"},
      {"Source Blend", "0"},
      {"Min Life", "0.25"}, {"Max Life", "0.4"},
      {"Min Speed X", "-0.3"}, {"Min Speed Y", "-5"}, {"Min Speed Z", "-0.3"},
      {"Max Speed X", "0.3"}, {"Max Speed Y", "-3"}, {"Max Speed Z", "0.3"},
      {"byMinA", "200"}, {"byMaxA", "0"},
      {"byMinR", "140"}, {"byMaxR", "60"}, {"byMinG", "190"}, {"byMaxG", "120"}, {"byMinB", "255"}, {"byMaxB", "230"},
      {"StartSizeMin", "0.3"}, {"StartSizeMax", "0.45"}, {"StopSizeMin", "0.7"}, {"StopSizeMax", "1"},
      {"fRandomRotationMin", "0"}, {"fRandomRotationMax", "360"},
      {"fFadeinStop", "0.03"}, {"fFadeOutStart", "0.2"}},
     "psys_steampuff.tga", Sprite::SoftPuff, ""},
    // ---- end of the hazard hall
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
    // ---- The glove's finger effects: one endless system per finger bone while a hand charges
    // (and for the first moments of its release), in the arms' own space. The arms divide the
    // spawn box, speeds and sizes by 6 when they start one, so these are six times the motes
    // seen on screen: a spark of light about a third of a finger wide that drifts a little
    // and fades within half a second, added onto the glove. 14 a second per finger, 6 alive.
    {"Sleeve_leftMax.psys",
     {{"Max Particles", "12"},
      {"Emit Rate", "0.07"},
      {"Min Pos X", "-0.03"}, {"Min Pos Y", "-0.03"}, {"Min Pos Z", "-0.03"},
      {"Max Pos X", "0.03"}, {"Max Pos Y", "0.03"}, {"Max Pos Z", "0.03"},
      {"Source Blend", "0"},
      {"Min Life", "0.3"}, {"Max Life", "0.5"},
      {"Min Speed X", "-0.2"}, {"Min Speed Y", "0.1"}, {"Min Speed Z", "-0.2"},
      {"Max Speed X", "0.2"}, {"Max Speed Y", "0.5"}, {"Max Speed Z", "0.2"},
      {"byMinA", "255"}, {"byMaxA", "0"},
      {"byMinR", "120"}, {"byMaxR", "60"}, {"byMinG", "200"}, {"byMaxG", "140"}, {"byMinB", "255"}, {"byMaxB", "255"},
      {"StartSizeMin", "0.1"}, {"StartSizeMax", "0.14"}, {"StopSizeMin", "0.03"}, {"StopSizeMax", "0.05"},
      {"fFadeinStop", "0.05"}, {"fFadeOutStart", "0.25"}},
     "psys_glovemote.tga", Sprite::SoftPuff, ""},
    // The push hand: the same motes, warmer.
    {"Sleeve_rightMax.psys",
     {{"Max Particles", "12"},
      {"Emit Rate", "0.07"},
      {"Min Pos X", "-0.03"}, {"Min Pos Y", "-0.03"}, {"Min Pos Z", "-0.03"},
      {"Max Pos X", "0.03"}, {"Max Pos Y", "0.03"}, {"Max Pos Z", "0.03"},
      {"Source Blend", "0"},
      {"Min Life", "0.3"}, {"Max Life", "0.5"},
      {"Min Speed X", "-0.2"}, {"Min Speed Y", "0.1"}, {"Min Speed Z", "-0.2"},
      {"Max Speed X", "0.2"}, {"Max Speed Y", "0.5"}, {"Max Speed Z", "0.2"},
      {"byMinA", "255"}, {"byMaxA", "0"},
      {"byMinR", "255"}, {"byMaxR", "255"}, {"byMinG", "200"}, {"byMaxG", "120"}, {"byMinB", "120"}, {"byMaxB", "40"},
      {"StartSizeMin", "0.1"}, {"StartSizeMax", "0.14"}, {"StopSizeMin", "0.03"}, {"StopSizeMax", "0.05"},
      {"fFadeinStop", "0.05"}, {"fFadeOutStart", "0.25"}},
     "psys_glovemote.tga", Sprite::SoftPuff, ""},
    // GO on both hands: brighter green motes, a little larger.
    {"Sleeve_GOMax.psys",
     {{"Max Particles", "14"},
      {"Emit Rate", "0.06"},
      {"Min Pos X", "-0.03"}, {"Min Pos Y", "-0.03"}, {"Min Pos Z", "-0.03"},
      {"Max Pos X", "0.03"}, {"Max Pos Y", "0.03"}, {"Max Pos Z", "0.03"},
      {"Source Blend", "0"},
      {"Min Life", "0.3"}, {"Max Life", "0.6"},
      {"Min Speed X", "-0.25"}, {"Min Speed Y", "0.1"}, {"Min Speed Z", "-0.25"},
      {"Max Speed X", "0.25"}, {"Max Speed Y", "0.6"}, {"Max Speed Z", "0.25"},
      {"byMinA", "255"}, {"byMaxA", "0"},
      {"byMinR", "140"}, {"byMaxR", "60"}, {"byMinG", "255"}, {"byMaxG", "230"}, {"byMinB", "150"}, {"byMaxB", "90"},
      {"StartSizeMin", "0.12"}, {"StartSizeMax", "0.17"}, {"StopSizeMin", "0.04"}, {"StopSizeMax", "0.06"},
      {"fFadeinStop", "0.05"}, {"fFadeOutStart", "0.3"}},
     "psys_glovemote.tga", Sprite::SoftPuff, ""},
    // ---- end of the glove's finger effects
    // ---- Room 7's waterfall (Particles.lws): the band of falling water from the ceiling with
    // its roar, and at its foot the rings with a little spray. The band is the effect; the
    // top system emits nothing (an emit rate of 2 s or more) and runs without end.
    {"waterfall.psys",
     {{"Max Particles", "1"},
      {"Emit Rate", "2"},
      {"Source Blend", "1"},
      {"sFXname", "WATERSTREAM1"},
      {"fSoundRange", "50"}},
     "psys_droplet.tga", Sprite::Droplet, "Amb_Waterfall1"},
    // The spray where the water lands: 12 droplets a second, living under a second: 10 alive.
    {"waterfall_splash.psys",
     {{"Max Particles", "12"},
      {"Emit Rate", "0.08"},
      {"Min Pos X", "-0.8"}, {"Min Pos Z", "-0.4"}, {"Max Pos X", "0.8"}, {"Max Pos Z", "0.4"},
      {"Source Blend", "1"},
      {"Min Life", "0.5"}, {"Max Life", "0.8"},
      {"Min Speed X", "-1.5"}, {"Min Speed Y", "2"}, {"Min Speed Z", "-1.5"},
      {"Max Speed X", "1.5"}, {"Max Speed Y", "4"}, {"Max Speed Z", "1.5"},
      {"byMinA", "150"}, {"byMaxA", "0"},
      {"byMinR", "220"}, {"byMaxR", "200"}, {"byMinG", "235"}, {"byMaxG", "220"}, {"byMinB", "245"}, {"byMaxB", "235"},
      {"Gravity", "10"},
      {"StartSizeMin", "0.3"}, {"StartSizeMax", "0.5"}, {"StopSizeMin", "0.8"}, {"StopSizeMax", "1.2"},
      {"fRandomRotationMin", "0"}, {"fRandomRotationMax", "360"},
      {"sFXname", "WATERSTREAM1_SPLASH"},
      {"fFadeinStop", "0.05"}, {"fFadeOutStart", "0.4"}},
     "psys_droplet.tga", Sprite::Droplet, ""},
    // ---- end of room 7's waterfall
    // ---- The glove's shot: its trail (a few systems per frame of flight, so a handful of
    // sparks each) and its burst; the "GO" files are the third shot's, greener.
    {"energywavetwirl.psys",
     {{"Max Particles", "8"},
      {"Emit Rate", "0.025"},
      {"fDuration", "0.1"},
      {"Min Pos X", "-0.2"}, {"Min Pos Y", "-0.2"}, {"Min Pos Z", "-0.2"},
      {"Max Pos X", "0.2"}, {"Max Pos Y", "0.2"}, {"Max Pos Z", "0.2"},
      {"Source Blend", "0"},
      {"Min Life", "0.3"}, {"Max Life", "0.6"},
      {"Min Speed X", "-0.6"}, {"Min Speed Y", "-0.6"}, {"Min Speed Z", "-0.6"},
      {"Max Speed X", "0.6"}, {"Max Speed Y", "0.6"}, {"Max Speed Z", "0.6"},
      {"byMinA", "220"}, {"byMaxA", "0"},
      {"byMinR", "170"}, {"byMaxR", "90"}, {"byMinG", "210"}, {"byMaxG", "150"}, {"byMinB", "255"}, {"byMaxB", "255"},
      {"StartSizeMin", "0.3"}, {"StartSizeMax", "0.5"}, {"StopSizeMin", "0.05"}, {"StopSizeMax", "0.1"},
      {"fAddRotationMin", "-180"}, {"fAddRotationMax", "180"},
      {"fFadeinStop", "0.02"}, {"fFadeOutStart", "0.2"}},
     "psys_spark.tga", Sprite::Spark, ""},
    {"energywavetwirlGO.psys",
     {{"Max Particles", "8"},
      {"Emit Rate", "0.025"},
      {"fDuration", "0.1"},
      {"Min Pos X", "-0.2"}, {"Min Pos Y", "-0.2"}, {"Min Pos Z", "-0.2"},
      {"Max Pos X", "0.2"}, {"Max Pos Y", "0.2"}, {"Max Pos Z", "0.2"},
      {"Source Blend", "0"},
      {"Min Life", "0.3"}, {"Max Life", "0.6"},
      {"Min Speed X", "-0.6"}, {"Min Speed Y", "-0.6"}, {"Min Speed Z", "-0.6"},
      {"Max Speed X", "0.6"}, {"Max Speed Y", "0.6"}, {"Max Speed Z", "0.6"},
      {"byMinA", "220"}, {"byMaxA", "0"},
      {"byMinR", "150"}, {"byMaxR", "80"}, {"byMinG", "255"}, {"byMaxG", "220"}, {"byMinB", "170"}, {"byMaxB", "120"},
      {"StartSizeMin", "0.3"}, {"StartSizeMax", "0.5"}, {"StopSizeMin", "0.05"}, {"StopSizeMax", "0.1"},
      {"fAddRotationMin", "-180"}, {"fAddRotationMax", "180"},
      {"fFadeinStop", "0.02"}, {"fFadeOutStart", "0.2"}},
     "psys_spark.tga", Sprite::Spark, ""},
    {"energywaveimpact.psys",
     {{"Max Particles", "32"},
      {"Emit Rate", "0.005"},
      {"fDuration", "0.1"},
      {"SpawnType", "1"}, {"Min Pos X", "0.5"},
      {"Source Blend", "0"},
      {"Min Life", "0.4"}, {"Max Life", "0.8"},
      {"Min Speed X", "-6"}, {"Min Speed Y", "-6"}, {"Min Speed Z", "-6"},
      {"Max Speed X", "6"}, {"Max Speed Y", "6"}, {"Max Speed Z", "6"},
      {"byMinA", "255"}, {"byMaxA", "0"},
      {"byMinR", "190"}, {"byMaxR", "80"}, {"byMinG", "220"}, {"byMaxG", "140"}, {"byMinB", "255"}, {"byMaxB", "255"},
      {"StartSizeMin", "0.6"}, {"StartSizeMax", "1"}, {"StopSizeMin", "0.1"}, {"StopSizeMax", "0.2"},
      {"fFadeinStop", "0.02"}, {"fFadeOutStart", "0.4"}},
     "psys_spark.tga", Sprite::Spark, ""},
    {"energywaveimpactGO.psys",
     {{"Max Particles", "32"},
      {"Emit Rate", "0.005"},
      {"fDuration", "0.1"},
      {"SpawnType", "1"}, {"Min Pos X", "0.5"},
      {"Source Blend", "0"},
      {"Min Life", "0.4"}, {"Max Life", "0.8"},
      {"Min Speed X", "-6"}, {"Min Speed Y", "-6"}, {"Min Speed Z", "-6"},
      {"Max Speed X", "6"}, {"Max Speed Y", "6"}, {"Max Speed Z", "6"},
      {"byMinA", "255"}, {"byMaxA", "0"},
      {"byMinR", "160"}, {"byMaxR", "70"}, {"byMinG", "255"}, {"byMaxG", "220"}, {"byMinB", "180"}, {"byMaxB", "110"},
      {"StartSizeMin", "0.6"}, {"StartSizeMax", "1"}, {"StopSizeMin", "0.1"}, {"StopSizeMax", "0.2"},
      {"fFadeinStop", "0.02"}, {"fFadeOutStart", "0.4"}},
     "psys_spark.tga", Sprite::Spark, ""},
    // Room 4's generator bursts (Spawn_Blast): 0.85 s of sparks (the burst outlasts the ring's
    // own 800 ms, which its end would cut short) that fall back over up to 2.5 s, the refracting
    // ring, a puff of smoke that is gone before the sparks, the bang, and three pieces of debris
    // within (+-1.5, +-1, +-1.5) of the spawn point. It hurts and shoves what lies within 10 of
    // it and shakes the view within 40.
    {"generator_blast.psys",
     {{"Max Particles", "72"},
      {"Emit Rate", "0.0125"},
      {"fDuration", "0.85"},
      {"Min Pos X", "-3"}, {"Min Pos Z", "-3"}, {"Max Pos X", "3"}, {"Max Pos Y", "2"}, {"Max Pos Z", "3"},
      {"Source Blend", "0"},
      {"Min Life", "1.5"}, {"Max Life", "2.5"},
      {"Min Speed X", "-7"}, {"Min Speed Y", "2"}, {"Min Speed Z", "-7"},
      {"Max Speed X", "7"}, {"Max Speed Y", "12"}, {"Max Speed Z", "7"},
      {"byMinA", "255"}, {"byMaxA", "0"},
      {"byMinR", "255"}, {"byMaxR", "255"}, {"byMinG", "230"}, {"byMaxG", "120"}, {"byMinB", "160"}, {"byMaxB", "30"},
      {"Gravity", "14"},
      {"StartSizeMin", "0.2"}, {"StartSizeMax", "0.35"}, {"StopSizeMin", "0.05"}, {"StopSizeMax", "0.1"},
      {"fSoundRange", "60"},
      {"sFXname", "BLASTWAVE"},
      {"sChildPsys", "generator_smoke.psys"},
      {"sSpawnName", "DYN_Debris"}, {"lSpawnNum", "3"},
      {"fDamage", "150"}, {"fDamageRange", "10"}, {"fShakeRange", "40"},
      {"fFadeinStop", "0.02"}, {"fFadeOutStart", "1.2"}},
     "psys_spark.tga", Sprite::Spark, "Item_ExplosionFrag1"},
    {"generator_smoke.psys",
     {{"Max Particles", "32"},
      {"Emit Rate", "0.012"},
      {"fDuration", "0.3"},
      {"Min Pos X", "-1.5"}, {"Min Pos Z", "-1.5"}, {"Max Pos X", "1.5"}, {"Max Pos Y", "1"}, {"Max Pos Z", "1.5"},
      {"Source Blend", "1"},
      {"SoftParticles", "1"},
      {"Min Life", "0.8"}, {"Max Life", "1.4"},
      {"Min Speed X", "-2"}, {"Min Speed Y", "1"}, {"Min Speed Z", "-2"},
      {"Max Speed X", "2"}, {"Max Speed Y", "4"}, {"Max Speed Z", "2"},
      {"byMinA", "170"}, {"byMaxA", "0"},
      {"byMinR", "70"}, {"byMaxR", "40"}, {"byMinG", "68"}, {"byMaxG", "40"}, {"byMinB", "66"}, {"byMaxB", "42"},
      {"StartSizeMin", "1.5"}, {"StartSizeMax", "2.5"}, {"StopSizeMin", "4"}, {"StopSizeMax", "6"},
      {"fRandomRotationMin", "0"}, {"fRandomRotationMax", "360"},
      {"fAddRotationMin", "-30"}, {"fAddRotationMax", "30"},
      {"fFadeinStop", "0.1"}, {"fFadeOutStart", "0.5"}},
     "psys_steampuff.tga", Sprite::SoftPuff, ""},
    // Room 3's fire before the force field (Particles.lws): flames without end, the shimmer
    // above them and the fire's loop. 33 a second living at most 1 s.
    {"fire.psys",
     {{"Max Particles", "40"},
      {"Emit Rate", "0.03"},
      {"fDuration", "0"},
      {"Min Pos X", "-0.6"}, {"Min Pos Z", "-0.6"}, {"Max Pos X", "0.6"}, {"Max Pos Y", "0.2"}, {"Max Pos Z", "0.6"},
      {"Source Blend", "0"},
      {"Min Life", "0.6"}, {"Max Life", "1"},
      {"Min Speed X", "-0.3"}, {"Min Speed Y", "2"}, {"Min Speed Z", "-0.3"},
      {"Max Speed X", "0.3"}, {"Max Speed Y", "4"}, {"Max Speed Z", "0.3"},
      {"byMinA", "230"}, {"byMaxA", "0"},
      {"byMinR", "255"}, {"byMaxR", "200"}, {"byMinG", "200"}, {"byMaxG", "80"}, {"byMinB", "90"}, {"byMaxB", "30"},
      {"StartSizeMin", "1.2"}, {"StartSizeMax", "1.6"}, {"StopSizeMin", "0.4"}, {"StopSizeMax", "0.8"},
      {"fRandomRotationMin", "0"}, {"fRandomRotationMax", "360"},
      {"fAddRotationMin", "-40"}, {"fAddRotationMax", "40"},
      {"fSoundRange", "30"},
      {"sFXname", "HEATSHIMMER"},
      {"fFadeinStop", "0.1"}, {"fFadeOutStart", "0.5"}},
     "psys_fire.tga", Sprite::Fire, "fire_loop"},
    // ---- end of the glove's shot, the generator's burst and the fire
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
    // ---- The water stream (stage 0 its moving refraction offsets, stage 2 its colour; the
    // laser's ribbons move the same offsets), the splash rings (stage 0 their refraction
    // offsets, stage 2 the ring) and the laser's colour across its ribbons.
    {"WaterStreamV2strong.tga", 64, 128, Sprite::WaterStreamBump},
    {"WaterStreamColor.tga", 64, 128, Sprite::WaterStreamColour},
    {"WaterSplash.tga", 64, 64, Sprite::WaterSplashRing},
    {"WaterSplashBumpMap.tga", 64, 64, Sprite::WaterSplashBump},
    {"laserBeamColor.tga", 64, 8, Sprite::LaserBeamColour},
    // ---- end of the water effects' and the laser's pictures
    // ---- The distortion effects: the blast wave's ring (also the energy wave's quad), the
    // energy wave's glow and the heat shimmer's tiling pattern.
    {"blastwave.tga", 128, 128, Sprite::BlastRing},
    {"energywave.tga", 128, 128, Sprite::EnergyGlow},
    {"heatshimmer.tga", 64, 64, Sprite::ShimmerNoise},
    // ---- end of the distortion effects
};

}  // namespace demoparticles
