# Writes quillon.pc at install time, so that its paths are those of the prefix installed
# to (`cmake --install build --prefix DIR` included), each directory as GNUInstallDirs
# gives it: a relative one under ${prefix}, an absolute one as it stands.
# Set by the caller: QUILLON_PC_TEMPLATE, QUILLON_PC_VERSION, QUILLON_PC_LIBDIR,
# QUILLON_PC_INCLUDEDIR, QUILLON_PC_DATADIR.
function(quillon_pc_path dir out)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

set(PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
quillon_pc_path("${QUILLON_PC_LIBDIR}" PC_LIBDIR)
quillon_pc_path("${QUILLON_PC_INCLUDEDIR}" PC_INCLUDEDIR)
quillon_pc_path("${QUILLON_PC_DATADIR}" PC_DATADIR)
set(PROJECT_VERSION "${QUILLON_PC_VERSION}")
if(IS_ABSOLUTE "${QUILLON_PC_LIBDIR}")
  set(destination "${QUILLON_PC_LIBDIR}/pkgconfig")
else()
  set(destination "${CMAKE_INSTALL_PREFIX}/${QUILLON_PC_LIBDIR}/pkgconfig")
endif()
configure_file("${QUILLON_PC_TEMPLATE}" "$ENV{DESTDIR}${destination}/quillon.pc" @ONLY)
message(STATUS "Installing: $ENV{DESTDIR}${destination}/quillon.pc")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${destination}/quillon.pc")
