# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# AddressSanitizer and UndefinedBehaviorSanitizer for the whole build, and the
# valgrind check of one headless game.
#
# With TUMBLEVALE_SANITIZE=ON every target of the project (the game, the tests,
# the benchmarks) is compiled and linked with ASan and UBSan. Any finding ends
# the program with a non-zero exit code, so a test that touches bad memory or
# undefined behaviour fails. Leak detection stays on; Qt and the libraries
# below it are not instrumented, and what they keep until the process ends is
# still reachable, which LeakSanitizer does not report.
#
# libstdc++'s own checks (_GLIBCXX_ASSERTIONS: bounds of operator[] on vectors,
# strings and arrays, front() of an empty container, ...) are switched on too;
# they do not change the library's ABI, so the prebuilt GoogleTest still links.
#
# Included from the top-level CMakeLists.txt before any target is made.

option(TUMBLEVALE_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(TUMBLEVALE_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "TUMBLEVALE_SANITIZE needs GCC or Clang")
  endif()
  add_compile_options(
    -fsanitize=address,undefined
    # A finding of UBSan ends the program instead of printing and carrying on.
    -fno-sanitize-recover=all
    -fno-omit-frame-pointer
    # -O1 with line tables only: the sanitizers' reports still name file and
    # line, and the build takes about half the time of -O2 -g, which matters
    # because the test command builds this tree from scratch on every CI run.
    # Coming after the build type's flags, these win.
    -O1 -g1)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)

  # The sanitizers' settings are built into every program (not into the
  # libraries), so that CTest, the scripts and a run by hand all use them.
  add_library(tumblevale_sanitizer_options INTERFACE)
  target_sources(tumblevale_sanitizer_options INTERFACE
    $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${CMAKE_CURRENT_LIST_DIR}/SanitizerOptions.cpp>)
  link_libraries(tumblevale_sanitizer_options)

  # The programs built on the Qt windows unwind fully on every allocation, so
  # that the suppressions of Qt's own leaks find their frames. The window
  # library exists only once the folders are read.
  function(tumblevale_mark_qt_programs)
    if(TARGET tumblevale_ui)
      set_property(TARGET tumblevale_ui APPEND PROPERTY
        INTERFACE_COMPILE_DEFINITIONS TUMBLEVALE_SANITIZE_QT_PROGRAM)
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tumblevale_mark_qt_programs)
endif()

# valgrind and AddressSanitizer cannot watch the same program, so the program
# that memcheck watches is built apart from the sanitized libraries: the four
# layers below the windows compiled once more without any sanitizer, and the simulator linked against that copy. In a plain build the
# simulator itself is watched. The test needs valgrind; without it there is no
# test rather than a failing one.
function(tumblevale_add_memcheck_test)
  if(NOT TUMBLEVALE_BUILD_TESTS OR NOT TUMBLEVALE_BUILD_BENCHMARKS OR NOT TARGET tumblevale-sim)
    return()
  endif()
  find_program(TUMBLEVALE_VALGRIND valgrind)
  if(NOT TUMBLEVALE_VALGRIND)
    message(STATUS "valgrind not found: the memcheck test is left out")
    return()
  endif()

  set(program tumblevale-sim)
  if(TUMBLEVALE_SANITIZE)
    set(game_sources)
    foreach(layer tumblevale_formats tumblevale_rules tumblevale_computer tumblevale_game)
      get_target_property(layer_sources ${layer} SOURCES)
      get_target_property(layer_dir ${layer} SOURCE_DIR)
      list(TRANSFORM layer_sources PREPEND "${layer_dir}/" REGEX "^[^/]")
      list(APPEND game_sources ${layer_sources})
    endforeach()
    add_library(tumblevale_game_unsanitized STATIC ${game_sources})
    target_include_directories(tumblevale_game_unsanitized PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(tumblevale_game_unsanitized PUBLIC -fno-sanitize=all)
    target_link_options(tumblevale_game_unsanitized PUBLIC -fno-sanitize=all)

    get_target_property(sim_sources tumblevale-sim SOURCES)
    get_target_property(sim_dir tumblevale-sim SOURCE_DIR)
    list(TRANSFORM sim_sources PREPEND "${sim_dir}/" REGEX "^[^/]")
    add_executable(tumblevale-sim-unsanitized ${sim_sources})
    target_link_libraries(tumblevale-sim-unsanitized PRIVATE tumblevale_game_unsanitized)
    set(program tumblevale-sim-unsanitized)
  endif()

  add_test(NAME MemcheckWholeGamesAgainstTheComputer
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/memcheck.sh $<TARGET_FILE:${program}>)
  set_tests_properties(MemcheckWholeGamesAgainstTheComputer PROPERTIES TIMEOUT 300)
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tumblevale_add_memcheck_test)
