// The main of every test program.
//
// In the sanitizer build the leak check runs here, once the tests are done and while every
// thread of the process (the OpenGL driver's workers included) is still alive and idle. Left to
// the exit-time check, it would run while the driver's threads are being torn down, and the
// check's own tracer can then crash ("Tracer caught signal 11") on a program that leaks
// nothing. Once it has run here, the exit-time check is skipped.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define VM_TEST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VM_TEST_LEAK_CHECK 1
#endif
#endif

#if defined(VM_TEST_LEAK_CHECK)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
#if defined(VM_TEST_LEAK_CHECK)
  // Ends the process with the sanitizer's exit code when anything leaked.
  __lsan_do_leak_check();
#endif
  return result;
}
