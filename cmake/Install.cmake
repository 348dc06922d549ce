# `cmake --install BUILD --prefix DIR` lays out an installed copy:
#   DIR/bin/quirevale, DIR/bin/quirevale-cli         the executables
#   DIR/lib/quirevale/modules/quirevale-image.so  the command line's cover conversion
#   DIR/share/quirevale/                              the program's files (default.opf, default.css,
#                                                     images/, lang/), found by the window from bin/
#   DIR/share/man/man1/quirevale.1.gz, quirevale-cli.1.gz   the manual pages
#   DIR/share/bash-completion/completions/quirevale-cli     bash completion of the command line
#   DIR/share/doc/quirevale/copyright, changelog.gz   copyright notices and the release history
#   DIR/share/applications/io.github.quirevale.Quirevale.desktop   the menu entry, opening .epub
#                                                     books
#   DIR/share/metainfo/io.github.quirevale.Quirevale.metainfo.xml  what software centres show
#   DIR/share/icons/hicolor/scalable/apps/quirevale.svg   its icon
# An installed copy keeps its settings, work folders and built books in the user's folders.
# cmake/Package.cmake makes a Debian package of the same files.
set(QV_APP_ID io.github.quirevale.Quirevale)

install(TARGETS quirevale-cli RUNTIME DESTINATION bin)
# The command line's picture module, found from bin/ as ../lib/quirevale/modules/: a folder
# below lib/quirevale, so that the Debian package calls no ldconfig for a private module.
install(TARGETS quirevale_picture_module LIBRARY DESTINATION lib/quirevale/modules)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION share/quirevale
  PATTERN desktop EXCLUDE PATTERN completion EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/resources/completion/quirevale-cli
  DESTINATION share/bash-completion/completions)

# Manual pages and the changelog are installed compressed, as Debian's tools expect; gzip -n
# leaves out the file name and time, so the same sources give the same bytes.
find_program(QV_GZIP gzip REQUIRED)
set(QV_COMPRESSED_DIR ${CMAKE_BINARY_DIR}/compressed)
function(qv_gzip source name)
  set(out ${QV_COMPRESSED_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${QV_COMPRESSED_DIR}/${name}
    COMMAND ${QV_GZIP} -9nf ${QV_COMPRESSED_DIR}/${name}
    DEPENDS ${source}
    COMMENT "Compressing ${name}" VERBATIM)
  set_property(GLOBAL APPEND PROPERTY QV_COMPRESSED_FILES ${out})
endfunction()

set(QV_MAN_PAGES quirevale-cli.1)
if(QV_BUILD_WINDOW)
  list(APPEND QV_MAN_PAGES quirevale.1)
endif()
foreach(page ${QV_MAN_PAGES})
  qv_gzip(${CMAKE_SOURCE_DIR}/docs/man/${page} ${page})
  install(FILES ${QV_COMPRESSED_DIR}/${page}.gz DESTINATION share/man/man1)
endforeach()
qv_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog changelog)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${QV_COMPRESSED_DIR}/changelog.gz
  DESTINATION share/doc/quirevale)
get_property(compressed GLOBAL PROPERTY QV_COMPRESSED_FILES)
add_custom_target(quirevale_compressed ALL DEPENDS ${compressed})

if(QV_BUILD_WINDOW)
  install(TARGETS quirevale RUNTIME DESTINATION bin)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/images/quirevale.svg
    DESTINATION share/icons/hicolor/scalable/apps)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/${QV_APP_ID}.metainfo.xml
    DESTINATION share/metainfo)
  # The entry names the executable by its full path, so it starts from any prefix; the prefix is
  # the one given at install time. Its file name is the window's desktop file name (main.cpp)
  # and the AppStream metadata's launchable.
  install(CODE "
    set(QV_INSTALLED_WINDOW \"\${CMAKE_INSTALL_PREFIX}/bin/quirevale\")
    set(entry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/${QV_APP_ID}.desktop\")
    message(STATUS \"Installing: \${entry}\")
    configure_file(\"${CMAKE_SOURCE_DIR}/resources/desktop/${QV_APP_ID}.desktop.in\" \"\${entry}\" @ONLY)
  ")
endif()
