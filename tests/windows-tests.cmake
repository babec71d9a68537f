# The Windows unit tests: the pure logic and the platform pieces, cross-built and run under
# Wine (scripts/test-windows). Tests that need what only Linux has (pseudo-terminals made by
# the test itself, umockdev, LD_PRELOAD, the virtual scanner, POSIX environment calls) stay in
# the Linux suite, and so do those that spell paths with "/" (the configuration folder rules,
# the profiler's log beside the summary log): their Windows form is tested in
# unit/platform_win32/.

# GoogleTest from the sources Debian ships.
set(ZENTUP_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${ZENTUP_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_library(zentup_test_support STATIC support/log_files.cpp support/temp_folder.cpp support/under_wine.cpp)
target_include_directories(zentup_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zentup_test_support PUBLIC zentup_core gtest)
target_compile_definitions(zentup_test_support PUBLIC ZENTUP_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

set(ZENTUP_WINDOWS_UNIT_SOURCES
  unit/app/exit_path_test.cpp
  unit/app/payload_checks_test.cpp
  unit/app/run_facts_test.cpp
  unit/app/update_and_verify_test.cpp
  unit/config/lookups_test.cpp
  unit/devices/device_listing_test.cpp
  unit/config/properties_version_test.cpp
  unit/config/property_getters_test.cpp
  unit/config/software_id_map_test.cpp
  unit/ihs/frame_parser_test.cpp
  unit/ihs/identity_test.cpp
  unit/ihs/parser_tables_test.cpp
  unit/logging/logger_test.cpp
  unit/logging/process_logs_test.cpp
  unit/protocol/record_answers_test.cpp
  unit/reports/json_report_test.cpp
  unit/channel/run_cancel_test.cpp
  unit/reports/run_history_test.cpp
  unit/update/fault_injection_test.cpp
  unit/update/payload_format_test.cpp
  unit/update/payload_signature_test.cpp
  unit/update/payload_reader_test.cpp
  unit/update/pid_screening_test.cpp
  unit/update/progress_display_test.cpp)
file(GLOB ZENTUP_PLATFORM_TESTS CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/platform/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/platform_win32/*.cpp)
# Runs programs of the POSIX shell.
list(FILTER ZENTUP_PLATFORM_TESTS EXCLUDE REGEX "/process_test.cpp$")

add_executable(zentup_windows_unit_tests ${ZENTUP_WINDOWS_UNIT_SOURCES} ${ZENTUP_PLATFORM_TESTS})
include(${CMAKE_CURRENT_SOURCE_DIR}/test-compile.cmake)
zentup_light_test_code(zentup_windows_unit_tests)
target_link_libraries(zentup_windows_unit_tests PRIVATE zentup_test_support gtest_main gmock)
add_dependencies(zentup_windows_unit_tests zentup zentup_hidapi)
add_test(NAME zentup_windows_unit_tests COMMAND zentup_windows_unit_tests)

# Stand-ins for the end-to-end runs of zentup.exe under Wine (scripts/test-windows), in a
# folder of their own: a hidapi.dll that reaches the virtual scanner over a loopback TCP
# connection (each case puts it beside its copy of zentup.exe), and a mofcomp.exe that
# records what it was given (put at the MOF compiler's place in the Wine prefix).
set(ZENTUP_STANDIN_DIR ${CMAKE_BINARY_DIR}/standins)
add_library(zentup_hidapi_standin SHARED
  ${CMAKE_SOURCE_DIR}/tools/virtual-scanner/interposer/hid_wire_client.cpp
  ${CMAKE_SOURCE_DIR}/tools/virtual-scanner/interposer/scanner_connection_win32.cpp
  ${CMAKE_SOURCE_DIR}/tools/virtual-scanner/vscanner/hid_wire.cpp)
target_include_directories(zentup_hidapi_standin PRIVATE
  ${CMAKE_SOURCE_DIR}/tools/virtual-scanner ${CMAKE_SOURCE_DIR}/src ${ZENTUP_WINDOWS_INCLUDE_DIR})
target_link_libraries(zentup_hidapi_standin PRIVATE ws2_32)
set_target_properties(zentup_hidapi_standin PROPERTIES
  OUTPUT_NAME hidapi
  PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${ZENTUP_STANDIN_DIR})

add_executable(zentup_mofcomp_recorder windows-e2e/standins/mofcomp_recorder.cpp)
set_target_properties(zentup_mofcomp_recorder PROPERTIES
  OUTPUT_NAME mofcomp
  RUNTIME_OUTPUT_DIRECTORY ${ZENTUP_STANDIN_DIR})
