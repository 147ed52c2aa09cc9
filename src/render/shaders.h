// The shader registry and shader loading: the three surface effects, the post-processing
// pixel shaders and the ordered table of pixel/vertex shader pairs that the renderer, the
// particles, the effects and the HUD find by the name of the pixel-shader entry point. All
// sources are HLSL files in WorkDir/Data/Shader, compiled when the device is made and again
// on the console's "reloadshader".
#pragma once
#include <string>

struct HlslShader;
class ShaderConstantTable;
class ShaderEffect;

// One compiled pair. Shaders and tables belong to the registry (released by ReleaseAll).
struct ShaderEntry {
  int index;               // the entry's position in the registry
  char pixelName[128];     // entry point of the pixel shader
  char vertexName[128];    // entry point of the vertex shader, "" when the pair has none
  HlslShader* pixelShader;   // null when none was made
  HlslShader* vertexShader;  // null when none was made
  const ShaderConstantTable* pixelConstants;
  const ShaderConstantTable* vertexConstants;
};

// The ordered registry. Indices are valid until the next reload; a user looks its entry up
// again on every use. FindShader answers -1 for a name that is not there: never index with
// it; Entry(-1) answers null.
class ShaderRegistry {
public:
  // profile 2 compiles for ps_2_0 / vs_2_0, 3 for ps_3_0 / vs_3_0. index -1 (or one no
  // entry has) makes a new entry, appended only when the compile succeeds; another index
  // fills that entry. Answer: the entry's index, or -1 when the pixel shader failed (logged,
  // loading goes on).
  static int CompilePixelShader(const char* file, const char* entry, int index, int profile);
  // The same for the vertex shader of a pair. A vertex shader that fails, or that the device
  // refuses, ends the program ("ERROR", "Shadercompilationerror!"). When the device refuses
  // the pair but takes the vertex shader with a trivial pixel shader, the pair's pixel shader
  // is the one refused: its entry is dropped (the entries behind it move up) and the answer
  // is -1.
  static int CompileVertexShader(const char* file, const char* entry, int index, int profile);
  // The first entry whose pixel-shader name equals name without regard to case; -1 (and a
  // log line, once per name and load) when there is none.
  static int FindShader(const char* name);
  // The same over the vertex-shader names (not logged).
  static int FindShaderByVertexName(const char* name);
  // Releases every entry's constants and shaders, deletes the entries, empties the array.
  static void ReleaseAll();
  static int Count();
  // The entry at index; null for -1 or any index outside the registry.
  static ShaderEntry* Entry(int index);
  // FindShader and Entry in one: null when the name is not registered.
  static ShaderEntry* FindEntry(const char* name);
  // Sets the entry's pixel and vertex shader on the device; a null entry sets none and
  // answers false.
  static bool Bind(const ShaderEntry* entry);
};

// Whether the device makes the program of a pair (vertexShader null: the pixel shader behind
// the fixed function's vertex program); asked while the registry is loaded. By default the
// device is asked (ShaderLinkProgram); without a device every pair is taken. Tests put a
// stand-in here to have chosen shaders refused.
using ShaderProgramCheck = bool (*)(HlslShader* vertexShader, HlslShader* pixelShader);
extern ShaderProgramCheck g_ShaderProgramCheck;

// The three surface effects and the flags the surface effect keeps beside them.
struct ShaderEffects {
  ShaderEffect* Main;         // "Shader20.fx" or "Shader.fx"
  ShaderEffect* NoLightmap;   // "Shader20NoLM.fx" or "ShaderNoLM.fx"
  ShaderEffect* FirstPerson;  // "Shader20FPVIEW.fx" or "ShaderFPVIEW.fx"
  int UseFirstPerson;         // 1 while the model renderer draws with its first-person projection
  int Begun;                  // 1 while a begun surface effect awaits its end
};
extern ShaderEffects g_ShaderEffects;

// The post-processing pixel shaders of "PostProcess.hlsl" and their constant tables (null
// when not loaded).
extern HlslShader* g_BrightPassShader;
extern const ShaderConstantTable* g_BrightPassConstants;
extern HlslShader* g_HorizontalBlurShader;
extern const ShaderConstantTable* g_HorizontalBlurConstants;
extern HlslShader* g_VerticalBlurShader;
extern const ShaderConstantTable* g_VerticalBlurConstants;
extern HlslShader* g_ReflectionShader;
extern const ShaderConstantTable* g_ReflectionConstants;

// Releases what was loaded, then (unless g_UseShader is below 0, answer 0) loads the
// effects, the post-processing shaders and the registry; answers 1. An effect file that
// fails, or a vertex shader that fails, ends the program.
int LoadShaders();
// Releases every effect, post-processing shader and registry entry and the device programs
// made for them, and sets the globals to null.
void ReleaseShaders();

// The effect files for a g_UseShader value and a pixel-shader version (0x200 = 2.0): the
// "Shader20" set unless the setting is 2 or more and the version is 3.0 or more.
struct EffectFileChoice {
  const char* files[3];  // Main, NoLightmap, FirstPerson
  const char* logLine;
};
EffectFileChoice ChooseEffectFiles(int useShader, int pixelShaderVersion);

// WorkDir + "/Data/Shader" (resolved without regard to case when opened).
std::string ShaderFolder();
