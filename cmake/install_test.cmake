# Installs a build into a temporary prefix, then builds and runs small C hosts
# against it: through find_package(vesk CONFIG) and through pkg-config.
# With -DPACKAGE=DEB the build is made into a Debian package by cpack instead,
# and the package's files, unpacked with dpkg-deb, are what the hosts use.
#   cmake -DBUILD_DIR=.. -DSOURCE_DIR=.. -DWORK_DIR=.. -DC_COMPILER=.. -DLIBDIR=lib -DVERSION=x.y.z
#         [-DHOST_FLAGS=..] [-DPACKAGE=DEB -DCPACK=..] -P install_test.cmake
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR C_COMPILER LIBDIR VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "install test: ${var} is not set")
  endif()
endforeach()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "install test: ${what} failed (${rc})\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

function(expect_files root)
  foreach(f ${ARGN})
    if(NOT EXISTS ${root}/${f})
      message(FATAL_ERROR "install test: ${f} was not installed under ${root}")
    endif()
  endforeach()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
string(REGEX MATCH "^[0-9]+\\.[0-9]+" soversion "${VERSION}")
set(installed include/vesk.h include/vesk_version.h
    ${LIBDIR}/libvesk.a ${LIBDIR}/libvesk.so ${LIBDIR}/libvesk.so.${soversion} ${LIBDIR}/libvesk.so.${VERSION}
    ${LIBDIR}/pkgconfig/vesk.pc ${LIBDIR}/cmake/vesk/vesk-config.cmake ${LIBDIR}/cmake/vesk/vesk-config-version.cmake
    bin/vesk share/man/man1/vesk.1.gz share/doc/vesk/README.md share/doc/vesk/changelog.gz
    share/doc/vesk/docs/host-guide.md share/vesk/examples/host.c share/vesk/examples/sample-route.json)

if(PACKAGE STREQUAL "DEB")
  find_program(DPKG_DEB dpkg-deb REQUIRED)
  run("making the package" ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/cpack)
  file(GLOB debs ${WORK_DIR}/cpack/*.deb)
  list(LENGTH debs count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "install test: cpack made ${count} packages: ${debs}")
  endif()
  get_filename_component(deb_name ${debs} NAME)
  message(STATUS "package: ${deb_name}")

  run("reading the package's fields" ${DPKG_DEB} --field ${debs} Package Version Depends)
  foreach(field "Package: vesk\n" "Version: ${VERSION}-1\n" "Depends: [^\n]*libc6" "Depends: [^\n]*libstdc\\+\\+6")
    if(NOT run_output MATCHES "${field}")
      message(FATAL_ERROR "install test: the package's control fields lack '${field}':\n${run_output}")
    endif()
  endforeach()
  # Packages built against it depend on this version or later, and ldconfig
  # runs when it is installed.
  run("unpacking the control files" ${DPKG_DEB} --control ${debs} ${WORK_DIR}/control)
  file(READ ${WORK_DIR}/control/shlibs shlibs)
  if(NOT shlibs MATCHES "libvesk ${soversion} vesk \\(>= ${VERSION}[-)]")
    message(FATAL_ERROR "install test: unexpected shlibs file: ${shlibs}")
  endif()
  set(maintainer_scripts "")
  foreach(script triggers postinst)
    if(EXISTS ${WORK_DIR}/control/${script})
      file(READ ${WORK_DIR}/control/${script} text)
      string(APPEND maintainer_scripts "${text}")
    endif()
  endforeach()
  if(NOT maintainer_scripts MATCHES "ldconfig")
    message(FATAL_ERROR "install test: ldconfig does not run when the package is installed")
  endif()

  run("unpacking the package" ${DPKG_DEB} -x ${debs} ${WORK_DIR}/root)
  set(prefix ${WORK_DIR}/root/usr)
  expect_files(${prefix} ${installed})
else()
  set(prefix ${WORK_DIR}/prefix)
  run("installing" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  expect_files(${prefix} ${installed})
endif()

find_program(GZIP gzip REQUIRED)
run("reading the manual page" ${GZIP} -cd ${prefix}/share/man/man1/vesk.1.gz)
if(NOT run_output MATCHES "^\\.TH VESK 1 [^\n]*vesk ${VERSION}")
  message(FATAL_ERROR "install test: the manual page does not begin as one of vesk ${VERSION}")
endif()
# Its FILES name the places of this install.
if(PACKAGE STREQUAL "DEB")
  set(man_prefix /usr)
else()
  set(man_prefix ${prefix})
endif()
string(FIND "${run_output}" "${man_prefix}/share/vesk/examples/" examples_at)
string(FIND "${run_output}" "${man_prefix}/share/doc/vesk" docs_at)
if(examples_at EQUAL -1 OR docs_at EQUAL -1)
  message(FATAL_ERROR "install test: the manual page does not name the files under ${man_prefix}")
endif()
run("reading the changelog" ${GZIP} -cd ${prefix}/share/doc/vesk/changelog.gz)
if(NOT run_output MATCHES "\n## \\[${VERSION}\\]")
  message(FATAL_ERROR "install test: the changelog has no entry for ${VERSION}")
endif()

run("the installed vesk command" ${prefix}/bin/vesk --version)
if(NOT run_output STREQUAL "${VERSION}\n")
  message(FATAL_ERROR "install test: vesk --version says '${run_output}', not ${VERSION}")
endif()

# Through the CMake package.
set(host_flags "${HOST_FLAGS}")
run("configuring the CMake host" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install -B ${WORK_DIR}/cmake-host
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_C_FLAGS=${host_flags}" "-DCMAKE_EXE_LINKER_FLAGS=${host_flags}")
run("building the CMake host" ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-host)
run("the CMake host (shared)" ${WORK_DIR}/cmake-host/host_shared)
message(STATUS "${run_output}")
if(NOT run_output MATCHES "^vesk ${VERSION}: ")
  message(FATAL_ERROR "install test: the host was built against another version: ${run_output}")
endif()
run("the CMake host (static)" ${WORK_DIR}/cmake-host/host_static)

# Through pkg-config: the small host, and the complete host of the host guide as installed.
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
    ${PKG_CONFIG} --cflags --libs vesk)
string(STRIP "${run_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(extra UNIX_COMMAND "${host_flags}")
run("building the pkg-config host" ${C_COMPILER} ${extra} ${SOURCE_DIR}/tests/install/host.c ${pc_flags}
    -Wl,-rpath,${prefix}/${LIBDIR} -o ${WORK_DIR}/host_pc)
run("the pkg-config host" ${WORK_DIR}/host_pc)
run("building the host guide's host" ${C_COMPILER} ${extra} -std=c99 -pedantic -Wall -Werror
    ${prefix}/share/vesk/examples/host.c ${pc_flags} -lm -o ${WORK_DIR}/host_example)
# Found at run time through the library path, as a host finds a library
# installed outside the linker's directories.
run("the host guide's host" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${LIBDIR} ${WORK_DIR}/host_example)
message(STATUS "install test passed")
