# Checks that every source file includes only its own layer and the layers below it (for a
# few areas, only the ones named for them below).
# The linker already refuses most upward calls between the core's static libraries, but
# an include of a header alone slips through; this catches it. Run as a test:
#   cmake -DSOURCE_DIR=<repo> -P cmake/CheckLayers.cmake
cmake_minimum_required(VERSION 3.25)

# Bottom to top. The command-line tool's layers sit above the whole core.
set(core_areas support platform model settings database actionlog services timers reports
    export agents sync crash app)
set(cli_layers output frame lookup input commands)
# Areas that reach fewer areas than all those below them. The crash code reads logs and
# composes reports from the model and settings alone, so the tool can report a crash that
# happened anywhere above them.
set(crash_reaches support platform model settings crash)

set(problems "")

function(check_file file own_rank allowed_prefixes_var)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*$" "\\1" target "${line}")
    set(rank "")
    if(target MATCHES "^cli/([^/]+)/")
      list(FIND cli_layers "${CMAKE_MATCH_1}" layer)
      if(layer GREATER -1)
        list(LENGTH core_areas core_count)
        math(EXPR rank "${core_count} + ${layer}")
      endif()
    elseif(target MATCHES "^([^/]+)/")
      list(FIND core_areas "${CMAKE_MATCH_1}" area)
      if(area GREATER -1)
        set(rank ${area})
      endif()
    endif()
    if(NOT rank STREQUAL "" AND rank GREATER own_rank)
      file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
      set(problems "${problems}\n  ${shown} includes ${target}" PARENT_SCOPE)
    elseif(NOT allowed_prefixes_var STREQUAL "" AND target MATCHES "^([^/]+)/")
      list(FIND core_areas "${CMAKE_MATCH_1}" area)
      list(FIND ${allowed_prefixes_var} "${CMAKE_MATCH_1}" allowed)
      if(area GREATER -1 AND allowed EQUAL -1)
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
        set(problems "${problems}\n  ${shown} includes ${target}" PARENT_SCOPE)
      endif()
    endif()
  endforeach()
endfunction()

list(LENGTH core_areas core_count)
foreach(area IN LISTS core_areas)
  list(FIND core_areas ${area} rank)
  file(GLOB_RECURSE files "${SOURCE_DIR}/core/${area}/*.hpp" "${SOURCE_DIR}/core/${area}/*.cpp")
  set(reaches "")
  if(DEFINED ${area}_reaches)
    set(reaches ${area}_reaches)
  endif()
  foreach(file IN LISTS files)
    check_file("${file}" ${rank} "${reaches}")
  endforeach()
endforeach()
foreach(layer IN LISTS cli_layers)
  list(FIND cli_layers ${layer} index)
  math(EXPR rank "${core_count} + ${index}")
  file(GLOB_RECURSE files "${SOURCE_DIR}/cli/${layer}/*.hpp" "${SOURCE_DIR}/cli/${layer}/*.cpp")
  foreach(file IN LISTS files)
    check_file("${file}" ${rank} "")
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Includes that reach upward or past the areas their own may use:${problems}")
endif()
message(STATUS "Layers: every include reaches its own layer or one below it.")
