# SPDX-License-Identifier: GPL-3.0-or-later
# velnaro_add_test(name TIMEOUT s SOURCES ... LIBS ... [NETNS] [XVFB] [HOSTS file])
# One executable per area, run headless. NETNS runs it in a private network namespace with its
# own loopback, for tests that bind the program's fixed ports or start the program. XVFB runs it
# on a private X server instead of offscreen, for tests that look at another process's windows.
# HOSTS puts file in place of /etc/hosts for the test (a private mount namespace).
# TIMEOUT is the test's own deadline, a few times what it takes, so a hang fails it soon (60 s
# when none is given).
set(VELNARO_NETNS_RUN ${CMAKE_SOURCE_DIR}/tests/netns-run)
set(VELNARO_XVFB_RUN ${CMAKE_SOURCE_DIR}/tests/xvfb-run)
set(VELNARO_HOSTS_RUN ${CMAKE_SOURCE_DIR}/tests/hosts-run)
# The outermost wrapper of every test: a run the leak checker itself crashed in is run once more.
set(VELNARO_LEAK_CHECK_RETRY ${CMAKE_SOURCE_DIR}/tests/support/leak-check-retry)
# Leak detection on, past the outside libraries' own (tests/support/lsan.supp).
set(VELNARO_TEST_SANITIZER_ENV
    "ASAN_OPTIONS=detect_leaks=1" "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan.supp")

# velnaro_test_environment(var name [VAR=value...]): the environment every test runs in, headless,
# with leak detection and a data, configuration and run-time home of its own (so copies of the
# program in parallel tests do not see each other's locks), plus the values given.
function(velnaro_test_environment var name)
  set(run ${CMAKE_BINARY_DIR}/testhome/${name}/run)
  file(MAKE_DIRECTORY ${run})
  file(CHMOD ${run} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(${var} ${ARGN} QT_QPA_PLATFORM=offscreen ${VELNARO_TEST_SANITIZER_ENV}
      XDG_DATA_HOME=${CMAKE_BINARY_DIR}/testhome/${name}/data XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/testhome/${name}/config
      XDG_RUNTIME_DIR=${run}
      PARENT_SCOPE)
endfunction()

function(velnaro_add_test name)
  cmake_parse_arguments(T "NETNS;XVFB" "TIMEOUT;HOSTS" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE velnaro_warnings Qt6::Test ${T_LIBS})
  # The program's run-time modules, which the code under test may load from beside it.
  add_dependencies(${name} velnaro_qtaudio velnaro_lookup velnaro_codecs velnaro_crypto)
  target_compile_definitions(${name} PRIVATE VELNARO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             VELNARO_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  set(command $<TARGET_FILE:${name}>)
  if(T_XVFB)
    list(PREPEND command ${VELNARO_XVFB_RUN})
  endif()
  if(T_HOSTS)
    list(PREPEND command ${VELNARO_HOSTS_RUN} ${T_HOSTS})
  endif()
  if(T_NETNS)
    list(PREPEND command ${VELNARO_NETNS_RUN})
  endif()
  list(PREPEND command ${VELNARO_LEAK_CHECK_RETRY})
  add_test(NAME ${name} COMMAND ${command})
  velnaro_test_environment(environment ${name})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    SKIP_RETURN_CODE 77
    ENVIRONMENT "${environment}")
endfunction()
