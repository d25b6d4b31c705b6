# Installs a build into a temporary prefix, then builds and runs a small C host
# against it twice: through find_package(vesk CONFIG) and through pkg-config.
#   cmake -DBUILD_DIR=.. -DSOURCE_DIR=.. -DWORK_DIR=.. -DC_COMPILER=.. -DLIBDIR=lib [-DHOST_FLAGS=..] -P install_test.cmake
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR C_COMPILER LIBDIR)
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

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run("installing" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(f include/vesk.h ${LIBDIR}/libvesk.a ${LIBDIR}/libvesk.so ${LIBDIR}/pkgconfig/vesk.pc
          ${LIBDIR}/cmake/vesk/vesk-config.cmake ${LIBDIR}/cmake/vesk/vesk-config-version.cmake bin/vesk)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "install test: ${f} was not installed")
  endif()
endforeach()
run("the installed vesk command" ${prefix}/bin/vesk --version)
message(STATUS "installed vesk --version: ${run_output}")

# Through the CMake package.
set(host_flags "${HOST_FLAGS}")
run("configuring the CMake host" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install -B ${WORK_DIR}/cmake-host
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_C_FLAGS=${host_flags}" "-DCMAKE_EXE_LINKER_FLAGS=${host_flags}")
run("building the CMake host" ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-host)
run("the CMake host (shared)" ${WORK_DIR}/cmake-host/host_shared)
message(STATUS "${run_output}")
run("the CMake host (static)" ${WORK_DIR}/cmake-host/host_static)

# Through pkg-config.
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
    ${PKG_CONFIG} --cflags --libs vesk)
string(STRIP "${run_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(extra UNIX_COMMAND "${host_flags}")
run("building the pkg-config host" ${C_COMPILER} ${extra} ${SOURCE_DIR}/tests/install/host.c ${pc_flags}
    -Wl,-rpath,${prefix}/${LIBDIR} -o ${WORK_DIR}/host_pc)
run("the pkg-config host" ${WORK_DIR}/host_pc)
message(STATUS "install test passed")
