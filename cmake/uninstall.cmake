# Removes from ROOT (DESTDIR and prefix together) what `cmake --install`
# puts there: the files BUILD's configure listed (installed_files.txt; no
# build is needed, so it works after make clean once configured again),
# then the folders they leave empty that the install made (noted in
# BUILD/install_made_dirs.txt at each install), deepest first.  Under a
# DESTDIR, which is a staging folder, every folder left empty is removed,
# up to DESTDIR, which stays.  Without the note (after make clean), a folder that
# was there before the install cannot be told from one it made: only the
# package's own documentation folder goes.
# usage: cmake -DROOT=/usr/local -DDESTDIR= -DBUILD=build -P cmake/uninstall.cmake
cmake_policy(VERSION 3.25)
if(NOT EXISTS "${BUILD}/installed_files.txt")
  message(FATAL_ERROR "no ${BUILD}/installed_files.txt: configure ${BUILD} first")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
if(DESTDIR)
  get_filename_component(stage "${DESTDIR}" ABSOLUTE)
else()
  set(stage "")
endif()
# Whether path lies strictly inside top.
function(inside path top out)
  string(LENGTH "${top}/" n)
  string(SUBSTRING "${path}/" 0 ${n} head)
  if(head STREQUAL "${top}/" AND NOT path STREQUAL top)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

file(STRINGS "${BUILD}/installed_files.txt" files)
# Every folder from a removed file up to the root (under a DESTDIR, up to
# DESTDIR), to be looked at once the files are gone.
set(candidates)
foreach(f IN LISTS files)
  if(EXISTS "${ROOT}/${f}" OR IS_SYMLINK "${ROOT}/${f}")
    message(STATUS "removing ${ROOT}/${f}")
    file(REMOVE "${ROOT}/${f}")
  endif()
  get_filename_component(dir "${ROOT}/${f}" DIRECTORY)
  while(TRUE)
    if(stage)
      inside("${dir}" "${stage}" go_on)
    else()
      inside("${dir}" "${ROOT}" go_on)
    endif()
    if(NOT go_on)
      break()
    endif()
    list(APPEND candidates "${dir}")
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
endforeach()
set(made)
if(EXISTS "${BUILD}/install_made_dirs.txt")
  file(STRINGS "${BUILD}/install_made_dirs.txt" made)
elseif(NOT stage)
  message(STATUS "no note of the folders make install made (${BUILD} was made afresh): "
                 "empty folders are left in place, but for share/doc/numsort-defscan")
endif()
list(APPEND made "${ROOT}/share/doc/numsort-defscan")
list(REMOVE_DUPLICATES candidates)
# Deepest first: a folder sorts after every folder it holds.
list(SORT candidates ORDER DESCENDING)
foreach(dir IN LISTS candidates)
  file(GLOB left "${dir}/*" "${dir}/.*")
  if(IS_DIRECTORY "${dir}" AND NOT left AND (stage OR dir IN_LIST made))
    message(STATUS "removing the folder ${dir}")
    file(REMOVE_RECURSE "${dir}")
  endif()
endforeach()
# The note keeps only the folders still there.
if(EXISTS "${BUILD}/install_made_dirs.txt")
  set(kept "")
  list(REMOVE_DUPLICATES made)
  foreach(dir IN LISTS made)
    if(IS_DIRECTORY "${dir}")
      string(APPEND kept "${dir}\n")
    endif()
  endforeach()
  file(WRITE "${BUILD}/install_made_dirs.txt" "${kept}")
endif()
