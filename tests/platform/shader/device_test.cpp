// Shaders drawing on the device: constants set by name reach the registers and the GPU,
// vertex inputs by semantic, effect techniques, defaults and states, programs per device.
#include <cstring>

#include "render/d3dxmath.h"
#include "shader_fixture.h"

namespace shadertest {
namespace {

// The vertex shader moves the point by plainM as a row vector, then by transM as a column vector,
// so the two matrices have to arrive in opposite layouts to act alike. The pixel shader picks tint
// or the texture and scales the result by the sum of weights, so one drawn pixel depends on every
// constant set by name.
const char kConstantShader[] = R"(
float4x4 plainM;
float4x4 transM;
float4 tint;
bool useTexture;
float weights[3];
sampler2D colourMap : register(s2);
struct V { float4 p : POSITION; float2 uv : TEXCOORD0; };
V VS(float4 p : POSITION, float3 uvw : TEXCOORD0) {
  V o;
  o.p = mul(transM, mul(p, plainM));
  o.uv = uvw.xy;
  return o;
}
float4 PS(V i) : COLOR0 {
  float4 c = tint;
  if (useTexture) c = tex2D(colourMap, i.uv);
  return c * (weights[0] + weights[1] + weights[2]);
}
)";

TEST_F(DeviceTest, ConstantsSetByNameReachTheGpu) {
  ShaderPtr vs = Compile(kConstantShader, "VS", "vs_2_0");
  ShaderPtr ps = Compile(kConstantShader, "PS", "ps_2_0");
  ASSERT_TRUE(vs && ps);
  const ShaderConstantTable* vc = ShaderGetConstants(vs.get());
  const ShaderConstantTable* pc = ShaderGetConstants(ps.get());
  // A translation set plainly and one set transposed: both must move the quad.
  D3DXMATRIX right;
  D3DXMatrixTranslation(&right, 0.5f, 0, 0);
  D3DXMATRIX up;
  D3DXMatrixTranslation(&up, 0, 0.5f, 0);
  EXPECT_TRUE(vc->SetMatrix("plainM", right.Floats()));
  // D3DXMatrixTranslation puts the offset in the fourth row, which suits mul(p, M). mul(transM, v)
  // needs it in the fourth column, hence the transposing setter; with the plain one the quad would
  // not move up.
  EXPECT_TRUE(vc->SetMatrixTranspose("transM", up.Floats()));
  const float tint[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  // The weights add up to 1, so the expected pixel is the tint itself: 1, 0.5 and 0 become 255,
  // 128 and 0. A lost or misplaced element would darken it.
  const float weights[3] = {0.25f, 0.5f, 0.25f};
  EXPECT_TRUE(pc->SetVector("tint", tint));
  EXPECT_TRUE(pc->SetFloatArray("weights", weights, 3));
  EXPECT_TRUE(pc->SetBool("useTexture", false));
  EXPECT_FALSE(pc->SetFloat("notDeclared", 1.0f));  // ignored, as D3DX does

  // D3D9 register layout: each array element in a register of its own.
  const ShaderConstantDesc* w = pc->Find("weights");
  ASSERT_NE(w, nullptr);
  // Three registers of four floats: element n of the array starts at regs[4 * n].
  float regs[12];
  GfxGetPixelShaderConstantF(w->registerIndex, regs, 3);
  EXPECT_FLOAT_EQ(regs[0], 0.25f);
  EXPECT_FLOAT_EQ(regs[4], 0.5f);
  EXPECT_FLOAT_EQ(regs[8], 0.25f);
  // A column_major matrix keeps its columns in its registers.
  const ShaderConstantDesc* m = vc->Find("plainM");
  GfxGetVertexShaderConstantF(m->registerIndex, regs, 1);
  EXPECT_FLOAT_EQ(regs[3], 0.5f);  // column 0 ends with the x translation

  GfxTexture* blue = SolidTexture(0xFF0000FF);
  // Stage 2 matches register(s2) in the shader source.
  GfxSetTexture(2, blue);
  ShaderSetShaders(vs.get(), ps.get());
  SVertexT f{};
  f.u = 0.5f, f.v = 0.5f;
  // The two translations carry this quad from -0.5..0 to 0..0.5 on both axes. On a 64 by 64 target
  // its centre goes from pixel (24, 40) to (40, 24), as pixel rows count downwards.
  DrawClipQuad(-0.5f, -0.5f, 0.0f, 0.0f, f);
  std::vector<uint8_t> frame = Frame();
  EXPECT_RGB(Pixel(frame, 40, 24), 255, 128, 0);  // moved right and up, tinted
  EXPECT_RGB(Pixel(frame, 24, 40), 0, 0, 0);      // not where it started

  GfxClear(kGfxClearTarget, 0xFF000000, 1.0f, 0);
  // The constant changes while the shaders stay bound, so the next draw has to pick it up without
  // another ShaderSetShaders. The texture colour replaces the tint, which leaves pure blue.
  EXPECT_TRUE(pc->SetBool("useTexture", true));
  DrawClipQuad(-0.5f, -0.5f, 0.0f, 0.0f, f);
  frame = Frame();
  EXPECT_RGB(Pixel(frame, 40, 24), 0, 0, 255);  // the sampler in register s2
  // Shaders and texture are unbound before the texture is released here and the shader pointers go
  // at the end of the scope.
  ShaderSetShaders(nullptr, nullptr);
  GfxSetTexture(2, nullptr);
  GfxReleaseTexture(blue);
}

TEST_F(DeviceTest, VertexInputsMatchTheDeclarationBySemantic) {
  // Inputs in another order than the vertex; the lightmap pair sits in BINORMAL.
  const char* src = R"(
struct V { float4 p : POSITION; float4 c : COLOR0; float2 lm : TEXCOORD1; float3 n : TEXCOORD2; };
V VS(float2 lm : BINORMAL, float3 n : NORMAL, float4 c : COLOR0, float3 p : POSITION) {
  V o; o.p = float4(p, 1); o.c = c; o.lm = lm; o.n = n; return o;
}
float4 PS(V i) : COLOR { return float4(i.c.r, i.lm.y, i.n.z, 1); }
)";
  ShaderPtr vs = Compile(src, "VS", "vs_2_0");
  ShaderPtr ps = Compile(src, "PS", "ps_2_0");
  ASSERT_TRUE(vs && ps);
  ShaderSetShaders(vs.get(), ps.get());
  SVertexT f{};
  f.color = 0xFF336699;  // r 0x33
  // Each component that is read differs from its neighbour, so a wrong swizzle or offset shows:
  // lm.y is 0.6 * 255 = 153, where bx would give about 230; n.z is 0.2 * 255 = 51, where nx would
  // give about 26.
  f.bx = 0.9f, f.by = 0.6f;
  f.nx = 0.1f, f.nz = 0.2f;
  DrawClipQuad(-1, -1, 1, 1, f);
  std::vector<uint8_t> frame = Frame();
  EXPECT_RGB(Pixel(frame, 32, 32), 0x33, 153, 51);
  ShaderSetShaders(nullptr, nullptr);
}

// Samp names no register, so the test has to ask the compiled shader for its unit. Scale's default
// of 0.5 cancels the factor 2 in PlainPS; if that default were lost, the quad would be black
// instead of green.
const char kEffect[] = R"(
float4 Colour = {0.0, 1.0, 0.0, 1.0};
float Scale = 0.5;
texture Tex;
sampler2D Samp = sampler_state {
  Texture = <Tex>;
  AddressU = Clamp; AddressV = Clamp;
  MinFilter = Point; MagFilter = Point;
};
struct V { float4 p : POSITION; float2 uv : TEXCOORD0; };
V VS(float4 p : POSITION, float3 uvw : TEXCOORD0) { V o; o.p = p; o.uv = uvw.xy; return o; }
float4 PlainPS() : COLOR0 { return Colour * Scale * 2; }
float4 TexPS(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(Samp, uv) * Colour; }
technique Plain {
  pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PlainPS(); ZEnable = false; }
}
technique Textured {
  pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 TexPS(); }
}
)";

TEST_F(DeviceTest, EffectTechniquesDefaultsAndStates) {
  EffectPtr fx = CompileEffect(kEffect);
  ASSERT_TRUE(fx);
  SVertexT f{};
  f.u = 0.5f, f.v = 0.5f;

  // The default of the file: green, through Colour * Scale * 2.
  GfxSetRenderState(kGfxRsZEnable, 1);
  ASSERT_TRUE(fx->SetTechnique("Plain"));
  uint32_t passes = 0;
  ASSERT_EQ(fx->Begin(&passes, 0), kGfxOk);
  EXPECT_EQ(passes, 1u);
  ASSERT_EQ(fx->BeginPass(0), kGfxOk);
  EXPECT_EQ(GfxGetRenderState(kGfxRsZEnable), 0u);  // the pass state
  DrawClipQuad(-1, -1, 1, 1, f);
  EXPECT_EQ(fx->EndPass(), kGfxOk);
  EXPECT_EQ(fx->End(), kGfxOk);
  EXPECT_EQ(GfxGetRenderState(kGfxRsZEnable), 1u);  // restored
  EXPECT_EQ(ShaderGetPixelShader(), nullptr);
  std::vector<uint8_t> frame = Frame();
  EXPECT_RGB(Pixel(frame, 32, 32), 0, 255, 0);

  // Switch technique; the texture parameter reaches the sampler with its sampler states.
  GfxTexture* red = SolidTexture(0xFFFF0000);
  // A failed switch has to leave the current technique as it was.
  EXPECT_FALSE(fx->SetTechnique("Missing"));
  EXPECT_STREQ(fx->CurrentTechnique(), "Plain");
  ASSERT_TRUE(fx->SetTechnique("Textured"));
  fx->SetTexture("Tex", red);
  const float white[4] = {1, 1, 1, 1};
  // TexPS multiplies by Colour, and the default green times the red texture would be black; white
  // lets the texture through.
  fx->SetVector("Colour", white);
  // Wrap differs from the effect's Clamp, so the checks below can tell the pass's sampler state
  // from the restored one.
  GfxSetSamplerState(0, kGfxSampAddressU, kGfxTaddressWrap);
  ASSERT_EQ(fx->Begin(&passes, 0), kGfxOk);
  ASSERT_EQ(fx->BeginPass(0), kGfxOk);
  int unit = ShaderGetConstants(fx->PassPixelShader(1, 0))->SamplerIndex("Samp");
  // A missing sampler must stop the test here, since a negative index cast to uint32_t would
  // become a huge unit number.
  ASSERT_GE(unit, 0);
  EXPECT_EQ(GfxGetTexture((uint32_t)unit), red);
  EXPECT_EQ(GfxGetSamplerState((uint32_t)unit, kGfxSampAddressU), (uint32_t)kGfxTaddressClamp);
  DrawClipQuad(-1, -1, 1, 1, f);
  fx->EndPass();
  fx->End();
  EXPECT_EQ(GfxGetSamplerState((uint32_t)unit, kGfxSampAddressU), (uint32_t)kGfxTaddressWrap);
  EXPECT_EQ(GfxGetTexture((uint32_t)unit), nullptr);
  frame = Frame();
  EXPECT_RGB(Pixel(frame, 32, 32), 255, 0, 0);

  // Calls out of order.
  EXPECT_EQ(fx->BeginPass(0), kGfxErrInvalidCall);
  EXPECT_EQ(fx->End(), kGfxErrInvalidCall);
  ASSERT_EQ(fx->Begin(&passes, 0), kGfxOk);
  // Textured has a single pass, so index 1 is out of range. The refused call leaves the effect
  // begun, which is why the End after it still succeeds.
  EXPECT_EQ(fx->BeginPass(1), kGfxErrInvalidCall);
  EXPECT_EQ(fx->End(), kGfxOk);
  GfxReleaseTexture(red);
}

TEST_F(DeviceTest, ProgramsAreMadeAgainOnANewDevice) {
  const char* src = "float4 c; float4 PS() : COLOR { return c; }";
  ShaderPtr ps = Compile(src, "PS", "ps_2_0");
  ASSERT_TRUE(ps);
  const float yellow[4] = {1, 1, 0, 1};
  // Sets the constant and binds the shader on every call, so the second draw relies on no binding
  // left from the old device. The frame is read before the shader is unbound.
  auto draw = [&]() {
    ShaderGetConstants(ps.get())->SetVector("c", yellow);
    ShaderSetShaders(nullptr, ps.get());
    SVertexT f{};
    DrawClipQuad(-1, -1, 1, 1, f);
    std::vector<uint8_t> frame = Frame();
    ShaderSetShaders(nullptr, nullptr);
    return Pixel(frame, 10, 10);
  };
  // Pre-transformed-free fixed-function vertex path: the identity transforms keep clip space.
  D3DXMATRIX id;
  D3DXMatrixIdentity(&id);
  for (GfxTransformType t : {kGfxTsWorld, kGfxTsView, kGfxTsProjection}) GfxSetTransform(t, id.Floats());
  EXPECT_RGB(draw(), 255, 255, 0);

  GfxForceDeviceLoss();
  // Programs are released while the device that made them still exists; ps itself is kept and not
  // compiled again.
  ShaderReleasePrograms();
  GfxDestroyDevice();
  ASSERT_TRUE(EnsureDevice());
  ShaderResetStats();
  // States set on the old device do not carry over, so depth test, culling and transforms are set
  // again before the second draw.
  GfxSetRenderState(kGfxRsZEnable, 0);
  GfxSetRenderState(kGfxRsCullMode, kGfxCullNone);
  for (GfxTransformType t : {kGfxTsWorld, kGfxTsView, kGfxTsProjection}) GfxSetTransform(t, id.Floats());
  GfxClear(kGfxClearTarget, 0xFF000000, 1.0f, 0);
  EXPECT_RGB(draw(), 255, 255, 0);
  ShaderStats stats;
  ShaderGetStats(&stats);
  // Counted since the reset after the new device was made: zero would mean the draw linked nothing
  // new, more than one that a single draw linked repeatedly.
  EXPECT_EQ(stats.programsLinked, 1u);
}

}  // namespace
}  // namespace shadertest
