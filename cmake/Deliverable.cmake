# One deliverable: a small executable that links its board and the shared
# libraries.  The libraries call each other through hooks resolved at link
# time (the framework calls the machine, the CPU calls the board), so they
# are linked as one group that the linker rescans.
set(TAVI_SHARED_LIBRARIES tavi_board_common tavi_devices tavi_vax tavi_media tavi_host tavi_framework)

# tavi_machine_link(<target> <board library> [<deliverable object library>])
function(tavi_machine_link target board)
  set(libs ${board} ${ARGN} ${TAVI_SHARED_LIBRARIES})
  list(JOIN libs "," joined)
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${joined}>")
endfunction()

# tavi_add_deliverable(<name> <board library> <sources...>)
function(tavi_add_deliverable name board)
  add_library(${name}_machine OBJECT ${ARGN})
  add_executable(${name} ${CMAKE_SOURCE_DIR}/boards/deliverable_main.cpp
                 $<TARGET_OBJECTS:${name}_machine>)
  tavi_machine_link(${name} ${board})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set_property(GLOBAL APPEND PROPERTY TAVI_DELIVERABLES ${name})
endfunction()
