// The surface effect for surfaces without a lightmap: the vertex colour is the ambient light.
#define USE_LIGHTMAP 0
#define FIRST_PERSON 0
#include "SurfaceCommon.fxh"
