# Helpers that give every folder the same shape: one library of the folder's
# sources, one test program of its *_test.cpp files, programs into build/bin.

# solvane_library(NAME [DEPS targets...] [TEST_DEPS targets...])
# Library target `NAME` from the folder's *.cpp (tests, fuzzers and mains
# excluded); a test program `NAME_test` from the folder's *_test.cpp.
function(solvane_library name)
  cmake_parse_arguments(ARG "TEST_AS_USER" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(FILTER sources EXCLUDE REGEX "(_test|_fuzz|_bench|/main)\\.cpp$")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if("Qt6::Widgets" IN_LIST ARG_DEPS)
    solvane_precompile_qt(${name})
  endif()
  if(tests)
    if(ARG_TEST_AS_USER)
      solvane_test(${name}_test AS_USER SOURCES ${tests} DEPS ${name} ${ARG_TEST_DEPS})
    else()
      solvane_test(${name}_test SOURCES ${tests} DEPS ${name} ${ARG_TEST_DEPS})
    endif()
  endif()
endfunction()

# solvane_test(NAME [AS_USER] SOURCES files... [DEPS targets...])
# A GoogleTest program in build/tests whose cases each run with a fresh host
# root (the solvane_testing main sets SOLVANE_ROOT to a temporary folder).
# AS_USER: end-to-end tests a user meets; started as root, ctest runs them
# as the ordinary account scripts/test-account makes (tests/as-user).
function(solvane_test name)
  cmake_parse_arguments(ARG "AS_USER" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} solvane_testing)
  target_compile_definitions(${name} PRIVATE _GLIBCXX_ASSERTIONS
    SOLVANE_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    SOLVANE_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/tests"
    SOLVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # Test files each keep their own helpers' names (a unity build would need
  # them unique across the folder): compiled one by one, on a precompiled
  # GoogleTest.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests UNITY_BUILD OFF)
  if(SOLVANE_PCH)
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  if(ARG_DEPS MATCHES "Qt6::")
    solvane_precompile_qt(${name})
  endif()
  # Tests start these helper programs as separate processes.
  add_dependencies(${name} reg_hammer window_owner record_args)
  if(ARG_AS_USER)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/as-user)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# Qt Widgets' headers take longer to parse than most window sources take to
# compile: a window folder's targets parse them once.
function(solvane_precompile_qt name)
  if(SOLVANE_PCH)
    target_precompile_headers(${name} PRIVATE <QtWidgets/QtWidgets>)
  endif()
endfunction()

# solvane_program(NAME SOURCES files... [DEPS targets...]) — a program in build/bin.
function(solvane_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# solvane_add_subdirs(dirs...) — adds each folder that has a CMakeLists.txt.
macro(solvane_add_subdirs)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()

# solvane_add_child_dirs() — adds every direct child folder with a CMakeLists.txt,
# so tools and benchmarks can be added without touching a shared list.
function(solvane_add_child_dirs)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# solvane_fuzz(NAME SOURCE file DEPS targets... CORPUS folder) — a libFuzzer
# harness (SOLVANE_FUZZ builds only) with a short smoke run under ctest over
# its committed seeds; new inputs go to a folder in the build tree.
function(solvane_fuzz name)
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCE})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/corpus-${name})
  file(MAKE_DIRECTORY ${work})
  add_test(NAME ${name}_smoke COMMAND ${name} -max_total_time=${SOLVANE_FUZZ_SECONDS} ${work} ${ARG_CORPUS})
endfunction()
