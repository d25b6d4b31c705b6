# Drives the sample trip with this build's vesk command (through RUNNER, the
# build's emulator, when there is one) and compares its events, its journal and
# the replay of that journal byte for byte with those of a reference build.
#   cmake -DTOOL=... -DRUNNER=a|b|c -DREFERENCE=dir -DWORK_DIR=dir -P identity_test.cmake
string(REPLACE "|" ";" runner "${RUNNER}")
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run what output)
  execute_process(COMMAND ${runner} ${TOOL} ${ARGN} OUTPUT_FILE ${output} ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${err}")
  endif()
endfunction()

run("vesk demo" ${WORK_DIR}/demo.json demo --json --journal ${WORK_DIR}/journal.jsonl)
run("vesk replay" ${WORK_DIR}/replay.txt replay ${WORK_DIR}/journal.jsonl)

set(failed "")
foreach(name demo.json journal.jsonl replay.txt)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${REFERENCE}/${name} ${WORK_DIR}/${name} RESULT_VARIABLE differ)
  if(differ)
    # Name the first line that differs.
    file(STRINGS ${REFERENCE}/${name} want)
    file(STRINGS ${WORK_DIR}/${name} got)
    list(LENGTH want n_want)
    list(LENGTH got n_got)
    set(line 0)
    while(line LESS n_want AND line LESS n_got)
      list(GET want ${line} a)
      list(GET got ${line} b)
      if(NOT a STREQUAL b)
        break()
      endif()
      math(EXPR line "${line} + 1")
    endwhile()
    math(EXPR shown "${line} + 1")
    string(APPEND failed "${name}: differs from the reference from line ${shown} on (${n_got} lines, reference ${n_want})\n")
  else()
    file(SIZE ${WORK_DIR}/${name} size)
    message(STATUS "${name}: identical (${size} bytes)")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the sample drive differs from the reference build in ${REFERENCE}:\n${failed}"
                      "the files of this build are in ${WORK_DIR}")
endif()
