# Joins the help texts of NET's subjects into one help file: the frame's first, then the others
# in the order given, each line ended by CR LF, and the end mark "`ZZ" behind them all.
#   cmake -DOUTPUT=NET.HLP -DINPUTS="a/help.txt|b/help.txt" -P join_help.cmake
string(REPLACE "|" ";" INPUTS "${INPUTS}")
set(text "")
foreach(input IN LISTS INPUTS)
  file(READ ${input} part)
  string(REPLACE "\r" "" part "${part}")
  if(NOT part STREQUAL "" AND NOT part MATCHES "\n$")
    string(APPEND part "\n")
  endif()
  # The end mark is the file's alone.
  string(REGEX REPLACE "(^|\n)`ZZ[^\n]*\n" "\\1" part "${part}")
  string(APPEND text "${part}")
endforeach()
string(APPEND text "`ZZ\n")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT}.new "${text}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
