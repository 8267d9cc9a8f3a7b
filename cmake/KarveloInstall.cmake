# Installing like a desktop program (cmake --install): the two programs, the menu entry, the icon,
# the software-centre entry and the manual pages; and the Debian package made from the same rules
# (cpack -G DEB, or scripts/package).
include(GNUInstallDirs)

# The date the manual pages and the software-centre entry give for this version: the day of the
# build, or SOURCE_DATE_EPOCH's day for a reproducible one.
string(TIMESTAMP KARVELO_RELEASE_DATE "%Y-%m-%d" UTC)

set(karvelo_data ${CMAKE_SOURCE_DIR}/data)
set(karvelo_data_out ${CMAKE_BINARY_DIR}/generated/data)
configure_file(${karvelo_data}/karvelo-cli.1.in ${karvelo_data_out}/karvelo-cli.1 @ONLY)

install(TARGETS karvelo-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The word segmenter's dictionaries, with cppjieba's licence, where the programs look beside bin/.
install(FILES ${KARVELO_DICT_SOURCES} DESTINATION ${CMAKE_INSTALL_DATADIR}/karvelo/dict)
install(FILES ${karvelo_data_out}/karvelo-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(TARGET karvelo)
  configure_file(${karvelo_data}/karvelo.1.in ${karvelo_data_out}/karvelo.1 @ONLY)
  configure_file(${karvelo_data}/karvelo.metainfo.xml ${karvelo_data_out}/karvelo.metainfo.xml @ONLY)
  install(TARGETS karvelo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${karvelo_data_out}/karvelo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${karvelo_data}/karvelo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${karvelo_data_out}/karvelo.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${CMAKE_SOURCE_DIR}/app/resources/karvelo.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  # The PNG sizes are rendered from the SVG by data/icons/render and kept in the tree.
  install(DIRECTORY ${karvelo_data}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
    FILES_MATCHING PATTERN "*.png")
endif()

# The Debian package. Its dependencies are read from the programs by dpkg-shlibdeps; the CJK font
# keeps Chinese from showing as boxes, the Qt platform plugins (only recommended by Qt) are what
# lets the window open at all, and libcurl must know the option the requests use since 7.85, which
# no symbol tells dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME karvelo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Karvelo developers")
set(CPACK_PACKAGE_CONTACT "The Karvelo developers <karvelo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "long-tail keyword miner for Chinese search sites")
set(CPACK_PACKAGE_DESCRIPTION
  "Karvelo mines long-tail keywords from five sources: the question site\n"
  "Baidu Zhidao with its answers, and the suggestion lists of Baidu, 360,\n"
  "Sogou and Bing. Its mining workbench takes many seeds at once, expands\n"
  "what they give level by level, keeps each keyword once with its seed\n"
  "and the keyword it came from, and fills a table that can be sorted,\n"
  "filtered and copied while the run goes on. What the table shows is\n"
  "exported to Excel, CSV or text. The classic window harvests one seed\n"
  "page by page into the word list Karvelo.doc.\n"
  "\n"
  "The package holds the Qt window program karvelo and the command\n"
  "karvelo-cli, which does the same without a window, for scripts and\n"
  "batch work: the classic harvest, and karvelo-cli mine with resumable\n"
  "runs and CSV or JSON Lines output.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_HOMEPAGE_URL https://github.com/karvelo/karvelo)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libopencc-data: the conversion tables the analysis opens by name at run time.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei, libcurl4 (>= 7.85.0), libopencc-data")
if(TARGET karvelo)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qt6-qpa-plugins, qt6-translations-l10n")
endif()
# Debian wants compressed manual pages, a copyright file and a changelog; plain installs keep the
# manual pages as they are.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/KarveloDebianFiles.cmake)
set(CPACK_KARVELO_COPYRIGHT ${karvelo_data}/copyright)
include(CPack)
