// The one-line text print of the editor and the statistics overlays.
#include "shell/settings.h"
#include "shell/utils.h"
#include "shell/window.h"
#include "ui/text.h"


int PrintText(const char* text, float x, float y, int show) {
  g_TextColor[0] = g_TextColor[1] = g_TextColor[2] = 255;
  if (!show || !g_EditTextColor) return 0;
  // The queue's colour is the vertex colour word's bytes (blue, green, red, alpha).
  const unsigned char colour[4] = {g_TextColor[2], g_TextColor[1], g_TextColor[0], 255};
  const int layout = g_GameMode == 0 && g_WindowMode != 0 ? 1 : 0;
  return ScreenTexts.PrintPlain(text, (int)x, (int)(g_ScreenGeometry.screenHeightF - y), colour, kFontSmall, layout);
}
