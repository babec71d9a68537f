# The Debian package (scripts/package runs CPack; the package lands in build/packages/):
#   /usr/lib/zentup/bin/zentup              the program, also reached as /usr/bin/zentup
#   /usr/lib/zentup/Configuration           a link to /etc/zentup, so the program finds its
#                                           configuration next to its folder
#   /etc/zentup/                            properties.upd, modswid.json, prf_parser.json as
#                                           conffiles; properties.json is made at installation
#   /var/log/zentup/                        the data folder (logs, reports), group plugdev
#   /usr/lib/zentup/bin/virtual-scanner     with its HID interposer in /usr/lib/zentup/lib and
#                                           its descriptions and payloads in /usr/share/zentup
# The generated files (manual page, changelog) come from the target zentup_package_files,
# which scripts/package builds before CPack; CPack itself builds nothing (no test is needed
# for a package).

set(ZENTUP_PACKAGE_MAINTAINER "zentup developers <zentup@example.org>")
set(ZENTUP_PACKAGE_RELEASE 1)
set(ZENTUP_PACKAGE_VERSION "${PROJECT_VERSION}-${ZENTUP_PACKAGE_RELEASE}")
set(ZENTUP_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(ZENTUP_PACKAGE_STAGE ${CMAKE_BINARY_DIR}/package-files)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The links and the data folder as they are installed.
file(MAKE_DIRECTORY ${ZENTUP_PACKAGE_STAGE}/links ${ZENTUP_PACKAGE_STAGE}/zentup)
file(CREATE_LINK /etc/zentup ${ZENTUP_PACKAGE_STAGE}/links/Configuration SYMBOLIC)
file(CREATE_LINK ../lib/zentup/bin/zentup ${ZENTUP_PACKAGE_STAGE}/links/zentup SYMBOLIC)

string(TIMESTAMP ZENTUP_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(VERSION ${ZENTUP_PACKAGE_VERSION})
set(MAINTAINER ${ZENTUP_PACKAGE_MAINTAINER})
set(DATE ${ZENTUP_PACKAGE_DATE})
configure_file(${ZENTUP_PACKAGING_DIR}/debian/changelog.in ${ZENTUP_PACKAGE_STAGE}/changelog.Debian @ONLY)

add_custom_command(OUTPUT ${ZENTUP_PACKAGE_STAGE}/zentup.1.gz
  COMMAND ${ZENTUP_PACKAGING_DIR}/make-manpage $<TARGET_FILE:zentup> ${PROJECT_VERSION}
          ${ZENTUP_PACKAGING_DIR}/zentup.h2m ${ZENTUP_PACKAGE_STAGE}/zentup.1.gz
  DEPENDS zentup ${ZENTUP_PACKAGING_DIR}/make-manpage ${ZENTUP_PACKAGING_DIR}/zentup.h2m
  COMMENT "Writing the manual page")
add_custom_command(OUTPUT ${ZENTUP_PACKAGE_STAGE}/changelog.Debian.gz
  COMMAND gzip -9n -c ${ZENTUP_PACKAGE_STAGE}/changelog.Debian > ${ZENTUP_PACKAGE_STAGE}/changelog.Debian.gz
  DEPENDS ${ZENTUP_PACKAGE_STAGE}/changelog.Debian
  COMMENT "Compressing the package's changelog")
add_custom_target(zentup_package_files
  DEPENDS ${ZENTUP_PACKAGE_STAGE}/zentup.1.gz ${ZENTUP_PACKAGE_STAGE}/changelog.Debian.gz)
add_dependencies(zentup_package_files zentup virtual-scanner zentup_hid_interposer)

set(ZENTUP_EXECUTABLE_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(ZENTUP_FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(TARGETS zentup virtual-scanner RUNTIME DESTINATION lib/zentup/bin COMPONENT zentup)
install(TARGETS zentup_hid_interposer LIBRARY DESTINATION lib/zentup/lib
        PERMISSIONS ${ZENTUP_FILE_PERMISSIONS} COMPONENT zentup)
install(FILES ${ZENTUP_PACKAGE_STAGE}/links/Configuration DESTINATION lib/zentup COMPONENT zentup)
install(FILES ${ZENTUP_PACKAGE_STAGE}/links/zentup DESTINATION bin COMPONENT zentup)
install(FILES
  ${CMAKE_SOURCE_DIR}/configuration/properties.upd
  ${CMAKE_SOURCE_DIR}/configuration/modswid.json
  ${CMAKE_SOURCE_DIR}/configuration/prf_parser.json
  DESTINATION /etc/zentup PERMISSIONS ${ZENTUP_FILE_PERMISSIONS} COMPONENT zentup)
install(DIRECTORY ${ZENTUP_PACKAGE_STAGE}/zentup DESTINATION /var/log COMPONENT zentup
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_WRITE GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE SETGID)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/tools/virtual-scanner/scanners DESTINATION share/zentup
        FILE_PERMISSIONS ${ZENTUP_FILE_PERMISSIONS} COMPONENT zentup)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/tools/virtual-scanner/payloads DESTINATION share/zentup
        FILE_PERMISSIONS ${ZENTUP_FILE_PERMISSIONS} COMPONENT zentup
        PATTERN "*.py" EXCLUDE PATTERN ".git*" EXCLUDE)
install(FILES ${ZENTUP_PACKAGE_STAGE}/zentup.1.gz DESTINATION share/man/man1
        PERMISSIONS ${ZENTUP_FILE_PERMISSIONS} COMPONENT zentup)
install(FILES ${ZENTUP_PACKAGING_DIR}/zentup.bash-completion DESTINATION share/bash-completion/completions
        RENAME zentup PERMISSIONS ${ZENTUP_FILE_PERMISSIONS} COMPONENT zentup)
install(FILES ${ZENTUP_PACKAGING_DIR}/60-zentup.rules DESTINATION /lib/udev/rules.d
        PERMISSIONS ${ZENTUP_FILE_PERMISSIONS} COMPONENT zentup)
# The run locks' folder, owned by root from boot on (a folder an ordinary user made first would
# be his to empty).
install(FILES ${ZENTUP_PACKAGING_DIR}/zentup.tmpfiles DESTINATION lib/tmpfiles.d RENAME zentup.conf
        PERMISSIONS ${ZENTUP_FILE_PERMISSIONS} COMPONENT zentup)
install(FILES ${ZENTUP_PACKAGING_DIR}/debian/copyright ${ZENTUP_PACKAGE_STAGE}/changelog.Debian.gz
        DESTINATION share/doc/zentup PERMISSIONS ${ZENTUP_FILE_PERMISSIONS} COMPONENT zentup)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zentup)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};zentup;zentup;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updating and device query tool for retail barcode scanners")
# The extended description; CPack indents it and marks the empty line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"zentup updates the firmware of retail barcode scanners (handheld and fixed
flatbed scanners, some with further scanners attached) over RS-232, USB
virtual COM ports, USB HID (USB-OEM), single-cable RS-232 and the
ServicePort, and answers their Information, Health and Statistics query
with a report per device and a summary log.

The package also holds a virtual scanner that plays a scanner without
hardware, with scanner descriptions and sample payloads.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZENTUP_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZENTUP_PACKAGE_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# libhidapi-hidraw0, libstdc++6 and the rest, as dpkg-shlibdeps finds them in the programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# setfacl keeps the shared data folder's files writable for the group (postinst).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS acl)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${ZENTUP_PACKAGING_DIR}/debian/conffiles
  ${ZENTUP_PACKAGING_DIR}/debian/postinst
  ${ZENTUP_PACKAGING_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
