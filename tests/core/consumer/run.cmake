# Installs the build into a temporary prefix, then builds and runs an outside
# program against it twice: through find_package and through pkg-config.
# PACKAGE names the pkg-config package (ty12 unless given); FILES are more
# installed files to look for.
set(prefix ${WORK_DIR}/prefix)
if(NOT PACKAGE)
  set(PACKAGE ty12)
endif()
file(REMOVE_RECURSE ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(f include/tylib.h lib/libty12.so lib/pkgconfig/ty12.pc lib/cmake/ty12/ty12Config.cmake
    bin/tyinfo share/man/man3/tylib.3)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

foreach(f ${FILES})
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/consumer)
if(NOT last_output MATCHES "consumer ok")
  message(FATAL_ERROR "find_package consumer printed: ${last_output}")
endif()

set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(pkg-config --cflags --libs ${PACKAGE})
string(STRIP "${last_output}" pcflags)
separate_arguments(pcflags UNIX_COMMAND "${pcflags}")
separate_arguments(extra UNIX_COMMAND "${FLAGS}")
run(cc -std=c99 ${extra} ${SOURCE_DIR}/main.c ${pcflags} -Wl,-rpath,${prefix}/lib
    -o ${WORK_DIR}/consumer-pc)
run(${WORK_DIR}/consumer-pc)
if(NOT last_output MATCHES "consumer ok")
  message(FATAL_ERROR "pkg-config consumer printed: ${last_output}")
endif()
# An installed program finds the installed library through its run path,
# also when the prefix is moved and the build tree is out of reach.
file(RENAME ${prefix} ${WORK_DIR}/moved)
unset(ENV{LD_LIBRARY_PATH})
run(${WORK_DIR}/moved/bin/tyinfo -driver stdout)
if(NOT last_output MATCHES "Standard output driver")
  message(FATAL_ERROR "installed tyinfo printed: ${last_output}")
endif()
run(readelf -d ${WORK_DIR}/moved/bin/tyinfo)
if(last_output MATCHES "${BUILD_DIR}")
  message(FATAL_ERROR "installed tyinfo still points into the build tree: ${last_output}")
endif()
message(STATUS "both consumers and an installed program ran")
