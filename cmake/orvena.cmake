# Build conventions shared by every module: warnings as errors, sanitizers,
# the version stamp, and helpers to declare tests, benchmarks and fuzz targets.

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wno-missing-field-initializers -Werror)

# Release, the default build the test suite and the demo share, is -O2 without debug information:
# a quarter less compile time and far smaller objects to link than -O2 -g (configure with
# -DCMAKE_BUILD_TYPE=RelWithDebInfo to debug). Not CMake's -O3: GCC 12 raises false -Wrestrict
# warnings in std::string code there. Flags given on the command line are kept.
foreach(lang C CXX)
  if(CMAKE_${lang}_FLAGS_RELEASE STREQUAL "-O3 -DNDEBUG")
    set(CMAKE_${lang}_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags used by the compiler during release builds." FORCE)
  endif()
endforeach()

# mold links the test programs (gRPC, Qt, the sanitizer runtimes) in half the CPU time of ld.bfd.
find_program(ORVENA_MOLD mold)
if(ORVENA_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

if(ORVENA_FUZZ)
  # Coverage for libFuzzer in every library the fuzz targets link.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ORVENA_SANITIZE)
  # -O1 and line tables: the usual choice for sanitizer runs (full stack traces, a third
  # less compile time than -O2 -g on this code). Assertions of internal rules are on.
  add_compile_options(-O1 -g1 -UNDEBUG -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# The version every binary carries (read back by GetFileVersionInfoW).
set(ORVENA_FILE_VERSION "${PROJECT_VERSION}.0")

# orvena_test(NAME SOURCES... LIBS ... [LABELS ...] [LOCK name] [SERIAL]): a GoogleTest
# executable registered with CTest; tests sharing a LOCK never run at the same time, and
# SERIAL ones run alone (those whose peers must answer within the text's fixed windows).
function(orvena_test name)
  cmake_parse_arguments(T "SERIAL" "LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} orvena_gtest_main GTest::gtest GTest::gmock)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  # The properties go on the discovered tests from a file of our own that CTest reads after
  # the discovered list: gtest_discover_tests would flatten a list value (several labels)
  # and take the properties after it for names and values.
  set(properties "ENVIRONMENT [==[ORVENA_BUILD_DIR=${PROJECT_BINARY_DIR}]==]")
  if(T_LABELS)
    string(APPEND properties " LABELS [==[${T_LABELS}]==]")
  endif()
  if(T_LOCK)
    string(APPEND properties " RESOURCE_LOCK ${T_LOCK}")
  endif()
  if(T_SERIAL)
    string(APPEND properties " RUN_SERIAL TRUE")
  endif()
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${name}-properties.cmake")
  file(WRITE "${file}" "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ${properties})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# orvena_benchmark(NAME SOURCES... LIBS ...): a Google Benchmark executable (not a test).
function(orvena_benchmark name)
  if(NOT ORVENA_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# orvena_fuzzer(NAME SOURCES... LIBS ... CORPUS dir): a libFuzzer target. With ORVENA_FUZZ
# (clang) it is a real fuzzer; otherwise the same entry point is linked with a replay main
# and run by CTest over the checked-in seed corpus, so every build exercises it.
function(orvena_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(ORVENA_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${name} PRIVATE orvena_fuzz_replay_main)
    add_test(NAME ${name}.corpus COMMAND ${name} ${F_CORPUS})
  endif()
endfunction()

# The replay main, compiled once for every fuzz target.
if(NOT ORVENA_FUZZ)
  add_library(orvena_fuzz_replay_main OBJECT ${CMAKE_CURRENT_LIST_DIR}/fuzz-replay-main.cpp)
endif()

# Every library and program built after this point carries the version resource.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version-stamp.c.in ${PROJECT_BINARY_DIR}/version-stamp.c @ONLY)
add_library(orvena_version_stamp OBJECT ${PROJECT_BINARY_DIR}/version-stamp.c)
link_libraries(orvena_version_stamp)
