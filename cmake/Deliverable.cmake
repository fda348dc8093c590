# One deliverable: a small executable that links its board and the shared
# libraries.  The libraries call each other through hooks resolved at link
# time (the framework calls the machine, the CPU calls the board), so they
# are linked as one group that the linker rescans.
set(TAVI_SHARED_LIBRARIES tavi_board_common tavi_devices tavi_vax tavi_media tavi_host tavi_framework)

# tavi_machine_link(<target> <board library> [VIDEO] [<deliverable object library>])
# links the video window (SDL) with VIDEO; without it tavi_host brings the
# form without a window.
function(tavi_machine_link target board)
  set(extra ${ARGN})
  set(video)
  if("VIDEO" IN_LIST extra)
    list(REMOVE_ITEM extra VIDEO)
    set(video tavi_video)
  endif()
  set(libs ${board} ${extra} ${TAVI_SHARED_LIBRARIES} ${video})
  list(JOIN libs "," joined)
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${joined}>")
endfunction()

function(tavi_deliverable_executable name board main)
  add_library(${name}_machine OBJECT ${ARGN})
  add_executable(${name} ${main} $<TARGET_OBJECTS:${name}_machine>)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set_property(GLOBAL APPEND PROPERTY TAVI_DELIVERABLES ${name})
endfunction()

# tavi_add_deliverable(<name> <board library> <sources...>): a deliverable
# without video; the framework's main is the process's main.
function(tavi_add_deliverable name board)
  tavi_deliverable_executable(${name} ${board} ${CMAKE_SOURCE_DIR}/boards/deliverable_main.cpp
                              ${ARGN})
  tavi_machine_link(${name} ${board})
endfunction()

# tavi_add_video_deliverable(<name> <board library> <sources...>): a
# deliverable with video; the main thread serves the window and the
# framework's main runs on the thread "tavi-main".
function(tavi_add_video_deliverable name board)
  tavi_deliverable_executable(${name} ${board} ${CMAKE_SOURCE_DIR}/boards/video_main.cpp
                              ${ARGN})
  tavi_machine_link(${name} ${board} VIDEO)
  set_property(GLOBAL APPEND PROPERTY TAVI_VIDEO_DELIVERABLES ${name})
endfunction()
