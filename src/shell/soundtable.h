// The fixed table of sounds loaded at start-up, in load order. Shared by the sound manager
// and by the build tool that generates the files under data/sound/.
#pragma once
#include <cstring>
#include <string>

// Maps the names sounds are played by to the WAV files that hold them, as constant data plus one
// function that works out a row's file name. A row either states its file outright or leaves it
// null, and SoundTableFileName then derives it from the sample name. The result is a bare file
// name, so the caller puts the folder in front. Nothing here changes at run time, and no call
// order is needed.
struct SoundTableRow {
  // An ending such as ".wav" in "Item_UlbrinIn.wav" is part of the sample name, so a lookup has to
  // include it.
  const char* name;  // sample name the game plays it by
  // A file given here is used exactly as written, so it must carry its own extension.
  const char* file;  // file under "data/sound/"; null: the name, plus ".wav" unless it has it
};

// Names must differ by more than case: LoadWav returns the existing slot for a name already
// loaded, so a second row with that name would never get its own file loaded.
inline constexpr SoundTableRow kSoundTable[] = {
    {"MouseOver", "Menu_MouseOver.wav"},
    {"MouseClick", "Menu_MouseClick2.wav"},
    {"MenuMusic", "Music_Zelkran9Theme.wav"},
    {"MenuCredits", "Music_EndCredits.wav"},
    {"M16_ElevatorBroken", nullptr},
    {"Item_UlbrinIn.wav", nullptr},
    {"Item_UlbrinOut.wav", nullptr},
    {"Item_DaskoIn.wav", nullptr},
    {"Item_DaskoOut.wav", nullptr},
    {"electricity1", nullptr},
    {"electricity10", nullptr},
    {"fire_loop", nullptr},
    {"doorclose1", "Item_DoorMetal1SlideUPClose.wav"},
    {"dooropen1", "Item_DoorMetal1SlideUPOpen.wav"},
    {"item_finalDoorOpen", nullptr},
    {"Item_LaserLoop", nullptr},
    {"Item_FuseUse", nullptr},
    {"Item_BlipChange", nullptr},
    {"Item_AntiGrav", nullptr},
    {"Item_Platform", nullptr},
    {"blastdoorclose1", "Item_BlastDoorMetal1SlideUPClose.wav"},
    {"blastdooropen1", "Item_BlastDoorMetal1SlideUPOpen.wav"},
    {"Player_BreathGasp", nullptr},
    {"Player_VoiceDieGrunt", nullptr},
    {"WalkAsphalt1", "Player_StepStone1.wav"},
    {"WalkAsphalt2", "Player_StepStone2.wav"},
    {"WalkAsphalt3", "Player_StepStone3.wav"},
    {"WalkAsphalt4", "Player_StepStone4.wav"},
    {"WalkAsphalt5", "Player_StepStone5.wav"},
    {"WalkAsphalt6", "Player_StepStone6.wav"},
    {"WalkMetal1", "Player_StepMetal1.wav"},
    {"WalkMetal2", "Player_StepMetal2.wav"},
    {"WalkMetal3", "Player_StepMetal3.wav"},
    {"WalkMetal4", "Player_StepMetal4.wav"},
    {"WalkMetal5", "Player_StepMetal5.wav"},
    {"WalkMetal6", "Player_StepMetal6.wav"},
    {"WalkMetal7", "Player_StepMetal7.wav"},
    {"WalkMetal8", "Player_StepMetal8.wav"},
    {"WalkMetal9", "Player_StepMetal9.wav"},
    {"WalkWood1", "Player_StepWood1.wav"},
    {"WalkWood2", "Player_StepWood2.wav"},
    {"WalkWater1", "Player_StepWater1.wav"},
    {"WalkWater2", "Player_StepWater2.wav"},
    {"fallwater", "Hit_water1.wav"},
    {"Amb_Underwater", nullptr},
    {"Amb_Waterfall1", nullptr},
    {"Amb_Waterfall2", nullptr},
    {"Item_blastorbAlarm", nullptr},
    {"Item_DroneMove", nullptr},
    {"Item_BigFire", "Item_FireBurning.wav"},
    {"Item_Broken", nullptr},
    {"Item_ButtonUse4", nullptr},
    {"Item_ExplosionFrag1", nullptr},
    {"Item_GlassBreak", nullptr},
    {"Item_TurretLockOn", nullptr},
    {"Item_TurretShoot", nullptr},
    {"Item_TurretBullet", nullptr},
    {"Item_TurretRotateFastLoop", nullptr},
    {"Item_TurretRotateSlowLoop", nullptr},
    {"Item_TurretRotateStartStop", nullptr},
    {"Item_GasBottleBurn", nullptr},
    {"Item_GasBottleIgnite", nullptr},
    {"Item_WaterBottleExplo", nullptr},
    {"Item_WaterBottleSplashing", nullptr},
    {"Amb_GasLeak", nullptr},
    {"SleeveBuildup", "Player_SleeveForceBuildup.wav"},
    {"SleeveMAX", "Player_SleeveForceMax.wav"},
    {"SleeveRelRight", "Player_SleeveForceRelease_Right.wav"},
    {"SleeveRelLeft", "Player_SleeveForceRelease_Left.wav"},
    {"Player_SleeveGOForceMax", nullptr},
    {"Player_SleeveGOForceBuildup", nullptr},
    {"Item_GlassCrack", nullptr},
    {"Item_platforms", nullptr},
    {"Item_GO", nullptr},
    {"Hit_Metal1", nullptr},
    {"Hit_Metal2", nullptr},
    {"Hit_Metal3", nullptr},
    {"Hit_Metal4", nullptr},
    {"Hit_MetalBarrel", nullptr},
    {"Hit_Glass1", nullptr},
    {"Hit_Glass2", nullptr},
    {"Hit_Stone1", nullptr},
    {"Hit_Stone2", nullptr},
};

inline constexpr int kSoundTableRows = (int)(sizeof(kSoundTable) / sizeof(kSoundTable[0]));
// Adding or removing a row stops the build until this number is changed too; renaming or
// reordering rows does not trip it.
static_assert(kSoundTableRows == 83, "the fixed sound table has 83 rows");

// The file name of a row under "data/sound/".
inline std::string SoundTableFileName(const SoundTableRow& row) {
  if (row.file) return row.file;
  // With no file given, "Hit_Stone1" becomes "Hit_Stone1.wav", while "Item_DaskoIn.wav" comes back
  // unchanged.
  std::string name = row.name;
  size_t n = name.size();
  // The length test comes first because n is unsigned: for a shorter name, n - 4 would wrap round
  // and the pointer would leave the string. The comparison is case-sensitive, so a name ending in
  // ".WAV" would still get ".wav" added.
  if (n >= 4 && strcmp(name.c_str() + n - 4, ".wav") == 0) return name;
  return name + ".wav";
}
