// Object files (the level import's "FORM"/"QOBJ" form, also the path field's faces) as the
// level load reads them.
#include "fuzzkit.h"
#include "world/gametextures.h"
#include "world/objectfile.h"
#include "world/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzkit::WriteScratch("object.brk", data, size);
  static ObjectType object;
  LoadObject(path.c_str(), &object, 0);
  FreeTextureSet(&object);
  return 0;
}
