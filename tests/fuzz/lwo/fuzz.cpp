// LightWave objects (LWO2) through both readers: the animated models' reader and the level
// import's conversion into an object file, whose result is then read back as the level load
// reads it and, when it loads, written, read and written again (the two files must agree).
// The level load's quick look for faces must answer what the conversion made: faces or none.
#include <cstdio>
#include <cstdlib>

#include "anim/lwo.h"
#include "fuzzkit.h"
#include "world/lwoimport.h"
#include "world/gametextures.h"
#include "world/objectfile.h"
#include "world/records.h"
#include "writereadwrite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzkit::WriteScratch("object.lwo", data, size);
  {
    Lwo model;
    model.Load(path.c_str());
    model.Release();
  }
  char outName[1024] = "";
  if (ConvertLwoToObjectFile(path.c_str(), "fuzzobject", 0, outName, sizeof outName) >= 0) {
    // The level load's first look at a room object answers what the conversion made of it:
    // it never refuses one that gives faces, nor takes one that gives none.
    const bool madeFaces = g_ImportFaceCount > 0;
    if (LwoObjectHoldsFaces(data, size) != madeFaces) {
      fprintf(stderr, madeFaces ? "LwoObjectHoldsFaces says no faces, the conversion gave some\n"
                                : "LwoObjectHoldsFaces says faces, the conversion gave none\n");
      abort();
    }
    static ObjectType object;
    if (LoadObject(outName, &object, 0)) fuzzkit::CheckObjectWriteReadWrite(&object);
    FreeTextureSet(&object);
  }
  return 0;
}
