# Common settings for every target of the project.
set(WL_WARNINGS -Wall -Wextra -Wno-unused-parameter)
# Locals that hide locals: GCC and Clang spell it differently.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Tests split long literals across lines inside arrays and index tables with character
  # literals, both on purpose; GCC does not warn about either.
  list(APPEND WL_WARNINGS -Wshadow-uncaptured-local -Wno-string-concatenation -Wno-char-subscripts)
else()
  list(APPEND WL_WARNINGS -Wshadow=local)
endif()
# GCC 12's optimiser reports these for inlined std::string and std::vector code that is correct
# (false positives of its value-range analysis); they stay on in unoptimised builds.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND WL_WARNINGS
    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Wno-restrict;-Wno-stringop-overflow;-Wno-stringop-overread;-Wno-array-bounds>)
endif()
if(WENDLOCH_WERROR)
  list(APPEND WL_WARNINGS -Werror)
endif()

if(WENDLOCH_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz build instruments every library for coverage; only the fuzz programs link libFuzzer's main.
if(WENDLOCH_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "WENDLOCH_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# wl_library(NAME SOURCES a.cpp ... DEPS x y ...): one library target per source folder.
function(wl_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT A_SOURCES)
    # A folder whose sources are still to come: headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${WL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# wl_program(NAME SOURCES ... DEPS ...)
function(wl_program name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${WL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
endfunction()

# wl_test(NAME [GL] SOURCES ... DEPS ...): a GoogleTest executable registered with CTest.
# GL marks programs that draw through Mesa: its JIT keeps allocations that the leak checker cannot
# attribute, so those programs run with leak detection off (every other sanitizer check stays).
function(wl_test name)
  cmake_parse_arguments(A "GL" "" "SOURCES;DEPS" ${ARGN})
  if(A_GL)
    list(APPEND A_SOURCES ${PROJECT_SOURCE_DIR}/tests/support/NoLeakCheck.cpp)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${WL_WARNINGS})
  target_compile_definitions(${name} PRIVATE WENDLOCH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${A_DEPS} wl_test_support GTest::gtest GTest::gtest_main)
  # Settings read or written by a test never touch the player's file.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES PROPERTIES ENVIRONMENT
    "SDL_AUDIODRIVER=dummy;WENDLOCH_SETTINGS=${CMAKE_CURRENT_BINARY_DIR}/${name}.settings")
endfunction()
