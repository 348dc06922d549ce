# `cmake --install BUILD --prefix DIR` lays out an installed copy:
#   DIR/bin/quirevale, DIR/bin/quirevale-cli         the executables
#   DIR/share/quirevale/                              the program's files (default.opf, default.css,
#                                                     images/, lang/), found by the window from bin/
#   DIR/share/applications/quirevale.desktop          the menu entry, opening .epub books
#   DIR/share/icons/hicolor/scalable/apps/quirevale.svg   its icon
# An installed copy keeps its settings, work folders and built books in the user's folders.
install(TARGETS quirevale-cli RUNTIME DESTINATION bin)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION share/quirevale
  PATTERN desktop EXCLUDE)

if(QV_BUILD_WINDOW)
  install(TARGETS quirevale RUNTIME DESTINATION bin)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/images/quirevale.svg
    DESTINATION share/icons/hicolor/scalable/apps)
  # The entry names the executable by its full path, so it starts from any prefix; the prefix is
  # the one given at install time.
  install(CODE "
    set(QV_INSTALLED_WINDOW \"\${CMAKE_INSTALL_PREFIX}/bin/quirevale\")
    set(entry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/quirevale.desktop\")
    message(STATUS \"Installing: \${entry}\")
    configure_file(\"${CMAKE_SOURCE_DIR}/resources/desktop/quirevale.desktop.in\" \"\${entry}\" @ONLY)
  ")
endif()
