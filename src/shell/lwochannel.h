// The channel that an image block of a LightWave surface feeds, read from the CHAN sub-chunk of
// its header. Both LightWave object readers (the level import and the model reader) place a
// block's image and texture mapping by it.
#pragma once

enum class LwoChannel {
  kNone,          // a block that is not an image block (procedural, gradient, shader)
  kColour,        // COLR: the colour texture, its UV map and projection
  kSpecular,      // SPEC
  kBump,          // BUMP
  kTransparency,  // TRAN
  kReflection,    // REFL
  kOther,         // a channel no reader has a field for (diffuse, luminosity, glossiness, ...)
};

// The channel named by the four characters of a CHAN sub-chunk, case ignored.
inline LwoChannel LwoChannelOf(const char id[4]) {
  char upper[4];
  for (int i = 0; i < 4; ++i) upper[i] = id[i] >= 'a' && id[i] <= 'z' ? (char)(id[i] - 'a' + 'A') : id[i];
  static constexpr struct {
    char id[5];
    LwoChannel channel;
  } kNamed[] = {{"COLR", LwoChannel::kColour},
                {"SPEC", LwoChannel::kSpecular},
                {"BUMP", LwoChannel::kBump},
                {"TRAN", LwoChannel::kTransparency},
                {"REFL", LwoChannel::kReflection}};
  for (const auto& named : kNamed)
    if (upper[0] == named.id[0] && upper[1] == named.id[1] && upper[2] == named.id[2] && upper[3] == named.id[3])
      return named.channel;
  return LwoChannel::kOther;
}
