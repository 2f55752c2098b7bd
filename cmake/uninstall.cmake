# Removes from ROOT (DESTDIR and prefix together) what `cmake --install` of
# BUILD puts there.  The list of files comes from a fresh install into a
# scratch folder, so it is exact whatever was installed before.
# usage: cmake -DROOT=/usr/local -DBUILD=build -P cmake/uninstall.cmake
get_filename_component(stage "${BUILD}/uninstall-stage" ABSOLUTE)
set(ENV{DESTDIR} "")  # the scratch install goes exactly where named
file(REMOVE_RECURSE "${stage}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${stage}"
                OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot list the installed files")
endif()
file(GLOB_RECURSE files RELATIVE "${stage}" "${stage}/*")
foreach(f IN LISTS files)
  if(EXISTS "${ROOT}/${f}" OR IS_SYMLINK "${ROOT}/${f}")
    message(STATUS "removing ${ROOT}/${f}")
    file(REMOVE "${ROOT}/${f}")
  endif()
endforeach()
# The documentation folder is the package's own.
file(GLOB left "${ROOT}/share/doc/numsort-defscan/*")
if(NOT left AND IS_DIRECTORY "${ROOT}/share/doc/numsort-defscan")
  file(REMOVE_RECURSE "${ROOT}/share/doc/numsort-defscan")
endif()
file(REMOVE_RECURSE "${stage}")
