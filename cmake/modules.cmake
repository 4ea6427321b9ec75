# One static library per module folder. Sources are globbed so a new file needs no edit
# here; "*_test.cpp" files beside the code form the module's test executable.
function(corvalith_module name)
  cmake_parse_arguments(M "" "DIR" "DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
  if(NOT M_DIR)
    set(M_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${M_DIR}/*.cpp)
  foreach(pattern IN LISTS M_EXCLUDE)
    list(FILTER all EXCLUDE REGEX "${pattern}")
  endforeach()
  set(srcs ${all})
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  set(tests ${all})
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")

  set(target corvalith_${name})
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${M_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${M_DEPS})
  endif()

  if(CORVALITH_TESTS AND tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${target} corvalith_testing ${M_TEST_DEPS}
                          GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "CORVALITH_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()

# A part of module `owner` whose libraries are large, kept out of the program's start-up.
# Anything linking the owner gets the part's sources directly (tests, fuzzing), except a
# target with CORVALITH_LAZY_PARTS set (the program): it links LOADER, the same functions
# loading "corvalith-<name>.so" from its folder when first called, and ENTRY with the
# sources make that module.
function(corvalith_lazy_part owner name)
  cmake_parse_arguments(P "" "LOADER;ENTRY" "SOURCES;DEPS" ${ARGN})
  set(direct corvalith_${name}_direct)
  add_library(${direct} STATIC ${P_SOURCES})
  target_include_directories(${direct} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${direct} PUBLIC corvalith_${owner} ${P_DEPS})
  target_link_libraries(corvalith_${owner} PUBLIC
    "$<IF:$<BOOL:$<TARGET_PROPERTY:CORVALITH_LAZY_PARTS>>,corvalith_${name}_loader,${direct}>")
  if(CORVALITH_FUZZ)
    return()  # no program in that build
  endif()
  # The module holds the part and what it uses of the owner and core: that code must be
  # position independent; without interposition it optimises as in the executable.
  foreach(library IN ITEMS ${direct} corvalith_${owner} corvalith_core)
    set_property(TARGET ${library} PROPERTY POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${library} PRIVATE -fno-semantic-interposition)
  endforeach()
  add_library(corvalith_${name}_loader STATIC ${P_LOADER})
  target_include_directories(corvalith_${name}_loader PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(corvalith_${name}_loader PUBLIC corvalith_core)
  add_library(corvalith_${name}_module MODULE ${P_ENTRY})
  set_target_properties(corvalith_${name}_module PROPERTIES OUTPUT_NAME corvalith-${name} PREFIX "" SUFFIX ".so"
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app CXX_VISIBILITY_PRESET hidden)
  target_link_libraries(corvalith_${name}_module PRIVATE ${direct})
  # Its own copies of our code bind inside it: the program exports same-named loaders.
  target_link_options(corvalith_${name}_module PRIVATE -Wl,--exclude-libs,ALL)
  set_property(GLOBAL APPEND PROPERTY CORVALITH_LAZY_MODULES corvalith_${name}_module)
endfunction()
