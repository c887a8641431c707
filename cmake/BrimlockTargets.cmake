# brimlock_library(NAME [PUBLIC deps...] [PRIVATE deps...])
# One static library per src/ folder, made of every .cpp in that folder. The
# link lines written in each folder's CMakeLists are the only allowed arrows
# between layers.
function(brimlock_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  else()
    # Folder not populated yet: an interface target keeps the link lines valid.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC})
  endif()
endfunction()

# brimlock_gtest(NAME SOURCES... LIBS libs... [LABELS labels...])
# A GoogleTest executable registered test by test with CTest.
function(brimlock_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    BRIMLOCK_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    BRIMLOCK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # An empty LABELS value would vanish from the list and shift TIMEOUT into its place.
  set(properties TIMEOUT 300)
  if(ARG_LABELS)
    # Several labels travel as one escaped list value.
    string(REPLACE ";" "\\;" labels "${ARG_LABELS}")
    list(APPEND properties LABELS "${labels}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
