# The names (SONAME) under which the system loads shared libraries, for the
# libraries the project opens on first need rather than links: the name a
# DT_NEEDED entry would hold.
if(NOT CMAKE_OBJDUMP)
  find_program(CMAKE_OBJDUMP objdump REQUIRED)
endif()

# ty_soname(VAR NAME LIBRARIES...): the SONAME of the first of LIBRARIES (paths,
# as pkg_check_modules lists them) whose file is lib${NAME}.so.
function(ty_soname var name)
  foreach(library ${ARGN})
    get_filename_component(file ${library} NAME)
    if(file STREQUAL "lib${name}.so")
      execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${library} OUTPUT_VARIABLE dump
        RESULT_VARIABLE failed ERROR_QUIET)
      string(REGEX MATCH "SONAME +([^ \n]+)" found "${dump}")
      if(failed OR NOT CMAKE_MATCH_1)
        message(FATAL_ERROR "${library} has no SONAME")
      endif()
      set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "lib${name}.so is not among ${ARGN}")
endfunction()
