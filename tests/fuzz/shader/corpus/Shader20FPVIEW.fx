// The surface effect for first-person models (close projection): no distance fog.
#define USE_LIGHTMAP 0
#define FIRST_PERSON 1
#include "SurfaceCommon.fxh"
