# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel

# lumora_add_test(<name> SOURCES <files...> LIBS <targets...> [TIMEOUT <seconds>])
# Every Qt test runs on the offscreen platform so it needs no display.
function(lumora_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # ThreadSanitizer slows our code five to fifteen times.
  if(LUMORA_TSAN)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 6")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS} lumora_warnings)
  target_link_libraries(${name} PRIVATE lumora_test_support)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
endfunction()
