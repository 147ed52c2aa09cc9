/*
 * Checks the tables that map each world record between its file image and its memory form, and the
 * conversions driven by them. One list of layouts feeds both the tiling test and the swap round
 * trip, so a layout added there gets both. The image tests write a record out, look at single
 * bytes of the image and read it back over junk-filled memory. The list tests cover the end
 * element, which stops both conversion and counting, and the last test checks a face's indices
 * against the tables they point into.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "world/records.h"

namespace {

// Returns null for an unknown name, so callers must check before using the result.
const FieldLayout* FindField(const RecordLayout& layout, const char* name) {
  for (size_t i = 0; i < layout.fieldCount; ++i)
    if (!strcmp(layout.fields[i].name, name)) return &layout.fields[i];
  return nullptr;
}

// Bytes one element takes in memory. This is kept apart from FieldFileSize because pointers, marks
// and clocks are wider in memory than in the image on a 64-bit build. A new kind needs its own
// case: the 0 at the end would give its field no extent, and the overlap check would not notice a
// neighbour lying on top of it.
size_t MemoryElementSize(const FieldLayout& f) {
  switch (f.kind) {
    case FieldKind::Int32: return 4;
    case FieldKind::Int16: return 2;
    case FieldKind::Bytes: return 1;
    case FieldKind::Pointer: return sizeof(void*);
    case FieldKind::Mark: return sizeof(intptr_t);
    case FieldKind::Clock: return sizeof(int64_t);
  }
  return 0;
}

struct LayoutCase {
  const RecordLayout* layout;
  size_t imageSize;   // the size the file format gives the record
  size_t memorySize;  // sizeof the memory record
};

// The image sizes are written out as numbers rather than taken from the layouts, so a change to a
// layout cannot quietly change what it is checked against.
const LayoutCase kLayouts[] = {
    {&kFaceLayout, 476, sizeof(FaceRecord)},           {&kRoomLayout, 28204, sizeof(RoomRecord)},
    {&kTextureLayout, 712, sizeof(TextureRecord)},     {&kLightmapLayout, 548, sizeof(LightmapRecord)},
    {&kLightLayout, 56, sizeof(LightRecord)},          {&kCompactFaceLayout, 72, sizeof(CompactFace)},
};

// Every byte of the file image belongs to exactly one field, and every memory field lies
// inside its record without overlapping another.
TEST(RecordLayouts, FieldsTileTheImageAndFitTheMemoryRecord) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.layout->name);
    EXPECT_EQ(c.layout->imageSize, c.imageSize);
    // Pointers are sorted instead of the fields, which leaves the tables alone and lets them list
    // fields in any order.
    std::vector<const FieldLayout*> fields;
    for (size_t i = 0; i < c.layout->fieldCount; ++i) fields.push_back(&c.layout->fields[i]);
    std::sort(fields.begin(), fields.end(), [](auto a, auto b) { return a->fileOffset < b->fileOffset; });
    // First image byte not yet claimed. Comparing for equality catches a gap as well as an
    // overlap: deviceTexture of a texture starts at 180 and takes 4 bytes, so the next field must
    // start at 184.
    size_t next = 0;
    for (const FieldLayout* f : fields) {
      EXPECT_EQ(f->fileOffset, next) << f->name;
      next = f->fileOffset + FieldFileSize(*f) * f->count;
    }
    EXPECT_EQ(next, c.imageSize);

    // Sorted again because the order in memory need not be the order in the image.
    std::sort(fields.begin(), fields.end(), [](auto a, auto b) { return a->memOffset < b->memOffset; });
    size_t memNext = 0;
    for (const FieldLayout* f : fields) {
      // Only overlap is an error here, since alignment padding may leave holes between memory
      // fields.
      EXPECT_GE(f->memOffset, memNext) << f->name;
      memNext = f->memOffset + MemoryElementSize(*f) * f->count;
    }
    EXPECT_LE(memNext, c.memorySize);
  }
}

// Offsets and byte order of named fields, as the file format gives them.
TEST(RecordLayouts, NamedFieldsSitAtTheirFileOffsets) {
  struct Row {
    const RecordLayout* layout;
    const char* field;
    uint32_t offset;
    // True when the field is stored big-endian in the image, false when its bytes keep
    // little-endian order or have no order to swap.
    bool converted;
  };
  const Row rows[] = {
      {&kFaceLayout, "p", 0, true},                {&kFaceLayout, "ColourTexture", 20, true},
      {&kFaceLayout, "BumpTexture", 24, false},    {&kFaceLayout, "Inactive", 44, true},
      {&kFaceLayout, "Colour", 100, true},         {&kFaceLayout, "SurfaceClass", 122, true},
      {&kFaceLayout, "LightmapSlot", 126, true},   {&kFaceLayout, "UV", 132, true},
      {&kFaceLayout, "EdgePlanes", 168, true},     {&kFaceLayout, "MatchMark", 264, false},
      {&kFaceLayout, "CornerNormals", 284, true},  {&kFaceLayout, "LFlag", 340, true},
      {&kFaceLayout, "PierceLevel", 354, true},    {&kFaceLayout, "LightmapUV", 360, false},
      {&kFaceLayout, "EffectName", 452, false},    {&kRoomLayout, "faces", 4, false},
      {&kRoomLayout, "EditorValue", 16, true},     {&kRoomLayout, "Box", 20, true},
      {&kRoomLayout, "visibleRooms", 52, true},    {&kRoomLayout, "Values256", 256, true},
      {&kRoomLayout, "name", 424, false},          {&kRoomLayout, "ExitCorners", 492, false},
      {&kRoomLayout, "PortalState", 3692, false},  {&kRoomLayout, "Sunroom", 4180, false},
      {&kRoomLayout, "Surfaces", 4184, false},     {&kRoomLayout, "LightmapSurface", 28192, false},
      {&kRoomLayout, "Rebuild", 28200, false},     {&kTextureLayout, "BumpTexture", 12, true},
      {&kTextureLayout, "Transparent", 112, true}, {&kTextureLayout, "deviceTexture", 180, false},
      {&kTextureLayout, "Value184", 184, true},    {&kTextureLayout, "PixelFormat", 188, true},
      {&kTextureLayout, "name", 196, false},       {&kLightmapLayout, "slot", 8, true},
      {&kLightmapLayout, "name", 32, false},       {&kLightmapLayout, "deviceTexture", 544, false},
      {&kLightLayout, "radius", 12, true},         {&kLightLayout, "colour", 16, true},
      {&kLightLayout, "startTime", 28, true},      {&kLightLayout, "Runtime52", 52, false},
      {&kCompactFaceLayout, "ColourTexture", 6, true}, {&kCompactFaceLayout, "Colour", 32, false},
      {&kCompactFaceLayout, "Normals", 36, false},
  };
  for (const Row& r : rows) {
    const FieldLayout* f = FindField(*r.layout, r.field);
    // ASSERT rather than EXPECT, because the lines below dereference f.
    ASSERT_NE(f, nullptr) << r.layout->name << "." << r.field;
    EXPECT_EQ(f->fileOffset, r.offset) << r.layout->name << "." << r.field;
    EXPECT_EQ(f->converted, r.converted) << r.layout->name << "." << r.field;
  }
}

// Both readers put the value together byte by byte, so the result does not depend on the byte
// order of the machine running the test.
uint32_t BE32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
uint32_t LE32(const uint8_t* p) { return (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0]; }
// Copies the bits out, so floats are compared exactly and without an aliasing cast.
uint32_t FloatBits(float f) {
  uint32_t v;
  memcpy(&v, &f, 4);
  return v;
}

TEST(RecordImages, FaceFieldsKeepTheirByteOrderAndComeBack) {
  FaceRecord face{};
  face.p[0] = 1;
  face.p[1] = 2;
  face.p[2] = 3;
  face.p[3] = -1;  // a triangle
  face.BumpTexture = 0x01020304;
  face.Colour[0] = 200;
  face.Colour[3] = 0x0506;
  face.LightmapSlot = 0x1234;
  face.UV[1] = 0.25f;
  face.LightmapUV[0] = 0.5f;
  strcpy(face.EffectName, "e_door");
  uint8_t image[kFaceImageSize];
  RecordToImage(kFaceLayout, &face, image, true);
  EXPECT_EQ(BE32(image + 0), 1u);
  EXPECT_EQ(BE32(image + 12), 0xFFFFFFFFu);
  EXPECT_EQ(LE32(image + 24), 0x01020304u);
  // Colour values are 16 bits wide: 200 is 0x00C8, so big-endian order puts 0 at 100 and 200 at
  // 101. The fourth value starts at 100 + 3 * 2 = 106.
  EXPECT_EQ(image[100], 0);
  EXPECT_EQ(image[101], 200);
  EXPECT_EQ(image[106], 0x06);  // the fourth colour value stays little-endian
  EXPECT_EQ(image[126], 0x12);
  EXPECT_EQ(image[127], 0x34);
  // UV starts at 132, so its second float is at 136.
  EXPECT_EQ(BE32(image + 136), FloatBits(0.25f));
  EXPECT_EQ(LE32(image + 360), FloatBits(0.5f));
  EXPECT_STREQ((const char*)image + 452, "e_door");

  FaceRecord back;
  // Junk fill: a byte that RecordFromImage fails to write stays 0xCD and makes the memcmp below
  // fail.
  memset(&back, 0xCD, sizeof back);
  RecordFromImage(kFaceLayout, image, &back, true);
  EXPECT_EQ(memcmp(&back, &face, sizeof face), 0);
}

// Pointers never reach a file; pixel-block fields keep only their marks; 64-bit clocks keep
// their low 32 bits.
TEST(RecordImages, PointersMarksAndClocks) {
  // Only supplies an address that is not null; nothing here reads it as a texture.
  static uint8_t pixels[16];
  TextureRecord texture{};
  texture.data = reinterpret_cast<intptr_t>(pixels);
  texture.deviceTexture = reinterpret_cast<GfxTexture*>(pixels);
  texture.Source16 = pixels;
  texture.width = 64;
  uint8_t image[kTextureImageSize];
  RecordToImage(kTextureLayout, &texture, image, true);
  EXPECT_EQ(LE32(image + 0), 1u);  // a block is stored as "in use"
  EXPECT_EQ(LE32(image + 68), 0u);
  EXPECT_EQ(LE32(image + 180), 0u);
  EXPECT_EQ(BE32(image + 4), 64u);
  TextureRecord back;
  // With this fill the null pointers expected below can only come from RecordFromImage.
  memset(&back, 0x5A, sizeof back);
  RecordFromImage(kTextureLayout, image, &back, true);
  // The address cannot be recovered from the image, so a block in use comes back as this mark.
  EXPECT_EQ(back.data, kSlotOnDevice);
  EXPECT_EQ(back.deviceTexture, nullptr);
  EXPECT_EQ(back.Source16, nullptr);

  // Only the mark at offset 0 is replaced each time. -1 reads as the end and 0 as empty, while 1
  // and 12345 both read as on the device.
  for (int32_t stored : {-1, 0, 1, 12345}) {
    uint32_t w = (uint32_t)stored;
    memcpy(image, &w, 4);
    RecordFromImage(kTextureLayout, image, &back, true);
    EXPECT_EQ(back.data, stored == -1 ? kSlotEnd : stored == 0 ? kSlotEmpty : kSlotOnDevice) << stored;
  }

  LightRecord light{};
  light.startTime = 0x123456789LL;
  uint8_t lightImage[kLightImageSize];
  RecordToImage(kLightLayout, &light, lightImage, true);
  // 0x123456789 needs 33 bits; the leading 1 is dropped.
  EXPECT_EQ(BE32(lightImage + 28), 0x23456789u);
  light.startTime = 0xFFFFFFFFLL;
  RecordToImage(kLightLayout, &light, lightImage, true);
  LightRecord lightBack;
  RecordFromImage(kLightLayout, lightImage, &lightBack, true);
  // The stored 32 bits are sign-extended on reading, so 0xFFFFFFFF returns as -1 and not as
  // 4294967295.
  EXPECT_EQ(lightBack.startTime, -1);
}

TEST(RecordImages, ConvertingTwiceRestoresEveryImage) {
  // A fixed seed gives the same images on every run.
  std::mt19937 random(7);
  for (const LayoutCase& c : kLayouts) {
    std::vector<uint8_t> image(c.imageSize);
    for (uint8_t& b : image) b = (uint8_t)random();
    std::vector<uint8_t> copy = image;
    SwapRecordImage(*c.layout, image.data());
    // Without this check a swap that did nothing would pass the round trip.
    EXPECT_NE(image, copy) << c.layout->name;
    SwapRecordImage(*c.layout, image.data());
    EXPECT_EQ(image, copy) << c.layout->name;
  }
}

// Elements before the end are converted; the end element keeps memory byte order.
TEST(RecordLists, EndElementsKeepMemoryOrder) {
  const Point3 points[3] = {{1.0f, 2.0f, 3.0f}, kEndPoint, {4.0f, 5.0f, 6.0f}};
  uint8_t image[36];
  PointListToImage(points, 3, image);
  EXPECT_EQ(BE32(image), FloatBits(1.0f));
  // -1.0f is 0xBF800000, shown here with its lowest byte first.
  const uint8_t endBytes[4] = {0x00, 0x00, 0x80, 0xBF};
  for (int k = 0; k < 3; ++k) EXPECT_EQ(memcmp(image + 12 + 4 * k, endBytes, 4), 0);
  EXPECT_EQ(LE32(image + 24), FloatBits(4.0f));  // behind the end: memory order
  Point3 back[3];
  PointListFromImage(image, 3, back);
  // The reader must find the end by itself and stop swapping there, or the third point would come
  // back with its bytes reversed.
  EXPECT_EQ(memcmp(back, points, sizeof points), 0);

  FaceRecord faces[2] = {};
  faces[0].p[0] = 7;
  // A first corner of -1 marks the end of a face list.
  faces[1].p[0] = -1;
  faces[1].SurfaceClass = 1;
  uint8_t faceImage[2 * kFaceImageSize];
  FaceListToImage(faces, 2, faceImage);
  EXPECT_EQ(BE32(faceImage), 7u);
  // Had the record been converted, the 1 would start with a zero byte here.
  EXPECT_EQ(faceImage[kFaceImageSize + 122], 1);  // end record unconverted

  LightRecord lights[2] = {};
  lights[0].radius = 10.0f;
  // A negative radius ends a light list; the radius lies at offset 12 of each record.
  lights[1].radius = -1.0f;
  uint8_t lightImage[2 * kLightImageSize];
  LightListToImage(lights, 2, lightImage);
  EXPECT_EQ(BE32(lightImage + 12), FloatBits(10.0f));
  EXPECT_EQ(LE32(lightImage + kLightImageSize + 12), FloatBits(-1.0f));
  LightRecord lightsBack[2];
  LightListFromImage(lightImage, 2, lightsBack);
  EXPECT_EQ(lightsBack[0].radius, 10.0f);
  EXPECT_TRUE(IsEndLight(lightsBack[1]));
}

TEST(RecordLists, CountsStopAtTheEndMarkOrTheCapacity) {
  const Point3 empty[1] = {kEndPoint};
  // The end element itself is not counted.
  EXPECT_EQ(CountPoints(empty, 1), 0);
  // With no end mark, the capacity is what keeps the count inside the array.
  const Point3 noEnd[2] = {{0, 0, 0}, {1, 1, 1}};
  EXPECT_EQ(CountPoints(noEnd, 2), 2);
  FaceRecord faces[2] = {};
  faces[0].p[0] = -1;
  EXPECT_EQ(CountFaces(faces, 2), 0);
  // Index 0 is a valid corner, so neither face is an end and the count runs to the capacity.
  faces[0].p[0] = 0;
  faces[1].p[0] = 0;
  EXPECT_EQ(CountFaces(faces, 2), 2);
}

TEST(RecordChecks, FaceIndicesAgainstPointsAndTables) {
  struct Case {
    int32_t p[4];
    int32_t colour, specular;
    uint16_t lightmap;
    bool good;
  };
  // Each face is checked against 4 points, so corners run from 0 to 3. The fourth corner may also
  // be -1, but -2 is refused there too. A negative colour texture is refused while a negative
  // specular one is accepted.
  const Case cases[] = {
      {{0, 1, 2, 3}, 0, -1, 0, true},       // a quad
      {{0, 1, 2, -1}, 0, -1, 0, true},      // a triangle
      {{0, 1, 4, -1}, 0, -1, 0, false},     // beyond the 4 points
      {{0, -2, 2, -1}, 0, -1, 0, false},
      {{0, 1, 2, -2}, 0, -1, 0, false},
      {{0, 1, 2, 3}, 5000, -1, 0, false},   // beyond the texture table
      {{0, 1, 2, 3}, -2, -1, 0, false},
      {{0, 1, 2, 3}, 0, -7, 0, true},       // negative specular means none
      {{0, 1, 2, 3}, 0, -1, 1500, false},   // beyond the lightmap table
  };
  for (const Case& c : cases) {
    FaceRecord f{};
    memcpy(f.p, c.p, sizeof f.p);
    f.ColourTexture = c.colour;
    f.SpecularTexture = c.specular;
    f.LightmapSlot = c.lightmap;
    // CheckFaceIndices returns null for a good face, so the comparison turns its result into the
    // expected flag.
    EXPECT_EQ(CheckFaceIndices(f, 4) == nullptr, c.good) << c.p[0] << c.p[1] << c.p[2] << c.p[3] << " " << c.colour;
  }
}

}  // namespace
