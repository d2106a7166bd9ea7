# Compiles the C program of the README's "A short tour of the API" as C99 with
# warnings as errors, and runs it on the standard output driver.
file(READ ${README} readme)
string(FIND "${readme}" "## A short tour of the API" at)
if(at LESS 0)
  message(FATAL_ERROR "no tour in ${README}")
endif()
string(SUBSTRING "${readme}" ${at} -1 readme)
string(REGEX MATCH "```c\n(.*)" rest "${readme}")
string(FIND "${CMAKE_MATCH_1}" "```" end)
string(SUBSTRING "${CMAKE_MATCH_1}" 0 ${end} tour)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/tour.c "${tour}")
separate_arguments(extra UNIX_COMMAND "${FLAGS}")
execute_process(COMMAND ${CC} -std=c99 -pedantic -Wall -Wextra -Werror ${extra}
    -I${INCLUDE_DIR} ${WORK_DIR}/tour.c ${LIBRARY} -Wl,-rpath,${LIBRARY_DIR} -o ${WORK_DIR}/tour
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the tour does not compile:\n${err}")
endif()
execute_process(COMMAND ${WORK_DIR}/tour -driver stdout -width 20 -height 3
  INPUT_FILE /dev/null RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
# One page of three rows, the label at its start, then form feed and line feed.
string(ASCII 12 formfeed)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^hello[^\n]*\n[^\n]+\n[^\n]+\n${formfeed}\n$")
  message(FATAL_ERROR "the tour ended with ${rc} and printed:\n${out}\n${err}")
endif()
