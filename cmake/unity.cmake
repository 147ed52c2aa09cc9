# The targets that compile as unity builds (see buildspeed.cmake), and sources of theirs that
# compile on their own. A target joins the list once its batches build: two files of one batch
# must not define the same file-local name (a static function, a name in an anonymous
# namespace, a macro). A clash shows as a redefinition or ambiguity error in a
# CMakeFiles/<target>.dir/Unity/unity_*.cxx file: add one of the two files to VM_UNITY_SKIP
# (path relative to the source root) or give the local name a more particular one. Each file
# still includes what it uses: the test sources_compile_alone compiles every source of these
# targets on its own (tests/compilealone/).
#
# Not yet listed, for clashes between their files: anim, items, physics, player, render,
# script, ui, and the test programs.
set(VM_UNITY_TARGETS
  platform_system platform_files platform_window platform_gfx platform_sound platform_shader
  platform_physkit shell world fx editor net
)
set(VM_UNITY_SKIP
)
