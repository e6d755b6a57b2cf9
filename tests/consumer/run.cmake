# Builds and runs the consumer program in one WAY: install (puts this build into a prefix),
# add_subdirectory, find_package (against that prefix) or pkg_config (the same, by hand).
# cmake -DWAY=... -DZIRK_SOURCE_DIR=... -DZIRK_BINARY_DIR=... -DWORK_DIR=... -DJOBS=...
#       -DGENERATOR=... -DMAKE_PROGRAM=... -DCXX=... -DCC=... [-DLAUNCHER=...] -P run.cmake
cmake_minimum_required(VERSION 3.20)

set(prefix ${WORK_DIR}/prefix)
set(consumer ${ZIRK_SOURCE_DIR}/tests/consumer)
# The nested builds are ordinary builds: nothing preloaded into the compilers.
unset(ENV{LD_PRELOAD})

function(run what)
  message(STATUS "${what}: ${ARGN}")
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc})")
  endif()
endfunction()

function(configure_build dir)
  set(args -S ${consumer} -B ${dir} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC})
  if(MAKE_PROGRAM)
    list(APPEND args -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
  endif()
  if(LAUNCHER)
    list(APPEND args -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER})
  endif()
  run(configure ${CMAKE_COMMAND} ${args} ${ARGN})
  run(build ${CMAKE_COMMAND} --build ${dir} -j ${JOBS})
endfunction()

if(WAY STREQUAL "install")
  file(REMOVE_RECURSE ${prefix})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${ZIRK_BINARY_DIR} --prefix ${prefix} RESULT_VARIABLE rc
                  OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: build the libraries first (cmake --build ${ZIRK_BINARY_DIR})")
  endif()
  file(GLOB_RECURSE config ${prefix}/*/zirkConfig.cmake)
  file(GLOB_RECURSE pc ${prefix}/*/zirk.pc)
  foreach(f ${prefix}/include/zirk/model/edit/zirkdocument.h ${prefix}/include/zirk/platform/zirktypes.h
            "${config}" "${pc}")
    if(NOT EXISTS "${f}")
      message(FATAL_ERROR "not installed: ${f}")
    endif()
  endforeach()
  return()
endif()

set(dir ${WORK_DIR}/${WAY})
if(WAY STREQUAL "add_subdirectory")
  # Built without a build type (no optimisation): this compiles the model a second time.
  configure_build(${dir} -DZIRK_SOURCE_DIR=${ZIRK_SOURCE_DIR})
elseif(WAY STREQUAL "find_package")
  file(REMOVE_RECURSE ${dir})
  configure_build(${dir} -DCMAKE_PREFIX_PATH=${prefix})
elseif(WAY STREQUAL "pkg_config")
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  file(GLOB_RECURSE pc ${prefix}/*/zirk.pc)
  get_filename_component(pcdir "${pc}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pcdir})
  execute_process(COMMAND pkg-config --cflags --libs zirk RESULT_VARIABLE rc OUTPUT_VARIABLE flags
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config --cflags --libs zirk failed (${rc})")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(compile ${CXX} -std=c++20 ${consumer}/main.cpp -o ${dir}/consumer ${flags})
else()
  message(FATAL_ERROR "unknown WAY ${WAY}")
endif()

file(REMOVE ${dir}/doc.zrk)
run(consumer ${dir}/consumer ${dir}/doc.zrk)
if(NOT EXISTS ${dir}/doc.zrk)
  message(FATAL_ERROR "the consumer wrote no file")
endif()
