// The shader registry, shader loading and the surface effect: the shipped shader files
// compile and link, the registry's lookup and failure rules, the effect choice, reloading
// (after a lost device too), and a lit, lightmapped, fogged surface checked in pixels.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "render/d3dxmath.h"
#include "platform/shader/shader.h"
#include "platform/shader/shader_local.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "render/render.h"
#include "render/shaders.h"
#include "render/surfaceeffect.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/world.h"

namespace {

constexpr int kW = 64;
constexpr int kH = 64;

struct Vertex {
  float x, y, z;
  float nx, ny, nz;
  uint32_t color;
  float u, v, w;
  float tx, ty, tz;
  float bx, by;
};
static_assert(sizeof(Vertex) == 60, "SVertexT is 60 bytes");

GfxVertexDecl* Declaration() { return vmtest::SVertexTDeclaration(); }

bool EnsureDevice() { return vmtest::EnsureHeadlessDevice("shader test", kW, kH); }

GfxTexture* Solid(uint32_t argb) { return vmtest::SolidTexture(argb); }

// The game's data folder as WorkDir, a user folder of its own, shaders on.
class ShaderDataTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldWorkDir = WorkDir;
    m_OldUserDir = UserDir;
    WorkDir = vmtest::SourceDir();
    UserDir = m_Home.path();
    LogCloseFile();
    g_UseShader = 1;
    g_UseBloom = 1;
    g_PixelShaderVersion = 0x200;
  }
  void TearDown() override {
    ReleaseShaders();
    LogCloseFile();
    WorkDir = m_OldWorkDir;
    UserDir = m_OldUserDir;
  }
  std::string Log() { return vmtest::ReadFile(LogFilePath()); }

  vmtest::TempDir m_Home;
  std::string m_OldWorkDir, m_OldUserDir;
};

// The compile table in its order (the registry's contract with its users).
const char* const kRegistryNames[][2] = {
    {"FinalPass_PS", ""},
    {"MovieFilter_PS", ""},
    {"FinalPassNoBlurrBloom_PS", ""},
    {"DownSample_PS", ""},
    {"GenZBuf_PS", "GenZBuf_VS"},
    {"heatshimmer_PS", "heatshimmer_VS"},
    {"blastwave_PS", "blastwave_VS"},
    {"energywave_PS", "energywave_VS"},
    {"waterstream_PS", "waterstream_VS"},
    {"waterstreamsplash_PS", "waterstreamsplash_VS"},
    {"force_PS", "force_VS"},
    {"laser_PS", "laser_VS"},
    {"turretenergy_PS", "turretenergy_VS"},
    {"aim_energy_PS", "aim_energy_VS"},
    {"progressbar_PS", "progressbar_VS"},
    {"glas_PS", "glas_VS"},
    {"watertoxic_PS", "watertoxic_VS"},
    {"underwater_PS", "underwater_VS"},
    {"RenderShadowMap_PS", "RenderShadowMap_VS"},
    {"Shadowed_PS", "Shadowed_VS"},
    {"JustWhite_PS", "JustWhite_VS"},
    {"Glow_PS", "Glow_VS"},
    {"AddShadow_PS", ""},
    {"GenNormalMap_PS", "GenNormalMap_VS"},
    {"AOPass_PS", "AOPass_VS"},
    {"particle_PS", "particle_VS"},
    {"particleSoft_PS", "particleSoft_VS"},
    {"LightingProps_PS", "LightingProps_VS"},
    {"LightingPropsJustColor_PS", "LightingPropsJustColor_VS"},
    {"GlowNone_PS", "Glow_VS"},
    {"particle2D_PS", "particle_VS"},
    {"particleSoft2D_PS", "particleSoft_VS"},
};

// Guards the data: every shipped shader and effect translates and links on the device.
TEST_F(ShaderDataTest, EveryShippedShaderCompilesLinksAndRegisters) {
  if (!EnsureDevice()) GTEST_SKIP() << "no OpenGL device";
  ASSERT_EQ(LoadShaders(), 1);
  std::string log = Log();
  EXPECT_EQ(log.find("Failed to compile"), std::string::npos) << log;
  ASSERT_EQ(ShaderRegistry::Count(), 32);
  for (int i = 0; i < 32; i++) {
    SCOPED_TRACE(kRegistryNames[i][0]);
    const ShaderEntry* e = ShaderRegistry::Entry(i);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->index, i);
    EXPECT_STREQ(e->pixelName, kRegistryNames[i][0]);
    EXPECT_STREQ(e->vertexName, kRegistryNames[i][1]);
    EXPECT_NE(e->pixelShader, nullptr);
    EXPECT_EQ(e->vertexShader != nullptr, kRegistryNames[i][1][0] != 0);
    std::string linkLog;
    EXPECT_TRUE(ShaderLinkProgram(e->vertexShader, e->pixelShader, &linkLog)) << linkLog;
    // The pixel shaders that are also drawn behind the fixed-function vertex program (the
    // HUD bars, the under-water pass) link with it too.
    const std::string name = kRegistryNames[i][0];
    if (name == "aim_energy_PS" || name == "progressbar_PS" || name == "underwater_PS") {
      EXPECT_TRUE(ShaderLinkProgram(nullptr, e->pixelShader, &linkLog)) << linkLog;
    }
  }
  for (HlslShader* s : {g_BrightPassShader, g_HorizontalBlurShader, g_VerticalBlurShader, g_ReflectionShader})
    EXPECT_NE(s, nullptr);
  EXPECT_EQ(g_UseBloom, 1);
  const char* techniques[] = {"colorOnly", "Bump", "Spec", "BumpSpec", "NoBumpNoSpec", "LmapOnly"};
  for (ShaderEffect* fx : {g_ShaderEffects.Main, g_ShaderEffects.NoLightmap, g_ShaderEffects.FirstPerson}) {
    ASSERT_NE(fx, nullptr);
    for (const char* t : techniques) EXPECT_TRUE(fx->SetTechnique(t)) << t;
    for (const char* p : {"FogDelta", "FogEnd", "FogStart", "FogColor", "worldViewProj", "UseLmap", "LODDistance",
                          "UseTexMap", "t1", "t2", "t3", "t4", "t5", "lightPos", "lightColors", "Viewer"})
      EXPECT_TRUE(fx->HasParameter(p)) << p;
  }
  EXPECT_TRUE(g_ShaderEffects.Main->SetTechnique("AlphaBoost"));
  // The constants the callers set live where the callers look for them.
  const ShaderEntry* blurH = ShaderRegistry::FindEntry("FinalPass_ps");
  ASSERT_NE(blurH, nullptr);
  EXPECT_EQ(blurH->index, 0);
  EXPECT_EQ(g_HorizontalBlurConstants->Find("BlurWeights")->registerIndex,
            g_VerticalBlurConstants->Find("BlurWeights")->registerIndex);
  const ShaderEntry* props = ShaderRegistry::FindEntry("LIGHTINGPROPS_PS");
  ASSERT_NE(props, nullptr);
  EXPECT_STREQ(props->vertexName, "LightingProps_VS");
  for (const char* c : {"worldViewProjMatrix", "lightPos", "lightColors", "Viewer", "Highlighted", "nl", "zfar"})
    EXPECT_NE(props->vertexConstants->Find(c), nullptr) << c;
  for (const char* c : {"amb", "FogColor", "FogEnd", "FogDelta", "FogStart", "timer"})
    EXPECT_NE(props->pixelConstants->Find(c), nullptr) << c;
}

TEST_F(ShaderDataTest, ReloadEmptiesTheRegistryFirstAndSurvivesALostDevice) {
  if (!EnsureDevice()) GTEST_SKIP() << "no OpenGL device";
  ASSERT_EQ(LoadShaders(), 1);
  ASSERT_EQ(ShaderRegistry::Count(), 32);
  // "reloadshader" with shaders off for the surfaces: loaded again, not added twice.
  g_UseShader = 0;
  ASSERT_EQ(LoadShaders(), 1);
  EXPECT_EQ(ShaderRegistry::Count(), 32);
  // Off entirely: nothing stays.
  g_UseShader = -1;
  EXPECT_EQ(LoadShaders(), 0);
  EXPECT_EQ(ShaderRegistry::Count(), 0);
  EXPECT_EQ(ShaderRegistry::FindShader("FinalPass_PS"), -1);
  EXPECT_EQ(g_ShaderEffects.Main, nullptr);
  EXPECT_EQ(g_BrightPassShader, nullptr);

  // A lost device: released with the device, everything made again on the new one.
  g_UseShader = 1;
  ASSERT_EQ(LoadShaders(), 1);
  GfxForceDeviceLoss();
  ReleaseShaders();
  GfxDestroyDevice();
  ASSERT_TRUE(EnsureDevice());
  ASSERT_EQ(LoadShaders(), 1);
  ASSERT_EQ(ShaderRegistry::Count(), 32);
  // Draw with a registry shader on the new device: the scene copy shown as it is.
  GfxTexture* green = Solid(0xFF00FF00);
  D3DXMATRIX id;
  D3DXMatrixIdentity(&id);
  for (GfxTransformType t : {kGfxTsWorld, kGfxTsView, kGfxTsProjection}) GfxSetTransform(t, id.Floats());
  GfxSetRenderState(kGfxRsZEnable, 0);
  GfxSetRenderState(kGfxRsCullMode, kGfxCullNone);
  GfxClear(kGfxClearTarget, 0xFF000000, 1.0f, 0);
  GfxSetTexture(0, green);
  ASSERT_TRUE(ShaderRegistry::Bind(ShaderRegistry::FindEntry("FinalPassNoBlurrBloom_PS")));
  Vertex q[4] = {};
  const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
  for (int i = 0; i < 4; i++) {
    q[i].x = corners[i][0], q[i].y = corners[i][1], q[i].z = 0.5f;
    q[i].color = 0xFFFFFFFF;
    q[i].u = (corners[i][0] + 1) / 2, q[i].v = (1 - corners[i][1]) / 2;
  }
  GfxSetVertexDeclaration(Declaration());
  ASSERT_EQ(GfxDrawPrimitiveUP(kGfxPtTriangleStrip, 2, q, sizeof(Vertex)), kGfxOk);
  EXPECT_FALSE(ShaderRegistry::Bind(nullptr));
  GfxSetTexture(0, nullptr);
  GfxReleaseTexture(green);
  ASSERT_EQ(GfxPresent(), kGfxOk);
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  ASSERT_TRUE(GfxCaptureFrame(&rgb, &w, &h));
  EXPECT_NEAR(rgb[(32 * kW + 32) * 3 + 1], 255, 2);
  EXPECT_NEAR(rgb[(32 * kW + 32) * 3 + 0], 0, 2);
}

// A shader text that ran out of the compiler's time fails its other entry points at once for
// the rest of that load, and is sent to the compiler again by the next load ("reloadshader").
// The stand-in helper takes the request and never answers.
TEST_F(ShaderDataTest, TheNextLoadTriesATextThatRanOutOfTimeAgain) {
  if (!EnsureDevice()) GTEST_SKIP() << "no OpenGL device";
  struct HelperBack {
    ~HelperBack() {
      shader::SetCompilerHelperProgram("");
      shader::SetTranslationDeadlineMs(0);
    }
  } back;
  vmtest::TempDir dir;
  const std::string stalls = dir / "stalls";
  vmtest::WriteFile(stalls,
                    "#!/bin/sh\nhead -c 8 <&3 >/dev/null\nprintf '\\001\\000\\000\\000\\000\\000\\000\\000A' >&3\n"
                    "exec sleep 60\n");
  chmod(stalls.c_str(), 0755);
  const std::string file = dir / "late.hlsl";
  vmtest::WriteFile(file, "float4 late_PS() : COLOR { return 1; }\n");
  auto compiles = [&](std::string* errors) {
    errors->clear();
    HlslShader* s = nullptr;
    const bool ok = ShaderCompileFile(file.c_str(), "late_PS", "ps_2_0", &s, errors);
    ShaderRelease(s);
    return ok;
  };
  std::string errors;
  shader::SetCompilerHelperProgram(stalls);
  shader::SetTranslationDeadlineMs(3000);  // room for the stand-in's start
  EXPECT_FALSE(compiles(&errors));
  EXPECT_NE(errors.find("late_PS: the shader compiler failed on this text (no answer within 3.0 s)"), std::string::npos)
      << errors;
  shader::SetCompilerHelperProgram("");
  shader::SetTranslationDeadlineMs(0);
  EXPECT_FALSE(compiles(&errors));
  EXPECT_NE(errors.find("(on late_PS: no answer within 3.0 s)"), std::string::npos) << errors;
  ASSERT_EQ(LoadShaders(), 1);
  EXPECT_TRUE(compiles(&errors)) << errors;
}

TEST(ShaderEffectChoice, Shader20UnlessTheSettingAndTheDeviceBothSayThree) {
  struct Case {
    int useShader, version;
    const char* main;
  } cases[] = {
      {1, 0x300, "Shader20.fx"}, {2, 0x200, "Shader20.fx"}, {0, 0x200, "Shader20.fx"},
      {2, 0x300, "Shader.fx"},   {3, 0x300, "Shader.fx"},
  };
  for (const Case& c : cases) {
    EffectFileChoice choice = ChooseEffectFiles(c.useShader, c.version);
    EXPECT_STREQ(choice.files[0], c.main) << c.useShader << " " << c.version;
    bool twenty = std::string(c.main) == "Shader20.fx";
    EXPECT_STREQ(choice.files[1], twenty ? "Shader20NoLM.fx" : "ShaderNoLM.fx");
    EXPECT_STREQ(choice.files[2], twenty ? "Shader20FPVIEW.fx" : "ShaderFPVIEW.fx");
  }
}

// The registry's own rules on a small shader folder of the test's.
class RegistryRulesTest : public ShaderDataTest {
protected:
  void SetUp() override {
    ShaderDataTest::SetUp();
    WorkDir = m_Work.path();
    vmtest::WriteFile(m_Work / "data/shader/a.hlsl",
                      "float4 c;\nfloat4 A_PS() : COLOR0 { return c; }\n"
                      "float4 A_VS(float4 p : POSITION) : POSITION { return p; }\n");
    vmtest::WriteFile(m_Work / "data/shader/broken.hlsl", "float4 B_PS() : COLOR0 {\n return nothing; }\n");
  }
  vmtest::TempDir m_Work;
};

TEST_F(RegistryRulesTest, FailedPixelShadersLeaveNoEntryAndLookupIgnoresCase) {
  ShaderRegistry::ReleaseAll();
  EXPECT_EQ(ShaderRegistry::CompilePixelShader("a.hlsl", "A_PS", -1, 2), 0);
  // A compile error and a missing file: logged with the compiler's text, no entry.
  EXPECT_EQ(ShaderRegistry::CompilePixelShader("broken.hlsl", "B_PS", -1, 2), -1);
  EXPECT_EQ(ShaderRegistry::CompilePixelShader("missing.hlsl", "M_PS", -1, 2), -1);
  std::string log = Log();
  EXPECT_NE(log.find("Failed to compile B_PS!"), std::string::npos) << log;
  EXPECT_NE(log.find("Error : "), std::string::npos);
  EXPECT_NE(log.find("broken.hlsl:2"), std::string::npos) << log;
  EXPECT_NE(log.find("Failed to compile M_PS!"), std::string::npos);
  EXPECT_NE(log.find("missing.hlsl"), std::string::npos);
  // The next entry takes the next place; its vertex shader lands in the same entry.
  int second = ShaderRegistry::CompilePixelShader("a.hlsl", "A_PS", -1, 2);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(ShaderRegistry::CompileVertexShader("a.hlsl", "A_VS", second, 2), second);
  EXPECT_EQ(ShaderRegistry::Count(), 2);
  EXPECT_EQ(ShaderRegistry::FindShader("a_ps"), 0);  // the first match wins
  EXPECT_EQ(ShaderRegistry::FindShaderByVertexName("A_vs"), 1);
  EXPECT_EQ(ShaderRegistry::Entry(1)->vertexShader != nullptr, true);
  // Unknown names: -1 (reported), and -1 is never an index.
  EXPECT_EQ(ShaderRegistry::FindShader("turretenergy_PS"), -1);
  EXPECT_EQ(ShaderRegistry::Entry(-1), nullptr);
  EXPECT_EQ(ShaderRegistry::Entry(2), nullptr);
  EXPECT_EQ(ShaderRegistry::FindEntry("nothing_PS"), nullptr);
  EXPECT_NE(Log().find("turretenergy_PS"), std::string::npos);
  ShaderRegistry::ReleaseAll();
  EXPECT_EQ(ShaderRegistry::Count(), 0);
  EXPECT_EQ(ShaderRegistry::FindShader("A_PS"), -1);
}

// Run by the fatal-path tests below in a process of its own, with the shader folder in
// VM_SHADER_WORK: VM_SHADER_RUN=vertex compiles the vertex shader VM_SHADER_ENTRY of
// VM_SHADER_FILE, VM_SHADER_RUN=load loads the shaders. Either ends the process there.
TEST(RegistryRulesChild, DISABLED_Run) {
  const char* run = getenv("VM_SHADER_RUN");
  const char* work = getenv("VM_SHADER_WORK");
  const char* home = getenv("XDG_DATA_HOME");
  if (!run || !work || !home) GTEST_SKIP() << "started by the RegistryRulesTest cases";
  WorkDir = work;
  UserDir = home;
  g_UseShader = 1;
  g_UseBloom = 1;
  g_PixelShaderVersion = 0x200;
  if (strcmp(run, "vertex") == 0) {
    const char* file = getenv("VM_SHADER_FILE");
    const char* entry = getenv("VM_SHADER_ENTRY");
    if (!file || !entry) _exit(45);
    ShaderRegistry::CompileVertexShader(file, entry, -1, 2);
  } else if (strcmp(run, "load") == 0) {
    LoadShaders();
  } else {
    _exit(45);
  }
  _exit(0);
}

// The fatal paths end the process: each runs in a fresh process of this program (a fork of
// one that has already used OpenGL would inherit the driver's threads' state) with this test's
// shader and user folders, before any device work there. Its exit code, or -1 when it ended
// by a signal or could not start.
int RunFatalPath(const std::string& work, const std::string& home, const std::vector<std::string>& what) {
  LogCloseFile();  // the child writes the log of the user folder anew
  std::vector<std::string> env = {"VM_SHADER_WORK=" + work};
  env.insert(env.end(), what.begin(), what.end());
  const int status = vmtest::RunTestInFreshProcess("RegistryRulesChild.DISABLED_Run", home, env);
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(RegistryRulesTest, FailingVertexShaderOrEffectEndsTheProgram) {
  ReleaseShaders();
  int code = RunFatalPath(m_Work.path(), m_Home.path(),
                          {"VM_SHADER_RUN=vertex", "VM_SHADER_FILE=broken.hlsl", "VM_SHADER_ENTRY=B_VS"});
  EXPECT_NE(code, 0);
  std::string log = Log();
  EXPECT_NE(log.find("Failed to compile B_VS!"), std::string::npos) << log;
  EXPECT_NE(log.find("Shadercompilationerror!"), std::string::npos);

  vmtest::WriteFile(m_Work / "data/shader/Shader20.fx", "technique T {\n pass P { PixelShader = compile ps_2_0 X(); } }\n");
  code = RunFatalPath(m_Work.path(), m_Home.path(), {"VM_SHADER_RUN=load"});
  EXPECT_NE(code, 0);
  log = Log();
  EXPECT_NE(log.find("Fx Compile Error"), std::string::npos) << log;
  EXPECT_NE(log.find("Shader20.fx"), std::string::npos);
  EXPECT_NE(log.find("Shaders not available - Exiting!"), std::string::npos);
}

// A shader file that redeclares a global (here the shared surface header included twice with
// a declaration cut between them) is a compile error, not the end of the game inside the
// compiler: a pixel shader leaves no entry, a vertex shader and an effect file end the
// program through their messages.
TEST_F(RegistryRulesTest, GlobalDeclaredTwiceIsACompileError) {
  ReleaseShaders();
  const std::string twice = "#include\"SurfaceCommon.fxh\"\nfloat4\n#include\"SurfaceCommon.fxh\"\n";
  vmtest::WriteFile(m_Work / "data/shader/SurfaceCommon.fxh",
                    vmtest::ReadFile(vmtest::SourceDir() + "/data/Shader/SurfaceCommon.fxh"));
  vmtest::WriteFile(m_Work / "data/shader/twice.hlsl", twice);
  EXPECT_EQ(ShaderRegistry::CompilePixelShader("twice.hlsl", "PlainPS", -1, 2), -1);
  EXPECT_EQ(ShaderRegistry::Count(), 0);
  EXPECT_NE(Log().find("declared twice"), std::string::npos) << Log();

  int code = RunFatalPath(m_Work.path(), m_Home.path(),
                          {"VM_SHADER_RUN=vertex", "VM_SHADER_FILE=twice.hlsl", "VM_SHADER_ENTRY=SurfaceVS"});
  EXPECT_NE(code, -1) << "ended by a signal";
  EXPECT_NE(code, 0);
  std::string log = Log();
  EXPECT_NE(log.find("Failed to compile SurfaceVS!"), std::string::npos) << log;
  EXPECT_NE(log.find("MessageBox ERROR: Shadercompilationerror!"), std::string::npos) << log;

  vmtest::WriteFile(m_Work / "data/shader/Shader20.fx", twice);
  code = RunFatalPath(m_Work.path(), m_Home.path(), {"VM_SHADER_RUN=load"});
  EXPECT_NE(code, -1) << "ended by a signal";
  log = Log();
  EXPECT_NE(log.find("Fx Compile Error"), std::string::npos) << log;
  EXPECT_NE(log.find("Shaders not available - Exiting!"), std::string::npos);
}

// ---- shaders the device refuses ----

// A stand-in for the device that refuses every pair holding a shader of one of these entry
// names (the real device links pairs only, so it cannot say which one it refused).
std::vector<std::string> g_RefusedEntries;
bool RefuseNamedShaders(HlslShader* vs, HlslShader* ps) {
  for (HlslShader* s : {vs, ps})
    for (const std::string& name : g_RefusedEntries)
      if (s && name == ShaderGetEntry(s)) return false;
  return true;
}

// A refused pixel shader, of a pair or alone: logged, no entry, the later entries move up and
// loading goes on.
TEST_F(ShaderDataTest, ARefusedPixelShaderLeavesNoEntryAndLoadingGoesOn) {
  const ShaderProgramCheck saved = g_ShaderProgramCheck;
  g_ShaderProgramCheck = RefuseNamedShaders;
  g_RefusedEntries = {"turretenergy_PS", "DownSample_PS"};
  const int loaded = LoadShaders();
  g_ShaderProgramCheck = saved;
  g_RefusedEntries.clear();
  ASSERT_EQ(loaded, 1);
  ASSERT_EQ(ShaderRegistry::Count(), 30);
  EXPECT_EQ(ShaderRegistry::FindShader("turretenergy_PS"), -1);
  EXPECT_EQ(ShaderRegistry::FindShader("DownSample_PS"), -1);
  EXPECT_EQ(ShaderRegistry::FindShaderByVertexName("turretenergy_VS"), -1);
  EXPECT_EQ(ShaderRegistry::FindShader("FinalPassNoBlurrBloom_PS"), 2);
  EXPECT_EQ(ShaderRegistry::FindShader("laser_PS"), 10);
  EXPECT_EQ(ShaderRegistry::FindShader("aim_energy_PS"), 11);
  EXPECT_EQ(ShaderRegistry::FindShader("LightingPropsJustColor_PS"), 26);
  for (int i = 0; i < ShaderRegistry::Count(); i++) {
    const ShaderEntry* e = ShaderRegistry::Entry(i);
    EXPECT_EQ(e->index, i);
    EXPECT_NE(e->pixelShader, nullptr) << e->pixelName;
  }
  EXPECT_NE(ShaderRegistry::Entry(11)->vertexShader, nullptr) << "the pair behind keeps its vertex shader";
  const std::string log = Log();
  EXPECT_NE(log.find("Failed to compile turretenergy_PS! csp\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Failed to compile DownSample_PS! csp\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("turretenergy_VS! csp"), std::string::npos) << log;
  EXPECT_EQ(log.find("Shadercompilationerror!"), std::string::npos) << log;
}

// Run by the test below in a process of its own: the shipped shaders load while the device
// refuses the shader named in VM_REFUSED_SHADER.
TEST(ShaderRefusalTest, DISABLED_LoadWhileTheDeviceRefusesAShader) {
  const char* refused = getenv("VM_REFUSED_SHADER");
  const char* home = getenv("XDG_DATA_HOME");
  if (!refused || !home) GTEST_SKIP() << "started by the test below";
  WorkDir = vmtest::SourceDir();
  UserDir = home;
  g_UseShader = 1;
  g_PixelShaderVersion = 0x200;
  g_RefusedEntries = {refused};
  g_ShaderProgramCheck = RefuseNamedShaders;
  LoadShaders();
  _exit(0);  // loading went on
}

// A refused vertex shader ends the program, with its box and a non-zero exit code.
TEST(ShaderRefusalTest, ARefusedVertexShaderEndsTheProgram) {
  vmtest::TempDir home;
  const int status = vmtest::RunTestInFreshProcess("ShaderRefusalTest.DISABLED_LoadWhileTheDeviceRefusesAShader",
                                                   home.path(), {"VM_REFUSED_SHADER=force_VS"});
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_NE(WEXITSTATUS(status), 0);
  const std::string log = vmtest::ReadFile(home / "Vellmoor Logfile.txt");
  const size_t refused = log.find("Failed to compile force_VS! csp\n");
  ASSERT_NE(refused, std::string::npos) << log;
  EXPECT_NE(log.find("MessageBox ERROR: Shadercompilationerror!", refused), std::string::npos) << log;
  EXPECT_EQ(log.find("force_PS! csp"), std::string::npos) << log;
}

// ---- the surface effect ----

class SurfaceEffectTest : public ShaderDataTest {
protected:
  void SetUp() override {
    ShaderDataTest::SetUp();
    if (!EnsureDevice()) GTEST_SKIP() << "no OpenGL device";
    ASSERT_EQ(LoadShaders(), 1);
    m_Saved = {g_OnlyLightmaps, g_Max256, g_Max512, g_ShowMipMaps};
    g_OnlyLightmaps = g_Max256 = g_Max512 = g_ShowMipMaps = 0;
    g_ShaderEffects.UseFirstPerson = 0;
  }
  void TearDown() override {
    g_OnlyLightmaps = m_Saved[0];
    g_Max256 = m_Saved[1];
    g_Max512 = m_Saved[2];
    g_ShowMipMaps = m_Saved[3];
    ShaderDataTest::TearDown();
  }
  std::vector<int32_t> m_Saved;
};

TEST_F(SurfaceEffectTest, EffectAndTechniqueFollowTheSurfaceMaps) {
  GfxTexture* colour = Solid(0xFFFFFFFF);
  GfxTexture* lightmap = Solid(0xFF808080);
  GfxTexture* test256 = Solid(0xFF00FF00);
  TextureSlot slot{};
  slot.texture = test256;
  RenderClass* r = GetRender();
  TextureSlot* saved = r->m_StaticTextures[kStaticTest256];
  r->m_StaticTextures[kStaticTest256] = &slot;

  struct Case {
    int technique;
    bool t1, t4, colorOnly, onlyLightmaps, firstPerson, max256;
    ShaderEffect* const* effect;
    const char* name;
    float useTexMap;
  } cases[] = {
      {2, true, true, false, false, false, false, &g_ShaderEffects.Main, "BumpSpec", 1},
      {2, true, false, false, false, false, false, &g_ShaderEffects.NoLightmap, "BumpSpec", 1},
      {-1, true, true, false, false, false, false, &g_ShaderEffects.Main, "LmapOnly", 1},
      {-1, true, false, false, false, false, false, &g_ShaderEffects.NoLightmap, "NoBumpNoSpec", 1},
      {0, false, true, false, false, false, false, &g_ShaderEffects.Main, "LmapOnly", 0},
      {0, false, false, false, false, false, false, &g_ShaderEffects.NoLightmap, "NoBumpNoSpec", 0},
      {1, true, true, false, true, false, false, &g_ShaderEffects.Main, "LmapOnly", 0},
      {6, true, true, true, false, false, false, &g_ShaderEffects.Main, "colorOnly", 1},
      {-1, true, false, false, false, true, false, &g_ShaderEffects.NoLightmap, "NoBumpNoSpec", 1},
      {0, true, false, false, false, true, false, &g_ShaderEffects.FirstPerson, "Bump", 1},
      // The 256 test texture becomes the colour texture: the maps' technique, UseTexMap 0.
      {1, false, true, false, false, false, true, &g_ShaderEffects.Main, "Spec", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " technique " + std::to_string(c.technique));
    g_OnlyLightmaps = c.onlyLightmaps;
    g_ShaderEffects.UseFirstPerson = c.firstPerson;
    g_Max256 = g_ShowMipMaps = c.max256;
    GfxTexture* t1 = c.t1 ? colour : nullptr;
    GfxTexture* t2 = nullptr;
    GfxTexture* t3 = nullptr;
    GfxTexture* t4 = c.t4 ? lightmap : nullptr;
    GfxTexture* t5 = nullptr;
    ShaderEffect* fx = nullptr;
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(BeginSurfaceEffect(c.technique, &t3, &t2, &t1, &t4, &t5, &fx, m, 1, c.colorOnly), kGfxOk);
    ASSERT_EQ(fx, *c.effect);
    EXPECT_STREQ(fx->CurrentTechnique(), c.name);
    EXPECT_EQ(g_ShaderEffects.Begun, 1);
    std::vector<float> v;
    ASSERT_TRUE(fx->GetValue("UseTexMap", &v));
    EXPECT_EQ(v[0], c.useTexMap);
    ASSERT_TRUE(fx->GetValue("UseLmap", &v));
    EXPECT_FLOAT_EQ(v[0], c.t4 ? g_lmapfactor : 0.0f);
    if (c.max256) {
      EXPECT_EQ(t1, test256);
    }
    EndSurfaceEffect(fx);
    EXPECT_EQ(g_ShaderEffects.Begun, 0);
    EXPECT_FALSE(fx->IsBegun());
    EndSurfaceEffect(fx);  // a second end finds nothing begun
  }
  // Shaders off: nothing happens, the out argument is not written.
  g_UseShader = 0;
  ShaderEffect* untouched = reinterpret_cast<ShaderEffect*>(0x1);
  GfxTexture* t = colour;
  EXPECT_EQ(BeginSurfaceEffect(-1, &t, &t, &t, &t, &t, &untouched, nullptr, 0, false), kGfxOk);
  EXPECT_EQ(untouched, reinterpret_cast<ShaderEffect*>(0x1));
  g_UseShader = 1;
  r->m_StaticTextures[kStaticTest256] = saved;
  for (GfxTexture* tex : {colour, lightmap, test256}) GfxReleaseTexture(tex);
}

TEST_F(SurfaceEffectTest, LightConstantsAndViewer) {
  LightRecord lights[6] = {};
  for (int i = 0; i < 6; i++) {
    lights[i].x = (float)i;
    lights[i].radius = 10.0f + (float)i;
    lights[i].colour[0] = 255;
    lights[i].colour[1] = (int16_t)(51 * i);
  }
  g_Viewer.m_Position[0] = 1, g_Viewer.m_Position[1] = 2, g_Viewer.m_Position[2] = 3;
  g_Viewer.m_CutsceneMode = 1;  // no eye height
  g_RenderPassMode = 0;
  SetLightConstants(lights, false);
  std::vector<float> v;
  for (ShaderEffect* fx : {g_ShaderEffects.Main, g_ShaderEffects.NoLightmap, g_ShaderEffects.FirstPerson}) {
    ASSERT_TRUE(fx->GetValue("lightPos", &v));
    ASSERT_EQ(v.size(), 24u);
    EXPECT_EQ(v[4 * 5 + 0], 5.0f);
    EXPECT_EQ(v[4 * 5 + 3], 15.0f);
    ASSERT_TRUE(fx->GetValue("lightColors", &v));
    ASSERT_EQ(v.size(), 18u);
    EXPECT_FLOAT_EQ(v[3 * 2 + 1], 102.0f / 255.0f);
    ASSERT_TRUE(fx->GetValue("Viewer", &v));
    EXPECT_EQ(v, (std::vector<float>{-1, -2, -3}));
  }
  // Without a list: all zero, entries 2..6 end the list.
  SetLightConstants(nullptr, true);
  ASSERT_TRUE(g_ShaderEffects.Main->GetValue("lightPos", &v));
  EXPECT_EQ(v[3], 0.0f);
  for (int i = 1; i < 6; i++) EXPECT_EQ(v[4 * i + 3], -1.0f);
  ASSERT_TRUE(g_ShaderEffects.Main->GetValue("Viewer", &v));
  EXPECT_EQ(v, (std::vector<float>{0, 0, 0}));
  // The object stage: the viewer in the model's frame (no rotation here).
  g_RenderPassMode = 2;
  g_InstancePlacement = {10, 20, 30, 0, 0, 0, 0};
  SetLightConstants(lights, false);
  ASSERT_TRUE(g_ShaderEffects.Main->GetValue("Viewer", &v));
  EXPECT_EQ(v, (std::vector<float>{9, 18, -27}));
  g_InstancePlacement.flag = 1;
  SetLightConstants(lights, false);
  ASSERT_TRUE(g_ShaderEffects.Main->GetValue("Viewer", &v));
  EXPECT_EQ(v, (std::vector<float>{-9, -18, -27}));

  // Three different placement angles, so a turn in the wrong order, about the wrong axis or
  // with the wrong sign shows. Worked out from the rotation formulas (degrees):
  //   flag 0: (9, 18, -27) about y by 50, about x by -30, about z by -70;
  //   flag 1: (-9, -18, -27) about z by 70, about y by -50, about x by -30.
  g_InstancePlacement = {10, 20, 30, 30, 50, -70, 0};
  SetLightConstants(lights, false);
  ASSERT_TRUE(g_ShaderEffects.Main->GetValue("Viewer", &v));
  ASSERT_EQ(v.size(), 3u);
  const float flag0[3] = {-1.8407f, 15.1843f, -30.0008f};
  for (int i = 0; i < 3; i++) EXPECT_NEAR(v[i], flag0[i], 1e-3f) << "flag 0, component " << i;
  g_InstancePlacement.flag = 1;
  SetLightConstants(lights, false);
  ASSERT_TRUE(g_ShaderEffects.Main->GetValue("Viewer", &v));
  const float flag1[3] = {29.5770f, -16.0338f, 1.4559f};
  for (int i = 0; i < 3; i++) EXPECT_NEAR(v[i], flag1[i], 1e-3f) << "flag 1, component " << i;
  g_RenderPassMode = 0;
  g_Viewer.m_CutsceneMode = 0;

  SetTestLightConstants();
  ASSERT_TRUE(g_ShaderEffects.NoLightmap->GetValue("lightPos", &v));
  EXPECT_EQ(v[0], 2.0f);
  EXPECT_EQ(v[2], -22.0f);
  EXPECT_EQ(v[3], 500.0f);
  EXPECT_EQ(v[7], -1.0f);
}

// A lightmapped quad with two lights (and a third after the end of the list) under fog.
TEST_F(SurfaceEffectTest, LitLightmappedFoggedQuadInPixels) {
  GfxTexture* colour = Solid(0xFFFFFFFF);
  GfxTexture* lightmap = Solid(0xFF808080);  // 0.502 x the lightmap factor 1.2
  GfxTexture* black = Solid(0xFF000000);
  g_Fog = {0.0f, 20.0f, 1.0f, 1, 0, 0, 255};

  LightRecord lights[6] = {};
  lights[0] = {};
  lights[0].z = -5, lights[0].radius = 10, lights[0].colour[0] = 255;   // red, half way: 0.5
  lights[1].z = -2, lights[1].radius = 4, lights[1].colour[1] = 102;    // green 0.4, half way: 0.2
  lights[2].radius = -1;                                                // the end of the list
  lights[3].z = -1, lights[3].radius = 100, lights[3].colour[2] = 255;  // never reached
  SetLightConstants(lights, true);

  // Model x, y in -1..1 fill the screen at a distance of 10: clip = (10x, 10y, 5, 10).
  const float d = 10.0f;
  float m[16] = {d, 0, 0, 0, 0, d, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f * d, d};
  Vertex q[4] = {};
  const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
  for (int i = 0; i < 4; i++) {
    q[i].x = corners[i][0], q[i].y = corners[i][1];
    // Stored normals point to the back of a face (the level's mirrored y axis); the lit side,
    // towards the lights at negative z, is the other one.
    q[i].nz = 1;
    q[i].color = 0xFFFFFFFF;
    q[i].u = (corners[i][0] + 1) / 2, q[i].v = (1 - corners[i][1]) / 2;
    q[i].tx = 1;
    q[i].bx = q[i].u, q[i].by = q[i].v;
  }
  GfxSetRenderState(kGfxRsZEnable, 0);
  GfxSetRenderState(kGfxRsCullMode, kGfxCullNone);
  GfxSetRenderState(kGfxRsFogEnable, 0);
  GfxClear(kGfxClearTarget, 0xFF000000, 1.0f, 0);
  GfxTexture *t1 = colour, *t2 = nullptr, *t3 = nullptr, *t4 = lightmap, *t5 = black;
  ShaderEffect* fx = nullptr;
  ASSERT_EQ(BeginSurfaceEffect(-1, &t3, &t2, &t1, &t4, &t5, &fx, m, 1, false), kGfxOk);
  ASSERT_EQ(fx, g_ShaderEffects.Main);
  ASSERT_EQ(fx->BeginPass(0), kGfxOk);
  GfxSetVertexDeclaration(Declaration());
  ASSERT_EQ(GfxDrawPrimitiveUP(kGfxPtTriangleStrip, 2, q, sizeof(Vertex)), kGfxOk);
  fx->EndPass();
  EndSurfaceEffect(fx);
  EXPECT_EQ(ShaderGetPixelShader(), nullptr);  // the effect's end restored the device
  ASSERT_EQ(GfxPresent(), kGfxOk);
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  ASSERT_TRUE(GfxCaptureFrame(&rgb, &w, &h));
  // light = lightmap 0.602 + (0.5, 0.2, 0); fog half way to (0, 0, 1).
  const float lm = (128.0f / 255.0f) * g_lmapfactor;
  const float want[3] = {(lm + 0.5f) * 0.5f, (lm + 0.2f) * 0.5f, lm * 0.5f + 0.5f};
  for (int c = 0; c < 3; c++) EXPECT_NEAR(rgb[(32 * kW + 32) * 3 + c], want[c] * 255.0f, 3.0) << "channel " << c;
  g_Fog = {1000.0f, 1000.0f, 1.0f, 0, 0, 0, 0};
  for (GfxTexture* tex : {colour, lightmap, black}) GfxReleaseTexture(tex);
}

}  // namespace
