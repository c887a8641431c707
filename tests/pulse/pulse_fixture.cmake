# A private PulseAudio daemon for the tests that capture live audio.
#
# Any test folder may use it (tests/CMakeLists.txt adds folders alphabetically, so
# include this file rather than relying on tests/pulse having been read first):
#
#   include(${PROJECT_SOURCE_DIR}/tests/pulse/pulse_fixture.cmake)
#   brimlock_gtest(my_capture_tests SOURCES ... LIBS ...)
#   brimlock_requires_pulse(my_capture_tests)
#
# Every test of that executable then runs after the fixture's start test with
# PULSE_SERVER pointing at the daemon, holds the "brimlock_pulse_sink" resource lock
# (tests play into one shared null sink, so they never overlap) and carries the labels
# "capture" and "pulse" (plus any given). The daemon offers the null sink "brimlock_sink" and the remap
# source "brimlock_mic" (description "Brimlock Mic") over its monitor.
#
# No include guard: every folder that includes this file gets the variables below in
# its own scope (the function reads them where it is called); the function is simply
# defined again, identically.

set(BRIMLOCK_PULSE_DIR "${CMAKE_BINARY_DIR}/tests/pulse/server")
set(BRIMLOCK_PULSE_SOCKET "${BRIMLOCK_PULSE_DIR}/native")
string(LENGTH "${BRIMLOCK_PULSE_SOCKET}" _brimlock_pulse_socket_length)
if(_brimlock_pulse_socket_length GREATER 100)
  # Unix socket paths stop at 107 bytes: a short folder per build tree instead.
  string(MD5 _brimlock_pulse_hash "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${_brimlock_pulse_hash}" 0 12 _brimlock_pulse_hash)
  set(BRIMLOCK_PULSE_SOCKET "/tmp/brimlock-pa-${_brimlock_pulse_hash}/native")
endif()
set(BRIMLOCK_PULSE_SCRIPT "${PROJECT_SOURCE_DIR}/scripts/pulse-test-server")

# brimlock_requires_pulse(TARGET [LABELS label...]): call after brimlock_gtest(TARGET ...).
# The labels given here replace those given to brimlock_gtest (the discovered tests'
# properties are set again as a whole), so repeat any that should stay.
function(brimlock_requires_pulse target)
  cmake_parse_arguments(ARG "" "" "LABELS" ${ARGN})
  set(labels capture pulse ${ARG_LABELS})
  # The test names are known only when ctest reads the discovered list; this script,
  # read right after it, sets the properties on each of them.
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_pulse_properties.cmake")
  file(WRITE "${script}"
    "if(DEFINED ${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES\n"
    "    FIXTURES_REQUIRED brimlock_pulse\n"
    "    RESOURCE_LOCK brimlock_pulse_sink\n"
    "    ENVIRONMENT \"PULSE_SERVER=unix:${BRIMLOCK_PULSE_SOCKET}\"\n"
    "    LABELS \"${labels}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
