// GLSL programs (the entry for translated HLSL): constant register files, samplers by
// register, the fixed-function vertex program under a pixel program, uniform blocks, and the
// alpha test and fog appended to every pixel program.
#include <cstring>

#include "gfx_fixture.h"

using namespace gfxtest;

namespace {

// mul(position, M) with M in c0..c3 as HLSL packs it: the columns of M, one per register.
const char kVertex[] = R"(#version 330 core
in vec3 a_POSITION0;
in vec4 a_COLOR0;
in vec3 a_TEXCOORD0;
uniform vec4 vs_c[8];
out vec4 v_COLOR0;
out vec2 v_TEXCOORD0;
void main() {
  vec4 p = vec4(a_POSITION0, 1.0);
  gl_Position = vec4(dot(p, vs_c[0]), dot(p, vs_c[1]), dot(p, vs_c[2]), dot(p, vs_c[3]));
  v_COLOR0 = a_COLOR0 * vs_c[4];
  v_TEXCOORD0 = a_TEXCOORD0.xy;
}
)";

// The sampler's name carries its register: s1 reads the texture and sampler states set for stage
// 1, not stage 0. The tint comes from register 2.
const char kPixel[] = R"(#version 330 core
in vec4 v_COLOR0;
in vec2 v_TEXCOORD0;
uniform vec4 ps_c[4];
uniform sampler2D s1;
out vec4 o_COLOR0;
void main() {
  o_COLOR0 = texture(s1, v_TEXCOORD0) * v_COLOR0 * ps_c[2];
}
)";

// Transposing puts column n of the matrix into row n, so four consecutive registers hold the
// columns that kVertex takes its dot products with. WORLD and VIEW are identity after SetUp, so
// the projection alone is the whole product.
void SetRegistersFromProjection() {
  // WORLD x VIEW x PROJECTION of the screen-space set-up, transposed into c0..c3.
  D3DXMATRIX proj;
  D3DXMatrixOrthoOffCenterLH(&proj, 0, (float)kW, (float)kH, 0, 0, 1);
  D3DXMATRIX t;
  D3DXMatrixTranspose(&t, &proj);
  GfxSetVertexShaderConstantF(0, t.Floats(), 4);
  // kVertex multiplies the vertex colour by c4, so white leaves that colour unchanged.
  const float white[4] = {1, 1, 1, 1};
  GfxSetVertexShaderConstantF(4, white, 1);
}

TEST_F(GfxTest, ProgramReadsRegistersAndSamplerRegistersAndKeepsPixelCentres) {
  GfxProgram* prog = nullptr;
  std::string log;
  GfxProgramDesc desc;
  desc.vertexSource = kVertex;
  desc.pixelSource = kPixel;
  desc.name = "test";
  ASSERT_EQ(GfxCreateProgram(desc, &prog, &log), kGfxOk) << log;
  std::vector<uint32_t> texels(16);
  // Every texel differs, so a picture shifted by one texel shows. Texel 5 has green 80 and blue
  // 175.
  for (uint32_t i = 0; i < 16; i++) texels[i] = 0xFF000000 | (i * 16) << 8 | (255 - i * 16);
  GfxTexture* tex = MakeTexture(4, 4, kGfxFmtA8R8G8B8, 1, texels);
  GfxSetTexture(1, tex);
  // Linear filtering makes the test strict: a pixel gets its texel unblended only if its centre
  // falls exactly on the texel's centre. Point filtering would hide a small offset.
  GfxSetSamplerState(1, kGfxSampMinFilter, kGfxTexfLinear);
  GfxSetSamplerState(1, kGfxSampMagFilter, kGfxTexfLinear);
  SetRegistersFromProjection();
  const float tint[4] = {1, 0.5f, 1, 1};
  GfxSetPixelShaderConstantF(2, tint, 1);
  GfxSetProgram(prog);
  EXPECT_EQ(GfxGetProgram(), prog);
  // Four pixels for four texels each way, so the scale is one to one.
  DrawQuad(10, 10, 14, 14, 0xFFFFFFFF);
  GfxSetProgram(nullptr);
  auto rgb = Frame();
  for (int j = 0; j < 4; j++)
    for (int i = 0; i < 4; i++) {
      // Red is 0 in all texels and the tint halves green, so texel 5 must read (0, 40, 175).
      uint32_t t = texels[(size_t)j * 4 + i];
      EXPECT_RGB(Pixel(rgb, 10 + i, 10 + j), 0, (int)((t >> 8 & 0xFF) / 2), (int)(t & 0xFF)) << i << "," << j;
    }
  // The pixel just left of the quad keeps the clear colour, which shows that the quad does not
  // spill over its edge.
  EXPECT_RGB(Pixel(rgb, 9, 10), 0, 0, 0);
  float back[4];
  GfxGetPixelShaderConstantF(2, back, 1);
  EXPECT_EQ(back[1], 0.5f);
  GfxReleaseTexture(tex);
  GfxReleaseProgram(prog);
}

TEST_F(GfxTest, AlphaTestAndFogAreAppliedToProgramOutput) {
  // Fixed-function vertices under a GLSL pixel program; the output's alpha is tested and
  // its colour fogged (ps_2_0 behaviour) unless the program opts out (ps_3_0).
  const char pixel[] = R"(#version 330 core
in vec4 v_COLOR0;
uniform vec4 ps_c[1];
out vec4 o_COLOR0;
void main() { o_COLOR0 = v_COLOR0 * ps_c[0]; }
)";
  GfxProgram* fogged = nullptr;
  GfxProgram* plain = nullptr;
  GfxProgramDesc desc;
  // With no vertexSource the fixed-function vertex program is used, so the transforms from SetUp
  // place the quads.
  desc.pixelSource = pixel;
  ASSERT_EQ(GfxCreateProgram(desc, &fogged, nullptr), kGfxOk);
  // The same description is used again with only the fog switch changed, so any difference between
  // the two quads comes from it.
  desc.fixedFunctionFog = false;
  ASSERT_EQ(GfxCreateProgram(desc, &plain, nullptr), kGfxOk);
  GfxSetRenderState(kGfxRsAlphaTestEnable, 1);
  GfxSetRenderState(kGfxRsAlphaFunc, kGfxCmpGreater);
  GfxSetRenderState(kGfxRsAlphaRef, 30);
  // The screen projection is orthographic: fog by depth, 0..1.
  GfxSetRenderState(kGfxRsFogEnable, 1);
  GfxSetRenderState(kGfxRsFogTableMode, kGfxFogLinear);
  GfxSetRenderState(kGfxRsFogColor, 0x000000FF);
  // Render states are 32-bit words, so the float distances are passed as their bit patterns; a
  // plain conversion would turn 1.0f into the integer 1.
  float start = 0, end = 1;
  uint32_t bits;
  memcpy(&bits, &start, 4);
  GfxSetRenderState(kGfxRsFogStart, bits);
  memcpy(&bits, &end, 4);
  GfxSetRenderState(kGfxRsFogEnd, bits);
  const float opaque[4] = {1, 1, 1, 1}, faint[4] = {1, 1, 1, 0.1f};
  GfxSetPixelShaderConstantF(0, opaque, 1);
  GfxSetProgram(fogged);
  DrawQuad(0, 0, 8, 8, 0xFFFF0000, 0.5f);  // half fog: (128, 0, 128)
  GfxSetProgram(plain);
  DrawQuad(8, 0, 16, 8, 0xFFFF0000, 0.5f);  // no fog
  GfxSetPixelShaderConstantF(0, faint, 1);
  DrawQuad(16, 0, 24, 8, 0xFFFF0000, 0.5f);  // alpha 26 fails the test
  GfxSetProgram(nullptr);
  auto rgb = Frame();
  EXPECT_RGB(Pixel(rgb, 4, 4), 128, 0, 128);
  EXPECT_RGB(Pixel(rgb, 12, 4), 255, 0, 0);
  // Black is the clear colour: the unfogged program would have left red here had the alpha test
  // let the quad through.
  EXPECT_RGB(Pixel(rgb, 20, 4), 0, 0, 0);
  GfxReleaseProgram(fogged);
  GfxReleaseProgram(plain);
}

TEST_F(GfxTest, FixedVertexProgramFeedsThePixelProgramsInputsByName) {
  const char pixel[] = R"(#version 330 core
in vec2 v_TEXCOORD0;
in float v_TEXCOORD1;
out vec4 o_COLOR0;
void main() { o_COLOR0 = vec4(v_TEXCOORD0, v_TEXCOORD1, 1.0); }
)";
  GfxProgram* p = nullptr;
  GfxProgramDesc desc;
  desc.pixelSource = pixel;
  std::string log;
  ASSERT_EQ(GfxCreateProgram(desc, &p, &log), kGfxOk) << log;
  GfxSetProgram(p);
  // Both corners have the same coordinates, so the whole quad has u 0.5 and v 0.25, which the
  // program shows as red 128 and green 64.
  DrawQuad(0, 0, 8, 8, 0xFFFFFFFF, 0.5f, 0.5f, 0.25f, 0.5f, 0.25f);
  GfxSetProgram(nullptr);
  auto rgb = Frame();
  EXPECT_RGB(Pixel(rgb, 4, 4), 128, 64, 0);  // no second coordinate set: zero
  GfxReleaseProgram(p);
}

TEST_F(GfxTest, RegisterFileAndOwnBlocksReachUniformBlocks) {
  // The block named ps_c is filled from the pixel constant registers, while Extra gets its bytes
  // through GfxSetProgramUniformBlock.
  const char pixel[] = R"(#version 330 core
layout(std140) uniform ps_c { vec4 c[8]; };
layout(std140) uniform Extra { vec4 tint; };
out vec4 o_COLOR0;
void main() { o_COLOR0 = c[5] * tint; }
)";
  GfxProgram* p = nullptr;
  GfxProgramDesc desc;
  desc.pixelSource = pixel;
  std::string log;
  ASSERT_EQ(GfxCreateProgram(desc, &p, &log), kGfxOk) << log;
  const float reg5[4] = {1, 0.5f, 0.25f, 1}, tint[4] = {0.5f, 1, 1, 1};
  GfxSetPixelShaderConstantF(5, reg5, 1);
  // Blocks are found by name, and an unknown name is answered with false.
  EXPECT_TRUE(GfxSetProgramUniformBlock(p, "Extra", tint, sizeof(tint)));
  EXPECT_FALSE(GfxSetProgramUniformBlock(p, "Missing", tint, sizeof(tint)));
  GfxSetProgram(p);
  DrawQuad(0, 0, 8, 8, 0xFFFFFFFF);
  GfxSetProgram(nullptr);
  auto rgb = Frame();
  // Channel by channel: 1 * 0.5 gives 128, 0.5 * 1 gives 128 and 0.25 * 1 gives 64.
  EXPECT_RGB(Pixel(rgb, 4, 4), 128, 128, 64);
  GfxReleaseProgram(p);
}

TEST_F(GfxTest, CompileErrorsKeepTheSourcesLineNumbers) {
  GfxProgram* p = nullptr;
  std::string log;
  GfxProgramDesc desc;
  desc.pixelSource = "#version 330 core\nout vec4 o_COLOR0;\nvoid main() { o_COLOR0 = undefined_thing; }\n";
  EXPECT_EQ(GfxCreateProgram(desc, &p, &log), kGfxErrInvalidCall);
  EXPECT_EQ(p, nullptr);
  // The undefined name stands on the third line of the source, and the log must say 3 even though
  // the layer adds text of its own before compiling.
  EXPECT_NE(log.find("0:3("), std::string::npos) << log;
}

TEST(GfxProgramText, EpiloguesWrapTheSourcesMain) {
  std::string v = GfxPrepareVertexSource("#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n");
  // The source's main is renamed so that the added main can call it and then do its own work. The
  // #line directive restores the numbering after the #version line.
  EXPECT_NE(v.find("#define main vm_user_main\n#line 2\n"), std::string::npos);
  EXPECT_NE(v.find("vm_ClipFix"), std::string::npos);
  // The colour output is o_COLOR0 when declared, else the first vec4 output; other outputs
  // and function parameters are not taken.
  std::string p = GfxPreparePixelSource(
      "#version 330 core\nlayout(location = 1) out vec4 other;\nvoid f(out vec4 x) { x = vec4(1.0); }\n"
      "out vec4 o_COLOR0;\nvoid main() { f(o_COLOR0); other = o_COLOR0; }\n",
      true);
  EXPECT_NE(p.find("o_COLOR0 = vm_FinishPixel(o_COLOR0)"), std::string::npos);
  std::string q = GfxPreparePixelSource("out vec4 result;\nvoid main() { result = vec4(1.0); }\n", false);
  // A source without a #version line gets one, and it must come first; rfind from position 0
  // matches only at the very start.
  EXPECT_EQ(q.rfind("#version 330 core", 0), 0u);
  EXPECT_NE(q.find("result = vm_FinishPixel(result)"), std::string::npos);
  EXPECT_NE(q.find("#define VM_FOG_MODE 0\n"), std::string::npos);
}

TEST(GfxAttributes, SemanticsHaveFixedLocations) {
  // Case does not matter, and a missing index counts as 0.
  EXPECT_EQ(GfxAttributeLocation("POSITION"), 0);
  EXPECT_EQ(GfxAttributeLocation("position0"), 0);
  EXPECT_EQ(GfxAttributeLocation("COLOR0"), 2);
  EXPECT_EQ(GfxAttributeLocation("COLOR1"), 3);
  EXPECT_EQ(GfxAttributeLocation("TEXCOORD0"), 4);
  EXPECT_EQ(GfxAttributeLocation("TEXCOORD7"), 11);
  // TEXCOORD takes locations 4 to 11, one for each index from 0 to 7. An eighth index would run
  // into TANGENT at 12, so it is refused.
  EXPECT_EQ(GfxAttributeLocation("TEXCOORD8"), -1);
  EXPECT_EQ(GfxAttributeLocation("TANGENT"), 12);
  EXPECT_EQ(GfxAttributeLocation("BINORMAL"), 13);
  EXPECT_EQ(GfxAttributeLocation("PSIZE"), -1);
}

}  // namespace
