# The program's version texts, put into a named ELF section of each executable so that the
# running program (and anyone else) can read them back from the file.
set(QV_FILE_VERSION "1.0.0.5")
set(QV_PRODUCT_VERSION "1.0.0.0")
set(QV_VERSION_LANGUAGE "0804")
set(QV_VERSION_CODEPAGE "03A8")

# Adds the version block to an executable target.
function(qv_add_version_block target)
  set(template ${CMAKE_SOURCE_DIR}/src/platform/versionres/VersionBlock.cpp.in)
  set(out ${CMAKE_BINARY_DIR}/generated/${target}_VersionBlock.cpp)
  configure_file(${template} ${out} @ONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()
