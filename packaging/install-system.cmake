# The files of the Debian package outside the program's own: run by CPack
# (CPACK_INSTALL_SCRIPTS) while it fills its staging root, which it passes
# as DESTDIR; file(INSTALL) puts every absolute destination below it.

set(src "${CPACK_LOOM_PACKAGING_DIR}")
set(out "${CPACK_LOOM_PACKAGING_OUT}")
set(file_mode PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(program_mode PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                 GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

file(INSTALL "${out}/loomtabulator.conf" DESTINATION /etc ${file_mode})
file(INSTALL "${src}/default" DESTINATION /etc/default RENAME loomtabulator ${file_mode})
file(INSTALL "${src}/logrotate" DESTINATION /etc/logrotate.d RENAME loomtabulator
     ${file_mode})
file(INSTALL "${src}/cron" DESTINATION /etc/cron.d RENAME loomtabulator ${file_mode})

file(INSTALL "${src}/loomtabulator.service" "${src}/loomtabulator.timer"
     DESTINATION "${CPACK_LOOM_SYSTEMD_UNIT_DIR}" ${file_mode})
file(INSTALL "${src}/generator" DESTINATION "${CPACK_LOOM_SYSTEMD_GENERATOR_DIR}"
     RENAME loomtabulator-generator ${program_mode})
file(INSTALL "${src}/nightly" DESTINATION /usr/libexec/loomtabulator ${program_mode})

if(EXISTS "${out}/changelog.Debian.gz")
  file(INSTALL "${out}/changelog.Debian.gz" DESTINATION /usr/share/doc/loomtabulator
       ${file_mode})
endif()

# Where the nightly reports and the history go.
file(MAKE_DIRECTORY "$ENV{DESTDIR}/var/lib/loomtabulator")
# Where the node exporter's textfile collector looks for metrics files.
file(MAKE_DIRECTORY "$ENV{DESTDIR}/var/lib/prometheus/node-exporter")

file(INSTALL "${src}/lintian-overrides" DESTINATION /usr/share/lintian/overrides
     RENAME loomtabulator ${file_mode})
