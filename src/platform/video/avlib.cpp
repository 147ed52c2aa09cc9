/*
 * Loads the FFmpeg libraries at run time and hands out one shared table of their functions.
 * AvLibrary makes the single load attempt through AvLoad and returns null if it failed; Av needs
 * an earlier successful AvLibrary call and aborts without one.
 */
#include "platform/video/avlib.h"

#include <dlfcn.h>

#include <cstdlib>

#include "platform/system/log.h"

namespace {
// The major version comes from the headers compiled against, so major 59 of avutil asks for
// "libavutil.so.59".
#define VM_AV_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY(major)
// The order matters: the lib index of each entry point picks both the handle and the name in error
// texts.
const char* const kNames[kAvLibraryCount] = {
    VM_AV_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR),       VM_AV_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR),
    VM_AV_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR),     VM_AV_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
    VM_AV_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR)};
#undef VM_AV_SONAME

AvLib g_Table;
}  // namespace

const char* const* AvLibraryNames() { return kNames; }

bool AvLoad(const char* const names[kAvLibraryCount], AvLib* table, std::string* error) {
  void* handles[kAvLibraryCount] = {};
  for (int i = 0; i < kAvLibraryCount; ++i) {
    handles[i] = dlopen(names[i], RTLD_NOW | RTLD_LOCAL);
    if (!handles[i]) {
      const char* why = dlerror();
      if (error) *error = std::string(names[i]) + " could not be loaded (" + (why ? why : "no reason given") + ")";
      return false;
    }
  }
  // Filled locally and copied out only when every symbol resolved, so a failure leaves *table
  // untouched and g_Table's pointers null, which Av tests.
  AvLib loaded;
#define VM_AV_RESOLVE(lib, name)                                                              \
  loaded.name = reinterpret_cast<decltype(loaded.name)>(dlsym(handles[lib], #name));          \
  if (!loaded.name) {                                                                         \
    if (error) *error = std::string(names[lib]) + " has no " #name;                           \
    return false;                                                                             \
  }
  VM_AV_ENTRY_POINTS(VM_AV_RESOLVE)
#undef VM_AV_RESOLVE
  *table = loaded;
  return true;
}

const AvLib* AvLibrary() {
  // 0 not tried, 1 loaded, -1 failed.
  static int state = 0;
  // A failure is remembered too, so it is logged once and not retried.
  if (state == 0) {
    std::string error;
    state = AvLoad(kNames, &g_Table, &error) ? 1 : -1;
    if (state < 0) LogDebug("Movies cannot be played: %s", error.c_str());
  }
  return state > 0 ? &g_Table : nullptr;
}

const AvLib& Av() {
  if (!g_Table.avformat_open_input) abort();  // a movie call before any movie opened
  return g_Table;
}
