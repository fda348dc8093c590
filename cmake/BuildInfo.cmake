# Writes the source revision of the tree into a C++ source file, at every
# build (cmake -DSOURCE_DIR=<tree> -DOUTPUT=<file> -P BuildInfo.cmake).
#
# The revision comes from git when the tree is a git checkout of its own.
# A tree exported with "git archive" carries it in cmake/source-revision.txt,
# which git fills in on export (export-subst in .gitattributes).  Otherwise
# the revision and its time are "unknown".  The file is rewritten only when
# its text changes, so an unchanged revision recompiles nothing.
set(commit_id "unknown")
set(commit_time "unknown")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
                  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE toplevel OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # Only the tree's own repository counts, not one it was unpacked into.
  if(rc EQUAL 0)
    file(REAL_PATH "${toplevel}" toplevel)
    file(REAL_PATH "${SOURCE_DIR}" source_real)
  endif()
  if(rc EQUAL 0 AND toplevel STREQUAL source_real)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%H%n%cI
                    WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE rc
                    OUTPUT_VARIABLE log OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rc EQUAL 0 AND log MATCHES "^([0-9a-f]+)\n(.+)$")
      set(commit_id "${CMAKE_MATCH_1}")
      set(commit_time "${CMAKE_MATCH_2}")
    endif()
  endif()
endif()
if(commit_id STREQUAL "unknown" AND EXISTS "${SOURCE_DIR}/cmake/source-revision.txt")
  file(READ "${SOURCE_DIR}/cmake/source-revision.txt" exported)
  if(exported MATCHES "^([0-9a-f]+) ([^\n]+)")
    set(commit_id "${CMAKE_MATCH_1}")
    set(commit_time "${CMAKE_MATCH_2}")
  endif()
endif()
set(text "// Generated at build time from the source revision; do not edit.
extern const char *const build_git_commit_id = \"${commit_id}\";
extern const char *const build_git_commit_time = \"${commit_time}\";
")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
