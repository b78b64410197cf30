# SPDX-License-Identifier: GPL-3.0-or-later
# velnaro_add_test(name SOURCES ... LIBS ... [NETNS] [TIMEOUT s])
# One executable per area, run headless. NETNS runs it in a private network namespace with its
# own loopback, for tests that bind the program's fixed ports or start the program.
set(VELNARO_NETNS_RUN ${CMAKE_SOURCE_DIR}/tests/netns-run)

function(velnaro_add_test name)
  cmake_parse_arguments(T "NETNS" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  target_compile_definitions(${name} PRIVATE VELNARO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             VELNARO_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  if(T_NETNS)
    add_test(NAME ${name} COMMAND ${VELNARO_NETNS_RUN} $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    SKIP_RETURN_CODE 77
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0;XDG_DATA_HOME=${CMAKE_BINARY_DIR}/testhome/${name}/data;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/testhome/${name}/config")
endfunction()
