# A core module is every .cpp file of core/<name>/ built into the static library velmora_<name>.
# Globbing keeps parallel work on different modules out of one shared list.
function(velmora_module name)
  cmake_parse_arguments(M "" "" "PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/core/${name}/*.cpp)
  if(NOT sources)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "// module ${name} has no sources yet\n")
    set(sources ${stub})
  endif()
  add_library(velmora_${name} STATIC ${sources})
  target_include_directories(velmora_${name} PUBLIC ${PROJECT_SOURCE_DIR}/core)
  target_link_libraries(velmora_${name} PUBLIC ${M_PUBLIC_DEPS} PRIVATE ${M_PRIVATE_DEPS})
endfunction()

# Tests of one folder under tests/ become one GoogleTest program, registered with CTest.
function(velmora_test_dir dir)
  cmake_parse_arguments(T "" "" "LIBS;ENV" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target velmora_${dir}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  list(LENGTH sources count)
  if(count GREATER 2)
    velmora_precompile(${target} <gtest/gtest.h> <asio.hpp>)
  endif()
  # ENV is one variable: the discovered tests' property list cannot carry an escaped list.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${T_ENV}" LABELS ${dir})
endfunction()

# Heavy outside headers that most files of a target include are parsed once per target, not once per
# file. Each target precompiles its own, with its own flags (clang refuses a header precompiled with
# other macros); for a target of one or two files that would cost more than it saves.
function(velmora_precompile target)
  if(VELMORA_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

