// HLSL shaders and effects on the graphics device: the D3DX 9 shader compiler, constant
// tables and effects the game was written against, over OpenGL programs of platform/gfx.
//
// Model. A shader is one entry point of an HLSL source (Direct3D 9 style: sampler2D/tex2D,
// POSITION/COLORn/TEXCOORDn semantics) translated to GLSL 330 when it is compiled; the
// translation is kept by source content, so compiling the same text again is cheap. Vertex
// and pixel shaders are bound on the device separately, as in Direct3D (ShaderSetVertexShader,
// ShaderSetPixelShader); the pair bound is linked into an OpenGL program on first use and kept
// until either shader is released or ShaderReleasePrograms is called (a device that goes
// away takes its programs with it). A pixel shader without a vertex shader draws behind the
// fixed-function vertex program of gfx.
//
// Constants live in the device's two register files (vec4 registers, vertex and pixel), as
// in Direct3D 9. Each shader's constant table knows where its constants sit and writes them
// there by name with the D3DX rules: array elements and matrix rows or columns each take a
// register, SetMatrix makes the shader see the matrix as given (its columns in the registers
// of a column_major matrix), SetMatrixTranspose its transpose, setters copy element by
// element as far as the constant reaches, and names the shader does not declare are ignored.
// A constant sits in the register its source annotates (": register(c12)"); the others are
// placed by the compiler, so look them up by name. Samplers sit in the sampler register their
// source annotates (": register(s3)"), the others in the free registers in declaration order.
//
// Effects (.fx) are read by a pre-pass of this layer (techniques, passes, texture
// declarations, sampler states, parameter defaults) and compiled entry point by entry point.
// An effect keeps its parameter values and writes them into the registers of the pass's
// shaders, binds the textures of its sampler states and applies its pass states at BeginPass
// and CommitChanges; End restores what the pass changed.
//
// #include in a source is looked up beside the including file, then in the include folder
// the caller names. Main thread only. No glslang, SPIRV-Cross or OpenGL type appears here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"

enum class ShaderStage : uint8_t { Vertex, Pixel };

// What a constant is (D3DXPARAMETER_CLASS and D3DXPARAMETER_TYPE in one).
enum class ShaderConstantClass : uint8_t { Scalar, Vector, MatrixRows, MatrixColumns, Sampler };
enum class ShaderConstantType : uint8_t { Float, Int, Bool, Sampler2D, Sampler3D, SamplerCube };

struct ShaderConstantDesc {
  std::string name;
  ShaderConstantClass klass = ShaderConstantClass::Scalar;
  ShaderConstantType type = ShaderConstantType::Float;
  // First vec4 register and the registers covered; for a sampler its sampler register and 1.
  uint32_t registerIndex = 0;
  uint32_t registerCount = 0;
  // As declared in HLSL: float4x3 has 4 rows and 3 columns, floatN 1 row and N columns.
  uint32_t rows = 1;
  uint32_t columns = 1;
  uint32_t elements = 1;   // 1 unless the constant is an array
  bool annotated = false;  // the source named its register
  // Where the values sit: byte offset of element 0 in the register file, the bytes from one
  // element to the next, and for matrices the bytes from one register of it to the next.
  uint32_t byteOffset = 0;
  uint32_t elementStride = 0;
  uint32_t matrixStride = 0;
  bool registerPerColumn = false;  // a matrix keeps one HLSL column per register (column_major)
};

// The constants of one shader and the setters that write them into the device's register
// file of the shader's stage. Every setter answers false (and writes nothing) for a name the
// shader does not declare or a null argument.
class ShaderConstantTable {
public:
  ShaderConstantTable() = default;
  ShaderConstantTable(ShaderStage stage, std::vector<ShaderConstantDesc> constants)
      : m_Stage(stage), m_Constants(std::move(constants)) {}

  ShaderStage Stage() const { return m_Stage; }
  size_t Count() const { return m_Constants.size(); }
  const ShaderConstantDesc& Constant(size_t i) const { return m_Constants[i]; }
  // By name, with regard to case (as D3DX). Null when absent.
  const ShaderConstantDesc* Find(const char* name) const;
  // The constant whose annotated register range holds reg; null when none.
  const ShaderConstantDesc* FindByRegister(uint32_t reg) const;
  // The sampler register of a sampler constant; -1 when there is no such sampler.
  int SamplerIndex(const char* name) const;
  // Registers the table's constants reach (the highest register used + 1).
  uint32_t RegisterSpan() const;

  bool SetFloat(const char* name, float value) const;
  // count floats, element by element (a float3[6] takes 18).
  bool SetFloatArray(const char* name, const float* values, uint32_t count) const;
  bool SetVector(const char* name, const float* vector4) const;
  bool SetVectorArray(const char* name, const float* vectors4, uint32_t count) const;
  // 16 floats per matrix, row by row (D3DXMATRIX).
  bool SetMatrix(const char* name, const float* matrix) const;
  bool SetMatrixArray(const char* name, const float* matrices, uint32_t count) const;
  bool SetMatrixTranspose(const char* name, const float* matrix) const;
  bool SetMatrixTransposeArray(const char* name, const float* matrices, uint32_t count) const;
  bool SetBool(const char* name, bool value) const;
  bool SetBoolArray(const char* name, const bool* values, uint32_t count) const;
  bool SetInt(const char* name, int32_t value) const;
  bool SetIntArray(const char* name, const int32_t* values, uint32_t count) const;

  // How the input of a setter is laid out (used by the effect layer).
  enum class Input : uint8_t { Packed, Vector4, Matrix, MatrixTransposed };
  // Writes count input values of the given layout into the constant (see the setters).
  bool Write(const ShaderConstantDesc& c, const float* values, uint32_t count, Input layout) const;

private:
  bool WriteValues(const char* name, const void* values, uint32_t count, Input layout, int kind) const;

  ShaderStage m_Stage = ShaderStage::Pixel;
  std::vector<ShaderConstantDesc> m_Constants;
};

// ---- Shaders ----

struct HlslShader;

// profile: "vs_1_1", "vs_2_0", "vs_2_a", "vs_3_0", "ps_2_0", "ps_2_a", "ps_2_b", "ps_3_0" (the
// stage from its prefix; below version 3 a pixel shader gets fixed-function fog).
// Compiles entry from the file at path (resolved without regard to case); #include is looked
// up beside path. On failure answers false with the compiler's messages ("file:line: ...")
// in *errors; a missing file says so there.
bool ShaderCompileFile(const char* path, const char* entry, const char* profile, HlslShader** out,
                       std::string* errors);
// The same from text in memory; sourceName names it in messages and as the including file,
// includeFolder (may be null) is where #include looks after the folder of sourceName.
bool ShaderCompileSource(const std::string& source, const char* sourceName, const char* includeFolder,
                         const char* entry, const char* profile, HlslShader** out, std::string* errors);
// Releases the shader and the programs it was linked into; null is ignored. A shader bound
// on the device is unbound first.
void ShaderRelease(HlslShader* shader);
ShaderStage ShaderGetStage(const HlslShader* shader);
// The constant table, owned by the shader.
const ShaderConstantTable* ShaderGetConstants(const HlslShader* shader);
// The GLSL the translation made (before gfx adds its own part); for tests and log lines.
const std::string& ShaderGetGlsl(const HlslShader* shader);
const char* ShaderGetEntry(const HlslShader* shader);

// ---- Binding on the device ----

// Direct3D's SetVertexShader / SetPixelShader: the program drawn with is the one of the pair
// bound (null: none). Both null: the fixed function. A vertex shader without a pixel shader
// draws with the fixed function as well (logged once).
void ShaderSetVertexShader(HlslShader* shader);
void ShaderSetPixelShader(HlslShader* shader);
// Both at once (links only the pair given).
void ShaderSetShaders(HlslShader* vertexShader, HlslShader* pixelShader);
HlslShader* ShaderGetVertexShader();
HlslShader* ShaderGetPixelShader();
// Links the program of a pair now (vertexShader null: the pixel shader behind the fixed
// function's vertex program). False with OpenGL's messages in *log when it cannot be made
// (no device, or the driver refuses); a refused pair is not tried again.
bool ShaderLinkProgram(HlslShader* vertexShader, HlslShader* pixelShader, std::string* log);
// Releases every linked program (the device is going away); they are linked again on use.
void ShaderReleasePrograms();
// Forgets every kept translation, so the next compile translates from the text again.
void ShaderClearTranslationCache();
// Forgets what the shader compiler failed on before: the texts that ran out of its time or
// memory, whose entry points are sent to it again, and a compiler program given up on, which is
// started again (each load of the game's shaders starts so).
void ShaderForgetCompilerFailures();

struct ShaderStats {
  uint64_t translations;  // entry points translated
  uint64_t cacheHits;     // compiles answered from a kept translation
  uint64_t programsLinked;
  uint64_t linkFailures;
  uint64_t compilerFailures;  // translations the compiler died on or did not finish
  uint64_t helperFaults;      // of these, faults of the compiler's helper program's own code
  double translateMs;     // time spent translating
  double linkMs;          // time spent in gfx making programs
};
void ShaderGetStats(ShaderStats* stats);
void ShaderResetStats();

// ---- Effects ----

class ShaderEffect;

// Reads and compiles an effect file; #include is looked up beside it. On failure false with
// the compiler's or the pre-pass's messages ("file:line: ...") in *errors.
bool ShaderCreateEffectFromFile(const char* path, ShaderEffect** out, std::string* errors);
bool ShaderCreateEffectFromSource(const std::string& source, const char* sourceName, const char* includeFolder,
                                  ShaderEffect** out, std::string* errors);
// Releases the effect, its shaders and programs; null is ignored.
void ShaderReleaseEffect(ShaderEffect* effect);

// ID3DXEffect as the game uses it. Parameters are kept by name (any name may be set; those
// the passes' shaders declare reach the registers); D3DX's value layouts: floats element by
// element, matrices 16 floats row by row.
class ShaderEffect {
public:
  ~ShaderEffect();
  ShaderEffect(const ShaderEffect&) = delete;
  ShaderEffect& operator=(const ShaderEffect&) = delete;

  int TechniqueCount() const;
  const char* TechniqueName(int index) const;  // "" for an out-of-range index
  // Selects a technique by its name (with regard to case). False (the selection unchanged)
  // when there is none of that name.
  bool SetTechnique(const char* name);
  const char* CurrentTechnique() const;
  int PassCount() const;  // of the current technique

  // Begin: *passes gets the current technique's pass count; the device state the passes
  // change is restored at End. BeginPass binds the pass's shaders, applies its states and
  // sampler states, binds its textures and writes the parameters; CommitChanges writes the
  // parameters and textures again after Set* calls inside a pass. kGfxErrInvalidCall for a
  // call out of order or a pass that does not exist.
  GfxResult Begin(uint32_t* passes, uint32_t flags);
  GfxResult BeginPass(uint32_t pass);
  GfxResult CommitChanges();
  GfxResult EndPass();
  GfxResult End();
  bool IsBegun() const;

  bool SetFloat(const char* name, float value);
  bool SetFloatArray(const char* name, const float* values, uint32_t count);
  bool SetVector(const char* name, const float* vector4);
  bool SetVectorArray(const char* name, const float* vectors4, uint32_t count);
  bool SetMatrix(const char* name, const float* matrix);
  bool SetMatrixArray(const char* name, const float* matrices, uint32_t count);
  bool SetMatrixTranspose(const char* name, const float* matrix);
  bool SetMatrixTransposeArray(const char* name, const float* matrices, uint32_t count);
  bool SetBool(const char* name, bool value);
  bool SetInt(const char* name, int32_t value);
  bool SetTexture(const char* name, GfxTexture* texture);

  // Whether the file declares a parameter of that name (textures included).
  bool HasParameter(const char* name) const;
  // The parameter's current value as floats (defaults from the file included; matrices as
  // stored: 16 floats row by row). False when it holds no value.
  bool GetValue(const char* name, std::vector<float>* values) const;
  GfxTexture* GetTexture(const char* name) const;
  // The shaders of a pass (null when it has none).
  HlslShader* PassVertexShader(int technique, int pass) const;
  HlslShader* PassPixelShader(int technique, int pass) const;
  // Links the programs of every pass now. False with the messages in *log when one fails.
  bool LinkPrograms(std::string* log);

  struct Impl;

private:
  friend bool ShaderCreateEffectFromSource(const std::string&, const char*, const char*, ShaderEffect**,
                                           std::string*);
  ShaderEffect();
  Impl* m;
};
