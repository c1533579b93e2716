# orvane_module(<target> [OUTSIDE_CORE] [DEPENDS <libs>...] [TEST_DEPENDS <libs>...])
#
# One directory, one target: every *.cpp of the directory (and of its internal/ folder)
# except *Test.cpp makes a static, position-independent library; the *Test.cpp files
# make one test executable, <target>_tests, whose cases ctest discovers. OUTSIDE_CORE keeps
# the module out of libOrvaneCore.so (the display layer: only programs link it).
function(orvane_module target)
  cmake_parse_arguments(ARG "OUTSIDE_CORE" "" "DEPENDS;TEST_DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/internal/*.cpp")
  set(tests ${sources})
  list(FILTER sources EXCLUDE REGEX "Test\\.cpp$")
  list(FILTER tests INCLUDE REGEX "Test\\.cpp$")

  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
  if(NOT ARG_OUTSIDE_CORE)
    set_property(GLOBAL APPEND PROPERTY ORVANE_CORE_MODULES ${target})
  endif()

  if(ORVANE_BUILD_TESTS AND tests)
    add_executable(${target}_tests ${tests})
    target_link_libraries(${target}_tests PRIVATE ${target} orvane_testing ${ARG_TEST_DEPENDS}
                          GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${target}_tests DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "ORVANE_LOG=*:error")
  endif()
endfunction()
