# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DSOURCE_DIR=<top> -DCLANG_FORMAT=<program> -P CheckFormat.cmake
# Fails, naming the files, when a C++ file of the tree differs from what .clang-format makes of
# it. Run as the test "clang_format"; fix with clang-format -i on the files named.
set(files)
foreach(dir app socket tests bench fuzz)
  file(GLOB_RECURSE found ${SOURCE_DIR}/${dir}/*.cpp ${SOURCE_DIR}/${dir}/*.h)
  list(APPEND files ${found})
endforeach()
list(SORT files)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${files} RESULT_VARIABLE rc ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  string(REGEX MATCHALL "[^\n]*: error: code should be clang-formatted" lines "${out}")
  set(named)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ":[0-9]+:[0-9]+: error:.*" "" file "${line}")
    list(APPEND named ${file})
  endforeach()
  list(REMOVE_DUPLICATES named)
  list(JOIN named "\n  " text)
  message(FATAL_ERROR "not formatted (clang-format -i FILE):\n  ${text}\n${out}")
endif()
