# Checks that each .cpp and .h under src/ opens with a // line on its job, before its
# first #include or #pragma once, so a reader learns what a file is from its top.
# Run as: cmake -DSOURCE_DIR=<tree> -P check_openings.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR not set")
endif()

file(GLOB_RECURSE files ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
set(missing "")
foreach(file IN LISTS files)
  # The first line that is not blank must be a comment.
  file(STRINGS ${file} lines REGEX "[^ \t]" LIMIT_COUNT 1)
  if(NOT lines MATCHES "^[ \t]*//")
    file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
    string(APPEND missing "  ${shown}: ${lines}\n")
  endif()
endforeach()

if(missing)
  message(FATAL_ERROR "files that do not open with a comment on their job:\n${missing}")
endif()
message(STATUS "every file in src/ opens with a comment on its job")
