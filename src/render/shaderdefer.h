// Whether the device's creation leaves loading the shader set to its caller: set by a start-up
// that shows its first frame before the shaders are needed and loads them after it
// (LoadShaders). Clear, InitDirect3D loads them itself.
#pragma once

extern bool g_ShaderLoadDeferred;
