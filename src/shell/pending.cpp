// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "shell/input.h"
#include "shell/utils.h"

#include "shell/levelchange.h"
#include "shell/objupdate.h"
#include "shell/screenshot.h"

#include "shell/console.h"

