# What the sanitizers are told in every test (and in what a test starts: children inherit it).
# ASan stops at the first fault and UBSan does too (a build that reports and goes on would let a
# test pass over it). LeakSanitizer checks every program at its end:
# - use_tls=0: it does not look for pointers in the threads' TLS. GCC 12's LeakSanitizer with
#   glibc 2.36 (Debian 12) crashes reading the dynamic TLS of a library loaded later (the print
#   plugin's libcups). Fewer places to look in can only report more, never hide a leak.
# - the suppressions name the system libraries whose own allocations live to the end (libcups,
#   fontconfig, ...), never a function of the program: see the file.
if(LUMENO_SANITIZE)
  set(LUMENO_SANITIZER_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1"
    "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
    "LSAN_OPTIONS=use_tls=0:suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0")
  string(APPEND LUMENO_SANITIZER_ENVIRONMENT ";")
endif()

# lumeno_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One Qt Test executable per area, run by CTest headless.
function(lumeno_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  # Under the sanitizers every test runs several times slower: a test function gets 30 minutes and a
  # test program 90. Elsewhere a function gets 10 minutes rather than Qt Test's 5: Qt 6.4's watchdog
  # can count the time of earlier functions of a long program on a loaded machine, and CTest's limit
  # of 10 minutes a program still bounds the run.
  if(LUMENO_SANITIZE)
    set(function_timeout "QTEST_FUNCTION_TIMEOUT=1800000;")
    set(program_timeout 5400)
  else()
    set(function_timeout "QTEST_FUNCTION_TIMEOUT=600000;")
    set(program_timeout 600)
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${function_timeout}${LUMENO_SANITIZER_ENVIRONMENT}QT_QPA_PLATFORM=offscreen;LUMENO_TEST_SOURCE=${CMAKE_SOURCE_DIR};LUMENO_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
    TIMEOUT ${program_timeout})
endfunction()
