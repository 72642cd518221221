# Install of the manual pages, bash completion, copyright and changelog, and
# the Debian package (cpack -G DEB). Included from the top-level
# CMakeLists.txt after the programs' install rule.
#
# The package holds /usr/bin/tolvarin, /usr/bin/tolvarin-report, their
# manual pages and bash completion, and /usr/share/doc/tolvarin/ with the
# copyright file (DEP-5) and the changelog, and the systemd service and
# timer of packaging/systemd with the service's settings
# (/etc/default/tolvarin, a conffile) and the Prometheus rules
# (/usr/share/tolvarin/prometheus); lintian passes it clean
# (scripts/test package).
# Its architecture is the target's, so the cross build gives an arm64
# package and the native build an amd64 one. The static tool needs no
# library at all; a dynamically linked one gets its Depends from
# dpkg-shlibdeps.

include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/doc/tolvarin.1 ${PROJECT_SOURCE_DIR}/doc/tolvarin-report.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completions/tolvarin ${PROJECT_SOURCE_DIR}/completions/tolvarin-report
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_SOURCE_DIR}/packaging/changelog
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tolvarin)
# The systemd service and timer that measure window after window and export
# each report for node_exporter's textfile collector, with the script the
# service runs; `systemctl enable --now tolvarin.timer` starts them. The
# service and the script name the programs where they are installed, which
# is known only when installing: cpack installs under /usr (its packaging
# prefix, below), `cmake --install` under its --prefix (/usr/local unless
# told). So they are written then, from the prefix of that install.
set(tolvarin_units ${PROJECT_SOURCE_DIR}/packaging/systemd)
set(tolvarin_units_out ${PROJECT_BINARY_DIR}/packaging/systemd)
foreach(dir BINDIR LIBEXECDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(tolvarin_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(tolvarin_${dir} "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
# The settings file goes to /etc/default under the prefix /usr (the
# package), else to PREFIX/etc/default; the service names where it went.
install(CODE "
  set(BINDIR \"${tolvarin_BINDIR}\")
  set(LIBEXECDIR \"${tolvarin_LIBEXECDIR}\")
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(SYSCONFDIR /etc)
  else()
    set(SYSCONFDIR \"\${CMAKE_INSTALL_PREFIX}/etc\")
  endif()
  file(INSTALL \"${PROJECT_SOURCE_DIR}/packaging/default/tolvarin\" DESTINATION \"\${SYSCONFDIR}/default\")
  configure_file(\"${tolvarin_units}/tolvarin.service.in\" \"${tolvarin_units_out}/tolvarin.service\" @ONLY)
  configure_file(\"${tolvarin_units}/tolvarin-export.in\" \"${tolvarin_units_out}/tolvarin-export\" @ONLY)
")
install(FILES ${tolvarin_units_out}/tolvarin.service ${tolvarin_units}/tolvarin.timer DESTINATION lib/systemd/system)
install(PROGRAMS ${tolvarin_units_out}/tolvarin-export DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tolvarin)
# Recording rules and alerts for the exports (README, "Watching a fleet").
install(FILES ${PROJECT_SOURCE_DIR}/packaging/prometheus/tolvarin.rules.yml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tolvarin/prometheus)
# The programs are linked statically on purpose (cmake/target.cmake), which
# lintian otherwise reports.
if(TOLVARIN_STATIC)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides.static
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tolvarin)
endif()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(tolvarin_deb_arch arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(tolvarin_deb_arch amd64)
else()
  execute_process(COMMAND dpkg --print-architecture
                  OUTPUT_VARIABLE tolvarin_deb_arch
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvarin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "tolvarin developers")
set(CPACK_PACKAGE_CONTACT "tolvarin developers <tolvarin-devel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "per-cluster CPU frequency residency and power estimate")
# The long description, wrapped as a Debian control file wants it (CPack
# indents each line).
set(CPACK_PACKAGE_DESCRIPTION [=[
tolvarin measures, over a window of a given number of seconds, how long
each CPU spends busy at each frequency step of its cpufreq cluster, on
Linux machines whose CPUs form frequency clusters (AArch64 phones, boards
and servers). For each cluster it prints the busy share per step of every
online CPU, their busy and idle percentages, the cluster's residency per
step, the summed average frequency in kHz and a power estimate from
built-in per-chip coefficients. It only reads sysfs and procfs.
The companion tolvarin-report turns saved output into JSON, CSV, SVG
charts and comparisons of two runs.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${tolvarin_deb_arch})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# /etc/default/tolvarin is the user's to edit: an upgrade keeps their copy.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/conffiles)
if(TOLVARIN_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# `cmake --install` leaves the pages and the changelog uncompressed; the
# package carries them compressed, as Debian's are.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-compress.cmake)

include(CPack)
