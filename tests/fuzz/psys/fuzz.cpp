// Key/value documents and the particle-system descriptors (.psys) read from them: the
// document alone with both comment characters, then the descriptor load, its save and the
// load of what was saved.
#include "fuzzkit.h"
#include "fx/fx.h"
#include "fx/inifile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzkit::WriteScratch("effect.psys", data, size);
  for (char comment : {';', '#'}) {
    IniFile doc;
    doc.Load(path, comment);
    for (unsigned i = 0; doc.GetSection(i); ++i) doc.GetValue(i, "Name");
    doc.Save(fuzzkit::ScratchDir() + "/doc.ini", "; saved\n");
  }
  ParticleSystemDescriptor descriptor;
  if (LoadParticleSystemFile(&descriptor, path)) {
    delete MakeNamedParticleEffect(descriptor).effect;
    const std::string again = fuzzkit::ScratchDir() + "/again.psys";
    if (SaveParticleSystemFile(descriptor, again)) {
      ParticleSystemDescriptor reread;
      LoadParticleSystemFile(&reread, again);
    }
  }
  return 0;
}
