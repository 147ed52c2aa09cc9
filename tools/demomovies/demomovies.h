// The demo game's movies: the two logo movies shown at start-up and the seven cut-scenes in
// each voice language, with their subtitles. genmovies writes them under data/Movies/; the
// tests read this description to tell a movie and its frame from the pixels.
#pragma once
#include <cstdint>

namespace demomovies {

// Every frame: a flat patch in the movie's own colour and a row of blocks coding the frame
// number (bit i set: block i white, else black). In a cut-scene both lie over a background
// picture that pans and fades; in a logo movie the patch is the emblem beside the name and the
// blocks a small counter strip in the lower right corner.
constexpr int kPatchX = 32, kPatchY = 32, kPatchW = 160, kPatchH = 120;
constexpr int kCodeBits = 8;
constexpr int kCodeX = 32, kCodeY = 184, kCodeStep = 48, kCodeW = 40, kCodeH = 32;
constexpr int kFps = 25;

// Where a movie's patch and code blocks lie, in movie pixels.
struct FrameMarks {
  int patchX, patchY, patchW, patchH;
  int codeX, codeY, codeStep, codeW, codeH;
};
inline constexpr FrameMarks kCutsceneMarks = {kPatchX, kPatchY, kPatchW, kPatchH, kCodeX, kCodeY, kCodeStep, kCodeW, kCodeH};
inline constexpr FrameMarks kLogoMarks = {64, 192, 96, 96, 440, 440, 24, 16, 16};

struct Rgb {
  uint8_t r, g, b;
};

struct LogoMovie {
  const char* file;  // under data/Movies/
  const char* name;  // the name the logo shows
  Rgb patch;
  float toneHz;      // root of the chord
};
inline constexpr int kLogoWidth = 640, kLogoHeight = 480, kLogoFrames = 50;
inline constexpr LogoMovie kLogos[] = {
    {"TarvelLogo.bik", "TARVEL", {200, 40, 40}, 220.0f},
    {"OrrinLogo.bik", "ORRIN", {40, 160, 220}, 330.0f},
};

struct SubtitleEntry {
  int startMs, durationMs;
  const char* text;  // Windows-1252
};
struct CutsceneMovie {
  const char* name;  // file name without extension (the game names it ".avi")
  Rgb english, german;
  float toneHz;
  SubtitleEntry englishSubtitles[3];
  SubtitleEntry germanSubtitles[3];
};
inline constexpr int kCutsceneWidth = 640, kCutsceneHeight = 360, kCutsceneFrames = 75;
inline constexpr const char* kVoiceLanguages[] = {"English", "German"};

inline constexpr CutsceneMovie kCutscenes[] = {
    {"CS_Intro", {60, 200, 80}, {200, 200, 60}, 262.0f,
     {{100, 1400, "Tirsa wakes in the pump hall."},
      {1600, 1300, "The lights flicker, and somewhere far below a machine starts to hum again."},
      {0, 0, nullptr}},
     {{100, 1400, "Tirsa erwacht in der Pumpenhalle."},
      {1600, 1300, "Die Lichter flackern, und irgendwo tief unten summt wieder eine Maschine."},
      {0, 0, nullptr}}},
    {"CS_Elevator", {220, 120, 30}, {30, 120, 220}, 294.0f,
     {{100, 1000, "The elevator groans."}, {1200, 800, "Going down."},
      {2100, 800, "Every floor she passes is darker than the one before it, and colder too."}},
     {{100, 1000, "Der Aufzug \xE4" "chzt."}, {1200, 800, "Abw\xE4rts."},
      {2100, 800, "Jedes Stockwerk, an dem sie vorbeif\xE4hrt, ist dunkler und k\xE4lter als das davor."}}},
    {"CS_Dasko", {150, 60, 200}, {60, 200, 200}, 330.0f,
     {{100, 1400, "Dasko waits at the gate."},
      {1600, 1300, "He says nothing, but his hand rests on the lever that opens the flood gates."},
      {0, 0, nullptr}},
     {{100, 1400, "Dasko wartet am Tor."},
      {1600, 1300, "Er sagt nichts, aber seine Hand liegt auf dem Hebel, der die Schleusen \xF6" "ffnet."},
      {0, 0, nullptr}}},
    {"CS_module", {200, 200, 200}, {100, 100, 100}, 349.0f,
     {{100, 1400, "The module is still warm."},
      {1600, 1300, "Someone was here only minutes ago, and they left in a hurry without their tools."},
      {0, 0, nullptr}},
     {{100, 1400, "Das Modul ist noch warm."},
      {1600, 1300, "Vor wenigen Minuten war noch jemand hier und ist ohne sein Werkzeug geflohen."},
      {0, 0, nullptr}}},
    {"CS_resident", {240, 200, 40}, {40, 240, 120}, 392.0f,
     {{100, 1400, "A resident steps out of the shadows."},
      {1600, 1300, "You are not supposed to be down here, he whispers, not while the pumps still run."},
      {0, 0, nullptr}},
     {{100, 1400, "Ein Bewohner tritt aus dem Schatten."},
      {1600, 1300, "Du solltest nicht hier unten sein, fl\xFCstert er, nicht solange die Pumpen laufen."},
      {0, 0, nullptr}}},
    {"CS_Mainframe", {30, 220, 220}, {220, 30, 160}, 440.0f,
     {{100, 1400, "The mainframe answers."},
      {1600, 1300, "Its screens fill with the names of everyone who ever worked in the flooded halls."},
      {0, 0, nullptr}},
     {{100, 1400, "Der Gro\xDFrechner antwortet."},
      {1600, 1300, "Seine Schirme f\xFCllen sich mit den Namen aller, die je in den Hallen arbeiteten."},
      {0, 0, nullptr}}},
    {"CS_Outro", {250, 250, 120}, {120, 120, 250}, 494.0f,
     {{100, 1400, "Vellmoor is quiet again."},
      {1600, 1300, "The water recedes, and for the first time in years the morning light reaches the floor."},
      {0, 0, nullptr}},
     {{100, 1400, "Vellmoor ist wieder still."},
      {1600, 1300, "Das Wasser weicht, und zum ersten Mal seit Jahren erreicht das Morgenlicht den Boden."},
      {0, 0, nullptr}}},
};

// The frame number coded in a frame's blocks (bits as read, 0..255).
constexpr int CodeFor(int frame) { return frame & ((1 << kCodeBits) - 1); }

}  // namespace demomovies
