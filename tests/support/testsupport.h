// Small helpers shared by the test programs.
#pragma once
#include <sys/types.h>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vmtest {

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return m_Path; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const { return m_Path + "/" + relative; }

private:
  std::string m_Path;
};

// Sets an environment variable for the scope; the old value comes back afterwards.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value);  // value nullptr unsets
  ~ScopedEnv();

private:
  std::string m_Name, m_Old;
  bool m_HadOld;
};

// Stands for a loaded level for the scope: one built for play (its props, items and player
// body there, as the game's level load leaves it) or one the level editor loaded (none of it);
// LevelBuiltForPlay answers so. The old answer comes back afterwards.
class LevelBuiltForPlayScope {
public:
  explicit LevelBuiltForPlayScope(bool builtForPlay);
  ~LevelBuiltForPlayScope();
  LevelBuiltForPlayScope(const LevelBuiltForPlayScope&) = delete;
  LevelBuiltForPlayScope& operator=(const LevelBuiltForPlayScope&) = delete;

private:
  bool m_Old;
};

// The four ways a loaded level and the game mode meet: loaded for play or by the level editor,
// with g_GameMode 1 or 0 since (the console's GameMode sets it at any time). What needs the
// game's world (its items, objects, player body) follows how the level was loaded, never the
// mode.
struct LoadedLevelCase {
  const char* what;
  bool builtForPlay;
  uint32_t gameMode;
};
inline constexpr LoadedLevelCase kLoadedLevelCases[] = {
    {"a level loaded for play", true, 1},
    {"a level the editor loaded", false, 0},
    {"a level the editor loaded, then GameMode 1", false, 1},
    {"a level loaded for play, then GameMode 0", true, 0},
};

// Writes bytes to a file, creating missing parent folders.
void WriteFile(const std::string& path, const std::string& bytes);
// The whole file, or "" when it cannot be read.
std::string ReadFile(const std::string& path);
// A game process's report: the first line that starts with "<key> ", without its line end, or ""
// when none does.
std::string ReportLine(const std::string& report, const std::string& key);
// The first line of a report that starts with start, without its line end, or "".
std::string ReportLineStarting(const std::string& report, const std::string& start);
// The number after " <word> " in a report line, NaN when the word is not in it.
float ReportValue(const std::string& line, const std::string& word);
// A 16-bit mono WAV file of a few silent samples (22050 Hz).
std::string ShortWav();
bool FileExists(const std::string& path);

// The repository's root folder and its data folder.
std::string SourceDir();
std::string DataDir();
// ../shared/fixtures beside the repository (files made by other programs).
std::string SharedFixturesDir();

// Starts this test program again as a fresh process (no OpenGL or SDL state inherited) that
// runs only the tests matching filter, disabled ones included, in the game's headless
// environment: XDG_DATA_HOME=home, the offscreen video and dummy audio drivers, LANG=C, and
// the extra "NAME=value" entries. Returns the wait status, or -1 when it could not start.
int RunTestInFreshProcess(const std::string& filter, const std::string& home, const std::vector<std::string>& extraEnv);
// The same without waiting: the process's standard error goes to stderrPath, and an extra entry
// replaces the headless one of its name (SDL_VIDEODRIVER=x11 with a DISPLAY of VirtualDisplay).
// Returns its pid, or -1 when it could not start.
pid_t StartTestInFreshProcess(const std::string& filter, const std::string& home,
                              const std::vector<std::string>& extraEnv, const std::string& stderrPath);
// Waits for a child process to end, at most seconds of wall time: a bound for a process that
// would otherwise never end, never a measure. True with *status once it has ended.
bool WaitForChild(pid_t pid, int seconds, int* status);
// The processes that the main thread of process pid has started and that have not ended (a
// zombie counts as ended).
std::vector<pid_t> ChildProcesses(pid_t pid);
bool ProcessRunning(pid_t pid);
// Of those, the processes a message box or a dialog is shown in: a copy of the process itself
// (a box drawn by the window system's own code) or a desktop dialog program (zenity, kdialog).
std::vector<pid_t> BoxProcesses(pid_t pid);
// Waits, at most a minute, until ready() holds (the process has come as far as its box) and
// process pid shows a box; returns the box's processes. None when the process ended first
// (*ended is then true and *status its wait status) or the minute passed.
std::vector<pid_t> WaitForBox(pid_t pid, const std::function<bool()>& ready, int* status, bool* ended);

// A virtual X display (Xvfb) of the test's own, for the few tests that need a real box on a
// screen; it ends with the object. Ok() is false when Xvfb is not installed or did not start.
class VirtualDisplay {
public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  bool Ok() const { return !m_Name.empty(); }
  // ":N", for DISPLAY.
  const std::string& Name() const { return m_Name; }

private:
  pid_t m_Pid = -1;
  std::string m_Name;
};

// A game test's run in a fresh process: the disabled test `filter` runs with a user folder of
// its own whose prefs turn the log file on, told its report file through "reportEnv=<path>"
// (and the extra entries). Returns the report. A run that ends by a signal, exits non-zero or
// writes no "done" line fails the calling test here (a hung one, or one whose game process
// recorded a failure, saying so); what the report holds is returned anyway.
std::string RunGameForReport(const std::string& filter, const std::string& reportEnv,
                             std::vector<std::string> extraEnv = {});

// The game's clock in a test run: every loop turn is one frame of kTurnMs of tick count.
// Within a turn the clock stands still; at the start of the next it moves on by kTurnMs. The
// game clock, the physics update, the timers of the menu, HUD, items and scripts all read it,
// and the sound device mixes exactly kTurnMs of sound a turn, so a played game does the same
// whatever the machine's speed or load. Waits in tests are counted in turns or in game time
// (GameTimeMs), never in wall time. 32 ms is a frame of about 31 per second: the physics
// update runs six whole sub-steps in it (sub-steps of 8 ms at 1.5 times the game clock), and
// software rendering on a loaded machine needs half as many frames as at 60 per second.
constexpr unsigned kTurnMs = 32;
// The tick count (ms) the stepped clock starts at, before the first turn.
constexpr unsigned kSteppedClockStartMs = 1000;

// Installs the stepped clock and hook as the main loop's turn hook: at the start of every turn
// the clock moves on one frame, the sound of that frame is mixed, then hook(turn) runs (when
// not null). The frame limiter is kept off: its wait would never end on a clock that stands
// still within a turn, and every turn is a whole frame anyway.
// A movie that plays at the start of a turn is closed there, as Esc would close it, so the
// start-up logos and cut-scenes take one turn each; WatchMovies(true) lets them play.
// It also starts the watch for a hung game (WatchForHang) with kHangSeconds.
void DriveGameInTurns(void (*hook)(int turn));
void WatchMovies(bool watch);
// Moves the stepped clock on by one turn (kTurnMs) and mixes that turn's sound; the hook of
// DriveGameInTurns calls it.
void AdvanceTurnClock();
// Holds the stepped clock (true) or lets it go on (false): while held, a turn leaves it where it
// stands and mixes no sound, so the game plays frames of no time. Nothing moves, blinks,
// flickers or breathes between them: two frames of a held clock differ only by what the test
// changed between them, which makes their comparison measure that change alone. The one thing
// that goes on is a force field's surface: each field drawn takes the next of five timer offsets
// 500 s apart, counted over frames, so a field in view changes every frame and repeats every
// five (tests/fx/heldframes.h leaves such pixels out). A test that compares frames holds the
// clock a turn before the first and lets it go after the second.
void HoldTurnClock(bool hold);

// The guard against a hung game watches progress, not the clock: a game driven in turns that
// has not begun a new turn for this many seconds of wall time (the start-up before the first
// turn and the exit after the last included) is taken as hung. A played turn takes well under
// a second and a level load a few; the longest, a level load in the sanitizer build on eight
// busy cores, took 28 s. A run that goes on turning but never gets done ends by its own turn
// count.
constexpr unsigned kHangSeconds = 300;
// The exit code of a game process ended by the watch.
constexpr int kHungExitCode = 50;
// The exit code of a game process that ended through the game's exit path after its test
// recorded a failure (RunGameWithHook).
constexpr int kFailedInGameExitCode = 51;
// Starts the watch in this process (once; later calls change the limit; 0 stops watching).
// When it fires it writes where the game was (the turn last begun, the stepped clock, the
// seconds without a turn) to standard error and as the last line of the report (SetReportPath),
// then the game thread's stack to standard error, and ends the process with kHungExitCode.
void WatchForHang(unsigned seconds);
// A hook that works long within one turn (a loop of a hundred savegame loads) marks its progress
// as it goes: the watch counts a mark as it counts a turn.
void MarkProgress();

// Runs the real game from the repository's root with hook called at the start of every loop
// turn, on the stepped clock above; never returns. The game ends through its own exit path
// (code 0, or kFailedInGameExitCode when the game process's test recorded a failure: a refused
// frame read, an EXPECT of a hook); 41 means the start-up returned, 40 that the repository's
// root could not be entered. The hooks end a run that goes on too long by its turn count; a game that stops
// turning is ended by the watch above (kHungExitCode).
[[noreturn]] void RunGameWithHook(void (*hook)(int turn));
// The same, started in workDir (a folder that holds a data/ of its own) in place of the
// repository's root.
[[noreturn]] void RunGameWithHook(void (*hook)(int turn), const std::string& workDir);
// The game ends through exit(0), which would lose a failure its test recorded in the game
// process (a refused frame read, an EXPECT of a hook): from this call on, an exit of the process
// while its running test has recorded a failure ends it with kFailedInGameExitCode, which fails
// the caller (RunGameForReport, or its own check of the exit status). RunGameWithHook calls it.
void ExitCarriesFailures();
// A played game's frames leave out the shadow and bloom passes unless the test asks for the
// full picture (call before RunGameWithHook; it also draws every frame whole, see below): most
// game tests look at the game, not at those passes. A prefs file that sets g_RenderShadow or
// g_UseBloom still decides, and the renderer's own tests draw them.
void FullPicture();
// Frames nobody looks at: a played game's frames are made without their pixels unless the test
// looks at them. The game does all its work for every frame, down to the graphics layer's
// OpenGL calls; only the calls that fill pixels (draws, clears, blits) are left out
// (tests/support/framedraw.cpp). The game plays the same, and a frame costs the software
// renderer a small part of a whole one. A test that reads the picture (GfxCaptureFrame, a
// screenshot) asks for whole frames: WholeFrames() (or FullPicture()) before RunGameWithHook
// for the whole run, or DrawFrames(true) from a hook's turn on, a few turns before the frame
// it reads, and DrawFrames(false) once it has read it. Reading a frame that was not drawn whole
// is refused (GfxCaptureFrame false, GfxGetFrontBufferData an error) and fails the test that
// read it, whatever it does with the answer: a failure of the running test with a line on
// standard error and in the report (Note) saying so, and a game process then ends with
// kFailedInGameExitCode. Outside a played game every frame is whole.
void WholeFrames();
void DrawFrames(bool whole);

// Frees the loaded level (rooms with their surfaces, lightmaps, level textures, object types)
// and leaves the world tables empty. The full release loads the static textures again.
void ReleaseLevelTables();

// Clicks the left mouse button at (x, y) of the game window over turns at .. at + 4 of a
// game hook: the move, then the press two turns later, the release two after that.
void Click(int turn, int at, int x, int y);
// The editor takes one event a frame, so these send one event per turn.
// Types text over turns at .. at + n - 1 of a game hook, one character per turn.
void Type(int turn, int at, const char* text);
// Presses a key by virtual-key code at turn at and releases it at at + 1.
void Key(int turn, int at, int vk);
// Drags with the left button from (x0, y0) to (x1, y1) over turns at .. at + 6: the move,
// the press two turns later, the move to the end two after that, then the release.
void Drag(int turn, int at, int x0, int y0, int x1, int y1);
// Turns the player's view toward a world point with one mouse move of a game hook's turn, a
// little at a time (heading 0 looks along -z, 90 along +x; a positive pitch looks down). True,
// without a move, once heading and pitch are within tolerance degrees.
bool AimAt(const float* point, float tolerance);

// The report of a game-process test: lines noted as the run goes, the file written again
// after each line, so that a run cut off still shows how far it came.
void SetReportPath(const std::string& path);
void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WriteReport();

}  // namespace vmtest
