// Constant tables: constants by name, written into the device's register files with the
// D3DX rules (element by element, matrices per register row or column, transposing setters).
#include <algorithm>
#include <cstring>
#include <set>

#include "platform/shader/shader.h"
#include "platform/system/log.h"

namespace {

// Tells WriteValues how to read its untyped input: as float, int32_t or bool. The kind must match
// the array passed in, because the pointer is cast on the kind alone.
enum Kind { kFloats = 0, kInts = 1, kBools = 2 };

uint32_t FileSize(ShaderStage stage) {
  return stage == ShaderStage::Vertex ? kGfxVertexConstantRegisters : kGfxPixelConstantRegisters;
}

// The set lives as long as the process and insert reports whether the name is new, so a constant
// set every frame is logged once. The name is the whole key, so shaders that share a constant name
// share the one message.
void LogOnceTooFar(const std::string& name) {
  static std::set<std::string> told;
  if (told.insert(name).second)
    LogDebug("shader: constant %s reaches past the register file; the rest is not written", name.c_str());
}

}  // namespace

const ShaderConstantDesc* ShaderConstantTable::Find(const char* name) const {
  if (!name) return nullptr;
  for (const ShaderConstantDesc& c : m_Constants)
    if (c.name == name) return &c;
  return nullptr;
}

// Matches a half-open range, so a constant at register 4 with a count of 3 answers for 4, 5 and 6.
// Samplers are passed over because their registerIndex is a sampler number, not a place in the
// constant registers.
const ShaderConstantDesc* ShaderConstantTable::FindByRegister(uint32_t reg) const {
  for (const ShaderConstantDesc& c : m_Constants)
    if (c.annotated && c.klass != ShaderConstantClass::Sampler && reg >= c.registerIndex &&
        reg < c.registerIndex + c.registerCount)
      return &c;
  return nullptr;
}

int ShaderConstantTable::SamplerIndex(const char* name) const {
  const ShaderConstantDesc* c = Find(name);
  return c && c->klass == ShaderConstantClass::Sampler ? (int)c->registerIndex : -1;
}

// One past the highest register used, gaps included: constants covering 0 to 3 and a two-register
// one at 10 give 12.
uint32_t ShaderConstantTable::RegisterSpan() const {
  uint32_t span = 0;
  for (const ShaderConstantDesc& c : m_Constants)
    if (c.klass != ShaderConstantClass::Sampler) span = std::max(span, c.registerIndex + c.registerCount);
  return span;
}

bool ShaderConstantTable::Write(const ShaderConstantDesc& c, const float* values, uint32_t count, Input layout) const {
  return WriteValues(c.name.c_str(), values, count, layout, kFloats);
}

// The input value for element e, HLSL row r, column c, or false when the input has no more.
// values hold floats, int32s or bools by kind.
bool ShaderConstantTable::WriteValues(const char* name, const void* values, uint32_t count, Input layout,
                                      int kind) const {
  const ShaderConstantDesc* c = Find(name);
  if (!c || !values || c->klass == ShaderConstantClass::Sampler) return false;
  const uint32_t perElement = c->rows * c->columns;
  // The register image covered by the constant, read, patched and written back.
  const uint32_t fileSize = FileSize(m_Stage);
  // Nothing can be written here, yet the result is true: false is kept for an unknown name, null
  // values or a sampler.
  if (c->registerIndex >= fileSize) {
    LogOnceTooFar(c->name);
    return true;
  }
  uint32_t first = c->registerIndex;
  uint32_t regs = std::min(c->registerCount, fileSize - first);
  if (regs < c->registerCount) LogOnceTooFar(c->name);
  // The image starts from the registers' present contents because the input may leave parts
  // untouched: a float3 fills 12 of its 16 bytes, and the last four go back as they were.
  std::vector<float> image((size_t)regs * 4);
  auto get = m_Stage == ShaderStage::Vertex ? GfxGetVertexShaderConstantF : GfxGetPixelShaderConstantF;
  auto set = m_Stage == ShaderStage::Vertex ? GfxSetVertexShaderConstantF : GfxSetPixelShaderConstantF;
  get(first, image.data(), regs);
  const size_t imageBytes = image.size() * 4;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(image.data());
  bool any = false;
  for (uint32_t e = 0; e < c->elements; e++) {
    for (uint32_t r = 0; r < c->rows; r++) {
      for (uint32_t col = 0; col < c->columns; col++) {
        uint32_t index;
        switch (layout) {
          // For a float2x3, element 1, row 1, column 2 reads index 1 * 6 + 1 * 3 + 2 = 11. The
          // matrix layouts below step 16 floats an element whatever the size of the constant.
          case Input::Packed: index = e * perElement + r * c->columns + col; break;
          case Input::Vector4: index = e * 4 + r * 4 + col; break;
          case Input::Matrix: index = e * 16 + r * 4 + col; break;
          default: index = e * 16 + col * 4 + r; break;  // MatrixTransposed
        }
        // This layout has one vector of four for an element. Without the skip, row 1 would read
        // the vector of the next element.
        if (layout == Input::Vector4 && (r > 0 || col > 3)) continue;
        if ((layout == Input::Matrix || layout == Input::MatrixTransposed) && (r > 3 || col > 3)) continue;
        // Skips instead of stopping, since transposed indexes do not rise in loop order: row 0,
        // column 3 reads 12 and then row 1, column 0 reads 1.
        if (index >= count) continue;
        float f = 0.0f;
        int32_t i = 0;
        // Both forms are filled so that the constant's own type can choose below; 2.7 sent to an
        // int constant is stored as 2.
        if (kind == kFloats) {
          f = static_cast<const float*>(values)[index];
          i = (int32_t)f;
        } else if (kind == kInts) {
          i = static_cast<const int32_t*>(values)[index];
          f = (float)i;
        } else {
          i = static_cast<const bool*>(values)[index] ? 1 : 0;
          f = (float)i;
        }
        uint32_t offset = c->byteOffset + e * c->elementStride;
        // With a matrixStride of 16, row 1 and column 2 land 36 bytes in when each column has its
        // own register, and 24 bytes in when each row has.
        if (c->rows > 1)
          offset += c->registerPerColumn ? col * c->matrixStride + r * 4 : r * c->matrixStride + col * 4;
        else
          offset += col * 4;
        size_t at = (size_t)offset - (size_t)first * 16;
        if (at + 4 > imageBytes) continue;
        uint32_t bits;
        // Int and bool constants keep integer bits inside the float image, so 1 goes in as
        // 0x00000001 and not as 1.0f. The bool test looks at the float itself, so 0.5 counts as
        // true although it truncates to 0.
        if (c->type == ShaderConstantType::Float) {
          memcpy(&bits, &f, 4);
        } else if (c->type == ShaderConstantType::Int) {
          bits = (uint32_t)i;
        } else {
          bits = (kind == kFloats ? f != 0.0f : i != 0) ? 1u : 0u;
        }
        memcpy(bytes + at, &bits, 4);
        any = true;
      }
    }
  }
  if (any) set(first, image.data(), regs);
  return true;
}

bool ShaderConstantTable::SetFloat(const char* name, float value) const {
  return WriteValues(name, &value, 1, Input::Packed, kFloats);
}
bool ShaderConstantTable::SetFloatArray(const char* name, const float* values, uint32_t count) const {
  return WriteValues(name, values, count, Input::Packed, kFloats);
}
bool ShaderConstantTable::SetVector(const char* name, const float* vector4) const {
  return WriteValues(name, vector4, 4, Input::Vector4, kFloats);
}
// WriteValues counts floats, not vectors: 3 vectors are passed as 12. The matrix setters scale by
// 16 in the same way.
bool ShaderConstantTable::SetVectorArray(const char* name, const float* vectors4, uint32_t count) const {
  return WriteValues(name, vectors4, count * 4, Input::Vector4, kFloats);
}
bool ShaderConstantTable::SetMatrix(const char* name, const float* matrix) const {
  return WriteValues(name, matrix, 16, Input::Matrix, kFloats);
}
bool ShaderConstantTable::SetMatrixArray(const char* name, const float* matrices, uint32_t count) const {
  return WriteValues(name, matrices, count * 16, Input::Matrix, kFloats);
}
bool ShaderConstantTable::SetMatrixTranspose(const char* name, const float* matrix) const {
  return WriteValues(name, matrix, 16, Input::MatrixTransposed, kFloats);
}
bool ShaderConstantTable::SetMatrixTransposeArray(const char* name, const float* matrices, uint32_t count) const {
  return WriteValues(name, matrices, count * 16, Input::MatrixTransposed, kFloats);
}
bool ShaderConstantTable::SetBool(const char* name, bool value) const {
  return WriteValues(name, &value, 1, Input::Packed, kBools);
}
bool ShaderConstantTable::SetBoolArray(const char* name, const bool* values, uint32_t count) const {
  return WriteValues(name, values, count, Input::Packed, kBools);
}
bool ShaderConstantTable::SetInt(const char* name, int32_t value) const {
  return WriteValues(name, &value, 1, Input::Packed, kInts);
}
bool ShaderConstantTable::SetIntArray(const char* name, const int32_t* values, uint32_t count) const {
  return WriteValues(name, values, count, Input::Packed, kInts);
}
