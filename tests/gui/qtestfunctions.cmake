# Run after a QtTest program is linked: asks it for its test functions
# (-functions) and writes them, as the list VAREN_QTEST_FUNCTIONS, into
# OUTPUT, which the program's CTest include file reads to register one entry
# a function. A program that cannot list its functions fails the build.
#
#   cmake -D PROGRAM=<test program> -D OUTPUT=<file> -D ISOLATE=<isolate.sh> -P qtestfunctions.cmake
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND ${ISOLATE} ${PROGRAM} -functions
  OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions failed (${status}):\n${errors}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listed}")
list(TRANSFORM functions REPLACE "\\(\\)$" "")
if(NOT functions)
  message(FATAL_ERROR "${PROGRAM} -functions listed no test function:\n${listed}${errors}")
endif()
file(WRITE ${OUTPUT}.new "set(VAREN_QTEST_FUNCTIONS ${functions})\n")
file(RENAME ${OUTPUT}.new ${OUTPUT})
