# The layers of src/, lowest first. Each folder may include and link only
# itself and the folders its ZQ_USES_ list names: nothing reaches up. Where a
# lower layer needs something from a higher one it calls through a record of
# functions that core, the program's top, fills in at start-up
# (core/links.cpp). The layer check (scripts/check_layers.cmake) and the
# per-layer libraries (src/CMakeLists.txt) both read this table, and
# docs/ARCHITECTURE.md draws it.
set(ZQ_LAYERS platform base data track sim recording net race graphics sound ui script editor core)

set(ZQ_USES_platform "")
set(ZQ_USES_base platform)
set(ZQ_USES_data base platform)
set(ZQ_USES_track data base platform)
set(ZQ_USES_sim track data base platform)
set(ZQ_USES_recording sim track data base platform)
set(ZQ_USES_net recording sim track data base platform)
set(ZQ_USES_race net recording sim track data base platform)
set(ZQ_USES_graphics race net recording sim track data base platform)
set(ZQ_USES_sound race net recording sim track data base platform)
set(ZQ_USES_ui graphics sound race net recording sim track data base platform)
set(ZQ_USES_script ui graphics sound race net recording sim track data base platform)
set(ZQ_USES_editor script ui graphics sound race net recording sim track data base platform)
set(ZQ_USES_core editor script ui graphics sound race net recording sim track data base platform)

# System headers that only some folders may include (a regular expression on
# the name between the angle brackets, and the folders allowed).
set(ZQ_SYSTEM_HEADERS "SDL" "GL/" "thread$|pthread\\.h|mutex$|condition_variable$")
set(ZQ_SYSTEM_HEADER_FOLDERS "platform" "platform graphics" "platform")
