# The library's version has one source: the VERSION of project(vesk ...) in the
# top CMakeLists.txt. vesk_version.h is written from it into a build directory.

# Sets <out> to the version written in <source_dir>/CMakeLists.txt, for builds
# that are not the top project (the fuzz targets).
function(vesk_read_project_version source_dir out)
  file(STRINGS ${source_dir}/CMakeLists.txt line REGEX "^project\\(vesk VERSION [0-9]+\\.[0-9]+\\.[0-9]+")
  if(NOT line MATCHES "VERSION ([0-9]+\\.[0-9]+\\.[0-9]+)")
    message(FATAL_ERROR "no version in ${source_dir}/CMakeLists.txt")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source_dir}/CMakeLists.txt)
endfunction()

# Writes <include_dir>/vesk_version.h for the version "MAJOR.MINOR.PATCH".
function(vesk_write_version_header version include_dir)
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "vesk version '${version}' is not MAJOR.MINOR.PATCH")
  endif()
  set(VESK_VERSION ${version})
  set(VESK_VERSION_MAJOR ${CMAKE_MATCH_1})
  set(VESK_VERSION_MINOR ${CMAKE_MATCH_2})
  set(VESK_VERSION_PATCH ${CMAKE_MATCH_3})
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/vesk_version.h.in ${include_dir}/vesk_version.h @ONLY)
endfunction()
