# Installing and packaging. Two components, each its own Debian package:
#   plugin  -> offerwright: the plug-in, its README, man page and licence files;
#   sandbox -> offerwright-sandbox: the test platform, its README and man page.
# Both carry the Debian copyright file and the changelog made from
# CHANGELOG.md. CPack makes the two .deb files and one .tar.gz of the same
# files. `scripts/package-check` runs lintian on the packages and installs
# them.
include(GNUInstallDirs)

set(OFFER_MAINTAINER "offerwright developers <offerwright@cirrova.cloud>"
    CACHE STRING "Maintainer of the Debian packages: a name and an e-mail address")

# Man pages and the changelog are compressed as Debian wants them: gzip -9,
# without the file name and time stamp, so that a rebuild makes the same bytes.
set(offer_pkg_dir ${PROJECT_BINARY_DIR}/packaging)
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(offer_manpages)
foreach(page offerwright.1 offerwright-sandbox.1)
  add_custom_command(
    OUTPUT ${offer_pkg_dir}/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/doc/${page} ${offer_pkg_dir}/${page}
    COMMAND ${GZIP_EXECUTABLE} -9nf ${offer_pkg_dir}/${page}
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/${page}
    COMMENT "Compressing the man page ${page}"
    VERBATIM)
  list(APPEND offer_manpages ${offer_pkg_dir}/${page}.gz)
endforeach()
add_custom_command(
  OUTPUT ${offer_pkg_dir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DOUT=${offer_pkg_dir}/changelog
          -DSOURCE=${PROJECT_NAME} "-DMAINTAINER=${OFFER_MAINTAINER}"
          -P ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
  COMMAND ${GZIP_EXECUTABLE} -9nf ${offer_pkg_dir}/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
  COMMENT "Writing the Debian changelog"
  VERBATIM)
add_custom_target(offer_package_docs ALL DEPENDS ${offer_manpages} ${offer_pkg_dir}/changelog.gz)

# The copyright file: the project's licence, then (for the plug-in, which
# links RE2 and the C++ runtime statically) the notices of what it contains.
file(READ ${PROJECT_SOURCE_DIR}/packaging/copyright offer_copyright)
file(READ ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES offer_notices)
file(WRITE ${offer_pkg_dir}/sandbox/copyright "${offer_copyright}")
file(WRITE ${offer_pkg_dir}/plugin/copyright "${offer_copyright}\n${offer_notices}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES)

set(offer_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc)
# An executable under bin/. A stripped install (cmake --install --strip, and
# CPack) also drops the compiler's .comment section, which no run uses, as
# Debian's own packaging tools do.
function(offer_install_program target component)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${target}")
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment \"${installed}\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT ${component})
endfunction()
offer_install_program(offerwright plugin)
install(FILES README.md LICENSE THIRD-PARTY-NOTICES ${offer_pkg_dir}/plugin/copyright
              ${offer_pkg_dir}/changelog.gz
        DESTINATION ${offer_docdir}/offerwright COMPONENT plugin)
install(FILES ${offer_pkg_dir}/offerwright.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT plugin)
install(FILES packaging/offerwright.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME offerwright COMPONENT plugin)

offer_install_program(offerwright-sandbox sandbox)
install(FILES tools/sandbox/README.md ${offer_pkg_dir}/sandbox/copyright ${offer_pkg_dir}/changelog.gz
        DESTINATION ${offer_docdir}/offerwright-sandbox COMPONENT sandbox)
install(FILES ${offer_pkg_dir}/offerwright-sandbox.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT sandbox)

set(CPACK_PACKAGE_NAME offerwright)
set(CPACK_PACKAGE_VENDOR "offerwright developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${OFFER_MAINTAINER}")
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_COMPONENTS_ALL plugin sandbox)
set(CPACK_DEB_COMPONENT_INSTALL ON)      # one .deb per component
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)  # one .tar.gz of both
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OFFER_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE offerwright)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends on the shared libraries the executables link, with the versions
# their symbols need; libcurl is loaded at run time, so the plug-in names it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PLUGIN_PACKAGE_NAME offerwright)
set(CPACK_DEBIAN_PLUGIN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0)")
set(CPACK_DEBIAN_PLUGIN_DESCRIPTION
    "catalog plug-in for the cv (cirrova) cloud command line
offerwright adds the catalog namespace to cv, the cirrova cloud command
line: thirteen commands with which service providers and catalog
administrators manage service brokers, public service offerings and
templates, verify the metadata tree of catalog services and ask the
resource catalog to reload a service.
.
The host starts the plug-in; it reads and updates the host's configuration
files, talks HTTPS and JSON to the platform's services, traces HTTP with
credentials masked, and speaks ten languages.")
set(CPACK_DEBIAN_SANDBOX_PACKAGE_NAME offerwright-sandbox)
set(CPACK_DEBIAN_SANDBOX_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_SANDBOX_DESCRIPTION
    "local stand-in for the cirrova platform services, to try offerwright
offerwright-sandbox serves the console, provisioning catalog (BSS),
resource catalog, UAA and IAM APIs that the offerwright plug-in talks to,
on 127.0.0.1, with its state in memory. It can write host files for a
user logged in to it, and add latency, faults, TLS, expiring tokens and
thousands of offerings or catalog services, for demos, tests and
benchmarks. It is no platform: nothing it serves is real.")
include(CPack)
