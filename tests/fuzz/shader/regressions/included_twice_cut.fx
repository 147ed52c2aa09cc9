#include"SurfaceCommon.fxh"
float4
#include"SurfaceCommon.fxh"