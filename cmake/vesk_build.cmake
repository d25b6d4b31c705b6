# What every build of the library shares (the main build and the fuzz targets):
# the warnings, the floating-point rules and the list of sources.

# Geometry results are fixed bit for bit by their order of operations: no contraction, no fast-math.
set(VESK_COMMON_COMPILE_OPTIONS -Wall -Wextra -Werror -ffp-contract=off -fno-fast-math)

# The library's sources under `root`, into `out`.
function(vesk_library_sources root out)
  file(GLOB sources CONFIGURE_DEPENDS
    ${root}/src/json/*.cpp
    ${root}/src/core/*.cpp
    ${root}/src/wire/*.cpp
    ${root}/src/engine/*.cpp
    ${root}/src/ffi/*.cpp)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
