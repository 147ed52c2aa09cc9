# Build speed: a clean build of the game and every test program has to fit a two-core machine.
#
# - Unity builds: the modules listed in cmake/unity.cmake compile their sources in batches of
#   VM_UNITY_BATCH files (one translation unit per batch), so the shared headers are parsed and
#   their inline code compiled once per batch instead of once per file. Only modules whose files
#   have no clashing file-local names (static functions, anonymous namespaces, macros) are
#   listed; -DVM_UNITY_BUILD=OFF builds file by file.
# - The test programs' own sources compile at -O1 in the optimised builds (the engine they link
#   keeps its -O2): a test body full of assertion macros compiles about a third quicker at -O1.
# - Debug information: line tables only (-g1: stacks, sanitizer reports and perf keep file and
#   line), which makes objects and links several times smaller. -DVM_FULL_DEBUG_INFO=ON gives
#   full -g for a debugger session.
# - The linker: lld, else mold, else gold, when the compiler can use it; each test program links
#   the whole static engine, and lld does that about four times quicker than the default ld.
#   -DVM_FAST_LINKER=OFF keeps the default linker.

option(VM_UNITY_BUILD "Compile each module and test program in batches of sources" ON)
set(VM_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")
option(VM_FULL_DEBUG_INFO "Full debug information instead of line tables" OFF)
option(VM_FAST_LINKER "Link with lld, mold or gold when available" ON)

if(NOT VM_FULL_DEBUG_INFO)
  add_compile_options($<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
endif()

if(VM_FAST_LINKER)
  include(CheckLinkerFlag)
  foreach(ld lld mold gold)
    check_linker_flag(CXX -fuse-ld=${ld} VM_HAVE_LD_${ld})
    if(VM_HAVE_LD_${ld})
      add_link_options(-fuse-ld=${ld})
      message(STATUS "Linking with ${ld}")
      break()
    endif()
  endforeach()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/unity.cmake)

# vm_unity(target): batches the target's sources when unity builds are on and the target is
# one of VM_UNITY_TARGETS; the files of VM_UNITY_SKIP (paths relative to the source root)
# compile on their own.
function(vm_unity target)
  if(NOT VM_UNITY_BUILD OR NOT target IN_LIST VM_UNITY_TARGETS)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VM_UNITY_BATCH})
  foreach(f IN LISTS VM_UNITY_SKIP)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${f})
      set_property(SOURCE ${CMAKE_SOURCE_DIR}/${f} TARGET_DIRECTORY ${target}
        PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# vm_test_options(target): the test programs' own optimisation level (see above).
function(vm_test_options target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
endfunction()
