# Install rules and the Debian package.
#
# Installed (prefix /usr, as the Makefile configures; DESTDIR honoured):
#   libexec/xscreensaver/pyrelume          the show as a hack: the folder both xscreensaver
#                                          and mate-screensaver run hacks from
#   lib/xscreensaver/pyrelume              a link to it: the one folder Debian's xsecurelock
#                                          runs xscreensaver hacks from
#   share/xscreensaver/config/pyrelume.xml its options in xscreensaver-settings
#   share/applications/screensavers/pyrelume.desktop   its entry in MATE
#   share/pyrelume/Brightmoor.bas          the default archive
#   bin/pyrekit, bin/pyrelume-xscreensaver
#   bin/pyrelume-settings                  the settings window, for every host
#   share/applications/pyrelume-settings.desktop       its entry in the Settings menu
#   lib/pyrelume/                          the launcher layout of build/dist: Pyrelume.scr,
#                                          Quorvane/Pyrelume and Brightmoor.bas, the last two
#                                          as links to the files above (one copy of each)
#
# The hosts look for hacks and their settings only under /usr; a package built with
# another prefix installs but is found by neither.
include(GNUInstallDirs)

set(PYRELUME_INSTALL_HACKDIR ${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver
    CACHE STRING "Where the screensaver hosts run hacks from, under the prefix")
# Not CMAKE_INSTALL_LIBDIR: Debian's xsecurelock has /usr/lib/xscreensaver built in
# (XSECURELOCK_XSCREENSAVER_PATH), whatever the multiarch library folder is.
set(PYRELUME_INSTALL_XSECURELOCK_HACKDIR lib/xscreensaver
    CACHE STRING "Where xsecurelock runs xscreensaver hacks from, under the prefix")
set(PYRELUME_INSTALL_LAUNCHERDIR lib/pyrelume
    CACHE STRING "The launcher layout (Pyrelume.scr and Quorvane/), under the prefix")
set(PYRELUME_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/pyrelume)

if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    message(STATUS "Install prefix is ${CMAKE_INSTALL_PREFIX}: xscreensaver and MATE look for "
                   "hacks only under /usr (configure with -DCMAKE_INSTALL_PREFIX=/usr)")
endif()

# The show, renamed to the lower-case name hacks have.
install(PROGRAMS $<TARGET_FILE:Pyrelume> DESTINATION ${PYRELUME_INSTALL_HACKDIR}
        RENAME pyrelume)
# install(PROGRAMS) is not stripped by --strip or CPACK_STRIP_FILES the way targets are.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\"
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${PYRELUME_INSTALL_HACKDIR}/pyrelume\")
    endif()
")
# xsecurelock's saver_xscreensaver runs an entry of ~/.xscreensaver only when its program
# lies in that folder. A relative link, so that it holds under DESTDIR and in the package;
# dpkg owns it like any file, so removing the package removes it.
file(RELATIVE_PATH xsecurelock_link_target /${PYRELUME_INSTALL_XSECURELOCK_HACKDIR}
     /${PYRELUME_INSTALL_HACKDIR}/pyrelume)
install(CODE "
    set(folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${PYRELUME_INSTALL_XSECURELOCK_HACKDIR}\")
    file(MAKE_DIRECTORY \"\${folder}\")
    message(STATUS \"Installing: \${folder}/pyrelume -> ${xsecurelock_link_target}\")
    file(CREATE_LINK \"${xsecurelock_link_target}\" \"\${folder}/pyrelume\" SYMBOLIC)
")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/pyrelume.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)

# The MATE entry names the hack bare: mate-screensaver puts its hack folders on PATH
# before it checks TryExec and runs Exec, and runs a hack only from those folders.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/pyrelume.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications/screensavers)

# The archive is made by the content target; it is part of ALL, so it exists when
# install runs after a build.
install(FILES ${PYRELUME_DIST}/Brightmoor.bas DESTINATION ${PYRELUME_INSTALL_DATADIR})

install(TARGETS pyrekit pyrelume-xscreensaver pyrelume-settings
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/pyrelume-settings.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The launcher layout: the launcher starts Quorvane/<its base name> with its own folder as
# working folder, where the show then opens Brightmoor.bas by its bare name.
if(TARGET pyrelaunch)
    install(TARGETS pyrelaunch RUNTIME DESTINATION ${PYRELUME_INSTALL_LAUNCHERDIR})
    file(RELATIVE_PATH show_link_target /${PYRELUME_INSTALL_LAUNCHERDIR}/Quorvane
         /${PYRELUME_INSTALL_HACKDIR}/pyrelume)
    file(RELATIVE_PATH archive_link_target /${PYRELUME_INSTALL_LAUNCHERDIR}
         /${PYRELUME_INSTALL_DATADIR}/Brightmoor.bas)
    # Relative links, so that they hold under DESTDIR, in the package and after install.
    install(CODE "
        set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${PYRELUME_INSTALL_LAUNCHERDIR}\")
        file(MAKE_DIRECTORY \"\${root}/Quorvane\")
        message(STATUS \"Installing: \${root}/Quorvane/Pyrelume -> ${show_link_target}\")
        file(CREATE_LINK \"${show_link_target}\" \"\${root}/Quorvane/Pyrelume\" SYMBOLIC)
        message(STATUS \"Installing: \${root}/Brightmoor.bas -> ${archive_link_target}\")
        file(CREATE_LINK \"${archive_link_target}\" \"\${root}/Brightmoor.bas\" SYMBOLIC)
    ")
endif()

# ---------------------------------------------------------------------------
# The Debian package: pyrelume_<version>_<arch>.deb. dpkg-shlibdeps computes the
# dependencies from the programs' shared libraries. No maintainer scripts: the package
# writes nothing outside its own files, so removing it leaves nothing behind.
# ---------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pyrelume)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Pyrelume developers <pyrelume@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fireworks screensaver for xscreensaver, MATE and xsecurelock")
set(CPACK_PACKAGE_DESCRIPTION
    "Volleys of particle fireworks over a night palace, with a looped background sound,\n"
    "drawn with OpenGL 3.3 (it runs smoothly on Mesa's software rasteriser). Installs\n"
    "the hack for xscreensaver, mate-screensaver and xsecurelock, its settings for\n"
    "xscreensaver-settings, the command pyrelume-xscreensaver that adds it to a user's\n"
    "~/.xscreensaver, pyrelume-settings, a settings window with a live preview for\n"
    "every host, and pyrekit, the tool for its content archives.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libepoxy and SDL open libGL at run time, which dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver | mate-screensaver | xsecurelock")
set(CPACK_STRIP_FILES ON)
include(CPack)
