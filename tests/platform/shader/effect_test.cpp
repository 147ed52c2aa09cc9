// The effect pre-pass without a device: techniques, parameter defaults, includes, and the
// messages of files it refuses.
#include <gtest/gtest.h>

#include "shader_fixture.h"
#include "support/testsupport.h"

namespace shadertest {
namespace {

const char kDefaults[] = R"(
// parameters in the forms effect files use
float Plain = 2.5;
float4 Braced = {0.1, 0.2, 0.3, 0.4};
float3 Constructed = float3(1, -2, 3.5);
float4 Splat = 0.25;
float4x4 Ident = {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1};
float2 Pairs[2] = {{1, 2}, {3, 4}};
bool Flag = true;
int Count = 7;
float Annotated <string UIName = "x > y";> = 9.0;
float NoDefault;
static const float Hidden = 5.0;
texture Tex;
sampler2D Samp = sampler_state { Texture = <Tex>; };
float4 PS(float2 uv : TEXCOORD0) : COLOR0 {
  return tex2D(Samp, uv) * Braced * Plain + Constructed.x + Splat + Ident[0] + Pairs[1].x + Flag + Count
         + Annotated + NoDefault + Hidden;
}
technique First { pass A { PixelShader = compile ps_2_0 PS(); } pass B { PixelShader = compile ps_2_0 PS(); } }
technique Second < string note = "technique annotations"; > { pass { PixelShader = compile ps_2_0 PS(); } }
)";

TEST(ShaderEffect, ReadsTechniquesAndDefaults) {
  EffectPtr fx = CompileEffect(kDefaults);
  ASSERT_TRUE(fx);
  ASSERT_EQ(fx->TechniqueCount(), 2);
  EXPECT_STREQ(fx->TechniqueName(0), "First");
  EXPECT_STREQ(fx->TechniqueName(1), "Second");
  EXPECT_STREQ(fx->TechniqueName(2), "");
  EXPECT_STREQ(fx->CurrentTechnique(), "First");
  EXPECT_EQ(fx->PassCount(), 2);
  ASSERT_TRUE(fx->SetTechnique("Second"));
  EXPECT_EQ(fx->PassCount(), 1);
  // One translation serves every pass that names the same entry.
  EXPECT_EQ(fx->PassPixelShader(0, 0), fx->PassPixelShader(1, 0));

  struct Case {
    const char* name;
    std::vector<float> want;
  } cases[] = {
      {"Plain", {2.5f}},
      {"Braced", {0.1f, 0.2f, 0.3f, 0.4f}},
      {"Constructed", {1, -2, 3.5f}},
      {"Splat", {0.25f, 0.25f, 0.25f, 0.25f}},
      {"Ident", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"Pairs", {1, 2, 3, 4}},
      {"Flag", {1}},
      {"Count", {7}},
      {"Annotated", {9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> got;
    ASSERT_TRUE(fx->GetValue(c.name, &got));
    EXPECT_EQ(got, c.want);
    EXPECT_TRUE(fx->HasParameter(c.name));
  }
  std::vector<float> got;
  EXPECT_FALSE(fx->GetValue("NoDefault", &got));
  EXPECT_TRUE(fx->HasParameter("NoDefault"));
  EXPECT_TRUE(fx->HasParameter("Tex"));
  EXPECT_FALSE(fx->HasParameter("Hidden"));  // static: not a parameter

  // Set values keep D3DX's layouts; a shorter array updates the front only.
  const float four[4] = {9, 8, 7, 6};
  fx->SetFloatArray("Braced", four, 2);
  ASSERT_TRUE(fx->GetValue("Braced", &got));
  EXPECT_EQ(got, (std::vector<float>{9, 8, 0.3f, 0.4f}));
}

TEST(ShaderEffect, RefusedFilesNameFileAndLine) {
  const char* body = "float4 PS() : COLOR0 { return 1; }\n";
  struct Case {
    std::string source;
    const char* expect;
  } cases[] = {
      // Blanking keeps line numbers: the compiler's error points at line 4.
      {std::string("technique T {\n pass P {\n PixelShader = compile ps_2_0 PS(); } }\n") +
           "float4 PS() : COLOR0 { return undeclared; }\n",
       "test.fx:4"},
      {std::string(body) + "technique T { pass P { Bogus = 1; PixelShader = compile ps_2_0 PS(); } }", "test.fx:2"},
      {std::string(body) + "technique T { pass P { ZEnable = Sometimes; } }", "bad value for ZEnable"},
      {std::string(body) + "technique T { pass P { PixelShader = compile ps_2_0 PS(1); } }", "arguments"},
      {std::string(body) + "technique T { pass P { PixelShader = compile ps_2_0 Missing(); } }", "Missing"},
      {std::string("texture t;\nsampler2D s = sampler_state { Texture = <t>; Filter = Fancy; };\n") + body +
           "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }",
       "test.fx:2"},
      {std::string(body), "no technique"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    ShaderEffect* fx = nullptr;
    std::string errors;
    EXPECT_FALSE(ShaderCreateEffectFromSource(c.source, "test.fx", nullptr, &fx, &errors));
    EXPECT_EQ(fx, nullptr);
    EXPECT_NE(errors.find(c.expect), std::string::npos) << errors;
  }
}

TEST(ShaderEffect, IncludedFilesAreReadThroughThePrePass) {
  // The include holds effect constructs of its own; the compiler never sees them.
  vmtest::TempDir dir;
  vmtest::WriteFile(dir / "Common.fxh",
                    "texture Shared;\nsampler2D S = sampler_state { Texture = <Shared>; AddressU = Wrap; };\n"
                    "float4 Tint = {1, 0, 0, 1};\n"
                    "float4 PS(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(S, uv) * Tint; }\n"
                    "technique FromInclude { pass P { PixelShader = compile ps_2_0 PS(); } }\n");
  vmtest::WriteFile(dir / "main.fx", "#include \"common.fxh\"\n");
  ShaderEffect* fx = nullptr;
  std::string errors;
  ASSERT_TRUE(ShaderCreateEffectFromFile((dir / "main.fx").c_str(), &fx, &errors)) << errors;
  EffectPtr keep(fx);
  EXPECT_TRUE(fx->SetTechnique("FromInclude"));
  std::vector<float> tint;
  EXPECT_TRUE(fx->GetValue("Tint", &tint));
  EXPECT_TRUE(fx->HasParameter("Shared"));

  EXPECT_FALSE(ShaderCreateEffectFromFile((dir / "absent.fx").c_str(), &fx, &errors));
  EXPECT_NE(errors.find("absent.fx"), std::string::npos);
}


// A global declared twice reaches the compiler as an error of the file (a constant redeclared
// with another type used to end the process inside the compiler), however the file hides it:
// a shared header included twice with a declaration cut between, or written out.
TEST(ShaderEffect, GlobalDeclaredTwiceIsRefused) {
  const std::string folder = vmtest::SourceDir() + "/data/Shader";
  const char* const tech = "float4 PS() : COLOR0 { return 1; }\ntechnique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n";
  const struct {
    std::string source;
    std::string expect;
  } cases[] = {
      {"#include\"SurfaceCommon.fxh\"\nfloat4\n#include\"SurfaceCommon.fxh\"\n", "the global 'FogStart' is declared twice"},
      // The same without the last line end: the preprocessor's error ends the translation.
      {"#include\"SurfaceCommon.fxh\"\nfloat4\n#include\"SurfaceCommon.fxh\"", "expected newline after header name"},
      {std::string("float A;\nint A;\n") + tech, "the global 'A' is declared twice"},
      {std::string("static float A;\nfloat4 A[2] : register(c0);\n") + tech, "the global 'A' is declared twice"},
      {std::string("#define B A\nfloat A = 1;\nfloat3 B;\n") + tech, "the global 'A' is declared twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    ShaderEffect* fx = nullptr;
    std::string errors;
    EXPECT_FALSE(ShaderCreateEffectFromSource(c.source, "test.fx", folder.c_str(), &fx, &errors));
    EXPECT_EQ(fx, nullptr);
    EXPECT_NE(errors.find(c.expect), std::string::npos) << errors;
  }
  // Names a global may share: functions and their prototypes, struct members, buffer members,
  // several declarators of one statement.
  EffectPtr fx = CompileEffect(
      "float A, B[2] = {1, 2};\nfloat4 F(float x);\nfloat4 F(float x) { return x; }\n"
      "struct S { float A; };\nfloat4 C : register(c4) < string ui = \"a > b\"; > = {1, 2, 3, 4};\n" +
      std::string(tech));
  EXPECT_TRUE(fx);
}
}  // namespace
}  // namespace shadertest
