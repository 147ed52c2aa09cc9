# The savegame load's reload of the running level is served in place, and the checked reads
# of floats can be watched while the kept inputs are made (fuzz.cpp).
target_link_options(${vm_fuzz_target} PRIVATE -Wl,--wrap=_Z15LoadLevelByNamePKci
  -Wl,--wrap=_Z22SaveGameTransferFloatsPfiffPKc)
