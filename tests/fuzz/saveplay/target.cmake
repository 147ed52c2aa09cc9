# The savegame load's reload of the running level is served in place, and the checked reads
# of floats and the texts can be watched while the kept inputs are made (fuzz.cpp).
target_link_options(${vm_fuzz_target} PRIVATE -Wl,--wrap=_Z15LoadLevelByNamePKci
  -Wl,--wrap=_Z22SaveGameTransferFloatsPfiffPKc -Wl,--wrap=_Z22SaveGameTransferStringPcm)

# Each input loads the level's game three times (a fifth of a second of work), so the test
# replays a part of the kept inputs: the start, the inputs that move every checked number of a
# kind together, and field by field those of the moving items (type 20), the actors other
# than the player and the particle systems; `make fuzz` (run-fuzzers) replays them all, every
# kind field by field.
# Names: <kind>-low and -high move every number of a kind, <kind>-<field>-low and -high one
# field (an item's kind is item-<type>). The one-field inputs are replayed but not fuzzed from
# (replay-only): libFuzzer would run them all again before its first new input.
file(GLOB vm_saveplay_kept CONFIGURE_DEPENDS ${dir}/corpus/*)
set(vm_fuzz_test_inputs ${vm_saveplay_kept})
list(FILTER vm_fuzz_test_inputs EXCLUDE REGEX "-[0-9]+-(low|high)$")
set(vm_saveplay_items ${vm_saveplay_kept})
list(FILTER vm_saveplay_items INCLUDE REGEX "/item-[0-9]+-(low|high)$")
set(vm_saveplay_fields ${vm_saveplay_kept})
list(FILTER vm_saveplay_fields INCLUDE REGEX "/(item-20|actor|particle_system_[A-Za-z_]+)-[0-9]+-(low|high)$")
list(APPEND vm_fuzz_test_inputs ${vm_saveplay_items} ${vm_saveplay_fields})
