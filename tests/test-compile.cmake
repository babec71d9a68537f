# Test code is compiled lightly: it drives the optimised library and program, and most of its
# compile time goes to GoogleTest's headers and templates. Unoptimised with line tables (enough
# for a debugger's stack, and for a sanitizer's report, whose trees bring their own), and
# GoogleTest's headers precompiled once per target.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  if(ZENTUP_SANITIZER)
    set(ZENTUP_TEST_COMPILE_OPTIONS -O0)
  else()
    set(ZENTUP_TEST_COMPILE_OPTIONS -O0 -g1)
  endif()
endif()

# zentup_light_test_code(TARGET [HEADER...]): the light options for TARGET's own sources and
# <gtest/gtest.h> with the given headers precompiled.
function(zentup_light_test_code target)
  target_compile_options(${target} PRIVATE ${ZENTUP_TEST_COMPILE_OPTIONS})
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> ${ARGN})
endfunction()
