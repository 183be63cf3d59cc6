# A folder depends only on itself and on the rows above its own. Folders that share a row do not
# know each other. Links are checked here, #include lines by scripts/lint.

set(QM_ROW_base 0)
set(QM_ROW_platform 1)
set(QM_ROW_client 2)
set(QM_ROW_formats 3)
set(QM_ROW_server 4)
set(QM_ROW_workstation 4)
set(QM_ROW_tools 4)
set(QM_ROW_dos 4)
set(QM_ROW_machine 5)
set(QM_ROW_tests 6)
set(QM_ROW_bench 7)

function(_qm_top_folder target out)
  get_target_property(directory ${target} SOURCE_DIR)
  file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${directory})
  string(REGEX MATCH "^[^/]*" folder "${path}")
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

function(_qm_check_links target)
  _qm_top_folder(${target} own)
  foreach(link ${ARGN})
    if(NOT TARGET ${link} OR link MATCHES "::")
      continue()
    endif()
    # The machine's connection library (workstation/nwiapi) is a service of the machine that the
    # desktop tools call as they call the platform's; it lives beside the workstation because it
    # speaks through the workstation's programming interface.
    if(link STREQUAL "NWIAPI" AND own STREQUAL "tools")
      continue()
    endif()
    _qm_top_folder(${link} other)
    if(NOT other STREQUAL own AND NOT QM_ROW_${other} LESS QM_ROW_${own})
      message(SEND_ERROR "${target} in ${own}/ may not link ${link} in ${other}/")
    endif()
  endforeach()
endfunction()

# The check waits until every target is known.
function(qm_check_layers)
  list(JOIN ARGV " " arguments)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY \"${PROJECT_SOURCE_DIR}\" CALL _qm_check_links ${arguments})")
endfunction()
