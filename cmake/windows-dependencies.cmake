# What the Windows build takes from outside the project, kept apart from the host's /usr/include:
# - hidapi.dll, built from the Windows backend of hidapi's source package (hid.c), beside the
#   program and linked dynamically, so that a stand-in DLL can take its place;
# - RapidJSON's headers and hidapi's header, copied into <build>/include;
# - libsodium, cross-built from its source package as a static library (scripts/build-windows)
#   and linked into the program, so that no further DLL goes beside it.

set(ZENTUP_HIDAPI_SOURCE_DIR "" CACHE PATH "hidapi's unpacked source package (windows/hid.c, hidapi/hidapi.h)")
set(ZENTUP_RAPIDJSON_HEADERS /usr/include/rapidjson CACHE PATH "RapidJSON's header folder")
if(NOT EXISTS ${ZENTUP_HIDAPI_SOURCE_DIR}/windows/hid.c)
  message(FATAL_ERROR "ZENTUP_HIDAPI_SOURCE_DIR must name hidapi's source (scripts/build-windows fetches it)")
endif()
set(ZENTUP_SODIUM_DIR "" CACHE PATH "libsodium cross-built for Windows (include/sodium.h, lib/libsodium.a)")
if(NOT EXISTS ${ZENTUP_SODIUM_DIR}/lib/libsodium.a)
  message(FATAL_ERROR "ZENTUP_SODIUM_DIR must name libsodium built for Windows (scripts/build-windows builds it)")
endif()
if(NOT EXISTS ${ZENTUP_RAPIDJSON_HEADERS}/document.h)
  message(FATAL_ERROR "ZENTUP_RAPIDJSON_HEADERS must name RapidJSON's headers (package rapidjson-dev)")
endif()

enable_language(C)

set(ZENTUP_WINDOWS_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include)
file(COPY ${ZENTUP_RAPIDJSON_HEADERS}/ DESTINATION ${ZENTUP_WINDOWS_INCLUDE_DIR}/rapidjson)
file(COPY ${ZENTUP_HIDAPI_SOURCE_DIR}/hidapi/hidapi.h DESTINATION ${ZENTUP_WINDOWS_INCLUDE_DIR}/hidapi)
set(RAPIDJSON_INCLUDE_DIR ${ZENTUP_WINDOWS_INCLUDE_DIR})

add_library(zentup_hidapi SHARED ${ZENTUP_HIDAPI_SOURCE_DIR}/windows/hid.c)
target_include_directories(zentup_hidapi PRIVATE ${ZENTUP_HIDAPI_SOURCE_DIR}/hidapi)
target_include_directories(zentup_hidapi SYSTEM INTERFACE ${ZENTUP_WINDOWS_INCLUDE_DIR})
# Someone else's code: its warnings are not ours to mend.
target_compile_options(zentup_hidapi PRIVATE -w)
set_target_properties(zentup_hidapi PROPERTIES
  OUTPUT_NAME hidapi
  PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(ZENTUP_HIDAPI_TARGET zentup_hidapi)

add_library(zentup_sodium STATIC IMPORTED)
set_target_properties(zentup_sodium PROPERTIES IMPORTED_LOCATION ${ZENTUP_SODIUM_DIR}/lib/libsodium.a)
target_include_directories(zentup_sodium SYSTEM INTERFACE ${ZENTUP_SODIUM_DIR}/include)
# The static library's declarations carry no dllimport.
target_compile_definitions(zentup_sodium INTERFACE SODIUM_STATIC=1)
set(ZENTUP_SODIUM_TARGET zentup_sodium)
