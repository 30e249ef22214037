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

# zarvik_keep_thread_sanitizer_targets(<dir>)
# In the sanitizer configuration every target gets AddressSanitizer and UndefinedBehaviorSanitizer,
# which cannot be combined with ThreadSanitizer. The targets that build with -fsanitize=thread
# (under <dir> and its sub-folders) keep ThreadSanitizer alone, as in the plain build.
function(zarvik_keep_thread_sanitizer_targets dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(opts ${t} COMPILE_OPTIONS)
    if(opts AND "-fsanitize=thread" IN_LIST opts)
      list(REMOVE_ITEM opts ${ZARVIK_SANITIZE_FLAGS})
      set_property(TARGET ${t} PROPERTY COMPILE_OPTIONS ${opts})
      get_target_property(lopts ${t} LINK_OPTIONS)
      if(lopts)
        list(REMOVE_ITEM lopts ${ZARVIK_SANITIZE_FLAGS})
        set_property(TARGET ${t} PROPERTY LINK_OPTIONS ${lopts})
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    zarvik_keep_thread_sanitizer_targets(${sub})
  endforeach()
endfunction()
