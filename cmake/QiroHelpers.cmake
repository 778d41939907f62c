# qiro_test(<name> SOURCES ... LIBS ... [LABELS ...]): one GoogleTest executable
# whose every test runs in its own process (the engine keeps process-wide
# singletons). LABELS tags its tests for ctest -L (tsan: also run under
# ThreadSanitizer by scripts/test; given to the programs whose tests run
# threads of their own: the engine, the local server, the movie player's
# decoder, the screen server, the store's queue, not screens on the virtual
# clock). PROPERTIES are further ctest properties of
# every test (for example FIXTURES_REQUIRED of a fixture step). LONG marks a
# program whose tests run for a minute or more of real time (engines,
# trackers and players at the live pace, a browser on the screen): ctest
# starts them first in a tree without recorded times, so they do not end a
# parallel run alone. WAITS marks a program whose tests mostly wait on real
# time (time-outs, keep-alives, slow peers) and use little of a core: they
# need no "cpus" slot of the resource spec scripts/test gives ctest, so they
# run beside as many busy tests as there are cores. That spec has two slots
# a core: a busy test takes two, and a HALF program's tests one (engines
# and servers of their own in real time: a channel played at its pace, an
# engine's timers; about half a core all told), so another test shares the
# rest of that core.
function(qiro_test name)
  cmake_parse_arguments(QT "LONG;WAITS;HALF" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  if(QT_LONG)
    list(APPEND QT_PROPERTIES COST 1000)
  endif()
  if(QT_HALF)
    list(APPEND QT_PROPERTIES RESOURCE_GROUPS "cpus:1")
  elseif(NOT QT_WAITS)
    list(APPEND QT_PROPERTIES RESOURCE_GROUPS "cpus:2")
  endif()
  add_executable(${name} ${QT_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/PrivateNetEnv.cpp)
  target_link_libraries(${name} PRIVATE ${QT_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  # Helpers every test area shares (child processes, loopback sockets).
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE QIRO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             QIRO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # Test sources share most of their headers (GoogleTest, the platform, the
  # fixtures): compiled a few at a time as one unit they cost a fraction.
  if(QIRO_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QIRO_UNITY_TESTS_BATCH})
  endif()
  if(QT_LABELS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300 LABELS "${QT_LABELS}" ${QT_PROPERTIES})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300 ${QT_PROPERTIES})
  endif()
  if("tsan" IN_LIST QT_LABELS)
    set_property(GLOBAL APPEND PROPERTY QIRO_TSAN_TARGETS ${name})
  endif()
endfunction()

# qiro_add_subfolders(): adds every sub-folder of the current folder that has
# a CMakeLists.txt, in name order (tests, tools and benchmarks grow this way).
macro(qiro_add_subfolders)
  file(GLOB _qiro_children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _qiro_children)
  foreach(_qiro_child IN LISTS _qiro_children)
    if(IS_DIRECTORY ${_qiro_child} AND EXISTS ${_qiro_child}/CMakeLists.txt)
      add_subdirectory(${_qiro_child})
    endif()
  endforeach()
endmacro()
