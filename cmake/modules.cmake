# vm_module(name dir): an OBJECT library from every .cpp in dir (not below it).
# A folder without sources yet is skipped.
set(VM_MODULES "")
function(vm_module name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  if(NOT srcs)
    return()
  endif()
  add_library(${name} OBJECT ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC Threads::Threads OpenMP::OpenMP_CXX)
  vm_unity(${name})
  set(VM_MODULES ${VM_MODULES} ${name} PARENT_SCOPE)
endfunction()

# vm_test(name dir): one GoogleTest program from every .cpp in tests/dir.
function(vm_test name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE vellmoor_engine vm_testsupport vm_testmain GTest::gmock)
  vm_unity(${name})
  vm_test_options(${name})
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy")
endfunction()
