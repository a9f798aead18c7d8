# Install rules and the Debian package (cpack -G DEB).
#
# Included at the end of the top-level CMakeLists.txt, after the targets
# `loomtabulator` and `loomtabulator-history` exist. Installs:
#   bin/loomtabulator, bin/loomtabulator-history
#   share/man/man1/loomtabulator.1.gz, share/man/man1/loomtabulator-history.1.gz,
#   share/man/man5/loomtabulator.conf.5.gz
#   share/doc/loomtabulator/loomtabulator.conf.sample
#   share/doc/loomtabulator/copyright
# and, in the Debian package only (packaging/install-system.cmake):
#   /usr/share/doc/loomtabulator/changelog.Debian.gz
#   /usr/libexec/loomtabulator/nightly (the nightly run: the day before)
#   /etc/loomtabulator.conf, /etc/default/loomtabulator,
#   /etc/logrotate.d/loomtabulator, /etc/cron.d/loomtabulator (conffiles)
#   loomtabulator.service, loomtabulator.timer and loomtabulator-generator
#   in systemd's unit and generator directories
#   /var/lib/loomtabulator/

include(GNUInstallDirs)

# --- Manual pages ----------------------------------------------------------
# Debian wants manual pages compressed with "gzip -9n" (-n: no name and
# time stamp, so the package is reproducible). Without gzip they are
# installed uncompressed, which man(1) reads just as well.
set(LOOM_MAN_PAGES
  ${PROJECT_SOURCE_DIR}/man/loomtabulator.1
  ${PROJECT_SOURCE_DIR}/man/loomtabulator-history.1
  ${PROJECT_SOURCE_DIR}/man/loomtabulator.conf.5)

find_program(LOOM_GZIP gzip)
set(LOOM_MAN_INSTALL_FILES "")
foreach(page IN LISTS LOOM_MAN_PAGES)
  get_filename_component(name "${page}" NAME)
  string(REGEX MATCH "[0-9]$" section "${name}")
  if(LOOM_GZIP)
    set(out "${PROJECT_BINARY_DIR}/man/${name}.gz")
    add_custom_command(
      OUTPUT "${out}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/man"
      COMMAND ${LOOM_GZIP} -9n -c "${page}" > "${out}"
      DEPENDS "${page}"
      COMMENT "Compressing manual page ${name}"
      VERBATIM)
    list(APPEND LOOM_MAN_INSTALL_FILES "${out}")
    install(FILES "${out}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}")
  else()
    install(FILES "${page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}")
  endif()
endforeach()
if(LOOM_MAN_INSTALL_FILES)
  add_custom_target(loom_manpages ALL DEPENDS ${LOOM_MAN_INSTALL_FILES})
endif()

# --- Program and documentation ---------------------------------------------
install(TARGETS loomtabulator loomtabulator-history RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# CMAKE_INSTALL_DOCDIR is share/doc/${PROJECT_NAME} = share/doc/loomtabulator.
install(FILES "${PROJECT_SOURCE_DIR}/examples/loomtabulator.conf.sample"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")
# Every Debian package carries its copyright file here, by this name.
install(FILES "${PROJECT_SOURCE_DIR}/COPYRIGHT" DESTINATION "${CMAKE_INSTALL_DOCDIR}"
        RENAME copyright)

# --- The package's own files -------------------------------------------------
# The nightly run, the files under /etc, the systemd units and the
# changelog belong to the package only: packaging/install-system.cmake
# installs them into CPack's staging root, so "cmake --install" never writes
# to /etc. The configuration and the changelog are made here, at build time.
set(LOOM_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")
set(LOOM_PACKAGING_OUT "${PROJECT_BINARY_DIR}/packaging")

# /etc/loomtabulator.conf: the sample, set for the nightly run.
add_custom_command(
  OUTPUT "${LOOM_PACKAGING_OUT}/loomtabulator.conf"
  COMMAND ${CMAKE_COMMAND} -DSAMPLE=${PROJECT_SOURCE_DIR}/examples/loomtabulator.conf.sample
          -DOUT=${LOOM_PACKAGING_OUT}/loomtabulator.conf -P "${LOOM_PACKAGING_DIR}/make-conf.cmake"
  DEPENDS "${PROJECT_SOURCE_DIR}/examples/loomtabulator.conf.sample"
          "${LOOM_PACKAGING_DIR}/make-conf.cmake"
  COMMENT "Making the installed loomtabulator.conf from the sample"
  VERBATIM)
set(LOOM_PACKAGING_FILES "${LOOM_PACKAGING_OUT}/loomtabulator.conf")
if(LOOM_GZIP)
  add_custom_command(
    OUTPUT "${LOOM_PACKAGING_OUT}/changelog.Debian.gz"
    COMMAND ${LOOM_GZIP} -9n -c "${LOOM_PACKAGING_DIR}/changelog"
            > "${LOOM_PACKAGING_OUT}/changelog.Debian.gz"
    DEPENDS "${LOOM_PACKAGING_DIR}/changelog"
    COMMENT "Compressing changelog.Debian"
    VERBATIM)
  list(APPEND LOOM_PACKAGING_FILES "${LOOM_PACKAGING_OUT}/changelog.Debian.gz")
endif()
add_custom_target(loom_packaging_files ALL DEPENDS ${LOOM_PACKAGING_FILES})

# systemd's directories as its pkg-config file names them (/lib/systemd on
# Debian 12, /usr/lib/systemd later).
pkg_get_variable(LOOM_SYSTEMD_UNIT_DIR systemd systemdsystemunitdir)
pkg_get_variable(LOOM_SYSTEMD_GENERATOR_DIR systemd systemdsystemgeneratordir)
if(NOT LOOM_SYSTEMD_UNIT_DIR)
  set(LOOM_SYSTEMD_UNIT_DIR "/lib/systemd/system")
endif()
if(NOT LOOM_SYSTEMD_GENERATOR_DIR)
  set(LOOM_SYSTEMD_GENERATOR_DIR "/lib/systemd/system-generators")
endif()

# What install-system.cmake reads (CPack passes on the CPACK_ variables).
set(CPACK_LOOM_PACKAGING_DIR "${LOOM_PACKAGING_DIR}")
set(CPACK_LOOM_PACKAGING_OUT "${LOOM_PACKAGING_OUT}")
set(CPACK_LOOM_SYSTEMD_UNIT_DIR "${LOOM_SYSTEMD_UNIT_DIR}")
set(CPACK_LOOM_SYSTEMD_GENERATOR_DIR "${LOOM_SYSTEMD_GENERATOR_DIR}")
set(CPACK_INSTALL_SCRIPTS "${LOOM_PACKAGING_DIR}/install-system.cmake")

# --- CPack: Debian package -------------------------------------------------
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "loomtabulator")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "velmora")
set(CPACK_PACKAGE_CONTACT "velmora <loomtabulator@velmora.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL "http://www.velmora.example/loomtabulator")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "traffic reports from BRICK router IP accounting logs")
# The long description: CPack indents every line by one blank and writes an
# empty line as " .", as the Debian control file wants.
set(CPACK_PACKAGE_DESCRIPTION
"loomtabulator reads the syslog file of a BRICK router, takes the IP
accounting lines of one router and, optionally, of one day or month,
leaves out connections that touch networks to drop, and sums the bytes
of every connection that touches a network to account into four traffic
tables: by source address, destination address, source interface and
destination interface.

From these tables it writes a plain-text report, an HTML report or both,
at one of three levels: COMPACT (service breakdown and top-ten lists),
SHORT (adds a cumulated list per section) or LONG (adds a detailed
listing of every address and interface with its partners). Addresses can
be shown by their host names and ports by their service names.

It runs as a batch job and appends a block of lines about every run to
/var/log/loomtabulator.log. The package installs /etc/loomtabulator.conf
and a systemd timer, shipped disabled, that reports on the day before
every night into /var/lib/loomtabulator; a cron line is provided for
machines without systemd.")

set(CPACK_DEBIAN_PACKAGE_NAME "loomtabulator")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "velmora <loomtabulator@velmora.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CPACK_PACKAGE_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_RELEASE "1")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")   # loomtabulator_1.22-1_amd64.deb
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# The files under /etc are conffiles: an upgrade keeps the administrator's
# edits. The maintainer scripts reload systemd and, on purge, remove the
# run log and the timer's link.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${LOOM_PACKAGING_DIR}/conffiles" "${LOOM_PACKAGING_DIR}/postinst"
    "${LOOM_PACKAGING_DIR}/prerm" "${LOOM_PACKAGING_DIR}/postrm")

# Dependencies: the shared libraries the binaries really link (RE2, the
# libraries of the four compressed log formats and SQLite), computed by
# dpkg-shlibdeps (package dpkg-dev) from the built binary. Without that
# tool, the libraries of the current Debian build are listed by hand.
find_program(LOOM_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(LOOM_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(STATUS "dpkg-shlibdeps not found: listing the package dependencies by hand")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libbz2-1.0, libc6, libgcc-s1, liblzma5, libre2-9, libsqlite3-0, libstdc++6, libzstd1, zlib1g")
endif()

# The run log is rotated by /etc/logrotate.d/loomtabulator; without
# logrotate it only grows.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "logrotate")

set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build[^/]*/" "~$")

include(CPack)
