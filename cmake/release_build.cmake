# The optimised build of the programs on Linux, as Debian builds its own
# packages: hardened, and free of the paths it was built in. The Windows build
# (MinGW-w64) has none of this: its C library's checked functions need libssp,
# and its linker knows no -z.
#
# Hardening. _FORTIFY_SOURCE=3 has the C library's string, memory and I/O
# functions check the size of each buffer the compiler can see, and end the
# program rather than write past it; it needs optimisation, which the debug
# build has not, so only the optimised configurations have it. (-U first: a
# compiler that defines a level of its own would warn of the redefinition.)
# The stack protector ends a program whose function has written over its
# return address. -z relro -z now has the loader resolve every symbol at the
# start and then make the relocated data read-only, so no function pointer
# of it can be overwritten later.
#
# Reproducibility. The compiler writes the source and build directories, in
# debug information and wherever a file's name is taken into the program, as
# "." and "build" (the build directory's map is the later one, so it wins for
# a build directory inside the sources, as the presets' build/<preset> is):
# two builds of one commit in two directories make the same programs, byte for
# byte. -ffile-prefix-map covers the debug information too; -fdebug-prefix-map
# says so for a compiler that knows only that one.
if(WIN32)
  return()
endif()

set(ce_sort_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
add_compile_options(
  "$<${ce_sort_optimised}:-U_FORTIFY_SOURCE>"
  "$<${ce_sort_optimised}:-D_FORTIFY_SOURCE=3>"
  "$<${ce_sort_optimised}:-fstack-protector-strong>"
  "$<${ce_sort_optimised}:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
  "$<${ce_sort_optimised}:-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.>"
  "$<${ce_sort_optimised}:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>"
  "$<${ce_sort_optimised}:-fdebug-prefix-map=${PROJECT_BINARY_DIR}=build>")
add_link_options("$<${ce_sort_optimised}:LINKER:-z,relro,-z,now>")
