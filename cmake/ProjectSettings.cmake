set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

option(NIMRA_WERROR "Treat compiler warnings as errors" OFF)
option(NIMRA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(NIMRA_FUZZ "Build the libFuzzer targets in fuzz/ (clang; scripts/fuzz.sh)" OFF)
option(NIMRA_BUILD_TESTS "Build the test suite" ON)
option(NIMRA_BUILD_BENCH "Build the benchmarks" OFF)
set(NIMRA_UPDATE_HOST "http://nimra.update.invalid" CACHE STRING
    "Scheme and host of the update server (tests serve the manifest from 127.0.0.1)")
set(NIMRA_UPDATE_PUBLIC_KEY "" CACHE STRING
    "The maker's Ed25519 public key, 64 hex digits (scripts/public-key.sh); empty: no update check")
option(NIMRA_UPDATE_CHECK "Check for a new version at start-up (packaged builds turn it off)" ON)
if(NOT NIMRA_UPDATE_PUBLIC_KEY STREQUAL "" AND NOT NIMRA_UPDATE_PUBLIC_KEY MATCHES "^[0-9A-Fa-f]+$")
  message(FATAL_ERROR "NIMRA_UPDATE_PUBLIC_KEY must be 64 hex digits (see scripts/public-key.sh)")
endif()
string(LENGTH "${NIMRA_UPDATE_PUBLIC_KEY}" _nimra_key_length)
if(NOT _nimra_key_length EQUAL 0 AND NOT _nimra_key_length EQUAL 64)
  message(FATAL_ERROR "NIMRA_UPDATE_PUBLIC_KEY must be 64 hex digits (see scripts/public-key.sh)")
endif()
set(NIMRA_FEEDBACK_URL "" CACHE STRING
    "Address (http or https) behind the about window's feedback link; empty: the installed README")

# One target carries the flags every library and test of the project shares.
add_library(nimra_flags INTERFACE)
target_compile_features(nimra_flags INTERFACE cxx_std_20)
target_compile_options(nimra_flags INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(nimra_flags INTERFACE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII
                                                 QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
if(NIMRA_WERROR)
  target_compile_options(nimra_flags INTERFACE -Werror)
endif()
if(NIMRA_SANITIZE)
  target_compile_options(nimra_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                               -fno-sanitize-recover=undefined)
  target_link_options(nimra_flags INTERFACE -fsanitize=address,undefined)
endif()
if(NIMRA_FUZZ)
  # Coverage for libFuzzer in every library; only the fuzz targets link libFuzzer's main.
  target_compile_options(nimra_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                               -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(nimra_flags INTERFACE -fsanitize=address,undefined)
endif()

# Declares one test executable and registers it with ctest. Widget tests need no display:
# every test runs on Qt's offscreen platform with its own configuration folder.
function(nimra_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE nimra_flags ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 240)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;NIMRA_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()
