// TGA files through every reader the game has for them: the texture loads' check and decode,
// the general decoder (run-length types, grey images) and the fonts' and console's tga_t.
#include <vector>

#include "fuzzkit.h"
#include "render/imageio.h"
#include "shell/utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::ScratchDir();
  TgaPicture picture;
  DecodeTga(data, size, "fuzz.tga", &picture);

  TgaHeader header;
  if (CheckTrueColourTga(data, size, "fuzz.tga", &header)) {
    std::vector<uint8_t> pixels((size_t)header.width * (size_t)header.height * 4);
    DecodeTrueColourTga(data, size, "fuzz.tga", header, pixels.data());
  }

  tga_t image;
  if (image.LoadFromMemory(data, size) == kTgaLoaded) {
    std::vector<uint16_t> out((size_t)image.pixelCount);
    image.To16Bit(out.data(), out.size() * 2);
    uint8_t* copy = image.CopyPixels(image.pixels, image.pixelCount);
    if (copy) SafeFree(copy);
    image.Release();
  }
  return 0;
}
