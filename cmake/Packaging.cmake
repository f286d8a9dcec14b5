# Installation and Debian packages (CPack), built by scripts/package.sh from this build:
#   kvserverd  the service kvserverd with kvserverctl and kvclient, the systemd unit, the man
#              pages; no Qt
#   kvserver   the administration window, its desktop entry and icon
# Dependencies come from the binaries (dpkg-shlibdeps), the version from the project version.
include(GNUInstallDirs)

set(KV_PACKAGE_MAINTAINER "KVServer developers <kvserver@example.org>"
    CACHE STRING "Maintainer field of the Debian packages")
# Debian 12 keeps units in /lib; outside /usr they go below the prefix.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(KV_SYSTEMD_UNIT_DIR /lib/systemd/system CACHE STRING "Where the systemd unit goes")
else()
  set(KV_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING "Where the systemd unit goes")
endif()
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(kv_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(kv_generated ${CMAKE_BINARY_DIR}/packaging)
set(kv_generated_files)

# Man pages and changelogs are shipped compressed, without a time stamp (reproducible).
function(kv_gzip source name)
  set(plain ${kv_generated}/${name})
  add_custom_command(OUTPUT ${plain}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
                     COMMAND gzip -9nf ${plain}
                     DEPENDS ${source} VERBATIM)
  set(kv_generated_files ${kv_generated_files} ${plain}.gz PARENT_SCOPE)
endfunction()

foreach(page kvserverd.8 kvserverctl.1 kvclient.1 kvserver.1)
  kv_gzip(${CMAKE_SOURCE_DIR}/docs/man/${page} ${page})
endforeach()

# One changelog per package; its date honours SOURCE_DATE_EPOCH.
string(TIMESTAMP KV_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
foreach(KV_PACKAGE_SOURCE kvserverd kvserver)
  configure_file(${kv_packaging}/changelog.in ${kv_generated}/changelog-${KV_PACKAGE_SOURCE}.in
                 @ONLY)
  kv_gzip(${kv_generated}/changelog-${KV_PACKAGE_SOURCE}.in changelog-${KV_PACKAGE_SOURCE})
endforeach()

# The window's icon in the usual sizes, rendered from the SVG.
set(kv_icon_sizes 16 22 24 32 48 64 128 256)
find_program(KV_RSVG_CONVERT rsvg-convert)
if(TARGET kvserver AND NOT KV_RSVG_CONVERT)
  message(STATUS "rsvg-convert (librsvg2-bin) not found: the kvserver package gets the SVG icon only")
endif()
if(TARGET kvserver AND KV_RSVG_CONVERT)
  foreach(size ${kv_icon_sizes})
    set(png ${kv_generated}/icons/${size}/kvserver.png)
    add_custom_command(OUTPUT ${png}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${kv_generated}/icons/${size}
                       COMMAND ${KV_RSVG_CONVERT} -w ${size} -h ${size}
                               ${kv_packaging}/icons/kvserver.svg -o ${png}
                       DEPENDS ${kv_packaging}/icons/kvserver.svg VERBATIM)
    list(APPEND kv_generated_files ${png})
  endforeach()
endif()
add_custom_target(kv_package_files ALL DEPENDS ${kv_generated_files})

# What every package carries under its own name: the settings template, the copyright and the
# changelog.
function(kv_install_package_files package component)
  install(FILES ${kv_packaging}/cfg.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/${package}
          COMPONENT ${component})
  install(FILES ${kv_packaging}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
          COMPONENT ${component})
  install(FILES ${kv_generated}/changelog-${package}.gz RENAME changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endfunction()

# The service package.
set(kv_man ${CMAKE_INSTALL_MANDIR})
install(TARGETS kvserverd RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT server)
install(TARGETS kvserverctl kvclient RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
install(FILES ${kv_packaging}/kvserverd.service DESTINATION ${KV_SYSTEMD_UNIT_DIR}
        COMPONENT server)
install(FILES ${kv_generated}/kvserverd.8.gz DESTINATION ${kv_man}/man8 COMPONENT server)
install(FILES ${kv_generated}/kvserverctl.1.gz ${kv_generated}/kvclient.1.gz
        DESTINATION ${kv_man}/man1 COMPONENT server)
# An example pool file to start from (the README and kvserverd's messages name it).
install(FILES ${CMAKE_SOURCE_DIR}/examples/cfg/pools.json
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kvserverd/examples COMPONENT server)
# Monitoring: the Prometheus alerting rules with their unit tests, and the Grafana dashboard.
install(FILES ${kv_packaging}/prometheus/kvserver-alerts.yml
              ${kv_packaging}/prometheus/kvserver-alerts.test.yml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kvserverd/prometheus COMPONENT server)
install(FILES ${CMAKE_SOURCE_DIR}/examples/grafana/kvserver.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kvserverd/grafana COMPONENT server)
kv_install_package_files(kvserverd server)

# The window package.
if(TARGET kvserver)
  install(TARGETS kvserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT window)
  install(PROGRAMS ${kv_packaging}/kvserver-desktop.sh RENAME kvserver-desktop
          DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kvserver COMPONENT window)
  install(FILES ${kv_packaging}/kvserver.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT window)
  install(FILES ${kv_packaging}/icons/kvserver.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT window)
  if(KV_RSVG_CONVERT)
    foreach(size ${kv_icon_sizes})
      install(FILES ${kv_generated}/icons/${size}/kvserver.png
              DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
              COMPONENT window)
    endforeach()
  endif()
  install(FILES ${kv_generated}/kvserver.1.gz DESTINATION ${kv_man}/man1 COMPONENT window)
  kv_install_package_files(kvserver window)
endif()

# CPack: one Debian package per component.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvserver)
set(CPACK_PACKAGE_VENDOR "KVServer developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KV_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL server)
if(TARGET kvserver)
  list(APPEND CPACK_COMPONENTS_ALL window)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME kvserverd)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser")
# Alerts by mail go through a sendmail program; under the unit's sandbox only one without set-id
# helpers can send (libcurl, for the webhook, comes in through the binaries' dependencies).
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "msmtp-mta")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    "${kv_packaging}/deb/kvserverd/postinst;${kv_packaging}/deb/kvserverd/prerm;${kv_packaging}/deb/kvserverd/postrm")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_SERVER_DESCRIPTION
    "network management server for licensed product pools (service)
KVServer serves pools of licensed products to the workstations of an office
network: they find it by UDP broadcast, register over TCP, connect to one
product of a pool and release it when they leave.
.
This package holds the service without a window (kvserverd, run by systemd as
the user kvserver on /var/lib/kvserver), kvserverctl, the administrator's
command line to it, and kvclient, a workstation on the command line.")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME kvserver)
set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION net)
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-zenhei")
set(CPACK_DEBIAN_WINDOW_DESCRIPTION
    "network management server for licensed product pools (window)
KVServer serves pools of licensed products to the workstations of an office
network: they find it by UDP broadcast, register over TCP, connect to one
product of a pool and release it when they leave.
.
This package holds the administration window (Qt) with the service inside it,
for a machine with a desktop: one page per pool with its products and
workstations, server hints, and the settings.")

include(CPack)

# lintian's informational tags that stay, and why:
#   binary-has-unneeded-section .comment: CPack strips with plain `strip`; the section holds the
#     compiler's version string and costs nothing.
#   package-supports-alternative-init-but-no-init.d-script: the service runs under systemd only.
