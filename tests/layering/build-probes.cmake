# The layers as the build enforces them: builds each probe target of the build tree
# (one file of one include, compiled with one layer's own settings) and checks that the
# include of a layer above, of a class folder beside, or of a library only platform may
# use fails for that include not being found, and that the includes a layer may make
# compile. Run by ctest (layer_includes) as
#   cmake -DBUILD_DIR=<build tree> -DPROBES=<name=yes|no;...> -P build-probes.cmake
if(NOT BUILD_DIR OR NOT PROBES)
  message(FATAL_ERROR "build-probes.cmake needs BUILD_DIR and PROBES")
endif()

set(failures 0)
foreach(probe ${PROBES})
  string(REPLACE "=" ";" parts "${probe}")
  list(GET parts 0 target)
  list(GET parts 1 compiles)
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${BUILD_DIR}" --target ${target}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(compiles)
    if(rc EQUAL 0)
      message(STATUS "${target}: compiles, as it may")
    else()
      message(STATUS "${target}: FAILED to compile, though the include is allowed:\n${out}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(rc EQUAL 0)
    message(STATUS "${target}: COMPILED, though the include is not allowed")
    math(EXPR failures "${failures} + 1")
  elseif(out MATCHES "(No such file or directory|file not found)")
    message(STATUS "${target}: refused, the header not found")
  else()
    # A failure for any other reason proves nothing about the include roots.
    message(STATUS "${target}: failed for another reason than the include:\n${out}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "layer_includes: ${failures} probe(s) did not go as the layers say")
endif()
