// The ItemSettings block parser.
#include "script/itemsettings.h"

#include <strings.h>

#include "script/scriptfile.h"

void ParseItemSettings(char* token, ScriptFile& file) {
  if (!token || strcasecmp(token, "ItemSettings") != 0) return;
  (void)file;
  token[0] = 0;
}
