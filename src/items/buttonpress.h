// The press the button classes share (button, hold button, GO button, broken button): what
// makes a press usable, the switching of the three item lists, the button's own state, the
// feedback of a refused press; and the savegame form of the lists.
//
// The lists and the anti-gravity field point at other items of the manager and are not
// owned; a null entry (an item that went away) is skipped everywhere. Everything runs on the
// main thread under the physics lock (the item update and the use key hold it).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "items/items.h"

// What a press of this button switches.
struct ButtonPressTargets {
  std::vector<cItem_class*>* activation = nullptr;    // switched on
  std::vector<cItem_class*>* deactivation = nullptr;  // switched off
  std::vector<cItem_class*>* toggle = nullptr;        // switched over
  uint8_t keepActive = 0;     // the first accepted press latches the button pressed
  uint8_t* latch = nullptr;   // the latch (set by an accepted press while keepActive)
  cItem_class* field = nullptr;        // anti-gravity field fed on an accepted press, or null
  const float* fieldForce = nullptr;   // 3 floats copied into the field's force
};

// The feedback of a refused press.
enum class ButtonRefusal {
  // "Item_Broken" always, then one message: underwater, else the custom message, else the
  // first inactive linked item's prop name (3 characters or more) with " required!", else
  // "No Energy!".
  Button,
  // Underwater: "Item_Broken" and its message; else, not usable, the custom message or any
  // remembered name with " required!", each with "Item_Broken"; else nothing at all.
  Hold,
  // Nothing (a broken button, a hold or GO button that is done).
  Silent,
};

struct ButtonPressRules {
  bool blinkAndWater = true;  // the blink phase and the water height can refuse the press
  bool acceptSound = true;    // "Item_ButtonUse4" on an accepted press
  bool holdPending = false;   // a glove hold is pending: a usable press does nothing
  ButtonRefusal refusal = ButtonRefusal::Button;
};

enum class ButtonPressResult { Refused, HeldBack, Accepted };

// Whether a press may be accepted, and why not.
struct ButtonPressCheck {
  bool usable = true;
  bool underwater = false;
  std::string missingName;  // prop name of the first inactive linked item's object ("" none)
};

// The blink phase (when blinkAndWater), the linked items in order up to the first inactive
// one, and (when blinkAndWater) the height of the button's actor against the water.
ButtonPressCheck CheckButtonPress(const cItem_class& button, bool blinkAndWater);
// Every linked item is active (null entries skipped; none counts as all active).
bool ButtonLinksActive(const cItem_class& button);
// The whole press: the check; a refusal's feedback, or (usable, no hold pending) the accept
// sound, the anti-gravity feed, the three lists and the own state; in every case the
// state's prop switch (cItem_class::ApplyState) at the end.
ButtonPressResult PressButton(cItem_class& button, const ButtonPressTargets& targets, const ButtonPressRules& rules);
// Activation items on, deactivation items off, toggle items over, in that order; each
// switched item's countdown restarts from its own reload.
void SwitchButtonLists(const ButtonPressTargets& targets);
// Latched (or latching now): pressed for good. Otherwise rest -> pressed with the countdown
// restarted, pressed -> rest.
void SetButtonOwnState(cItem_class& button, uint8_t keepActive, uint8_t& latch);
// Plays a button sound at the button's actor (position negated), flags 4, volume 1, range 44.
void PlayButtonSound(const cItem_class& button, const char* name);
void ShowButtonRefusal(const cItem_class& button, const ButtonPressCheck& check, ButtonRefusal style);
// Copies force into the field's m_Force when field really is an anti-gravity field; any
// other item (a script may name one) is left untouched.
void FeedAntiGravField(cItem_class* field, const float force[3]);

// Savegame form of one list: int32 count, then each item's id (0 for a null entry). Writing
// writes items. Reading fills ids (replacing what it held) and leaves items alone; a count
// below 0 or one the rest of the file cannot hold fails the stream (logged with owner and
// list). False when the stream failed.
bool TransferItemIdList(const std::vector<cItem_class*>& items, std::vector<int32_t>& ids, const char* owner,
                        const char* list);
// The live item of the manager with that id; null for 0 or when none has it.
cItem_class* FindItemById(int32_t id);
// Appends the item of every id to items (null for an id without item) and empties ids.
void RelinkItemIds(std::vector<int32_t>& ids, std::vector<cItem_class*>& items);
