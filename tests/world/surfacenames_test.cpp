/*
 * Checks how AssignImportSurfaces turns the surfaces of an imported model into attributes of its
 * faces and textures. The fixture resets the global import work area, then its helpers add
 * surfaces with matching tags and write faces that pick a surface by tag index. A test prepares
 * that state, runs the assignment and reads the results back from the same global arrays. The
 * cases cover name prefixes and bracketed suffixes, copied values, two surfaces sharing one
 * texture, and planar and cubic projection. Because the state is global, a test that builds a
 * second set of surfaces clears the work area first.
 */
#include "world/surfacenames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "world/lwoimport.h"

namespace {

// A work area of one quad in the plane z = 0 (the reader's orientation) whose tags each name a
// surface; textures index the import texture table.
class SurfaceAssignTest : public ::testing::Test {
protected:
  // The buffers are allocated first because the copy below writes into them. Five points are
  // copied but the count is 4: kEndPoint closes the list and is not a corner of the quad.
  void SetUp() override {
    AllocImportBuffers();
    ClearImportWorkArea();
    const Point3 points[] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, kEndPoint};
    memcpy(g_ImportPoints, points, sizeof points);
    g_ImportPointCount = 4;
    g_SunroomFound = 0;
  }
  void TearDown() override { ClearImportWorkArea(); }

  // Adds a surface and a tag of the same name, each at its own next free index, so after a clear
  // surface 0 goes with tag 0 and surface 1 with tag 1. The returned reference points into the
  // global array, which lets a test change fields until it calls AssignImportSurfaces. A name too
  // long for its array is cut by snprintf.
  ImportSurface& AddSurface(const std::string& name, int colourTexture = 0) {
    int i = g_ImportSurfaceCount++;
    ImportSurface& s = g_ImportSurfaces[i];
    snprintf(s.name, sizeof s.name, "%s", name.c_str());
    snprintf(g_ImportTags[g_ImportTagCount++], kImportNameSize, "%s", name.c_str());
    s.ColourTexture = (int16_t)colourTexture;
    // Neither 0 nor 3, the planar and cubic values that the projection test sets itself.
    s.Projection = 5;
    return s;
  }
  // Face f of the given corners with surface tag `tag`.
  void SetFace(int f, int tag, int corners = 4) {
    FaceRecord& face = g_ImportFaces[f];
    memset(&face, 0, sizeof face);
    // Corner k uses point k and a missing corner gets -1, so a triangle becomes 0, 1, 2, -1.
    for (int k = 0; k < 4; ++k) face.p[k] = k < corners ? k : -1;
    face.SurfaceTag = (int16_t)tag;
    // An end record with four -1 corners follows the face. The next SetFace overwrites it, so
    // faces have to be set in ascending order: setting a lower index again would cut the list
    // there, as the count becomes f + 1.
    FaceRecord& end = g_ImportFaces[f + 1];
    memset(&end, 0, sizeof end);
    end.p[0] = end.p[1] = end.p[2] = end.p[3] = -1;
    g_ImportFaceCount = f + 1;
  }
};

// The rows pin down the prefixes. After an a, a first digit 0 gives PassThrough and a second digit
// 0 gives ShotThrough, so a10 yields 0 and 1, while a2_x with its single digit stays plain. After
// a b the pierce level is the digit plus one: b2 gives 3. A leading r gives pass mode 1, u and ur
// give 10. The g forms share class 99 whatever their number, and the texture turns transparent for
// g and pa but not when r or u comes first.
TEST_F(SurfaceAssignTest, NamePrefixesSetFaceAndTextureAttributes) {
  struct Case {
    const char* name;
    int separatePass, passThrough, shotThrough, alphaFace, pierceLevel, passMode, surfaceClass, lFlag, fFlag, inactive;
    int col0, transparent, textureFFlag;
    const char* effectName;
  } cases[] = {
      // name             sep pass shot alpha pierce mode class l  f  inact col0 transp texF effect
      {"plain",            0,  0,   0,   0,    0,     0,   0,    0, 0, 0,    0,   0,     0,   ""},
      {"f_lamp",           0,  0,   0,   0,    0,     0,   0,    0, 1, 0,    0,   0,     1,   ""},
      {"SunRoom",          0,  1,   1,   0,    0,     0,   0,    0, 0, 1,    0,   0,     0,   ""},
      {"sunroom2",         0,  0,   0,   0,    0,     0,   0,    0, 0, 0,    0,   0,     0,   ""},
      {"e_Exit_01Room002", 0,  1,   1,   0,    0,     0,   0,    0, 0, 0,    0,   0,     0,   "e_Exit_01Room002"},
      {"a10_wall",         0,  0,   1,   1,    0,     0,   0,    0, 0, 0,    1,   0,     0,   ""},
      {"A00_Fence",        0,  1,   1,   1,    0,     0,   0,    0, 0, 0,    1,   0,     0,   ""},
      {"a11_x",            0,  0,   0,   1,    0,     0,   0,    0, 0, 0,    1,   0,     0,   ""},
      {"a2_x",             0,  0,   0,   0,    0,     0,   0,    0, 0, 0,    0,   0,     0,   ""},
      {"b0_glass",         1,  0,   1,   0,    1,     0,   0,    0, 0, 0,    0,   0,     0,   ""},
      {"b2_glass",         1,  0,   1,   0,    3,     0,   0,    0, 0, 0,    0,   0,     0,   ""},
      {"B3",               1,  0,   1,   0,    4,     0,   0,    0, 0, 0,    0,   0,     0,   ""},
      {"pa01_grid",        1,  1,   0,   0,    0,     0,   0,    0, 0, 0,    0,   1,     0,   ""},
      {"ra00_x",           1,  1,   1,   0,    0,     1,   0,    0, 0, 0,    0,   0,     0,   ""},
      {"ua11_x",           1,  0,   0,   0,    0,     10,  0,    0, 0, 0,    0,   0,     0,   ""},
      {"ura10_x",          1,  0,   1,   0,    0,     10,  0,    0, 0, 0,    0,   0,     0,   ""},
      {"g100_x",           1,  1,   0,   0,    0,     0,   99,   0, 0, 0,    0,   1,     0,   ""},
      {"g100x",            1,  1,   0,   0,    0,     0,   99,   0, 0, 0,    0,   1,     0,   ""},
      {"G25_x",            1,  1,   0,   0,    0,     0,   99,   0, 0, 0,    0,   1,     0,   ""},
      {"g50_x",            1,  1,   0,   0,    0,     0,   99,   0, 0, 0,    0,   1,     0,   ""},
      {"g75_x",            1,  1,   0,   0,    0,     0,   99,   0, 0, 0,    0,   1,     0,   ""},
      {"g_x",              1,  1,   0,   0,    0,     0,   99,   0, 0, 0,    0,   1,     0,   ""},
      {"rg_x",             1,  1,   0,   0,    0,     1,   99,   0, 0, 0,    0,   0,     0,   ""},
      {"ug_x",             1,  1,   0,   0,    0,     10,  99,   0, 0, 0,    0,   0,     0,   ""},
      {"urg_x",            1,  1,   0,   0,    0,     10,  99,   0, 0, 0,    0,   0,     0,   ""},
      {"v_x",              1,  1,   0,   0,    0,     0,   99,   0, 0, 0,    0,   0,     0,   ""},
      {"rv_x",             1,  1,   0,   0,    0,     1,   99,   0, 0, 0,    0,   0,     0,   ""},
      {"uv_x",             1,  1,   0,   0,    0,     10,  99,   0, 0, 0,    0,   0,     0,   ""},
      {"urv_x",            1,  1,   0,   0,    0,     10,  99,   0, 0, 0,    0,   0,     0,   ""},
      {"l_x",              0,  0,   0,   0,    0,     0,   0,    1, 0, 0,    0,   0,     0,   ""},
      {"rl_x",             0,  0,   0,   0,    0,     1,   0,    1, 0, 0,    0,   0,     0,   ""},
      {"ul_x",             0,  0,   0,   0,    0,     10,  0,    1, 0, 0,    0,   0,     0,   ""},
      {"url_x",            0,  0,   0,   0,    0,     10,  0,    1, 0, 0,    0,   0,     0,   ""},
  };
  // Each row rebuilds the work area, so its one surface and tag take index 0 again, which
  // SetFace(0, 0) relies on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearImportWorkArea();
    g_ImportPointCount = 4;
    g_SunroomFound = 0;
    AddSurface(c.name);
    SetFace(0, 0);
    AssignImportSurfaces();
    const FaceRecord& f = g_ImportFaces[0];
    // The default colour texture of AddSurface is 0, so the flags kept per texture land in record
    // 0.
    const TextureRecord& t = g_ImportTextures[0];
    EXPECT_EQ(f.SeparatePass, c.separatePass);
    EXPECT_EQ(f.PassThrough, c.passThrough);
    EXPECT_EQ(f.ShotThrough, c.shotThrough);
    EXPECT_EQ(f.AlphaFace, c.alphaFace);
    EXPECT_EQ(f.PierceLevel, c.pierceLevel);
    EXPECT_EQ(f.PassMode, c.passMode);
    EXPECT_EQ(f.SurfaceClass, c.surfaceClass);
    EXPECT_EQ(f.LFlag, c.lFlag);
    EXPECT_EQ(f.FFlag, c.fFlag);
    EXPECT_EQ(f.Inactive, c.inactive);
    EXPECT_EQ(t.Col0, c.col0);
    EXPECT_EQ(t.Transparent, c.transparent);
    EXPECT_EQ(t.FFlag, c.textureFFlag);
    EXPECT_STREQ(f.EffectName, c.effectName);
    // The inactive column serves twice: only the SunRoom row holds 1, and that row also raises
    // this global.
    EXPECT_EQ(g_SunroomFound, c.inactive);
    EXPECT_EQ(f.HasUV, 1);
  }
}

TEST_F(SurfaceAssignTest, SurfaceValuesAndMaterialTagsAreCopied) {
  ImportSurface& s = AddSurface("floor[metalbarrel]", 3);
  s.SpecularTexture = 4;
  s.BumpTexture = 5;
  s.ReflectionTexture = 6;
  s.SmoothAngle = 0.5f;
  // Has to come out as DoubleSided 1; the second surface leaves Sidedness alone and gives 0.
  s.Sidedness = 3;
  s.Reflection = 0.5f;
  s.Colour[0] = 10;
  s.Colour[1] = 20;
  s.Colour[2] = 30;
  ImportSurface& dull = AddSurface("glass[glass]", -1);
  // Not zero, yet ReflectionOn is expected to stay 0, while the 0.5 of the first surface switches
  // it on.
  dull.Reflection = 0.02f;
  SetFace(0, 0);
  SetFace(1, 1, 3);
  SetFace(2, -1);
  SetFace(3, 9);  // a tag the file does not have
  // A marker, written after SetFace because that zeroes the record. It survives only if the
  // assignment passes over the face with tag -1.
  g_ImportFaces[2].ColourTexture = 77;
  AssignImportSurfaces();

  const FaceRecord& f = g_ImportFaces[0];
  EXPECT_EQ(f.ColourTexture, 3);
  EXPECT_EQ(f.SpecularTexture, 4);
  EXPECT_EQ(f.BumpTexture, 5);
  EXPECT_EQ(f.ReflectionTexture, 6);
  EXPECT_FLOAT_EQ(f.SmoothAngle, 0.5f);
  EXPECT_EQ(f.DoubleSided, 1);
  EXPECT_EQ(f.ReflectionOn, 1);
  EXPECT_FLOAT_EQ(f.Reflection, 0.5f);
  EXPECT_EQ(f.Colour[2], 30);
  EXPECT_EQ(f.SpecialShader, -1);
  // The word in brackets picks the material: metalbarrel gives impact material 2 and shader -1,
  // glass gives 5 and shader 4.
  EXPECT_EQ(f.ImpactMaterial, 2);
  // Texture 3 is the colour texture of the surface, and its record receives the other three map
  // indices too.
  EXPECT_EQ(g_ImportTextures[3].SpecularTexture, 4);
  EXPECT_EQ(g_ImportTextures[3].BumpTexture, 5);
  EXPECT_EQ(g_ImportTextures[3].ReflectionTexture, 6);

  const FaceRecord& glass = g_ImportFaces[1];
  EXPECT_EQ(glass.ReflectionOn, 0);
  EXPECT_EQ(glass.DoubleSided, 0);
  EXPECT_EQ(glass.SpecialShader, 4);
  EXPECT_EQ(glass.ImpactMaterial, 5);
  // Faces without a surface keep their values.
  EXPECT_EQ(g_ImportFaces[2].ColourTexture, 77);
  EXPECT_EQ(g_ImportFaces[2].HasUV, 0);
  EXPECT_EQ(g_ImportFaces[3].HasUV, 0);
}

// Both surfaces use texture 0 and the faces are handled in order. With pa00_grid first, face 0
// sets the flag and face 1 writes it back to 0; with the order swapped it ends at 1. The
// assignment must therefore write zeros as well as ones.
TEST_F(SurfaceAssignTest, TheLastFaceOfATextureDecidesItsTransparency) {
  AddSurface("pa00_grid", 0);
  AddSurface("grid", 0);
  SetFace(0, 0);
  SetFace(1, 1);
  AssignImportSurfaces();
  EXPECT_EQ(g_ImportTextures[0].Transparent, 0);
  ClearImportWorkArea();
  g_ImportPointCount = 4;
  AddSurface("grid", 0);
  AddSurface("pa00_grid", 0);
  SetFace(0, 0);
  SetFace(1, 1);
  AssignImportSurfaces();
  EXPECT_EQ(g_ImportTextures[0].Transparent, 1);
}

// Along z the expected values follow u = (x + centre x) / size x + 0.5 and v = -((y + centre y) /
// size y + 0.5). In the centred row x = 2 gives (2 + 1) / 2 + 0.5 = 2. Along x, u comes from z
// with the centre subtracted: (4 - 2) / 4 + 0.5 = 1. A size of 0 yields 0 instead of a division.
// The tie row has a normal of (1, 1, 1) and so uses the z formula.
TEST_F(SurfaceAssignTest, PlanarAndCubicProjectionsGiveCornerCoordinates) {
  struct Case {
    const char* what;
    int projection, axis;
    Point3 p[3];
    float centre[3], size[3];
    float uv[6];  // corners 0..2
  } cases[] = {
      {"planar z", 0, 2, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {0, 0, 0}, {2, 2, 2}, {0.5f, -0.5f, 1.5f, -0.5f, 0.5f, -1.5f}},
      {"planar z centred", 0, 2, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {1, 1, 0}, {2, 2, 2},
       {1.0f, -1.0f, 2.0f, -1.0f, 1.0f, -2.0f}},
      {"planar x", 0, 0, {{0, 0, 0}, {0, 2, 0}, {0, 0, 4}}, {0, 0, 2}, {1, 2, 4}, {0.0f, -0.5f, 0.0f, -1.5f, 1.0f, -0.5f}},
      {"planar y", 0, 1, {{0, 0, 0}, {2, 0, 0}, {0, 0, 4}}, {0, 0, 0}, {2, 1, 4}, {0.5f, -0.5f, 1.5f, -0.5f, 0.5f, 0.5f}},
      // Cubic: the normal's largest component picks the axis, z on ties.
      {"cubic x", 3, -1, {{0, 0, 0}, {0, 2, 0}, {0, 0, 4}}, {0, 0, 2}, {1, 2, 4}, {0.0f, -0.5f, 0.0f, -1.5f, 1.0f, -0.5f}},
      {"cubic y", 3, -1, {{0, 0, 0}, {2, 0, 0}, {0, 0, 4}}, {0, 0, 0}, {2, 1, 4}, {0.5f, -0.5f, 1.5f, -0.5f, 0.5f, 0.5f}},
      {"cubic tie", 3, -1, {{0, 0, 0}, {1, -1, 0}, {0, 1, -1}}, {0, 0, 0}, {1, 1, 1}, {0.5f, -0.5f, 1.5f, 0.5f, 0.5f, -1.5f}},
      {"zero size", 0, 2, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearImportWorkArea();
    memcpy(g_ImportPoints, c.p, sizeof c.p);
    // The triangle has only three points, so the end marker moves down to index 3.
    g_ImportPoints[3] = kEndPoint;
    g_ImportPointCount = 3;
    ImportSurface& s = AddSurface("wall", -1);
    s.Projection = c.projection;
    s.Axis = (int16_t)c.axis;
    memcpy(s.TextureCentre, c.centre, sizeof c.centre);
    memcpy(s.TextureSize, c.size, sizeof c.size);
    SetFace(0, 0, 3);
    AssignImportSurfaces();
    const FaceRecord& f = g_ImportFaces[0];
    EXPECT_EQ(f.ProjectedUV, 1);
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(f.UV[i], c.uv[i]) << i;
  }
  // A planar axis outside 0..2 leaves the coordinates to the maps.
  ClearImportWorkArea();
  ImportSurface& s = AddSurface("wall", -1);
  s.Projection = 0;
  s.Axis = 7;
  SetFace(0, 0, 3);
  AssignImportSurfaces();
  // Only the flag is checked, so the points need no new values after the clear. Even the zero size
  // row above ends with 1 here.
  EXPECT_EQ(g_ImportFaces[0].ProjectedUV, 0);
}

}  // namespace
