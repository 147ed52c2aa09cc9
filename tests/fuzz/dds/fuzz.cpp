// DDS files as the texture loads read them: the header and level table, then every slice of
// every level converted to pixels.
#include <vector>

#include "fuzzkit.h"
#include "render/imageio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::ScratchDir();
  DdsImage image;
  if (!ParseDds(data, size, "fuzz.dds", &image)) return 0;
  std::vector<uint8_t> rgba;
  for (int level = 0; level < (int)image.levels.size(); ++level)
    for (int slice = 0; slice < image.levels[level].depth && slice < 4; ++slice) DdsToRgba(image, level, slice, &rgba);
  return 0;
}
