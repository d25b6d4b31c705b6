# `cpack -G DEB` in a build directory makes one Debian package of everything
# the install rules put in place: the shared and static library, the headers,
# the CMake package, the pkg-config file, the vesk command with its manual page,
# the documents and the changelog, all under /usr.

set(VESK_PACKAGE_CONTACT "vesk maintainers <maintainers@users.noreply.c-seed-eeb8aaa9.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vesk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VESK_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn-by-turn navigation guidance engine for road vehicles")
set(CPACK_PACKAGE_DESCRIPTION [=[
A C library (libvesk.so, vesk.h) that a navigation host feeds with position
fixes, motion-sensor samples and clock ticks, and that answers every call with
a JSON array of events: what to show, what to say and what to fetch from the
routing service.
.
The package also holds the static library, a CMake package and a pkg-config
file for building hosts, and the vesk command, which drives a sample trip,
replays journals and reads routing answers.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# A shlibs file for packages built against this one, and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

# The architecture is the compiler's target's, not the building machine's.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86_64|AMD64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()

# The run-time dependencies are read from the binaries where dpkg-shlibdeps
# can see the target's libraries; otherwise they are the C and C++ runtimes.
find_program(VESK_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(VESK_DPKG_SHLIBDEPS)
if(VESK_DPKG_SHLIBDEPS AND NOT CMAKE_CROSSCOMPILING AND NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
# Building a host against the package.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pkg-config | cmake")

include(CPack)
