# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package (scripts/package runs cpack on a release tree installed to /usr). Its
# dependencies come from the shared libraries of what it installs (dpkg-shlibdeps), plus
# libsndfile, which the program looks up by name when it first reads a sound file, so no linker
# records it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velnaro)
set(CPACK_PACKAGE_VERSION ${VELNARO_VERSION_TEXT})
set(CPACK_PACKAGE_VENDOR "The Velnaro developers")
set(CPACK_PACKAGE_CONTACT "The Velnaro developers <velnaro@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "person-to-person calls: voice, chat, whiteboard, answering machine")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Two copies of the program, on two computers, call each other over TCP with no\n"
    "server in between. Once a call is up, either side opens a voice conversation, a\n"
    "text chat, a shared whiteboard, the other's answering machine or a delay\n"
    "monitor. An IRC channel serves as a directory to find other users.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELNARO_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program's own libraries (the socket component and its two modules) are private to it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsndfile1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
set(CPACK_STRIP_FILES ON)
include(CPack)
