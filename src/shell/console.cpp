/*
 * Collects typed characters into an input line, runs finished lines against a fixed command table
 * and keeps the printed output. Enter passes the line through the history to the table search,
 * which either calls the row's handler or sets and prints the variable the row points to. Text
 * from elsewhere in the program enters at the same search, without the history or the input line.
 * Output and history are plain arrays with the newest line at index 0, so each insertion shifts
 * the older lines. The command handlers receive no console and print on g_Console, whichever
 * record the line was typed into.
 */
#include "shell/console.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "fx/fx.h"
#include "items/items.h"
#include "net/net.h"
#include "physics/physics.h"
#include "player/player.h"
#include "render/render.h"
#include "script/script.h"
#include "shell/levelchange.h"
#include "shell/loadguard.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "ui/ui.h"
#include "world/world.h"

// Starts all zero, so it is closed and ConsolePrint already works on it before InitConsole runs;
// InitConsole then empties the output, and lines printed earlier are lost.
ConsoleRecord g_Console{};

void ConsolePrint(ConsoleRecord* console, const char* format, ...) {
  if (!console || !format) return;
  // The message is built in a local buffer before any line moves, so an argument may itself point
  // into the console's output.
  char line[kConsoleLineChars];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // Source and target overlap, hence memmove. Each print shifts 999 lines of 300 bytes, 299,700
  // bytes in all, which matters to code that prints in a loop. The scroll position stays as it is,
  // so a console scrolled back shows newer text at the same line number.
  memmove(console->output[1], console->output[0], sizeof(console->output) - sizeof(console->output[0]));
  memcpy(console->output[0], line, sizeof line);
}

namespace {

// The longest line the input, a history line or an output line holds.
constexpr int kMaxLineLength = kConsoleLineChars - 1;
// The cursor never passes this index, so a typed character and its terminator always fit.
constexpr int kMaxCursor = kConsoleLineChars - 2;

// A decimal number as the C library reads it (leading blanks skipped, 0 for a non-number),
// clamped into the 32-bit range instead of overflowing.
int32_t ParseInt(const char* text) {
  // Reading stops at the first character that is not part of the number, so "12abc" gives 12. With
  // a 64-bit long, "4000000000" is read whole and then held to 2147483647.
  long value = strtol(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return (int32_t)value;
}

// A float as the C library reads it; values beyond the float range, infinities included, are
// clamped to it.
float ParseFloat(const char* text) {
  // "1e50" becomes FLT_MAX. A NaN fails both comparisons and is returned as NaN, so callers have
  // to deal with it themselves.
  double value = strtod(text, nullptr);
  if (value > FLT_MAX) return FLT_MAX;
  if (value < -FLT_MAX) return -FLT_MAX;
  return (float)value;
}

// Only for rows without a handler: kConsoleCommand has the same value as kConsoleFloat, so a
// command row would take the float case and read through its null variable.
void PrintValue(ConsoleRecord* console, const ConsoleEntry& entry) {
  switch (entry.type) {
    case kConsoleFloat:
      ConsolePrint(console, "%s = %f", entry.name, (double)*static_cast<float*>(entry.variable));
      break;
    case kConsoleInt:
      ConsolePrint(console, "%s = %d", entry.name, *static_cast<int32_t*>(entry.variable));
      break;
    case kConsoleText:
      ConsolePrint(console, "%s = %.255s", entry.name, static_cast<char*>(entry.variable));
      break;
  }
}

// A number for a variable that the preferences also store, held as their reader holds it
// (so that the value they keep reads back as it is), with a line; beyond the variable's type
// (overflowed is true) another number is held to it with a line.
double HeldValue(const char* name, const char* text, double value, bool overflowed) {
  // HoldPrefNumber gets the address of value and may change it, so the log line and the result
  // both use the held number. At most one line is logged: the overflow is reported only when the
  // preference limits have not already been.
  if (HoldPrefNumber(name, &value))
    LogDebug("Console: %s %.32s is outside what the setting takes; set to %g", name, text, value);
  else if (overflowed)
    LogDebug("Console: %s %.32s is beyond the number the setting holds; set to %g", name, text, value);
  return value;
}

// Takes a variable's new value from the text after its name (the blank included). A float that
// is not a number is refused (logged; the variable keeps its value).
void AssignValue(const ConsoleEntry& entry, const char* text) {
  // Skips the blanks for the log lines only; the parsers skip leading blanks themselves.
  const char* shown = text + strspn(text, " ");
  // The unclamped number, kept so that the float case can detect a NaN and an overflow that
  // ParseFloat's result no longer shows.
  const double typed = strtod(text, nullptr);
  switch (entry.type) {
    case kConsoleFloat:
      // Tested before the assignment because ParseFloat would let the NaN through into the
      // variable.
      if (std::isnan(typed)) {
        LogDebug("Console: %s %.32s is not a number; kept", entry.name, shown);
        break;
      }
      *static_cast<float*>(entry.variable) =
          (float)HeldValue(entry.name, shown, ParseFloat(text), std::fabs(typed) > FLT_MAX);
      break;
    case kConsoleInt: {
      // The clamped and the unclamped reading are compared to detect an overflow: for "3000000000"
      // value is 2147483647 while whole, in a 64-bit long, is 3000000000. Text that is not a
      // number reads 0 in both and is stored as 0 without an overflow line.
      const int32_t value = ParseInt(text);
      const long whole = strtol(text, nullptr, 10);
      *static_cast<int32_t*>(entry.variable) = (int32_t)HeldValue(entry.name, shown, value, whole != value);
      break;
    }
    // The text is stored with its leading blank and cut to 255 characters. The row's variable must
    // really have kConsoleTextChars bytes, as nothing here can check it.
    case kConsoleText:
      snprintf(static_cast<char*>(entry.variable), kConsoleTextChars, "%s", text);
      break;
  }
}

// Finds the row for the line and runs it; value lines and the unknown-command line are printed
// on the given console.
void ExecuteLine(ConsoleRecord* console, const char* text) {
  // Handlers get a pointer into this copy, so their text stays intact even if the console's input
  // changes while a command runs. It ends with this call, so a handler must copy whatever it wants
  // to keep.
  char line[kConsoleLineChars];
  snprintf(line, sizeof line, "%s", text);
  for (const ConsoleEntry& entry : g_ConsoleEntries) {
    // The comparison ignores case and covers only the row name's length, so "goal" finds the row
    // "go". An empty name would match every line and is therefore skipped.
    size_t length = strlen(entry.name);
    if (length == 0 || strncasecmp(line, entry.name, length) != 0) continue;
    const char* rest = line + length;
    // A command acts on the game; inside a load, save or level change (its loading screen
    // reads the typing) that game is not whole, and a command could start another load.
    if (entry.handler && LoadSaveRunning()) {
      // Only command rows are refused; variables can still be shown and changed while a load or
      // save runs.
      ConsolePrint(console, "'%s' not run: %s is running", entry.name, LoadSaveRunningName().c_str());
      LogDebug("Console command '%s' refused: %s is running", line, LoadSaveRunningName().c_str());
      return;
    }
    // Only a blank directly after the name introduces text. "SetWeapon 3" hands the handler "3",
    // "SetWeapon " hands it an empty string, and "SetWeapon" or "SetWeapon3" hands it null.
    if (*rest == ' ') {
      if (entry.handler) {
        entry.handler(entry.argument, rest + 1);
      } else {
        // The assignment gets the text with its blank, unlike a handler. Printing afterwards shows
        // the value actually stored, which may differ from the typed one after clamping.
        AssignValue(entry, rest);
        PrintValue(console, entry);
      }
    } else if (entry.handler) {
      entry.handler(entry.argument, nullptr);
    } else {
      PrintValue(console, entry);
    }
    return;
  }
  // Reached when no row matches, which includes an empty text.
  ConsolePrint(console, "Unknow command '%s'. Type 'help' !", line);
}

void PrintLocalAddress() {
  ConsolePrint(&g_Console, "%d.%d.%d.%d  Port:%d", g_NetLocalAddress[0], g_NetLocalAddress[1],
               g_NetLocalAddress[2], g_NetLocalAddress[3], (int32_t)Net_Port);
}

void PrintConnectUsage() { ConsolePrint(&g_Console, "Please enter a valid IP (Connect X.X.X.X[:port])"); }

}  // namespace

// The size is fixed by kConsoleEntries, so a new row needs that constant raised too; rows left
// unfilled would have empty names, which the search skips. A row's type must match the real type
// of its variable, because the pointer is cast by it. If one name begins with another, the longer
// one has to come first or it is never reached.
const ConsoleEntry g_ConsoleEntries[kConsoleEntries] = {
    {"g_ShowLauncher", kConsoleInt, &g_ShowLauncher, 0, nullptr},
    {"g_OnlyLightmaps", kConsoleInt, &g_OnlyLightmaps, 0, nullptr},
    {"g_ShowLights", kConsoleInt, &g_ShowLights, 0, nullptr},
    {"g_memoryused", kConsoleInt, &g_memoryused, 0, nullptr},
    {"g_MouseSense", kConsoleInt, &g_MouseSense, 0, nullptr},
    {"g_NetDebug", kConsoleInt, &g_NetDebug, 0, nullptr},
    {"Net_Port", kConsoleInt, &Net_Port, 0, nullptr},
    {"g_ShowCorona", kConsoleInt, &g_ShowCorona, 0, nullptr},
    {"g_showfps", kConsoleInt, &g_showfps, 0, nullptr},
    {"g_ShowTimes", kConsoleInt, &g_ShowTimes, 0, nullptr},
    {"g_NFN", kConsoleText, g_NFN, 0, nullptr},
    {"g_ShowWeapon", kConsoleInt, &g_ShowWeapon, 0, nullptr},
    {"RecordMovie", kConsoleInt, &RecordMovie, 0, nullptr},
    {"g_UseShader", kConsoleInt, &g_UseShader, 0, nullptr},
    {"g_MouseLook", kConsoleInt, &g_MouseLook, 0, nullptr},
    {"g_UseOcclusionquery", kConsoleInt, &g_UseOcclusionquery, 0, nullptr},
    {"PocketLamp", kConsoleCommand, nullptr, 0, ConsolePocketLamp},
    {"SetWeapon", kConsoleCommand, nullptr, 0, ConsoleSetWeapon},
    {"GameMode", kConsoleCommand, nullptr, 0, ConsoleGameMode},
    {"StartClient", kConsoleCommand, nullptr, 0, ConsoleStartClient},
    {"StartServer", kConsoleCommand, nullptr, 0, ConsoleStartServer},
    {"Connect", kConsoleCommand, nullptr, 0, ConsoleConnect},
    {"CloseConn", kConsoleCommand, nullptr, 0, ConsoleCloseConn},
    {"ConnPlayers", kConsoleCommand, nullptr, 0, ConsoleConnPlayers},
    {"ShowIP", kConsoleCommand, nullptr, 0, ConsoleShowIP},
    {"g_ShowPortals", kConsoleInt, &g_ShowPortals, 0, nullptr},
    {"reloadshader", kConsoleCommand, nullptr, 0, ConsoleReloadShader},
    {"g_brightt", kConsoleFloat, &g_brightt, 0, nullptr},
    {"g_bloomex", kConsoleFloat, &g_bloomex, 0, nullptr},
    {"g_lmapfactor", kConsoleFloat, &g_lmapfactor, 0, nullptr},
    {"g_UseBloom", kConsoleInt, &g_UseBloom, 0, nullptr},
    {"g_ShowUI", kConsoleInt, &g_ShowUI, 0, nullptr},
    {"g_ShowMipMaps", kConsoleInt, &g_ShowMipMaps, 0, nullptr},
    {"g_Max512", kConsoleInt, &g_Max512, 0, nullptr},
    {"g_Max256", kConsoleInt, &g_Max256, 0, nullptr},
    {"g_PSLODd", kConsoleFloat, &g_PSLODd, 0, nullptr},
    {"g_RedAmbient", kConsoleInt, &g_RedAmbient, 0, nullptr},
    {"g_GreenAmbient", kConsoleInt, &g_GreenAmbient, 0, nullptr},
    {"g_BlueAmbient", kConsoleInt, &g_BlueAmbient, 0, nullptr},
    {"g_NumBots", kConsoleInt, &g_NumBots, 0, nullptr},
    {"g_GodMode", kConsoleInt, &g_GodMode, 0, nullptr},
    {"g_AnimQuality", kConsoleFloat, &g_AnimQuality, 0, nullptr},
    {"g_FarBlur", kConsoleFloat, &g_FarBlur, 0, nullptr},
    {"g_NearBlur", kConsoleFloat, &g_NearBlur, 0, nullptr},
    {"g_UseDepthBlur", kConsoleInt, &g_UseDepthBlur, 0, nullptr},
    {"g_LogSpawn", kConsoleText, g_LogSpawn, 0, nullptr},
    {"BotsRS", kConsoleCommand, nullptr, 0, ConsoleBotsRS},
    {"reloadws", kConsoleCommand, nullptr, 0, ConsoleReloadWS},
    {"reloadpt", kConsoleCommand, nullptr, 0, ConsoleReloadPT},
    {"go", kConsoleCommand, nullptr, 0, ConsoleGo},
    {"g_sdt", kConsoleInt, &g_sdt, 0, nullptr},
    {"g_useao", kConsoleInt, &g_useao, 0, nullptr},
    {"g_softp", kConsoleInt, &g_softp, 0, nullptr},
    {"g_33fps", kConsoleInt, &g_33fps, 0, nullptr},
    {"g_fpa", kConsoleInt, &g_fpa, 0, nullptr},
    {"useItem", kConsoleCommand, nullptr, 0, ConsoleUseItem},
    {"printItems", kConsoleCommand, nullptr, 0, ConsolePrintItems},
    {"setgamma", kConsoleCommand, nullptr, 0, ConsoleSetGamma},
    {"nextlevel", kConsoleCommand, nullptr, 0, ConsoleNextLevel},
    {"setgo", kConsoleCommand, nullptr, 0, ConsoleSetGo},
    {"help", kConsoleCommand, nullptr, 0, ConsoleHelp},
    {"?", kConsoleCommand, nullptr, 0, ConsoleHelp},
};

void InitConsole(ConsoleRecord* console, int width, int height, int, int, int, const char*) {
  if (!console) return;
  console->width = width;
  console->height = height;
  console->widthF = (float)width;
  // The offset depends on font 1's line height at the time of this call: a height of 16 gives 64.
  // ConsoleSetSize later replaces it with a value based on the screen height.
  console->inputOffset = 4.0f * (float)FontLineHeight(1);
  // Scroll counts from 1, so 1 stands for output[0].
  console->scroll = 1;
  console->toggleRequest = 0;
  console->viewRequest = 0;
  console->state = 0;
  console->cursor = 0;
  console->historyIndex = 0;
  memset(console->input, 0, sizeof console->input);
  memset(console->output, 0, sizeof console->output);
  memset(console->history, 0, sizeof console->history);
}

void ConsoleKeyChar(ConsoleRecord* console, int character) {
  if (!console || console->state == 0) return;
  switch (character) {
    case 8: {
      // The length is measured from the text, not taken from the cursor, so the last character
      // goes wherever the cursor stands. A full line of 299 characters loses input[298] and leaves
      // the cursor at 298.
      size_t length = strnlen(console->input, kMaxLineLength);
      if (length == 0) return;
      console->input[length - 1] = 0;
      console->cursor = (int32_t)length - 1 < kMaxCursor ? (int32_t)length - 1 : kMaxCursor;
      return;
    }
    case 13:
      ConsoleExecute(console);
      console->cursor = 0;
      // The next recall starts at the newest history line, which is the one just run.
      console->historyIndex = 0;
      return;
    case 0:    // not a character; it would hide everything typed after it
    case '<':
    case '`':
      return;
  }
  int cursor = console->cursor;
  if (cursor < 0) cursor = 0;
  if (cursor > kMaxCursor) cursor = kMaxCursor;
  // On a full line the cursor is 298: the character goes into input[298], the terminator into
  // input[299], and the cursor stays, so the next character replaces this one.
  console->input[cursor] = (char)character;
  console->input[cursor + 1] = 0;
  console->cursor = cursor < kMaxCursor ? cursor + 1 : kMaxCursor;
}

void ConsoleExecute(ConsoleRecord* console) {
  if (!console) return;
  // Guarantees a terminator inside the array before the string functions below read it.
  console->input[kMaxLineLength] = 0;
  if (console->input[0] == 0) return;
  // Stored before it runs, so unknown and refused commands can be recalled and corrected too. The
  // input is emptied only after the command returns.
  ConsolePushHistory(console, console->input);
  ExecuteLine(console, console->input);
  ConsoleClearInput(console);
}

void ConsoleExecuteText(const char* text) {
  if (!text) return;
  ExecuteLine(&g_Console, text);
}

void ConsoleScroll(ConsoleRecord* console, int mode) {
  if (!console) return;
  switch (mode) {
    case 0:
      // The limit is the array's size, not the number of lines printed, so scrolling can run on
      // into empty lines.
      if (console->scroll < kConsoleOutputLines) ++console->scroll;
      break;
    case 1:
      if (console->scroll > 1) --console->scroll;
      break;
    case 3:
      console->scroll = 1;
      break;
  }
}

void ConsoleRecallHistory(ConsoleRecord* console) {
  if (!console) return;
  // Also completes the wrap for a full history, where the previous call leaves the index at 15.
  if (console->historyIndex < 0 || console->historyIndex >= kConsoleHistoryLines) console->historyIndex = 0;
  snprintf(console->input, sizeof console->input, "%.*s", kMaxLineLength, console->history[console->historyIndex]);
  int length = (int)strlen(console->input);
  console->cursor = length < kMaxCursor ? length : kMaxCursor;
  ++console->historyIndex;
  // With three stored lines the index runs 0, 1, 2 and returns to 0 because history[3] is empty.
  // The range test comes first so that history[15] is never read.
  if (console->historyIndex < kConsoleHistoryLines && console->history[console->historyIndex][0] == 0)
    console->historyIndex = 0;
}

void ConsoleClearOutput(ConsoleRecord* console) {
  if (!console) return;
  ConsoleClearInput(console);
  memset(console->output, 0, sizeof console->output);
  console->scroll = 1;
}

void ConsoleClearInput(ConsoleRecord* console) {
  if (!console) return;
  memset(console->input, 0, sizeof console->input);
  console->cursor = 0;
}

void ConsolePushHistory(ConsoleRecord* console, const char* text) {
  if (!console || !text) return;
  char line[kConsoleLineChars];
  snprintf(line, sizeof line, "%s", text);  // the text may be one of the history lines
  // Repeated lines are stored again, and historyIndex is not adjusted, so after a push it refers
  // to the line one place newer than before.
  memmove(console->history[1], console->history[0], sizeof(console->history) - sizeof(console->history[0]));
  memcpy(console->history[0], line, sizeof line);
}

void ConsoleSetSize(ConsoleRecord* console, int width, int height) {
  if (!console) return;
  console->width = width;
  console->height = height;
  console->widthF = (float)width;
  // The division is done in integers: a height of 767 gives 383.
  console->inputOffset = (float)(height / 2);
}

// ---------------------------------------------------------------------------------------------
// Command handlers

void ConsolePocketLamp(int32_t, const char*) { g_Viewer.TogglePocketLamp(); }

void ConsoleSetWeapon(int32_t, const char* text) {
  if (!text) {
    ConsolePrint(&g_Console, "Usage SetWeapon <1-6>");
    return;
  }
  // The number is passed on as typed, without a check against 1-6; text that is not a number
  // arrives as 0.
  g_Viewer.SelectWeaponSlot(ParseInt(text));
}

void ConsoleGameMode(int32_t, const char* text) {
  if (!text) {
    ConsolePrint(&g_Console, g_GameMode ? "GameMode on" : "GameMode off");
    return;
  }
  // Any number other than 0, negative ones included, is stored as 1.
  g_GameMode = ParseInt(text) != 0 ? 1 : 0;
}

void ConsoleStartClient(int32_t, const char* text) {
  // Broadcast is on without text or with a positive number; "StartClient 0" turns it off.
  int broadcast = !text || ParseInt(text) > 0;
  ConsolePrint(&g_Console, broadcast ? "Started Client with broadcast-receive"
                                     : "Started Client with no broadcast-receive");
  NetStartClient(broadcast);
  PrintLocalAddress();
}

void ConsoleStartServer(int32_t, const char* text) {
  // The text may be null here, when the command was typed without one.
  NetStartServer(text);
  PrintLocalAddress();
}

void ConsoleConnect(int32_t, const char* text) {
  if (!text) {
    PrintConnectUsage();
    return;
  }
  uint32_t address = 0, port = 0;
  NetParseAddress(text, &address, &port);
  // Both results start at 0, and an address still 0 after parsing counts as invalid. Returning
  // here leaves the objects, the bot count and the connection untouched.
  if (address == 0) {
    PrintConnectUsage();
    return;
  }
  ConsolePrint(&g_Console, "Try to Connect to Server ...");
  g_ObjManager.RemoveObject(-1, 0);
  g_NumBots = 0;
  NetConnect(address, port, nullptr);
}

void ConsoleCloseConn(int32_t, const char*) { NetCloseConnection(); }

void ConsoleConnPlayers(int32_t, const char*) {
  ConsolePrint(&g_Console, "Connected Players:");
  for (int i = 0; i < kNetClientEntries; ++i) {
    const NetConnection& connection = g_NetConnections[i];
    if (connection.slot != i) continue;  // free (or freed at the next walk over the table)
    // A connection whose packets were refused shows how many (each kind was logged once).
    const uint32_t refused = NetRefusedPackets(i);
    // Names are printed with the size of their field as the limit, so one that fills it without a
    // terminator is not read past its end.
    if (refused == 0)
      ConsolePrint(&g_Console, "Player IP: %d.%d.%d.%d    Name: %.*s", connection.address[0], connection.address[1],
                   connection.address[2], connection.address[3], (int)sizeof connection.name, connection.name);
    else
      ConsolePrint(&g_Console, "Player IP: %d.%d.%d.%d    Name: %.*s    Refused: %u", connection.address[0],
                   connection.address[1], connection.address[2], connection.address[3], (int)sizeof connection.name,
                   connection.name, refused);
  }
}

void ConsoleShowIP(int32_t, const char*) { PrintLocalAddress(); }

void ConsoleReloadShader(int32_t, const char*) { LoadShaders(); }

void ConsoleBotsRS(int32_t, const char*) { g_ObjManager.RemoveObject(-1, 1); }

void ConsoleReloadWS(int32_t, const char*) { LoadWeaponScripts(); }

void ConsoleReloadPT(int32_t, const char*) { ClearParticleSystemCaches(); }

void ConsoleGo(int32_t, const char* text) {
  // The removal comes before the script is loaded, so it cannot hit anything the script creates.
  g_ObjManager.RemoveObject(-1, 1);
  // Room for the longest level path plus the file name. The two are joined without a separator, so
  // g_LevelPath has to end with its own.
  char path[sizeof g_LevelPath + sizeof "Script.txt"];
  snprintf(path, sizeof path, "%.*sScript.txt", (int)sizeof g_LevelPath - 1, g_LevelPath);
  LoadLevelScript(path);
  MovePlayerToMarker(text ? text : "");
  g_Viewer.Reset(1);
}

void ConsoleUseItem(int32_t, const char* text) {
  // A missing name is looked up as an empty string, so the search never gets a null pointer.
  const char* name = text ? text : "";
  cItem_class* item = FindItemByName(name);
  if (item)
    item->ApplyState();
  else
    LogLevel(0, "Item '%s' not found!", name);
}

void ConsolePrintItems(int32_t, const char*) { GetItemManager()->ListItems(); }

void ConsoleSetGamma(int32_t, const char* text) {
  if (!text) return;
  // The gamma is a factor of 0..1; the graphics page steps it within that.
  const float gamma = ParseFloat(text);
  g_GammaValue = gamma >= 0.0f ? std::min(gamma, 1.0f) : 0.0f;  // NaN too
  // Logs only a changed value: 1.5 is set to 1.0 and reported, while 0.5 passes silently. A NaN
  // differs from every number, so it is reported as well.
  if (g_GammaValue != gamma) LogDebug("setgamma: %s is outside 0 to 1; set to %.1f", text, (double)g_GammaValue);
  GetRender()->updateGammaRamp();
}

void ConsoleNextLevel(int32_t, const char*) { StepToNextMission(); }

void ConsoleSetGo(int32_t, const char*) {
  PhysicsThreadClass* physics = GetPhysics();
  // Without the physics object, the viewer's capsule or its sleeve the command does nothing.
  if (!physics || !physics->m_ViewerCapsule || !physics->m_ViewerCapsule->m_Sleeve) return;
  cItemSleeve* sleeve = physics->m_ViewerCapsule->m_Sleeve;
  // The drain has to be tested before it is reset below. A second call while it is still 0
  // therefore plays no sound.
  if (sleeve->m_GoDrain > 0.01f && g_SoundManager)
    g_SoundManager->PlaySound("Item_GO", 0, 4, 1.0f, -g_Viewer.m_Position[0], -g_Viewer.m_Position[1], -g_Viewer.m_Position[2], 44.0f, 0, nullptr,
                              nullptr);
  sleeve->m_GoDrain = 0.0f;
  sleeve->m_GoEnabled = 1;
}

void ConsoleHelp(int32_t, const char*) {
  // Each name pushes the earlier ones up, so the table's last row ends as the newest line and its
  // first row 61 lines further back.
  for (const ConsoleEntry& entry : g_ConsoleEntries) ConsolePrint(&g_Console, "%s", entry.name);
}
