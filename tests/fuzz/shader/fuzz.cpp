// Shader and effect sources as the game compiles them from data/Shader, whose shipped headers
// are what an #include finds: the input as an effect file (the pre-pass, then the translation
// of every pass's entry points), then as a shader file, translated for each entry point its
// first line names ("// Glow_PS Glow_VS": a name ending in "VS" as vs_2_0, others as
// ps_2_0, at most four). The translations are forgotten after each input.
#include <cctype>
#include <sstream>

#include "fuzzkit.h"
#include "platform/shader/shader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = std::string(VM_SOURCE_DIR) + "/data/Shader";
  const std::string source((const char*)data, size);
  std::string errors;
  ShaderEffect* effect = nullptr;
  if (ShaderCreateEffectFromSource(source, (folder + "/fuzz.fx").c_str(), folder.c_str(), &effect, &errors))
    ShaderReleaseEffect(effect);

  if (source.compare(0, 2, "//") == 0) {
    std::istringstream line(source.substr(2, source.find('\n') == std::string::npos ? std::string::npos
                                                                                     : source.find('\n') - 2));
    std::string entry;
    for (int n = 0; n < 4 && line >> entry; ++n) {
      const bool vertex = entry.size() >= 2 && toupper((unsigned char)entry[entry.size() - 2]) == 'V' &&
                          toupper((unsigned char)entry.back()) == 'S';
      HlslShader* shader = nullptr;
      if (ShaderCompileSource(source, (folder + "/fuzz.hlsl").c_str(), folder.c_str(), entry.c_str(),
                              vertex ? "vs_2_0" : "ps_2_0", &shader, &errors))
        ShaderRelease(shader);
    }
  }
  ShaderClearTranslationCache();
  ShaderResetStats();
  return 0;
}
