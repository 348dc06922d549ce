# Lays the files the program expects beside its executable into the program folder.
file(GLOB_RECURSE QV_RESOURCE_FILES CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/resources
  ${CMAKE_SOURCE_DIR}/resources/*)
# The desktop entry, the AppStream metadata and the shell completion belong to an installed copy
# only (see Install.cmake).
list(FILTER QV_RESOURCE_FILES EXCLUDE REGEX "^(desktop|completion)/")
set(QV_RESOURCE_OUTPUTS)
foreach(f ${QV_RESOURCE_FILES})
  add_custom_command(OUTPUT ${QV_PROGRAM_DIR}/${f}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/resources/${f} ${QV_PROGRAM_DIR}/${f}
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/${f}
    COMMENT "Copying ${f}")
  list(APPEND QV_RESOURCE_OUTPUTS ${QV_PROGRAM_DIR}/${f})
endforeach()
add_custom_target(quirevale_resources ALL DEPENDS ${QV_RESOURCE_OUTPUTS})
