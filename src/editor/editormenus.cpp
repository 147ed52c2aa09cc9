// The editor's command lists: the entry texts per mode, the rule that turns a text into the
// key it feeds, the panel step of the editor frame and the release at shutdown.
#include "editor/editormenus.h"

#include <cctype>
#include <cstring>
#include <new>

#include "editor/editorinput.h"
#include "editor/editorstate.h"
#include "shell/window.h"
#include "ui/buttonpanel.h"

// Keeps one clickable command panel per edit mode and turns a clicked entry into the event that
// typing its key would give. The entry texts drive everything: PanelKeyForEntry reads the key out
// of a text, and kMenuKeyExceptions overrides the few texts that name another key.
// BuildEditorMenus stores text, code and kind in the panels; EditorPanelFrame draws the panel of
// EditMode and writes a hit into panelKind and panelCode. The panels must be built before a frame
// can draw or hit them. FreeEditorMenus sets g_EditorMenus back to null, after which they can be
// built again.
ButtonClass* g_EditorMenus = nullptr;
// Kept apart from the panels, so the setting survives when they are freed and built again.
int g_EditPanelHidden = 0;

namespace {

// Normal
const char* const kPanel1[] = {
    "Load Level(F2)", "Save Level(F1)", "Zap to Room(F3)", "Load Textur(F4)", "Save Clipboard(F5)",
    "Load Clipboard(F6)", "Make Undo Snapshot(F8)", "Undo (U)", "Add X (1)", "Sub X (2)", "Add Y (4)",
    "Sub Y (5)", "Add Z (7)", "Sub Z (8)", "Next Room (>)", "Previous Room (<)", "Activate Room (i)",
    // (no "Tog. point/face edit (p)": Normal mode has no 'p' key; Ed Objects mode lists it)
    "Rotate sel. Face (r)", "Gen Triangle (R)", "Set Texture on faces (s)",
    "Next Textur (+)", "Previous Textur (-)", "Toggle show ine  (l)", "Delete face (d)",
    "Group sel Faces (G)", "Sel Group of Face (g)", "Toggle multiselect (h)", "Copy faces in Clpbrd (C)",
    "New Room (N)", "New Block (B)", "Delete FOR EVER ! (D)", "Toggle Coll. detect. (c)", "Next Face (,)",
    "Previous (.)", "Use Spheremapping (')')", "Tog. Texture Transp (#)", "Tog. show Viewerpos (v)",
    "Set dest-point (q)", "Move Point to dest (Q)", "Set Reflection Texture (o)", "Remove Refl. Texture (O)",
    "Show only active Room (w)", "Small Face(Shading) (k)", "Big Face(Lightmap) (K)", "Toggle Stepsize+ (f)",
    "Toggle Stepsize- (F)", "Toggle ViewRadius(b)", "Toggle RoomType (=)", "Tog FaceCastsShad(!)",
    "Set PaperDirtPoint($)", "Del PaperDirtPointLst(%)", "Set Texture as Bump(\"",
    "Texture has no collision '('",
};
// Room
const char* const kPanel2[] = {
    "Add Block X (1)", "Sub Block X (2)", "Add Block Y (4)", "Sub Block Y (5)", "Add Block Z (7)",
    "Sub Block Z (8)", "Show only active Room (w)", "Set ROOM (RETURN)",
};
// Object
const char* const kPanel3[] = {
    "Add X (1)", "Sub X (2)", "Add Y (4)", "Sub Y (5)", "Add Z (7)", "Sub Z (8)", "Rotate +X (w)",
    "Rotate -X (e)", "Rotate +Y (s)", "Rotate -Y (d)", "Rotate +Z (x)", "Rotate -Z (c)", "Reset Rotate (R)",
    "Next Object (+)", "Prev Object (-)", "Select Object Next([)", "Select Object Prev(])", "Set Obect (n)",
    "Remove Object (D)", "Next Room (>)", "Previous Room (<)", "Toggle Stepsize+ (f)", "Toggle Stepsize- (F)",
    "Set anim Move(S)", "Set anim Action(S)", "AnimType+ (&)", "AnimType- (%)", "Set Weapon(i)",
    "Set WeaponPosX+(r)", "Set WeaponPosX-(R)", "Set WeaponPosY+(t)", "Set WeaponPosY-(T)",
    "Set WeaponPosZ+(z)", "Set WeaponPosZ-(Z)", "Set WeaponRotx+(q)", "Set WeaponRotx-(Q)",
    "Set WeaponRoty+(g)", "Set WeaponRoty-(G)", "Toggle fire weapon(k)", "Set WepFirePosX+(u)",
    "Set WepFirePosX-(U)", "Set WepFirePosY+(j)", "Set WepFirePosY-(J)", "Set WepFirePosZ+(h)",
    "Set WepFirePosZ-(H)", "Toggle Skin(\")", "Anim Step+(()", "Anim Step-())",
};
// Block
const char* const kPanel4[] = {
    "Add Block X (1)", "Sub Block X (2)", "Add Block Y (4)", "Sub Block Y (5)", "Add Block Z (7)",
    "Sub Block Z (8)", "Move +X (w)", "Move -X (e)", "Move +Y (s)", "Move -Y (d)", "Move +Z (x)",
    "Move -Z (c)", "Height + (+)", "Height - (-)", "Width + (/)", "Width - (*)", "Depth + ([)", "Depth - (])",
    "Selekt Align-Face (q)", "Mve Clpbrd Face to dst (Q)", "Show only active Room (r)", "Set Block (RETURN)",
    "Toggle Stepsize+ (f)", "Toggle Stepsize- (F)",
};
// Light
const char* const kPanel5[] = {
    "Load ScnLights(F2)", "Add X (1)", "Sub X (2)", "Add Y (4)", "Sub Y (5)", "Add Z (7)", "Sub Z (8)",
    "Set Light (n)", "Delete Light (d)", "Toggle Static/Dynamic (s)", "Set Amb All Rooms + (g)",
    "Set Amb All Rooms - (G)", "Set Ambient R + (q)", "Set Ambient R - (Q)", "Set Ambient G + (q)",
    "Set Ambient G - (q)", "Set Ambient B + (q)", "Set Ambient B - (q)", "Set Ambient ALL + ([)",
    "Set Ambient ALL - (])", "Calculate Lightmaps (A)", "Radius + (r)", "Radius - (R)",
    "Set Light Col R + (x)", "Set Light Col R - (X)", "Set Light Col G + (c)", "Set Light Col G - (C)",
    "Set Light Col B + (v)", "Set Light Col B - (V)", "Remove All Lightmaps (D)", "Toggle Stepsize+ (f)",
    "Toggle Stepsize- (F)", "Toggle OnOff(STATIC) (o)", "Toggle Type (t)", "Increase Corona  (b)",
};
// Pl Room
const char* const kPanel6[] = {
    "Add X (1)", "Sub X (2)", "Add Y (4)", "Sub Y (5)", "Add Z (7)", "Sub Z (8)", "Next Room (>)",
    "Previous Room (<)", "Show only active Room (w)", "Toggle Stepsize+ (f)", "Toggle Stepsize- (F)",
};
// Weapon model and respawn points
const char* const kPanel7[] = {
    "Load Respawns(F2)", "Change Respmode(z)", "toggle Respawns(w)", "Set Respawn(u)",
    "Delete Respawnmode(U)", "Set LadderMode(l)", "UnSet LadderMode(L)",
};
// Skin Room
const char* const kPanel8[] = {
    "Zap to Room(F3)", "Load Textur(F4)", "Enter Zoom X (F5)", "Enter Zoom Y (F6)", "Next Textur (+)",
    "Previous Textur (-)", "Toggle multiselect (h)", "Toggle show ine  (l)", "Group sel Faces (G)",
    "Sel Group of Face (g)", "Activate Room (i)", "Set skin on face (K)", "Skin-mode+ (e)", "Skin-mode- (E)",
    "Save Skin(BMP)(First 'K'!) (S)", "Connections Thresh+ (.)", "Connections Thresh- (,)", "Zoom X+ (x)",
    "Zoom X- (X)", "Zoom Y+ (z)", "Zoom Y- (Z)", "Move texture X+(7)", "Move texture X-(8)",
    "Move texture Y+(4)", "Move texture Y-(5)", "Swap X (1)", "Swap Y (2)", "Rotate sel. Face (r)",
    "Show only active Room (P)", "Load Zoom/Shift from face(L)",
};
// Ed Objects
const char* const kPanel9[] = {
    "Save Object(F1)", "Load Object(F2)", "LoadObj Anim(F3)", "Load Textur(F4)", "Convert LWO-Obj (F5)",
    "Convert LWS (F6)", "Zoom All+ (z)", "Zoom All- (Z)", "Zoom X+ (x)", "Zoom X- (X)", "Zoom Y+ (c)",
    "Zoom Y- (C)", "Zoom Z+ (v)", "Zoom Z- (V)", "Zoom Animtype to Std(w)", "Tog. Move/Rot (P)",
    "Add/Rot X (1)", "Sub/Rot X (2)", "Add/Rot Y (4)", "Sub/Rot Y (5)", "Add/Rot Z (7)", "Sub/Rot Z (8)",
    "Next Object (>)", "Previous Object (<)", "Set rotat. Point (R)", "Next Textur (+)",
    "Previous Textur (-)", "Tog. point/face edit (p)", "Set Texture on faces (s)", "Toggle show ine  (l)",
    "Delete face (d)", "Toggle multiselect (S)", "Copy faces in Clpbrd (B)", "Paste faces Clpbrd (Q)",
    "Delete FOR EVER ! (D)", "Next Face (,)", "Previous (.)", "Chng Num of Wpns(j)", "Prev AnimType (b)",
    "Next AnimType (n)", "Time for AnimCyc+ ()", "Time for AnimCyc- (|)", "Toggle Stepsize+ (f)",
    "Toggle Stepsize- (F)", "Play Cur AnimType(O)", "Delete Current Anim(W)", "Next Anim step(t)",
    "Prev Anim step(T)", "Swap YZ(i)", "Set WeaponInfo Point(3)", "Zoom anim to basesize(w)",
    "Select Body Part (J)", "Set BodyPart (r)", "Set Index UprBdy(*)", "Set RotPoi UprBdy(#)",
    "Cpy Textu2Lev(U))", "Toggle Actiontype(%)", "Set ActionRotPoint($))", "Set Action(&))",
};
// Skin Object
const char* const kPanel10[] = {
    "Zap to Room(F3)", "Load Textur(F4)", "Enter Zoom X (F5)", "Enter Zoom Y (F6)", "Next Textur (+)",
    "Previous Textur (-)", "Toggle multiselect (h)", "Toggle show ine  (l)", "Group sel Faces (G)",
    "Sel Group of Face (g)", "Activate Room (i)", "Set skin on face (K)", "Tog. Skin-mode (t)",
    "Tog. Skin-plane (e)", "Save Skin(BMP)(First 'K'!) (S)", "Connections Thresh+ (.)",
    "Connections Thresh- (,)", "Zoom X+ (x)", "Zoom X- (X)", "Zoom Y+ (z)", "Zoom Y- (Z)",
    "Move texture X+(7)", "Move texture X-(8)", "Move texture Y+(4)", "Move texture Y-(5)", "Swap X (1)",
    "Swap Y (2)", "Rotate sel. Face (r)", "Show only active Room (P)",
};
// Ed Particles
const char* const kPanel11[] = {
    "Load Textur(F4)", "Set Textur (q)", "Delete PSYS (?)", "New PSYS (n)", "Next PSYS (o)", "Prev PSYS (O)",
    "Next Textur (+)", "Previous Textur (-)", "Move X+ (1)", "Move X- (2)", "Move Y+ (4)", "Move Y- (5)",
    "Move Z+ (7)", "Move Z- (8)", "RandomPOS X+ (w)", "RandomPOS X- (W)", "RandomPOS Y+ (s)",
    "RandomPOS Y- (S)", "RandomPOS Z+ (x)", "RandomPOS Z- (X)", "Speed X+ (e)", "Speed X- (E)",
    "Speed Y+ (d)", "Speed Y- (D)", "Speed Z+ (c)", "Speed Z- (C)", "RandomSpeed X+ (r)",
    "RandomSpeed X- (R)", "RandomSpeed Y+ (f)", "RandomSpeed Y- (F)", "RandomSpeed Z+ (v)",
    "RandomSpeed Z- (V)", "Gravity X+ (t)", "Gravity X- (T)", "Gravity Y+ (g)", "Gravity Y- (G)",
    "Gravity Z+ (b)", "Gravity Z- (B)", "Rotate Gravity X+ (p)", "Rotate Gravity X- (P)",
    "Rotate Gravity Y+ (l)", "Rotate Gravity Y- (L)", "Rotate Gravity Z+ (-)", "Rotate Gravity Z- (_)",
    "Lifetime + (Z)", "Lifetime - (z)", "Lifetime Rnd + (H)", "Lifetime Rnd - (h)", "Add Particle (u)",
    "Sub Particle (U)", "Startsize + (j)", "Startsize - (J)", "Stopsize + (k)", "Stopsize - (K)",
    "Change BlendMode (!)", "Toggle Play Once(#)", "Global Static Set+(])", "Global Static Set-([)",
    "Copy Back to StaticSett(\")", "Incr No. of Animtext(%)", "Decr No. of Animtext(&)", "Toggle FadIn(()",
};
// Paste
const char* const kPanel12[] = {
    "Rotate +X (1)", "Rotate -X (2)", "Rotate +Y (4)", "Rotate -Y (5)", "Rotate +Z (7)", "Rotate -Z (8)",
    "Move +X (w)", "Move -X (e)", "Move +Y (s)", "Move -Y (d)", "Move +Z (x)", "Move -Z (c)",
    "Select Align-Face (q)", "Mve Cbrd Face to dst (Q)", "Show only active Room (r)", "Toggle Stepsize+ (f)",
    "Toggle Stepsize- (F)", "Move Pnts to orig Pos (O)",
};
// Edit Visible Rooms
const char* const kPanel13[] = {
    "Import Room(F2)", "Import VisList(F3)", "Next Room (>)", "Previous Room (<)", "Activate Room (i)",
    "Set Destination Room (s)", "Set Room in List (v)", "Del Room in List (d)", "Del Current List (D)",
    "Toggle Game Mode (g)", "Toggle show ine  (l)",
};

// A pointer with a length, because the lists differ in size and no null entry ends them.
struct MenuList {
  const char* const* texts;
  int count;
};
// sizeof counts the entries only while a is the array itself; a pointer would give a wrong number.
// For kPanel2 the result is 8, and a text added to a list is counted without any other change.
#define VM_MENU_LIST(a) {a, (int)(sizeof(a) / sizeof(a[0]))}
// The position in this table is the EditMode number, so the order is fixed: index 3 has to give
// the list of Object mode. Slots 0 and 14 hold no list.
const MenuList kMenuLists[kEditorPanels] = {
    {nullptr, 0},           VM_MENU_LIST(kPanel1),  VM_MENU_LIST(kPanel2),  VM_MENU_LIST(kPanel3),
    VM_MENU_LIST(kPanel4),  VM_MENU_LIST(kPanel5),  VM_MENU_LIST(kPanel6),  VM_MENU_LIST(kPanel7),
    VM_MENU_LIST(kPanel8),  VM_MENU_LIST(kPanel9),  VM_MENU_LIST(kPanel10), VM_MENU_LIST(kPanel11),
    VM_MENU_LIST(kPanel12), VM_MENU_LIST(kPanel13), {nullptr, 0},
};
#undef VM_MENU_LIST

// Entries whose key is not the one their text names.
struct MenuKeyException {
  // Part of the match, so that an exception for one mode leaves an equal text in another mode
  // alone.
  int mode;
  // Compared with strcmp, so it must equal the text in the list to the last space. If the two
  // drift apart, the entry silently falls back to the key in its text: "Set Ambient G + (q)" would
  // then send 'q', the key of the R + entry.
  const char* text;
  // 7 for a virtual-key code, 8 for a character; kind and code are returned unchanged.
  int kind;
  int code;
};
// In Light mode five texts end in (q), and only the R + entry keeps that key; the other four get
// theirs here. The AnimCyc+ row supplies a key where the parentheses are empty: without it the
// last fallback of PanelKeyForEntry would return ')'.
const MenuKeyException kMenuKeyExceptions[] = {
    {1, "Undo (U)", 7, 0x55},
    {3, "Set anim Action(S)", 8, 'W'},
    {5, "Set Ambient G + (q)", 8, 'w'},
    {5, "Set Ambient G - (q)", 8, 'W'},
    {5, "Set Ambient B + (q)", 8, 'e'},
    {5, "Set Ambient B - (q)", 8, 'E'},
    {9, "Paste faces Clpbrd (Q)", 8, 'B'},
    {9, "Time for AnimCyc+ ()", 8, '\\'},
};

}  // namespace

// Tries the forms from the special to the general, and the first match wins: exception row, quoted
// key at the end, RETURN, F1 to F8, a group of one character, and last whatever follows the final
// opening parenthesis. The code is 0 for a null text or one without a parenthesis.
EditorPanelKey PanelKeyForEntry(int mode, const char* text) {
  if (!text) return {8, 0};
  // Has to run before the parsing, since these texts would parse too, only to another key: "Undo
  // (U)" would become the character 'U' instead of a virtual-key event.
  for (const MenuKeyException& e : kMenuKeyExceptions)
    if (e.mode == mode && std::strcmp(e.text, text) == 0) return {e.kind, e.code};
  // The length is unsigned, so the n >= 3 tests below keep n - 3 from wrapping round on a very
  // short text.
  const size_t n = std::strlen(text);
  // A key named in single quotes at the end: "... '('".
  if (n >= 3 && text[n - 1] == '\'' && text[n - 3] == '\'') return {8, (unsigned char)text[n - 2]};
  // The last parenthesis counts because a text can hold earlier ones: "Small Face(Shading) (k)"
  // must not be read at "(Shading)".
  const char* open = std::strrchr(text, '(');
  if (!open) return {8, 0};
  // 13 is the carriage return character that the Return key types. Without this test the fallback
  // at the end would return 'R'.
  if (std::strncmp(open + 1, "RETURN", 6) == 0) return {8, 13};
  // F1 gives 0x6F + 1 = 0x70 and F8 gives 0x77, the Windows virtual-key codes. The digit test
  // keeps the plain letter apart: in "(F)" a parenthesis follows the F, so that entry goes on to
  // the loop and yields the character 'F'.
  if (open[1] == 'F' && open[2] >= '1' && open[2] <= '8') return {7, 0x6F + (open[2] - '0')};
  // The last group "(k)" names the key, which may itself be a parenthesis: "(()", "())".
  for (size_t i = n >= 3 ? n - 2 : 0; i-- > 0;) {
    // i starts at n - 3, so i + 2 never passes the last character. For "Anim Step+(()" the first
    // try already matches and the key is '('; reading on from the strrchr result would have given
    // ')'.
    if (text[i] != '(' || text[i + 2] != ')') continue;
    // A key in single quotes: "(')')".
    if (text[i + 1] == '\'' && i + 3 < n && text[i + 3] == '\'') return {8, (unsigned char)text[i + 2]};
    // The cast keeps the code within 0..255 even where char is signed.
    return {8, (unsigned char)text[i + 1]};
  }
  // Reached when no closing parenthesis follows the key, as in the Bump entry of Normal mode,
  // which yields the double quote.
  return {8, (unsigned char)open[1]};
}

// The array returned is static data: the caller must not free it and has to stop at the count.
const char* const* EditorMenuTexts(int mode, int* count) {
  // Modes 0 and 14 pass this test and still give null and 0, from the empty slots of the table.
  const bool known = mode >= 0 && mode < kEditorPanels;
  // Written for an unknown mode as well, so a caller's loop over the count simply does not run.
  if (count) *count = known ? kMenuLists[mode].count : 0;
  return known ? kMenuLists[mode].texts : nullptr;
}

// EditorFrame calls this only while g_EditorMenus is null, which keeps the entries from being
// added twice.
void BuildEditorMenus() {
  if (!g_EditorMenus) {
    // A failed allocation gives null here instead of an exception. The pointer then stays null,
    // EditorPanelFrame works without a panel, and a later EditorFrame tries again.
    g_EditorMenus = new (std::nothrow) ButtonClass[kEditorPanels];
    if (!g_EditorMenus) return;
  }
  // Panels 0 and 14 get no entries but do exist, so each index that EditorPanelFrame accepts has
  // an object behind it.
  for (int mode = 1; mode <= 13; ++mode) {
    const MenuList& list = kMenuLists[mode];
    for (int i = 0; i < list.count; ++i) {
      const EditorPanelKey key = PanelKeyForEntry(mode, list.texts[i]);
      // The code goes in before the kind, and EditorPanelFrame unpacks a hit to match: the id is
      // the code, the value is the kind. The texts are string literals and outlive the panels.
      g_EditorMenus[mode].Add(list.texts[i], key.code, key.kind);
    }
  }
}

void FreeEditorMenus() {
  if (!g_EditorMenus) return;
  // Each panel is freed while the array still exists; after the delete[] there would be no object
  // left to call.
  for (int i = 0; i < kEditorPanels; ++i) g_EditorMenus[i].Free();
  delete[] g_EditorMenus;
  // With the pointer null a second call returns at once, and EditorFrame would build new panels.
  g_EditorMenus = nullptr;
}

// EditorFrame has already picked its event for this frame when it calls this, so the key of an
// entry hit now reaches the mode on the next frame.
void EditorPanelFrame(EditorInputEvent* event) {
  if (!event) return;
  // Only the low 16 bits are compared with 32, the space character. The event is not consumed
  // here.
  if (event->mainKind == 8 && (event->mainCode & 0xFFFF) == 32) {
    g_EditPanelHidden = !g_EditPanelHidden;
    // An entry's event still waiting would otherwise reach the mode on every hidden frame.
    if (g_EditPanelHidden) event->panelKind = -1;
  }
  if (g_EditPanelHidden) return;
  // Null when the panels could not be made or EditMode lies outside 0..14; a waiting panel event
  // is still cleared below.
  ButtonClass* panel = g_EditorMenus && EditMode >= 0 && EditMode < kEditorPanels ? &g_EditorMenus[EditMode] : nullptr;
  if (panel) panel->Draw();
  // Drops the hit of the frame before, which EditorFrame has copied by now. If it stayed, the
  // entry would fire again on every frame.
  event->panelKind = -1;
  // A hit needs rightButton set together with a mouse event (kind 0) of code 1; on any other event
  // the panel is only drawn.
  if (!panel || !event->rightButton || event->mainKind != 0 || event->mainCode != 1) return;
  // The panel is laid out in the 1024 x 768 frame and drawn scaled to the window: the cursor
  // is taken into that frame before the test.
  const float sx = g_ScreenWidthF > 0.0f ? 1024.0f / g_ScreenWidthF : 1.0f;
  // In a window 1024 high the factor is 0.75, so a cursor at y 512 is tested at 384. A size of
  // zero or less gives factor 1 and avoids the division.
  const float sy = g_ScreenHeightF > 0.0f ? 768.0f / g_ScreenHeightF : 1.0f;
  int value = 0;
  const int id = panel->HitTest((float)g_MouseCursor[0] * sx, (float)g_MouseCursor[1] * sy, &value);
  // Id 0 is taken as no hit, and panelKind stays at -1.
  if (id == 0) return;
  event->panelKind = value;
  event->panelCode = id;
}
