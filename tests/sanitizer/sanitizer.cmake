# Sanitizer builds: every executable gets the runtime options below compiled in, so a test
# program behaves the same under ctest, under test discovery, started by hand or started by
# another program. ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS still override them.

set(VAMLOX_LSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/lsan.supp)
configure_file(${CMAKE_CURRENT_LIST_DIR}/sanitizeroptions.cpp.in
  ${CMAKE_BINARY_DIR}/sanitizer/sanitizeroptions.cpp @ONLY)

# Every executable target in the directory and below it.
function(vamlox_collect_executables dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vamlox_collect_executables(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

vamlox_collect_executables(${CMAKE_SOURCE_DIR} vamlox_executables)
foreach(target IN LISTS vamlox_executables)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/sanitizer/sanitizeroptions.cpp)
endforeach()
