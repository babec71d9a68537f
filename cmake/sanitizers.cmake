# Sanitized builds. ZENTUP_SANITIZER instruments every target of the tree:
#   address  AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer; any report
#            ends the process with a failure status
#   thread   ThreadSanitizer
# ZENTUP_BUILD_FUZZ (clang, address) adds the libFuzzer targets of fuzz/ to the same tree.

set(ZENTUP_SANITIZER "" CACHE STRING "Instrument every target: address (with undefined) or thread")
set_property(CACHE ZENTUP_SANITIZER PROPERTY STRINGS "" address thread)
option(ZENTUP_BUILD_FUZZ "Build the libFuzzer targets (clang, with ZENTUP_SANITIZER=address)" OFF)

set(ZENTUP_SANITIZER_FLAGS)
if(ZENTUP_SANITIZER STREQUAL "address")
  set(ZENTUP_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all)
  # The standard library's own bounds checks (operator[], front(), back()) catch a read
  # past the end of a container that still lies inside its allocation.
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # RapidJSON's parse stack trips one check (see the file); it is left out for its
    # headers only.
    list(APPEND ZENTUP_SANITIZER_FLAGS
      -fsanitize-ignorelist=${CMAKE_CURRENT_LIST_DIR}/ubsan-ignorelist.txt)
  endif()
elseif(ZENTUP_SANITIZER STREQUAL "thread")
  set(ZENTUP_SANITIZER_FLAGS -fsanitize=thread)
elseif(NOT ZENTUP_SANITIZER STREQUAL "")
  message(FATAL_ERROR "ZENTUP_SANITIZER is address, thread or empty, not '${ZENTUP_SANITIZER}'")
endif()

if(ZENTUP_SANITIZER_FLAGS)
  add_compile_options(${ZENTUP_SANITIZER_FLAGS} -fno-omit-frame-pointer)
  add_link_options(${ZENTUP_SANITIZER_FLAGS})
endif()

if(ZENTUP_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT ZENTUP_SANITIZER STREQUAL "address")
    message(FATAL_ERROR "The fuzz targets need clang and ZENTUP_SANITIZER=address")
  endif()
endif()

# Coverage for the fuzzer in the library the fuzz targets exercise; in the test programs the
# sanitizer runtime answers the coverage callbacks.
function(zentup_instrument_for_fuzzing target)
  if(ZENTUP_BUILD_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()
