// Movie files through the movie layer as the player of the logos and cut-scenes uses it: open,
// then the first frames decoded and copied into a texture-sized buffer.
#include <vector>

#include "fuzzkit.h"
#include "platform/video/video.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzkit::WriteScratch("movie.bik", data, size);
  VidMovie* movie = VidOpen(path.c_str());
  if (!movie) return 0;
  const int w = VidWidth(movie), h = VidHeight(movie);
  std::vector<uint8_t> texture((size_t)w * (size_t)h * 4);
  for (int i = 0; i < 8 && VidCurrentFrame(movie) <= VidFrameCount(movie); ++i) {
    if (!VidDoFrame(movie)) break;
    VidCopyToBufferRect(movie, texture.data(), w * 4, h, 0, 0, 0, 0, w, h, kVidSurfaceBgrx | kVidCopyAll);
    VidNextFrame(movie);
  }
  VidClose(movie);
  return 0;
}
