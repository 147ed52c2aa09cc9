// Object files (the level import's "FORM"/"QOBJ" form, also the path field's faces) as the
// level load reads them; an object that loads is written, read and written again, and the two
// files must agree.
#include "fuzzkit.h"
#include "world/gametextures.h"
#include "world/objectfile.h"
#include "world/records.h"
#include "writereadwrite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzkit::WriteScratch("object.brk", data, size);
  static ObjectType object;
  if (LoadObject(path.c_str(), &object, 0)) fuzzkit::CheckObjectWriteReadWrite(&object);
  FreeTextureSet(&object);
  return 0;
}
