# What `cmake --install` puts under the prefix besides the data folder:
#   lib/libOrvaneCore.so*                         the core, with
#   include/orvane/<Module>/…h                    its public headers (no internal/ ones),
#   lib/pkgconfig/orvane-core.pc                  for pkg-config users,
#   lib/cmake/OrvaneCore/                         for find_package(OrvaneCore): Orvane::OrvaneCore
#   bin/orvane, bin/orvane-quicklook[-window]     the programs (finding the library beside them)
#   lib/orvane/orvane-commands.so                 the command line's commands, loaded by bin/orvane
#   share/thumbnailers/orvane.thumbnailer         the file managers' thumbnailer entry
#   share/mime/packages/orvane.xml                TextBundle, TextPack and nimbo types
#   share/applications/org.orvane.Orvane.QuickLook.desktop   "Open With" the previewer
include(CMakePackageConfigHelpers)

set(orvane_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/OrvaneCore)

install(TARGETS OrvaneCore EXPORT OrvaneCoreTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvane)
install(EXPORT OrvaneCoreTargets NAMESPACE Orvane:: DESTINATION ${orvane_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/OrvaneCoreConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/OrvaneCoreConfig.cmake INSTALL_DESTINATION ${orvane_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/OrvaneCoreConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/OrvaneCoreConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/OrvaneCoreConfigVersion.cmake
        DESTINATION ${orvane_cmake_dir})
configure_file(${CMAKE_CURRENT_LIST_DIR}/orvane-core.pc.in ${CMAKE_CURRENT_BINARY_DIR}/orvane-core.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/orvane-core.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The public headers: each module's top-level headers (Scribe's Pango folder too), never its
# internal/ ones nor the test helpers.
foreach(folder Platform Fennel Satchel ThemeKit Scribe Scribe/Pango OrvaneCore/foundations OrvaneCore/entries
               OrvaneCore/wikilinks OrvaneCore/assets OrvaneCore/settings OrvaneCore/themes OrvaneCore/access
               OrvaneCore/workspace OrvaneCore/links OrvaneCore/documents OrvaneCore/editor)
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  list(FILTER headers EXCLUDE REGEX "(Test|TestSupport)\\.h$")
  install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvane/${folder})
endforeach()

# The programs find the library in ../lib, wherever the prefix is.
set_target_properties(orvane orvane-quicklook orvane-quicklook-window PROPERTIES INSTALL_RPATH
                      "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS orvane orvane-quicklook orvane-quicklook-window RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set_target_properties(orvane_commands PROPERTIES INSTALL_RPATH "$ORIGIN/..")
install(TARGETS orvane_commands LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/orvane)

install(FILES ${PROJECT_SOURCE_DIR}/desktop/orvane.thumbnailer DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/orvane-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME orvane.xml)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/org.orvane.Orvane.QuickLook.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
