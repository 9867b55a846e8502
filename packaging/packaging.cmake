# The Debian package and the RPM, made by `cpack -G DEB` and `cpack -G RPM`
# in the build directory from the install rules, with what each format adds
# of its own (packaging/pre_build.cmake).

include(${CMAKE_CURRENT_LIST_DIR}/notices.cmake)

# Whoever builds a package for others to install is its maintainer. The
# project has no mail address of its own, and an invented one would only
# mislead, so the packager gives theirs; Debian's tools take it from
# DEBFULLNAME and DEBEMAIL.
set(quarn_default_maintainer "")
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(quarn_default_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
endif()
set(QUARN_PACKAGE_MAINTAINER "${quarn_default_maintainer}" CACHE STRING
  "Name and mail address of the one who builds the packages: Name <address>")

# The project's home page, for the packages' URL and Homepage fields: the
# publisher's to give, as the maintainer is; without it the fields are left
# out rather than filled with a guess.
set(QUARN_PACKAGE_URL "" CACHE STRING "Home page of quarn for the packages (https://...)")

set(CPACK_PACKAGE_NAME quarn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the quarn developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "add up the new messages per message area in a log")
# Line breaks as they stand: both formats show the text unwrapped.
set(CPACK_PACKAGE_DESCRIPTION [=[
quarn reads a message-processing log, picks out the lines that report new
messages in a named message area, adds the counts up per area and prints
one line per area, in the order first met, optionally with a grand total.
An area list file restricts the tally to the areas that it names.]=])
set(CPACK_QUARN_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_QUARN_MAINTAINER "${QUARN_PACKAGE_MAINTAINER}")
set(CPACK_QUARN_OBJCOPY "${CMAKE_OBJCOPY}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/pre_build.cmake)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUARN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# Both changelogs from CHANGELOG.md, signed by the packager.
include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)
set(CPACK_QUARN_DEB_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog.Debian)
set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/packaging/changelog.rpm)
quarn_package_changelogs(${PROJECT_SOURCE_DIR}/CHANGELOG.md "${QUARN_PACKAGE_MAINTAINER}"
  ${CPACK_QUARN_DEB_CHANGELOG} ${CPACK_RPM_CHANGELOG_FILE} CPACK_QUARN_CHANGELOG_VERSION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)

if(QUARN_PACKAGE_URL)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUARN_PACKAGE_URL}")
  set(CPACK_RPM_PACKAGE_URL "${QUARN_PACKAGE_URL}")
endif()

set(CPACK_RPM_PACKAGE_LICENSE MIT)
# RPM wants a summary that begins with a capital, Debian a synopsis that
# reads like the rest of a sentence.
set(CPACK_RPM_PACKAGE_SUMMARY "Add up the new messages per message area in a log")
# CPack's own RPM template writes a Group tag, which RPM has deprecated, and
# no Packager; this one is CPack's without the one and with the other.
set(CPACK_RPM_PACKAGE_PACKAGER "${QUARN_PACKAGE_MAINTAINER}")
set(CPACK_RPM_USER_BINARY_SPECFILE ${CMAKE_CURRENT_LIST_DIR}/rpm/quarn-template.in)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_RELOCATABLE OFF)  # the page and the completions belong under /usr
# Directories that other packages own; quarn's package owns its own files.
list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
  /usr/share/man /usr/share/man/man1 /usr/share/bash-completion
  /usr/share/bash-completion/completions /usr/share/licenses
  /usr/share/zsh /usr/share/zsh/site-functions
  /usr/share/fish /usr/share/fish/vendor_completions.d)
set(CPACK_RPM_USER_FILELIST "%license /usr/share/licenses/quarn/LICENSE")
if(EXISTS ${QUARN_NOTICES})
  set(CPACK_QUARN_NOTICES ${QUARN_NOTICES})
  list(APPEND CPACK_RPM_USER_FILELIST "%license /usr/share/licenses/quarn/THIRD-PARTY-NOTICES")
endif()
# Made with SOURCE_DATE_EPOCH in the environment, the RPM takes that time
# as its build time and as the latest time of its files, and a fixed build
# host, so that the same sources make the same bytes; the .deb does as much
# by itself. (No quotes in the test: CPack's configuration would not keep
# them.)
set(CPACK_RPM_SPEC_MORE_DEFINE [=[%define _build_id_links none
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _buildhost %(test -z $SOURCE_DATE_EPOCH && uname -n || echo reproducible)]=])

# `make package_source` packs the source directory, build trees and all,
# unless told what .gitignore leaves out; one tarball, as the release makes
# it (packaging/release.sh, from git archive, is the one that ships).
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION})
# CPack matches the patterns against absolute paths: each is anchored at the
# source directory, whose name may hold characters special to a regex.
string(REGEX REPLACE "([][+.*()^$?|\\{}])" "\\\\\\1" quarn_source_regex "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES)
foreach(ignored "\\.git(/|$)" "build[^/]*/" "bench/data/" "bench-data-local/" ".*\\.swp$")
  list(APPEND CPACK_SOURCE_IGNORE_FILES "^${quarn_source_regex}/${ignored}")
endforeach()
# cpack reads the list back as CMake code, which takes one level of escapes.
string(REPLACE "\\" "\\\\" CPACK_SOURCE_IGNORE_FILES "${CPACK_SOURCE_IGNORE_FILES}")

include(CPack)
