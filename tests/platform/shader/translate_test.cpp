// The HLSL translation without a device: constant layout, interface naming, samplers,
// includes, error messages and the translation cache.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/shader/shader.h"
#include "support/testsupport.h"

namespace {

// Lets unique_ptr give the shader back through ShaderRelease, also when an ASSERT leaves the test
// early; unique_ptr skips the deleter for null.
struct ShaderDeleter {
  void operator()(HlslShader* s) const { ShaderRelease(s); }
};
using ShaderPtr = std::unique_ptr<HlslShader, ShaderDeleter>;

// A refused source is not a test failure here, so the same helper serves tests that expect errors.
// It only insists that the returned flag and the shader pointer agree: success with a shader,
// failure with null. The caller judges the result and the messages.
ShaderPtr Compile(const std::string& src, const char* entry, const char* profile, std::string* errors = nullptr,
                  const char* name = "test.hlsl", const char* folder = nullptr) {
  HlslShader* s = nullptr;
  std::string e;
  bool ok = ShaderCompileSource(src, name, folder, entry, profile, &s, &e);
  // Overwritten on success as well, so a string reused over several calls holds only the messages
  // of the latest one.
  if (errors) *errors = e;
  EXPECT_EQ(ok, s != nullptr);
  return ShaderPtr(s);
}

// One source for both stages, mixing scalars, vectors, matrices in both orders, arrays, a bool, an
// int and samplers with and without a register. The constant, interface and recovery tests below
// share it, so a changed declaration also changes the numbers and names they expect.
const char kConstants[] = R"(
float fader;
float3 tint;
float4x4 worldViewProj[3];
float4x3 bones[2];
row_major float4x4 rowMat;
bool useIt;
int count;
float4 pinned : register(c200);
sampler2D colourMap : register(s3);
sampler2D other;
sampler3D volumeMap : register(s5);
struct VSOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 col : COLOR0; };
VSOut VS(float4 p : POSITION, float3 uvw : TEXCOORD0, float4 c : COLOR0) {
  VSOut o;
  o.pos = mul(p, worldViewProj[(int)uvw.z]) + mul(p, rowMat);
  o.pos.xyz += mul(p, bones[1]) * fader;
  o.uv = uvw.xy;
  o.col = c;
  return o;
}
float4 PS(VSOut i) : COLOR0 {
  float4 c = tex2D(colourMap, i.uv) * pinned + tex2D(other, i.uv) + tex3D(volumeMap, float3(i.uv, fader));
  if (useIt) c.rgb += tint * (float)count;
  return c * i.col;
}
)";

// Compiles both entry points of one source and checks the pixel stage's table in detail, then
// compares a few placements with the vertex stage.
TEST(ShaderTranslate, ConstantTableDescribesLayout) {
  ShaderPtr vs = Compile(kConstants, "VS", "vs_2_0");
  ShaderPtr ps = Compile(kConstants, "PS", "ps_2_0");
  ASSERT_TRUE(vs && ps);
  const ShaderConstantTable* t = ShaderGetConstants(ps.get());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Stage(), ShaderStage::Pixel);

  // The register count follows from the matrix order times the elements. A column-major matrix
  // takes one register per column: worldViewProj needs 4 * 3 = 12 and bones, with three columns, 3
  // * 2 = 6. The row_major rowMat takes one per row, 4 * 1 = 4. Scalars and vectors fill one
  // register each, however few components they use.
  struct Case {
    const char* name;
    ShaderConstantClass klass;
    ShaderConstantType type;
    uint32_t rows, columns, elements, registers;
  } cases[] = {
      {"fader", ShaderConstantClass::Scalar, ShaderConstantType::Float, 1, 1, 1, 1},
      {"tint", ShaderConstantClass::Vector, ShaderConstantType::Float, 1, 3, 1, 1},
      {"worldViewProj", ShaderConstantClass::MatrixColumns, ShaderConstantType::Float, 4, 4, 3, 12},
      {"bones", ShaderConstantClass::MatrixColumns, ShaderConstantType::Float, 4, 3, 2, 6},
      {"rowMat", ShaderConstantClass::MatrixRows, ShaderConstantType::Float, 4, 4, 1, 4},
      {"useIt", ShaderConstantClass::Scalar, ShaderConstantType::Bool, 1, 1, 1, 1},
      {"count", ShaderConstantClass::Scalar, ShaderConstantType::Int, 1, 1, 1, 1},
  };
  // worldViewProj, bones and rowMat are used only by VS, yet they must be found in the pixel table
  // too: globals stay listed when the entry point doesn't read them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShaderConstantDesc* d = t->Find(c.name);
    // ASSERT, since the checks below read through the pointer.
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->klass, c.klass);
    EXPECT_EQ(d->type, c.type);
    EXPECT_EQ(d->rows, c.rows);
    EXPECT_EQ(d->columns, c.columns);
    EXPECT_EQ(d->elements, c.elements);
    EXPECT_EQ(d->registerCount, c.registers);
    // None of the constants in the table carries a register annotation in the source.
    EXPECT_FALSE(d->annotated);
  }
  // The annotated register is honoured and answers by register; placed ones do not.
  const ShaderConstantDesc* pinned = t->Find("pinned");
  ASSERT_NE(pinned, nullptr);
  EXPECT_EQ(pinned->registerIndex, 200u);
  EXPECT_TRUE(pinned->annotated);
  EXPECT_EQ(t->FindByRegister(200), pinned);
  // The register of fader is the translator's choice, so it is asked for instead of written as a
  // number.
  EXPECT_EQ(t->FindByRegister(t->Find("fader")->registerIndex), nullptr);
  EXPECT_EQ(t->Find("Fader"), nullptr);  // names keep their case, as in D3DX

  // Samplers: the annotated registers, the free one for the other, the volume type.
  EXPECT_EQ(t->SamplerIndex("colourMap"), 3);
  // The annotations take only s3 and s5, which leaves 0 as the first free index.
  EXPECT_EQ(t->SamplerIndex("other"), 0);
  EXPECT_EQ(t->SamplerIndex("volumeMap"), 5);
  EXPECT_EQ(t->Find("volumeMap")->type, ShaderConstantType::Sampler3D);
  // A constant that exists but is no sampler answers -1.
  EXPECT_EQ(t->SamplerIndex("fader"), -1);

  // Both stages see one layout of the file's globals.
  const ShaderConstantTable* v = ShaderGetConstants(vs.get());
  // fader is read by both stages, worldViewProj by the vertex stage alone; equal indices for both
  // show that placement doesn't depend on use.
  EXPECT_EQ(v->Find("fader")->registerIndex, t->Find("fader")->registerIndex);
  EXPECT_EQ(v->Find("worldViewProj")->registerIndex, t->Find("worldViewProj")->registerIndex);
}

// Searches the generated GLSL for exact pieces of text. The varyings link the two stages by name,
// so the vertex output and the pixel input have to be spelled alike; a change of the naming scheme
// has to be made here as well.
TEST(ShaderTranslate, InterfaceNamedBySemantic) {
  ShaderPtr vs = Compile(kConstants, "VS", "vs_2_0");
  ShaderPtr ps = Compile(kConstants, "PS", "ps_2_0");
  ASSERT_TRUE(vs && ps);
  const std::string& v = ShaderGetGlsl(vs.get());
  const std::string& p = ShaderGetGlsl(ps.get());
  // Attributes by semantic, varyings as vec4 by semantic, POSITION as the clip position.
  EXPECT_NE(v.find("a_POSITION0"), std::string::npos) << v;
  EXPECT_NE(v.find("a_TEXCOORD0"), std::string::npos);
  // uv is a float2 in the source, but the varying is declared as a full vec4.
  EXPECT_NE(v.find("out vec4 v_TEXCOORD0;"), std::string::npos) << v;
  EXPECT_NE(v.find("out vec4 v_COLOR0;"), std::string::npos);
  EXPECT_NE(v.find("gl_Position = v_POSITION0;"), std::string::npos);
  EXPECT_NE(p.find("in vec4 v_TEXCOORD0;"), std::string::npos) << p;
  EXPECT_NE(p.find("o_COLOR0"), std::string::npos);
  // The register files: a uniform block where bools and ints live.
  EXPECT_NE(p.find("uniform ps_c"), std::string::npos) << p;
  EXPECT_NE(v.find("uniform vs_c"), std::string::npos);
}

TEST(ShaderTranslate, FloatOnlyConstantsBecomeRegisterArray) {
  // The source has a single float4 and no bool or int, so the constants are expected as a plain
  // vec4 array and not as the block checked in the test above.
  ShaderPtr ps = Compile("float4 c; float4 PS(float2 uv : TEXCOORD0) : COLOR { return c * uv.x; }", "PS", "ps_2_0");
  ASSERT_TRUE(ps);
  EXPECT_NE(ShaderGetGlsl(ps.get()).find("uniform vec4 ps_c["), std::string::npos) << ShaderGetGlsl(ps.get());
}

TEST(ShaderTranslate, FailuresNameFileAndLine) {
  struct Case {
    const char* source;
    const char* entry;
    const char* profile;
    const char* expect;  // in the messages
  } cases[] = {
      {"float4 PS() : COLOR {\n return undeclared; }", "PS", "ps_2_0", "test.hlsl:2"},
      {"float4 PS() : COLOR { return 1; }", "Missing", "ps_2_0", "Missing"},
      {"float4 PS() : COLOR { return 1; }", "PS", "ps_9_9", "unknown profile"},
      {"float4 big[300];\nfloat4 PS() : COLOR { return big[1]; }", "PS", "ps_2_0", "registers"},
      {"float4 b[4];\nfloat4 a : register(c1);\nfloat4 PS() : COLOR { return a + b[1]; }", "PS", "ps_2_0",
       "share registers"},
      {"#include \"nowhere.h\"\nfloat4 PS() : COLOR { return 1; }", "PS", "ps_2_0", "nowhere.h"},
      {"float4 PS() : COLOR { asm { mov oC0, c0 }; return 1; }", "PS", "ps_2_0", "test.hlsl:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::string errors;
    // Compile also checks that a refusal comes with a null shader.
    ShaderPtr s = Compile(c.source, c.entry, c.profile, &errors);
    EXPECT_FALSE(s);
    EXPECT_NE(errors.find(c.expect), std::string::npos) << errors;
  }
  // A file that can't be opened is reported through the same message string, with its path in it.
  std::string errors;
  HlslShader* s = nullptr;
  EXPECT_FALSE(ShaderCompileFile("/nonexistent/shader.hlsl", "PS", "ps_2_0", &s, &errors));
  EXPECT_EQ(s, nullptr);
  EXPECT_NE(errors.find("/nonexistent/shader.hlsl"), std::string::npos);
}

// Post-increments are legal HLSL wherever their value is taken; those whose operand is no
// variable the shader may change are errors of the file (some used to end the compiler): each
// fails only its own translation.
TEST(ShaderTranslate, PostfixIncrementsTranslateAndBadOnesFailAlone) {
  // The head leaves PS open after declaring t. A body from the lists below is put behind it and "
  // return t; }" closes the function, so a body may use c, f and t. c is a uniform, which the
  // shader can't change; t is a local, which it can.
  const std::string head = "float c;\nfloat f(float x) { return x; }\nfloat4 PS() : COLOR {\n float t = 1; ";
  const char* const compiled[] = {
      "t++;",
      "float w = t--; t = w;",
      "for (int i = 0; i < 2; i++) { t += f(c); }",
      "float a[2] = {1, 2}; a[1]++; t = a[1] + ++t;",
      "float a[3] = {1, 2, 3}; int i = 0; a[i++] = 1; t = a[0] + (float)i;",
      "float w[3] = {1, 2, 3}; int i = 0; float s = 0; s += w[i++]; t = s + (float)i;",
  };
  for (const char* body : compiled) {
    SCOPED_TRACE(body);
    std::string errors;
    EXPECT_TRUE(Compile(head + body + " return t; }", "PS", "ps_2_0", &errors)) << errors;
  }
  std::string errors;
  // i is a by-value parameter and so the function's own copy, which makes the increment legal.
  EXPECT_TRUE(Compile("int f(int i) { return i++; }\nfloat4 PS() : COLOR { return (float)f(1); }\n", "PS",
                      "ps_2_0", &errors))
      << errors;
  // The operands here are an undeclared name, a literal, a function result or the uniform c, in
  // different places: an argument, a comparison, a condition, a return and a loop step.
  const char* const refused[] = {
      "float2 w = float2(0.0, u++);",  // undeclared, as a constructor's argument
      "float w = abs(1++);",
      "float w = abs(f(t)++);",
      "float w = t + c++;",
      "bool b = t == c--;",
      "if (c++) t = 0;",
      "return c++;",
      "for (int i = 0; i < 2; i++, c++) {}",
  };
  for (const char* body : refused) {
    SCOPED_TRACE(body);
    // The separate file name shows that the messages name the file passed in for this text.
    EXPECT_FALSE(Compile(head + body + " return t; }", "PS", "ps_2_0", &errors, "bad.hlsl"));
    EXPECT_NE(errors.find("bad.hlsl"), std::string::npos) << errors;
    // The head without the bad statement has to compile straight after the refusal.
    EXPECT_TRUE(Compile(head + " return t; }", "PS", "ps_2_0", &errors)) << errors;
  }
}

// Texts the compiler itself dies on (found by fuzzing): each is the file's failure, named
// with the file and entry point, and the next translation works.
TEST(ShaderTranslate, ATextTheCompilerDiesOnFailsOnlyItsTranslation) {
  // The first text breaks off in the middle of a declaration; the second uses S as both a struct
  // and a variable.
  const char* const deadly[] = {
      "struct t{};float t",
      "struct S { float a; };\nfloat S : register(c0);\nfloat4 PS() : COLOR { return 0; }\n",
  };
  // The counters may already hold failures from earlier tests, so the test compares the difference
  // of two snapshots rather than a total.
  ShaderStats before;
  ShaderGetStats(&before);
  for (const char* text : deadly) {
    SCOPED_TRACE(text);
    std::string errors;
    EXPECT_FALSE(Compile(text, "PS", "ps_2_0", &errors, "deadly.hlsl"));
    EXPECT_NE(errors.find("deadly.hlsl: PS: the shader compiler failed on this text (the compiler crashed"),
              std::string::npos)
        << errors;
  }
  ShaderStats after;
  ShaderGetStats(&after);
  // One failure per entry of deadly; a text added to that list raises this number.
  EXPECT_EQ(after.compilerFailures - before.compilerFailures, 2u);
  std::string errors;
  // A large, valid source that uses most kinds of constants must still translate after the
  // crashes.
  EXPECT_TRUE(Compile(kConstants, "PS", "ps_2_0", &errors)) << errors;
}

// Compiles the same file three times and follows the counters: translated, taken from the cache,
// then translated again once the include has changed.
TEST(ShaderTranslate, IncludesBesideFileAndCacheFollowsThem) {
  vmtest::TempDir dir;
  // The file is Common.h but the source includes common.h, so the include has to be found despite
  // the different case, also on file systems that tell the two apart.
  vmtest::WriteFile(dir / "Common.h", "float4 tint;\n");
  vmtest::WriteFile(dir / "main.hlsl", "#include \"common.h\"\nfloat4 PS() : COLOR { return tint; }\n");
  // Zeroes the counters so that the totals below count only this test's own compilations.
  ShaderResetStats();
  HlslShader* a = nullptr;
  std::string errors;
  ASSERT_TRUE(ShaderCompileFile((dir / "main.hlsl").c_str(), "PS", "ps_2_0", &a, &errors)) << errors;
  // Takes ownership right after the call succeeded; the raw pointer is used further on but not
  // released by hand.
  ShaderPtr first(a);
  EXPECT_NE(ShaderGetConstants(a)->Find("tint"), nullptr);

  // The same texts again: answered from the kept translation.
  HlslShader* b = nullptr;
  ASSERT_TRUE(ShaderCompileFile((dir / "main.hlsl").c_str(), "PS", "ps_2_0", &b, &errors));
  ShaderPtr second(b);
  ShaderStats stats;
  ShaderGetStats(&stats);
  // Two calls so far: the first counts as a translation and the second as a cache hit.
  EXPECT_EQ(stats.translations, 1u);
  EXPECT_EQ(stats.cacheHits, 1u);

  // A changed include is translated again.
  vmtest::WriteFile(dir / "Common.h", "float4 tint;\nfloat4 extra;\n");
  // main.hlsl itself is unchanged, so a cache keyed on its text alone would hand back the old
  // shader without extra.
  HlslShader* c = nullptr;
  ASSERT_TRUE(ShaderCompileFile((dir / "main.hlsl").c_str(), "PS", "ps_2_0", &c, &errors));
  ShaderPtr third(c);
  ShaderGetStats(&stats);
  EXPECT_EQ(stats.translations, 2u);
  // PS doesn't read extra, but the new table lists it.
  EXPECT_NE(ShaderGetConstants(c)->Find("extra"), nullptr);
}

TEST(ShaderTranslate, VaryingTypesMayDifferBetweenStages) {
  // Direct3D matches registers: a float3 written and a float2 read is fine.
  const char* src = R"(
struct V { float4 p : POSITION; float3 t : TEXCOORD1; float f : TEXCOORD2; };
V VS(float4 p : POSITION) { V o; o.p = p; o.t = p.xyz; o.f = p.w; return o; }
float4 PS(float2 t : TEXCOORD1, float f : TEXCOORD2) : COLOR { return float4(t, f, 1); }
)";
  // The vertex stage writes a float3 and a float, while the pixel stage reads the first one as a
  // float2.
  ShaderPtr vs = Compile(src, "VS", "vs_2_0");
  ShaderPtr ps = Compile(src, "PS", "ps_2_0");
  ASSERT_TRUE(vs && ps);
  // Missing components are filled up from (0, 0, 0, 1): the float3 gets only w = 1, the single
  // float gets 0, 0, 1.
  EXPECT_NE(ShaderGetGlsl(vs.get()).find("v_TEXCOORD1 = vec4(ho_TEXCOORD1, 1.0);"), std::string::npos)
      << ShaderGetGlsl(vs.get());
  EXPECT_NE(ShaderGetGlsl(vs.get()).find("v_TEXCOORD2 = vec4(ho_TEXCOORD2, 0.0, 0.0, 1.0);"), std::string::npos);
  // The reading stage takes just the components it declares, here the first two of four.
  EXPECT_NE(ShaderGetGlsl(ps.get()).find("hv_TEXCOORD1 = v_TEXCOORD1.xy;"), std::string::npos)
      << ShaderGetGlsl(ps.get());
}

}  // namespace

// Long runs of one character (in a comment, between lines, a word, an unclosed bracket) cost
// the translation no more than their length, in the source and in an include, and the
// annotated registers of both texts are still told from the placed ones.
TEST(ShaderTranslate, LongRunsInATextTranslateInTimeAndKeepTheAnnotations) {
  // pinned has its annotation in the main text, inc gets its from the include, and placed has
  // none, so both texts must be searched for annotations.
  const std::string head =
      "#include \"pinned.h\"\n"
      "float4 pinned : register(c200);\nfloat4 placed;\n"
      "float4 PS() : COLOR { return pinned + placed + inc[1]; }\n";
  // The long tail goes behind the declarations in both files, so a scan whose time grows with the
  // square of the length would show up: 120000 characters would mean some 14 billion steps.
  const struct {
    const char* what;
    std::string tail;
  } cases[] = {
      {"spaces in a comment", "// a" + std::string(40000, ' ') + "\n"},
      {"empty lines", std::string(40000, '\n')},
      {"a long word in a comment", "// " + std::string(120000, 'w') + "\n"},
      {"an unclosed bracket in a comment", "// a[" + std::string(120000, 'w') + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vmtest::TempDir dir;
    vmtest::WriteFile(dir / "pinned.h", "float4 inc[2] : register(c10);\n" + c.tail);
    vmtest::WriteFile(dir / "main.hlsl", head + c.tail);
    // Without this a kept translation could answer, and the time measured would not be that of a
    // translation.
    ShaderClearTranslationCache();
    HlslShader* s = nullptr;
    std::string errors;
    // A steady clock, unaffected by changes of the system time. It starts after the files are
    // written, so their creation doesn't count.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ShaderCompileFile((dir / "main.hlsl").c_str(), "PS", "ps_2_0", &s, &errors)) << errors;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ShaderPtr ps(s);
    // A generous limit that allows for slow machines and still catches quadratic growth.
    EXPECT_LT(seconds, 3.0);
    const ShaderConstantTable* t = ShaderGetConstants(ps.get());
    // Checked together before the pointers are read below.
    ASSERT_TRUE(t->Find("pinned") && t->Find("inc") && t->Find("placed"));
    EXPECT_TRUE(t->Find("pinned")->annotated);
    EXPECT_EQ(t->Find("pinned")->registerIndex, 200u);
    EXPECT_TRUE(t->Find("inc")->annotated);
    // inc is two registers long, and its index is that of its first element.
    EXPECT_EQ(t->Find("inc")->registerIndex, 10u);
    EXPECT_FALSE(t->Find("placed")->annotated);
  }
  // Later tests start without these long texts in the cache.
  ShaderClearTranslationCache();
}
