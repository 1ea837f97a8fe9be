# Helpers that give every target of the project the same flags and layout.

set(TN_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

function(tn_apply_flags target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${TN_WARNINGS}>)
  # TLS descriptors: thread-locals of the plug-in module stay cheap to read without the
  # initial-exec model, which a module opened at run time cannot rely on.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-mtls-dialect=gnu2>)
  endif()
  if(TN_WERROR)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Werror>)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# tn_library(<name> SOURCES ... [DEPS ...]) -> static library tn_<name>, position independent
# so that it can be linked into the plug-in's shared library.
function(tn_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(tn_${name} STATIC ${ARG_SOURCES})
  tn_apply_flags(tn_${name})
  if(ARG_DEPS)
    target_link_libraries(tn_${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# tn_test(<name> SOURCES ... [DEPS ...]) -> GoogleTest binary test_<name>, registered with CTest.
function(tn_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(test_${name} ${ARG_SOURCES})
  tn_apply_flags(test_${name})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "TN_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()

# tn_bench(<name> SOURCES ... [DEPS ...]) -> Google Benchmark program bench_<name>.
function(tn_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  tn_apply_flags(bench_${name})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()

# tn_fuzz(<name> SOURCES ... [DEPS ...]) -> libFuzzer target fuzz_<name> (clang).
function(tn_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(fuzz_${name} ${ARG_SOURCES})
  tn_apply_flags(fuzz_${name})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
endfunction()

# Runs every subfolder's CMakeLists.txt of the calling folder (tests/, bench/, fuzz/).
macro(tn_add_subfolders)
  file(GLOB _tn_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _tn_children)
  foreach(_tn_child IN LISTS _tn_children)
    if(TN_ONLY AND NOT _tn_child IN_LIST TN_ONLY AND NOT _tn_child STREQUAL "support")
      continue()
    endif()
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_tn_child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_tn_child}/CMakeLists.txt)
      add_subdirectory(${_tn_child})
    endif()
  endforeach()
endmacro()
