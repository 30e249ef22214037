# zarvik_test(<name> <sources...> LIBS <libs...> [LABELS <labels...>] [TIMEOUT <seconds>])
# Builds one GoogleTest executable and registers each of its tests with CTest.
function(zarvik_test name)
  cmake_parse_arguments(ZT "" "TIMEOUT" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ZT_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ZT_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(NOT ZT_TIMEOUT)
    set(ZT_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    PROPERTIES TIMEOUT ${ZT_TIMEOUT} LABELS "${ZT_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()
