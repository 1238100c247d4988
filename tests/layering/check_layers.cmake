# Checks that each folder of src/ (and its tests under tests/) includes only headers of
# its own folder and of the folders below it, so the include graph has no cycle.
# Run as: cmake -DSOURCE_DIR=<tree> -P check_layers.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR not set")
endif()

# Bottom to top; a folder may include those before it in this list.
set(LAYERS os config base diag description registry pieces cache api)

set(violations "")
foreach(root src tests)
  foreach(layer IN LISTS LAYERS)
    list(FIND LAYERS ${layer} rank)
    file(GLOB_RECURSE files ${SOURCE_DIR}/${root}/${layer}/*.h ${SOURCE_DIR}/${root}/${layer}/*.cpp)
    foreach(file IN LISTS files)
      file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z0-9_]+/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([a-z0-9_]+)/.*$" "\\1" target "${line}")
        list(FIND LAYERS ${target} targetRank)
        if(targetRank GREATER rank)
          file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
          string(APPEND violations "  ${shown}: ${layer} includes ${target}: ${line}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "includes against the layer order (${LAYERS}):\n${violations}")
endif()
message(STATUS "layer order kept: ${LAYERS}")
