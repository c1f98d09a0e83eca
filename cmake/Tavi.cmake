# Helpers shared by every folder group.
#
#   tavi_library(NAME <target> [DEPS <targets...>] [EXCLUDE <regex>])
#     One static library from every *.cpp of the current folder (and its subfolders) that is not a
#     test (*_test.cpp) or a program (*_main.cpp).
#   tavi_tests(NAME <target> [DEPS <targets...>] [LABELS <labels...>] [EXCLUDE <regex>] [SHARDS <n>]
#              [APART <names...>])
#     One GoogleTest binary from every *_test.cpp of the folder (and its subfolders), registered with CTest. The label
#     "threaded" also puts it in the target threaded_tests, which scripts/test runs under ThreadSanitizer.
#     SHARDS splits the binary's tests over n CTest entries <target>_1_of_<n> … <target>_<n>_of_<n>, each running
#     every n-th test (GoogleTest's sharding). APART gives each suite (or Suite.Test) named, as GoogleTest names it,
#     an entry of its own, <target>_<name>, and leaves it out of the others: a long test that would fill whichever
#     shard it fell in. "<label>=<filter>" names the entry <target>_<label> and runs the GoogleTest filter, for one
#     instance of a parameterised test ("screens_320=Phones/EveryScreenTest.*/320"). The APART filters must not
#     overlap: a test two of them match runs twice. An APART entry whose filter matches no test fails (a renamed
#     test would otherwise leave it running nothing, green, and put the long test back into a shard). Every test
#     runs in exactly one entry, a test added anywhere included, and each entry stays well within its time-out on
#     a loaded machine. `ctest -R <target>` runs them all.
#   tavi_test_shards(NAME <prefix> COMMAND <program> [ARGS <arguments...>] SHARDS <n> [ENVIRONMENT <VAR=value...>]
#                    [OUT <variable>])
#     The CTest entries <prefix>_1_of_<n> … <prefix>_<n>_of_<n>, each running every n-th test of the GoogleTest
#     program with TAVI_TEST_ENVIRONMENT and ENVIRONMENT, from the folder's build folder; OUT is set to their names.

set(TAVI_WARNINGS -Wall -Wextra -Werror=unused-result)
# What every test program is run with: where the sources and the resources are.
set(TAVI_TEST_ENVIRONMENT "TAVI_SOURCE_DIR=${PROJECT_SOURCE_DIR};TAVI_RESOURCES=${PROJECT_SOURCE_DIR}/resources")
# The indicators and scaled prices must not depend on whether the compiler fuses a multiply and an add.
set(TAVI_FLOAT_FLAGS -ffp-contract=off)

# Precompiled headers (TAVI_PCH, off by default; see the top CMakeLists.txt). When on, the standard
# library, JSON and, in tests, GoogleTest and GoogleMock are parsed once per build into one header that
# every library (and one more that every test binary) of these helpers reuses, so targets added later
# get the same. The flags that matter to the compiler's check of a precompiled header (language,
# sanitizers, debug information) are the same tree-wide; a target that differs gets an -Winvalid-pch
# warning and parses the headers as before.
set(TAVI_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <deque> <functional> <map> <memory>
  <mutex> <optional> <set> <sstream> <string> <string_view> <thread> <unordered_map> <unordered_set>
  <utility> <variant> <vector> <nlohmann/json.hpp>)
set(TAVI_TEST_PCH_HEADERS ${TAVI_PCH_HEADERS} <gmock/gmock.h> <gtest/gtest.h>)

# The target whose precompiled header `kind` (library or test) targets reuse, made on first use.
function(_tavi_pch_donor kind out)
  set(donor tavi_pch_${kind})
  set(${out} ${donor} PARENT_SCOPE)
  if(TARGET ${donor})
    return()
  endif()
  set(anchor ${CMAKE_BINARY_DIR}/pch/${donor}.cpp)
  if(NOT EXISTS ${anchor})
    file(WRITE ${anchor} "// Only carries the precompiled header that other targets reuse.\n")
  endif()
  add_library(${donor} STATIC EXCLUDE_FROM_ALL ${anchor})
  target_compile_options(${donor} PRIVATE ${TAVI_WARNINGS} ${TAVI_FLOAT_FLAGS})
  if(kind STREQUAL "test")
    target_link_libraries(${donor} PRIVATE nlohmann_json::nlohmann_json GTest::gmock GTest::gtest)
    target_precompile_headers(${donor} PRIVATE ${TAVI_TEST_PCH_HEADERS})
  else()
    target_link_libraries(${donor} PRIVATE nlohmann_json::nlohmann_json)
    target_precompile_headers(${donor} PRIVATE ${TAVI_PCH_HEADERS})
  endif()
endfunction()

# Gives `target` the precompiled header of `kind` (library or test), unless TAVI_PCH is off.
function(tavi_use_pch target kind)
  if(NOT TAVI_PCH)
    return()
  endif()
  _tavi_pch_donor(${kind} donor)
  target_precompile_headers(${target} REUSE_FROM ${donor})
endfunction()

# Every library's and test binary's files compile a batch at a time as one unit (OFF: one unit per
# file, e.g. to find which file of a batch a compiler message belongs to, or to check that each file
# includes what it uses). The files of one target share one unit, so a file-local name that another
# file of the same target also defines keeps it in a namespace named after its file.
option(TAVI_UNITY "Compile each target's files in batches" ON)
# Most targets fit in one batch: every further batch parses the same headers and instantiates the same templates
# again, which is most of a unit's time. A batch of 32 files takes about 1.5 GB to compile.
set(TAVI_UNITY_BATCH 32 CACHE STRING "Test files per batch when TAVI_UNITY is ON")
set(TAVI_UNITY_LIBRARY_BATCH 32 CACHE STRING "Library files per batch when TAVI_UNITY is ON")
if(TAVI_UNITY)
  # In a batch each file is included by the batch's unit, so the compiler takes a file's own types
  # in an anonymous namespace for a header's, which its linkage warning is about: not so here.
  list(APPEND TAVI_WARNINGS $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endif()

# The batches are files of our own, not CMake's unity build: CMake's include each source by its
# absolute path, which makes every unit of a checkout at another path a different one to the compiler
# cache, even with CCACHE_BASEDIR (which rewrites paths on the command line only). Ours name each source
# by its path from the root, found through the root include directory, so a batch reads the same in
# every checkout. A batch is written only when its list of files changes, so a reconfigure rebuilds
# nothing. The sources are added once the folder's CMakeLists.txt has run to its end, when the
# properties it sets on single files are known: as with CMake's batches, a file with compile
# definitions, options or flags, include directories or SKIP_UNITY_BUILD_INCLUSION of its own compiles
# on its own.
function(_tavi_add_sources target batchSize)
  get_target_property(sources ${target} TAVI_BATCHED_SOURCES)
  if(NOT TAVI_UNITY)
    target_sources(${target} PRIVATE ${sources})
    return()
  endif()
  set(alone "")
  set(batched "")
  foreach(source ${sources})
    set(own FALSE)
    foreach(property SKIP_UNITY_BUILD_INCLUSION COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value ${source} ${property})
      if(value)
        set(own TRUE)
      endif()
    endforeach()
    if(own)
      list(APPEND alone ${source})
    else()
      list(APPEND batched ${source})
    endif()
  endforeach()
  set(units "")
  list(LENGTH batched count)
  set(start 0)
  set(index 0)
  while(start LESS count)
    list(SUBLIST batched ${start} ${batchSize} members)
    set(text "// The batch ${index} of ${target}: generated by cmake/Tavi.cmake.\n")
    foreach(member ${members})
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${member})
      string(APPEND text "#include \"${relative}\"\n")
    endforeach()
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/batches/${target}_${index}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "${text}" @ONLY)
    list(APPEND units ${unit})
    math(EXPR start "${start} + ${batchSize}")
    math(EXPR index "${index} + 1")
  endwhile()
  # The batched sources stay in the target, not compiled, so IDEs and tools still find them.
  set_source_files_properties(${batched} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${alone} ${units} ${batched})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# Gives `target` its `sources`, in batches of `batchSize` when TAVI_UNITY is on, once the calling
# folder's CMakeLists.txt has run.
function(_tavi_batch_sources target batchSize)
  set_target_properties(${target} PROPERTIES TAVI_BATCHED_SOURCES "${ARGN}")
  # A deferred call reads its arguments when it runs, in the folder's scope: they are written in now.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_CURRENT_SOURCE_DIR}]] CALL _tavi_add_sources [[${target}]] ${batchSize})")
endfunction()

function(tavi_library)
  cmake_parse_arguments(ARG "" "NAME;EXCLUDE" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  list(FILTER sources EXCLUDE REGEX "(_test|_main|_bench)\\.(cpp|cc)$")
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT sources)
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${ARG_NAME} STATIC)
  target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${ARG_NAME} PRIVATE ${TAVI_WARNINGS} ${TAVI_FLOAT_FLAGS})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
  tavi_use_pch(${ARG_NAME} library)
  # Most of a library file's compile time goes on parsing the standard library and the JSON library
  # and on instantiating the same templates again; a batch does that once. The code generated is the
  # same, at the same optimisation.
  _tavi_batch_sources(${ARG_NAME} ${TAVI_UNITY_LIBRARY_BATCH} ${sources})
endfunction()

function(tavi_test_shards)
  cmake_parse_arguments(ARG "" "NAME;COMMAND;SHARDS;OUT" "ARGS;ENVIRONMENT" ${ARGN})
  set(entries "")
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(entry ${ARG_NAME}_${number}_of_${ARG_SHARDS})
    add_test(NAME ${entry} COMMAND ${ARG_COMMAND} ${ARG_ARGS} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set(environment ${TAVI_TEST_ENVIRONMENT} ${ARG_ENVIRONMENT} GTEST_TOTAL_SHARDS=${ARG_SHARDS} GTEST_SHARD_INDEX=${index})
    set_tests_properties(${entry} PROPERTIES ENVIRONMENT "${environment}")
    list(APPEND entries ${entry})
  endforeach()
  if(ARG_OUT)
    set(${ARG_OUT} ${entries} PARENT_SCOPE)
  endif()
endfunction()

function(tavi_tests)
  cmake_parse_arguments(ARG "" "NAME;EXCLUDE;SHARDS" "DEPS;LABELS;APART" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${ARG_NAME})
  target_compile_options(${ARG_NAME} PRIVATE ${TAVI_WARNINGS} ${TAVI_FLOAT_FLAGS})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  tavi_use_pch(${ARG_NAME} test)
  # Every test file parses the same heavy headers (GoogleTest, GoogleMock, the JSON library) and
  # instantiates the same templates from them; compiled a few at a time as one unit, that work is
  # done once per batch instead of once per file. Small batches keep two cores busy and the memory
  # of one unit modest.
  # The tests' own code runs for moments; the code they test is in the libraries, which keep the full
  # optimisation. Unoptimised, a target's batch compiles in about two thirds of the time it takes at -O1.
  target_compile_options(${ARG_NAME} PRIVATE $<$<CONFIG:Release>:-O0>)
  _tavi_batch_sources(${ARG_NAME} ${TAVI_UNITY_BATCH} ${sources})
  # A binary run whole took past its ten minutes on a machine loaded three times over its cores,
  # where every hand-over between threads waits for a turn on one; in entries run side by side, each
  # is a part of that.
  set(entries "")
  set(apart "")
  foreach(name ${ARG_APART})
    set(filter ${name})
    if(name MATCHES "^([A-Za-z0-9_]+)=(.+)$")
      set(name ${CMAKE_MATCH_1})
      set(filter ${CMAKE_MATCH_2})
    elseif(NOT name MATCHES "\\.")
      set(filter ${name}.*)
    endif()
    set(entry ${ARG_NAME}_${name})
    add_test(NAME ${entry} COMMAND ${ARG_NAME} --gtest_filter=${filter} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # GoogleTest passes a filter that matches nothing, having run nothing.
    set_tests_properties(${entry} PROPERTIES ENVIRONMENT "${TAVI_TEST_ENVIRONMENT}" FAIL_REGULAR_EXPRESSION "Running 0 tests from")
    list(APPEND entries ${entry})
    list(APPEND apart ${filter})
  endforeach()
  set(rest "")
  if(apart)
    list(JOIN apart ":" apart)
    set(rest --gtest_filter=-${apart})
  endif()
  if(ARG_SHARDS AND ARG_SHARDS GREATER 1)
    tavi_test_shards(NAME ${ARG_NAME} COMMAND ${ARG_NAME} ARGS ${rest} SHARDS ${ARG_SHARDS} OUT shards)
    list(APPEND entries ${shards})
  else()
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME} ${rest} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT "${TAVI_TEST_ENVIRONMENT}")
    list(APPEND entries ${ARG_NAME})
  endif()
  set_tests_properties(${entries} PROPERTIES TIMEOUT 600)
  if(ARG_LABELS)
    set_tests_properties(${entries} PROPERTIES LABELS "${ARG_LABELS}")
    if("threaded" IN_LIST ARG_LABELS)
      set_property(GLOBAL APPEND PROPERTY TAVI_THREADED_TESTS ${ARG_NAME})
    endif()
  endif()
endfunction()

# A Google Benchmark program from one source file.
function(tavi_benchmark)
  cmake_parse_arguments(ARG "" "NAME;SOURCE" "DEPS" ${ARGN})
  if(NOT TAVI_BENCH)
    return()
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCE})
  target_compile_options(${ARG_NAME} PRIVATE ${TAVI_WARNINGS} ${TAVI_FLOAT_FLAGS})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  tavi_use_pch(${ARG_NAME} library)
endfunction()
