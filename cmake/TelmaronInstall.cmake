# Where `cmake --install` puts things (GNUInstallDirs, so a distribution's
# prefix and library layout apply):
#
#   bin/telmaron-sync, bin/telmaron-cli
#   libexec/telmaron-sync/qlt-camsim                 a development tool, off the PATH
#   share/telmaron-sync/translations/telmaron_*.qm   found from the executable's folder
#   share/applications/<id>.desktop, share/metainfo/<id>.metainfo.xml
#   share/icons/hicolor/{scalable,NxN}/apps/<id>.{svg,png}
#   share/man/man1/telmaron-{sync,cli}.1
#   share/bash-completion/completions/telmaron-cli
#   lib/systemd/user/telmaron-autosync.service       the unattended sync (systemctl --user)
include(GNUInstallDirs)

# The desktop's name for the app: the desktop entry, the icon, the metadata
# and the Wayland app id all carry it.
set(TM_APP_ID "com.telmaron.TelmaronSync")
set(TELMARON_HOMEPAGE "https://telmaron.example/sync" CACHE STRING
    "Home page of the project (desktop metadata: home page and screenshot addresses)")
set(TELMARON_MAINTAINER "TELMARON sync. maintainers <maintainers@telmaron.example>" CACHE STRING
    "Maintainer named in the Debian package")

set(TM_INSTALL_TRANSLATIONSDIR ${CMAKE_INSTALL_DATADIR}/telmaron-sync/translations)
set(TM_INSTALL_LIBEXECDIR ${CMAKE_INSTALL_LIBEXECDIR}/telmaron-sync)
# The executables find the translations relative to their own folder, so the
# installed tree may be moved (a DESTDIR, /opt, ~/.local).
file(RELATIVE_PATH TM_TRANSLATIONS_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${TM_INSTALL_TRANSLATIONSDIR})
file(RELATIVE_PATH TM_ICONS_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/icons)

# systemd's user units: <prefix>/lib/systemd/user (a fixed name, not the
# library folder: systemd looks there whatever the architecture).
set(TM_INSTALL_SYSTEMDUSERUNITDIR lib/systemd/user)
