// Particle-system description files: defaults, the reader's conversions, the mended values,
// the writer's fixed form and the generated demo files.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "demoparticles/demoparticles.h"
#include "fx/fx.h"
#include "fxtest.h"

namespace {

using Check = std::function<bool(const ParticleSystemDescriptor&)>;

// Gives a description as the text the writer makes of it, so that two descriptions can be compared
// through one string. A field the writer leaves out does not take part in such a comparison.
std::string Saved(const ParticleSystemDescriptor& d) {
  vmtest::TempDir dir;
  // EXPECT and not ASSERT: gtest's fatal assertions return without a value, so they do not compile
  // in a function that returns a string.
  EXPECT_TRUE(SaveParticleSystemFile(d, dir / "out.psys"));
  return vmtest::ReadFile(dir / "out.psys");
}

// Gives each test a work folder and a log capture of its own, and one way to hand the reader a
// file body written in the test.
class PsysFileTest : public ::testing::Test {
protected:
  // The texture folder is empty: every texture name misses and leaves no slot.
  fxtest::WorkFolder m_Work;
  fxtest::LogCapture m_Log;

  // Each call overwrites the same t.psys, and the reader's own result is returned, so a test can
  // expect a refusal as well as a success. The body is a std::string so that NUL bytes in it reach
  // the file.
  bool Load(const std::string& body, ParticleSystemDescriptor* d) {
    vmtest::WriteFile(m_Work / "t.psys", body);
    return LoadParticleSystemFile(d, m_Work / "t.psys");
  }
};

TEST_F(PsysFileTest, HeaderAloneGivesTheDefaults) {
  ParticleSystemDescriptor d;
  // Three fields are set away from their defaults first: the checks below then show that a load
  // resets what the file does not name, and not merely that a new descriptor starts out right.
  d.m_MaxParticles = 3;
  d.m_FxName = "x";
  d.m_ChildPsys = {"a.psys"};
  ASSERT_TRUE(Load("[Particle System]\n", &d));
  EXPECT_TRUE(d.m_ChildPsys.empty());
  // Compares all the writer puts out with a fresh descriptor. The numbers that follow are still
  // needed: if a default changed, both sides of this line would change together.
  EXPECT_EQ(Saved(d), Saved(ParticleSystemDescriptor()));
  EXPECT_EQ(d.m_BatchSize, 512);
  EXPECT_EQ(d.m_MaxParticles, 16000);
  EXPECT_FLOAT_EQ(d.m_EmitRate, 0.001f);
  EXPECT_EQ(d.m_SourceBlend, 1);
  EXPECT_FLOAT_EQ(d.m_MinSpeed[0], -2.0f);
  EXPECT_FLOAT_EQ(d.m_MaxSpeed[1], 10.0f);
  EXPECT_EQ(d.m_MaxB, 255);
  EXPECT_FLOAT_EQ(d.m_FadeInStop, 0.001f);
  EXPECT_EQ(d.m_TextureName, "default.tga");
  EXPECT_EQ(d.m_FxName, "");
  // The default name is looked up like any other, and misses in the empty texture folder.
  EXPECT_EQ(d.m_Texture, nullptr);
}

// Integers wrap and are not refused: SpawnType and the colours keep the low byte (257 - 256 = 1,
// 300 - 256 = 44), other whole numbers the low 32 bits (4294967295 becomes -1). Wrapping comes
// before the range check, so Max Particles = 2147483648 turns negative and is logged as below 0,
// while 2147483647 is held to 65536.
TEST_F(PsysFileTest, ValuesAsTheReaderTakesThem) {
  // Text that is no number reads as 0, but a number that is not finite does not: Min Life = nan
  // ends at 2. 1e39 is too large for a float and counts as not finite, while 3e38 still fits and
  // is held to the upper bound, 10000 for fDamage. A # starts a remark even inside a name, so
  // smoke#2.tga is read as smoke.
  const struct Case {
    const char* body;
    Check check;
    const char* logged;  // a log line part the case writes, or null
  } cases[] = {
      {"Batch Size = 64", [](auto& d) { return d.m_BatchSize == 512; }, nullptr},
      {"ObjSpace = 1", [](auto& d) { return d.m_ObjSpace; }, nullptr},
      {"ObjSpace = 2", [](auto& d) { return !d.m_ObjSpace; }, nullptr},
      {"ObjSpace = true", [](auto& d) { return !d.m_ObjSpace; }, nullptr},
      {"ObjSpace =", [](auto& d) { return !d.m_ObjSpace; }, nullptr},
      {"SpawnType = 257", [](auto& d) { return d.m_SpawnType == 1; }, nullptr},
      {"SpawnType = 7", [](auto& d) { return d.m_SpawnType == 7; }, nullptr},
      {"byMaxA = 300", [](auto& d) { return d.m_MaxA == 44; }, nullptr},
      {"max particles = 40", [](auto& d) { return d.m_MaxParticles == 40; }, nullptr},
      {"Max Particles = 10\nMax Particles = 20", [](auto& d) { return d.m_MaxParticles == 20; }, nullptr},
      {"Gravity = abc", [](auto& d) { return d.m_Gravity == 0.0f; }, nullptr},
      {"Gravity = ", [](auto& d) { return d.m_Gravity == 0.0f; }, nullptr},
      {"Gravity = -5", [](auto& d) { return d.m_Gravity == -5.0f; }, nullptr},
      {"Gravity = 2.5xyz", [](auto& d) { return d.m_Gravity == 2.5f; }, nullptr},
      {"Min Life = nan", [](auto& d) { return d.m_MinLife == 2.0f; }, "not a finite number"},
      {"Max Life = 1e999", [](auto& d) { return d.m_MaxLife == 3.0f; }, "not a finite number"},
      {"fDuration = 1e39", [](auto& d) { return d.m_Duration == 0.0f; }, "not a finite number"},
      // Numbers are held to what the game can work with: a blast's damage to 25 times the
      // strongest, a range to the world's diagonal, speeds and places to the world.
      {"fDamage = 3e38", [](auto& d) { return d.m_Damage == 10000.0f; }, "\"fDamage\" = 3e+38 lies outside 0 to 10000"},
      {"fDamage = -5", [](auto& d) { return d.m_Damage == 0.0f; }, "lies outside"},
      {"fDamage = 400", [](auto& d) { return d.m_Damage == 400.0f; }, nullptr},
      {"fDamagePsys = 1e20", [](auto& d) { return d.m_DamagePsys == 10000.0f; }, "lies outside"},
      {"fDamageRange = 1e30", [](auto& d) { return d.m_DamageRange == 6000.0f; }, "lies outside"},
      {"fShakeRange = -1", [](auto& d) { return d.m_ShakeRange == 0.0f; }, "lies outside"},
      {"fHealth = 1e12", [](auto& d) { return d.m_Health == 100000.0f; }, "lies outside"},
      {"Min Speed Y = -1e20", [](auto& d) { return d.m_MinSpeed[1] == -3000.0f; }, "lies outside"},
      {"Max Pos Z = 5000", [](auto& d) { return d.m_MaxPos[2] == 3000.0f; }, "lies outside"},
      {"fReviveAfterSecs = 1e9", [](auto& d) { return d.m_ReviveAfterSecs == 3600.0f; }, "lies outside"},
      {"Emit Rate = 1e9", [](auto& d) { return d.m_EmitRate == 3600.0f; }, "lies outside"},
      {"lSpawnNum = 2147483648", [](auto& d) { return d.m_SpawnNum == INT32_MIN; }, nullptr},
      {"Source Blend = 4294967295", [](auto& d) { return d.m_SourceBlend == -1; }, nullptr},
      {"Max Particles = -1", [](auto& d) { return d.m_MaxParticles == 0; }, "Max Particles -1 below 0"},
      {"Max Particles = 0", [](auto& d) { return d.m_MaxParticles == 0; }, nullptr},
      {"Max Particles = 2147483647", [](auto& d) { return d.m_MaxParticles == 65536; }, "above 65536"},
      {"Max Particles = 2147483648", [](auto& d) { return d.m_MaxParticles == 0; }, "below 0"},
      {"Emit Rate = 0", [](auto& d) { return d.m_EmitRate == 2.0f; }, "emits nothing"},
      {"Emit Rate = -1", [](auto& d) { return d.m_EmitRate == 2.0f; }, "emits nothing"},
      {"sFXname = HEATSHIMMER # a remark", [](auto& d) { return d.m_FxName == "HEATSHIMMER"; }, nullptr},
      {"sTextureName = smoke#2.tga", [](auto& d) { return d.m_TextureName == "smoke" && !d.m_Texture; }, nullptr},
      {"sTextureName = ..\\..\\x.tga", [](auto& d) { return !d.m_Texture; }, "leaves its folder"},
      {"sTextureName = C:\\x.tga", [](auto& d) { return !d.m_Texture; }, "drive letter"},
      {"unknown key = 5", [](auto& d) { return d.m_MaxParticles == 16000; }, nullptr},
      {"sChildPsys = a.psys\nsChildPsys = b.psys\nsChildPsys = a.psys",
       [](auto& d) { return d.m_ChildPsys == std::vector<std::string>{"a.psys", "b.psys", "a.psys"}; }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // The log is not emptied between cases, and many cases write the same words, such as "lies
    // outside". Only the growth of the count by one shows that this case wrote its line. Where
    // logged is null, nothing is checked about the log.
    const int before = c.logged ? m_Log.Count(c.logged) : 0;
    ParticleSystemDescriptor d;
    // A value out of range or malformed does not make the load fail: it is mended or dropped, and
    // the rest of the file still counts.
    ASSERT_TRUE(Load(std::string("[Particle System]\n") + c.body + "\n", &d));
    EXPECT_TRUE(c.check(d));
    if (c.logged) {
      EXPECT_EQ(m_Log.Count(c.logged), before + 1) << m_Log.Text();
      EXPECT_NE(m_Log.Text().find("t.psys"), std::string::npos) << "the line names the file";
    }
  }
}

TEST_F(PsysFileTest, FilesThatAreNotDescriptions) {
  // Filled before the three loads that fail, to show what a refused file leaves behind: the plain
  // fields keep their values, the child list does not.
  ParticleSystemDescriptor d;
  d.m_MaxParticles = 7;
  d.m_ChildPsys = {"x.psys"};
  EXPECT_FALSE(LoadParticleSystemFile(&d, m_Work / "missing.psys"));
  EXPECT_FALSE(Load("Max Particles = 5\n", &d)) << "no section";
  // The length is given because the text begins with a NUL: without it the string would end up
  // empty.
  EXPECT_FALSE(Load(std::string("\x00\x01\x02\xff", 4), &d));
  EXPECT_EQ(d.m_MaxParticles, 7) << "untouched";
  EXPECT_TRUE(d.m_ChildPsys.empty()) << "the child list is emptied first";
  // Keys before the first header are lost; the first section is read whatever its name.
  ASSERT_TRUE(Load("Max Particles = 5\n[Whatever]\nEmit Rate = 0.5\n[Particle System]\nMax Particles = 9\n", &d));
  // Neither 5 nor 9 arrives: the first stands before any header, the second in the second section.
  // So the default is back, and only the Emit Rate of [Whatever] is taken.
  EXPECT_EQ(d.m_MaxParticles, 16000);
  EXPECT_FLOAT_EQ(d.m_EmitRate, 0.5f);
  // Reading again does not double the children.
  const std::string three = "[P]\nsChildPsys = a\nsChildPsys = b\nsChildPsys = c\n";
  // Both loads go into the same descriptor; a reader that only appended would end with six
  // children.
  ASSERT_TRUE(Load(three, &d));
  ASSERT_TRUE(Load(three, &d));
  EXPECT_EQ(d.m_ChildPsys.size(), 3u);
  // Thousands of children are kept; a texture name of 600 characters gets no slot.
  std::string many = "[P]\nsTextureName = " + std::string(600, 'n') + ".tga\n";
  for (int i = 0; i < 5000; ++i) many += "sChildPsys = c" + std::to_string(i) + ".psys\n";
  ASSERT_TRUE(Load(many, &d));
  EXPECT_EQ(d.m_ChildPsys.size(), 5000u);
  EXPECT_EQ(d.m_Texture, nullptr);
  // A 100 KB line with a NUL in it.
  ASSERT_TRUE(Load("[P]\nsFXname = " + std::string(100000, 'f') + std::string("\0z", 2) + "\n", &d));
  // 100000 letters, the NUL and the z: the reader neither cuts a long line nor stops at the NUL.
  EXPECT_EQ(d.m_FxName.size(), 100002u);
}

// The writer's exact output for the descriptor set up in the next test, compared as a whole, so
// the order of the lines matters too: for both rotations Max comes before Min. A field added to
// the writer needs its line here, at the same place.
const char* const kEveryField =
    "[Particle System]\n"
    "Batch Size = 64\nMax Particles = 300\nEmit Rate = 0.250000\n"
    "Min Pos X = -1.000000\nMin Pos Y = -2.000000\nMin Pos Z = -3.000000\n"
    "Max Pos X = 1.000000\nMax Pos Y = 2.000000\nMax Pos Z = 3.000000\n"
    "Source Blend = 4294967295\nSpawnType = 1\nObjSpace = 1\nSoftParticles = 1\nbDamageRangeOnPsysExtents = 1\n"
    "Min Life = 0.500000\nMax Life = 1.500000\n"
    "Min Speed X = -4.000000\nMin Speed Y = -5.000000\nMin Speed Z = -6.000000\n"
    "Max Speed X = 4.000000\nMax Speed Y = 5.000000\nMax Speed Z = 6.000000\n"
    "StartSizeMin = 0.250000\nStartSizeMax = 0.750000\nStopSizeMin = 3.000000\nStopSizeMax = 4.000000\n"
    "fRandomRotationMax = 20.000000\nfRandomRotationMin = 10.000000\n"
    "fAddRotationMax = 30.000000\nfAddRotationMin = -30.000000\n"
    "sTextureName = spark.tga\nsFXname = BLASTWAVE\nsSoundname = Amb_GasLeak\nfSoundRange = 12.500000\n"
    "fDamage = 7.000000\nfDamageRange = 8.000000\nfHealth = 9.000000\nfDamagePsys = 10.000000\n"
    "fDamageRangePsys = 11.000000\nfReviveAfterSecs = 12.000000\nfFadeinStop = 0.125000\nfFadeOutStart = 2.000000\n"
    "byMinA = 1\nbyMinR = 2\nbyMinG = 3\nbyMinB = 4\nbyMaxA = 5\nbyMaxR = 6\nbyMaxG = 7\nbyMaxB = 8\n"
    "Gravity = 9.500000\nsSpawnName = Crate\nlSpawnNum = 3\nfShakeRange = 2.500000\n"
    "fDuration = 0.750000\nfRepeatMin = 1.000000\nfRepeatMax = 2.000000\n"
    "sChildPsys = child.psys\nsChildPsys = other.psys\n";

// Goes both ways over one text: a descriptor filled by hand must give kEveryField, and kEveryField
// read back must give the same text again. The two numbers of each Min and Max pair differ, so
// exchanging them in the writer would show.
TEST_F(PsysFileTest, EveryFieldWrittenInItsFixedFormAndReadBack) {
  ParticleSystemDescriptor d;
  d.m_BatchSize = 64;
  d.m_MaxParticles = 300;
  d.m_EmitRate = 0.25f;
  // For axis 0 this gives positions -1 to 1 and speeds -4 to 4, for axis 2 positions -3 to 3 and
  // speeds -6 to 6.
  for (int a = 0; a < 3; ++a) {
    d.m_MinPos[a] = -(a + 1.0f);
    d.m_MaxPos[a] = a + 1.0f;
    d.m_MinSpeed[a] = -(a + 4.0f);
    d.m_MaxSpeed[a] = a + 4.0f;
  }
  // Written without a sign, as 4294967295; the reader wraps it back to -1, which is checked
  // further down.
  d.m_SourceBlend = -1;
  d.m_SpawnType = 1;
  d.m_ObjSpace = d.m_SoftParticles = d.m_DamageRangeOnPsysExtents = true;
  d.m_MinLife = 0.5f;
  d.m_MaxLife = 1.5f;
  d.m_StartSizeMin = 0.25f;
  d.m_StartSizeMax = 0.75f;
  d.m_StopSizeMin = 3.0f;
  d.m_StopSizeMax = 4.0f;
  d.m_RandomRotationMin = 10.0f;
  d.m_RandomRotationMax = 20.0f;
  d.m_AddRotationMin = -30.0f;
  d.m_AddRotationMax = 30.0f;
  d.m_TextureName = "spark.tga";
  d.m_FxName = "BLASTWAVE";
  d.m_SoundName = "Amb_GasLeak";
  d.m_SoundRange = 12.5f;
  d.m_Damage = 7.0f;
  d.m_DamageRange = 8.0f;
  d.m_Health = 9.0f;
  d.m_DamagePsys = 10.0f;
  d.m_DamageRangePsys = 11.0f;
  d.m_ReviveAfterSecs = 12.0f;
  d.m_FadeInStop = 0.125f;
  d.m_FadeOutStart = 2.0f;
  d.m_MinA = 1, d.m_MinR = 2, d.m_MinG = 3, d.m_MinB = 4, d.m_MaxA = 5, d.m_MaxR = 6, d.m_MaxG = 7, d.m_MaxB = 8;
  d.m_Gravity = 9.5f;
  d.m_SpawnName = "Crate";
  d.m_SpawnNum = 3;
  d.m_ShakeRange = 2.5f;
  d.m_Duration = 0.75f;
  d.m_RepeatMin = 1.0f;
  d.m_RepeatMax = 2.0f;
  // The first child has a folder, which the writer drops: the expected text holds child.psys
  // alone.
  d.m_ChildPsys = {"C:\\fx\\child.psys", "other.psys"};
  ASSERT_EQ(Saved(d), kEveryField);

  ParticleSystemDescriptor back;
  ASSERT_TRUE(Load(kEveryField, &back));
  std::string expected = kEveryField;
  // The reader ignores the batch size in the file and leaves 512, so this one line differs after
  // the round trip. 15 is the length of the text replaced.
  expected.replace(expected.find("Batch Size = 64"), 15, "Batch Size = 512");
  EXPECT_EQ(Saved(back), expected) << "every field but the batch size comes back";
  EXPECT_EQ(back.m_SourceBlend, -1);

  // Empty optional names write no line; floats keep six decimals.
  ParticleSystemDescriptor plain;
  // Has seven decimals, one more than is written: the last is rounded, not cut, which gives
  // 0.123457.
  plain.m_Gravity = 0.1234567f;
  const std::string text = Saved(plain);
  EXPECT_EQ(text.find("sSoundname"), std::string::npos);
  EXPECT_EQ(text.find("sFXname"), std::string::npos);
  EXPECT_EQ(text.find("sSpawnName"), std::string::npos);
  // The texture name is no optional one: its line is written even when it holds the default.
  EXPECT_NE(text.find("sTextureName = default.tga\n"), std::string::npos);
  EXPECT_NE(text.find("Gravity = 0.123457\n"), std::string::npos);
  EXPECT_EQ(FloatToText(-1.0f), "-1.000000");
  EXPECT_EQ(UIntToText(4294967295u), "4294967295");
}

TEST_F(PsysFileTest, GeneratedDemoFilesReadAndWriteTheirOwnBytes) {
  // With an empty list the loop below would check nothing and the test would still pass.
  ASSERT_FALSE(demoparticles::kSystems.empty());
  for (const demoparticles::System& s : demoparticles::kSystems) {
    SCOPED_TRACE(s.name);
    const std::string path = vmtest::DataDir() + "/effects/" + s.name;
    const std::string bytes = vmtest::ReadFile(path);
    ASSERT_FALSE(bytes.empty());
    ParticleSystemDescriptor d;
    ASSERT_TRUE(LoadParticleSystemFile(&d, path));
    // Equal bytes demand that the files are in the writer's own form: its order of lines, six
    // decimals, and a batch size of 512, since the reader takes no other.
    EXPECT_EQ(Saved(d), bytes);
    EXPECT_EQ(d.m_TextureName, s.sprite);
    EXPECT_EQ(d.m_SoundName, s.sound);
    // Capacity near what the system needs: its emission over the longest life (or burst: a
    // one-shot's own, which emits in the updates its timer starts above 0, at most one step of
    // 0.05 s more; any other's up to the 2 s a prop's effect point gives).
    const float emitted = d.m_MaxLife / d.m_EmitRate;
    // A one-shot has a duration and no repeat; repeat times below 0.0001 count as zero.
    const bool oneShot = d.m_Duration > 0.0f && d.m_RepeatMin < 0.0001f && d.m_RepeatMax < 0.0001f;
    const float burst = oneShot ? d.m_Duration + 0.05f : 2.0f;
    // The smaller of the two counts is enough, since a system holds no more than it emits in one
    // life or in one burst. With a life of 2 s, a particle every 0.02 s and a one-shot of 0.5 s,
    // that is min(100, 0.55 / 0.02 = 27.5), so 28 particles will do.
    EXPECT_GE((float)d.m_MaxParticles, std::min(emitted, burst / d.m_EmitRate));
    EXPECT_LE(d.m_MaxParticles, 200);
    EXPECT_TRUE(vmtest::FileExists(vmtest::DataDir() + "/effects/Textures/" + s.sprite));
  }
}

}  // namespace
