// Insides of the shader layer: translated entry points, the translation step and the
// include lookup shared by shaders and effects.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/shader/shader.h"

namespace shader {

// One entry point translated to GLSL, with what the device needs to draw with it. Made once
// per distinct source text and shared by every shader compiled from that text.
struct ShaderCode {
  uint64_t id = 0;  // unique in the process, never 0 (program cache keys)
  ShaderStage stage = ShaderStage::Pixel;
  std::string entry;
  bool fixedFunctionFog = true;
  std::string glsl;
  std::vector<ShaderConstantDesc> constants;                  // uniforms and samplers
  std::vector<std::pair<std::string, uint32_t>> samplers;     // GLSL name -> sampler register
  std::vector<std::pair<std::string, std::string>> attributes;  // GLSL input -> semantic
  int liveShaders = 0;  // HlslShader objects made from this code
};

// Reads the text of an #include: header as written, includer the name of the including
// source. Answers the resolved name and the text, or false.
using IncludeReader = std::function<bool(const std::string& header, const std::string& includer,
                                         std::string* resolvedName, std::string* text)>;

// The default lookup: beside the including file, then in includeFolder (may be empty).
// Names with a drive letter or a ".." that climbs out of the folder are refused.
bool ResolveInclude(const std::string& header, const std::string& includer, const std::string& includeFolder,
                    std::string* resolvedPath);

// Reads a shader, effect or include file and appends its text to *text, unless it is larger
// than the shader compiler takes, or than most bytes when that is smaller (told by its size,
// before anything is read): then *why says so with the file's name. Missing: it cannot be
// opened or read, or is not a file.
enum class TextRead { Ok, Missing, TooLarge };
TextRead ReadShaderText(const std::string& path, std::string* text, std::string* why,
                        uint64_t most = UINT64_MAX);

// Reads a shader or effect file: its text, its resolved name and the folder it lies in (the
// root of its includes). False with "<path>: cannot open the file" (or that it is too large)
// added to *errors.
bool ReadShaderSourceFile(const char* path, std::string* text, std::string* resolved, std::string* folder,
                          std::string* errors);

struct TranslateRequest {
  std::string source;
  std::string sourceName;
  std::string includeFolder;
  std::string entry;
  ShaderStage stage = ShaderStage::Pixel;
  bool fixedFunctionFog = true;
  IncludeReader reader;  // empty: files through ResolveInclude
};

// Translates one entry point (or answers a kept translation of the same texts). Null with the
// messages in *errors on failure.
std::shared_ptr<ShaderCode> Translate(const TranslateRequest& request, std::string* errors);

// Profile text -> stage and whether fixed-function fog applies. False for an unknown profile.
bool ParseProfile(const char* profile, ShaderStage* stage, bool* fixedFunctionFog);

// Makes a shader object around a translation (counts it live).
HlslShader* MakeShader(std::shared_ptr<ShaderCode> code);

// The shader compiler's helper program, for tests: the process id of the one running (0 when
// none runs), ending it, the program started (empty: the default one, beside this program or
// in the build folder) and the time one translation may take in milliseconds (0: the default).
int CompilerHelperPid();
void StopCompilerHelper();
void SetCompilerHelperProgram(const std::string& path);
void SetTranslationDeadlineMs(int ms);
int TranslationDeadlineMs();

// Statistics shared by the files of the layer.
extern ShaderStats g_Stats;

}  // namespace shader

struct HlslShader {
  std::shared_ptr<shader::ShaderCode> code;
  ShaderConstantTable table;
};
