# Helpers that keep the CMake graph the same as the architecture: one shared library per module.
# Modules are shared libraries so that the component registrars in them always run when a program loads them.

set(RS_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)
if(RS_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(RS_SANITIZE_THREAD)
  # asio's handler queue uses a fence the sanitizer does not model; GCC warns of it, the run still checks.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
endif()
if(RS_BUILD_FUZZ)
  # The engine libraries the fuzz targets call get the fuzzer's coverage feedback and the sanitizers too:
  # a fuzzer that only sees its harness cannot steer into the parsers it is meant to test.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
add_link_options(-Wl,--no-as-needed)

# rs_add_subdirectories(root): adds every direct subfolder of root that has a CMakeLists.txt, in name order.
function(rs_add_subdirectories root)
  file(GLOB children RELATIVE ${CMAKE_SOURCE_DIR}/${root} ${CMAKE_SOURCE_DIR}/${root}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${root}/${child} AND EXISTS ${CMAKE_SOURCE_DIR}/${root}/${child}/CMakeLists.txt
       AND NOT "${root}/${child}" STREQUAL "src/platform")
      add_subdirectory(${CMAKE_SOURCE_DIR}/${root}/${child} ${CMAKE_BINARY_DIR}/${root}/${child})
    endif()
  endforeach()
endfunction()

# rs_module(name SOURCES ... [DEPS ...]): a module library with the project's include root and warnings.
function(rs_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} SHARED ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${RS_WARNINGS})
  target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY RS_MODULES ${name})
endfunction()

# rs_test(name SOURCES ... DEPS ...): a GoogleTest executable registered with CTest, each test named after
# the folder below tests/ it is in ("flight/PanelControlsTest.MovesForward"), so `ctest -R flight/` selects a
# module's tests.
function(rs_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${RS_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_DEPS} rs_testing GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE RS_CONTENT_DIR="${RS_CONTENT_DIR}"
                                             RS_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  include(GoogleTest)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  gtest_discover_tests(${name} TEST_PREFIX "${folder}/" DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()
