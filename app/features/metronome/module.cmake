# The metronome engine is loaded at run time by its plain name; the program's own
# folder (next to bin/palvo, one above this library) is searched first.
set_property(TARGET palvo_app APPEND PROPERTY BUILD_RPATH "\$ORIGIN/..")
set_property(TARGET palvo_app APPEND PROPERTY INSTALL_RPATH "\$ORIGIN/..")
