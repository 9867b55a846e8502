# Run by cpack for each package after the install rules have filled the
# staging directory and before the package is made of it: the parts that
# only a package carries, in the form its own format asks for.

set(staging "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(package_docs "${staging}/share/doc/${CPACK_PACKAGE_NAME}")
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

if(NOT CPACK_QUARN_MAINTAINER)
  message(FATAL_ERROR "A package needs its maintainer: the one who builds it for "
    "others. Configure with -DQUARN_PACKAGE_MAINTAINER=\"Your Name <you@example.org>\", "
    "or set DEBFULLNAME and DEBEMAIL before configuring.")
endif()
if(NOT CPACK_QUARN_CHANGELOG_VERSION STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "The newest section of CHANGELOG.md is ${CPACK_QUARN_CHANGELOG_VERSION}, "
    "the package version ${CPACK_PACKAGE_VERSION}: add a section for ${CPACK_PACKAGE_VERSION}.")
endif()

# Manual pages gzipped (-9n: no name or time stamp inside, so that the same
# sources make the same package).
file(GLOB_RECURSE pages "${staging}/*.[1-9]")
list(FILTER pages INCLUDE REGEX "/man/man[1-9]/[^/]+$")

function(gzip_in_place file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE gzip_status)
  if(NOT gzip_status EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed: ${gzip_status}")
  endif()
endfunction()

foreach(page IN LISTS pages)
  gzip_in_place("${page}")
endforeach()

# The compiler's notes in .comment are of no use to whoever installs the
# package (lintian flags them, Debian's own tools remove them); the strip
# that CPack runs keeps them.
file(GLOB programs "${staging}/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_QUARN_OBJCOPY}" --remove-section=.comment "${program}"
    RESULT_VARIABLE objcopy_status)
  if(NOT objcopy_status EQUAL 0)
    message(FATAL_ERROR "objcopy --remove-section=.comment ${program} failed: ${objcopy_status}")
  endif()
endforeach()

if(CPACK_GENERATOR STREQUAL "DEB")
  # Debian's zsh looks for the completions of packages in vendor-completions,
  # and leaves site-functions to /usr/local.
  set(zsh_completion "${staging}/share/zsh/site-functions/_${CPACK_PACKAGE_NAME}")
  if(NOT EXISTS "${zsh_completion}")
    message(FATAL_ERROR "the install rules put no zsh completion in ${zsh_completion}")
  endif()
  file(MAKE_DIRECTORY "${staging}/share/zsh/vendor-completions")
  file(RENAME "${zsh_completion}" "${staging}/share/zsh/vendor-completions/_${CPACK_PACKAGE_NAME}")
  file(REMOVE_RECURSE "${staging}/share/zsh/site-functions")
  # The licence as a copyright file in Debian's machine-readable format: the
  # copyright line of LICENSE, and its text with blank lines as " .".
  file(READ "${CPACK_QUARN_SOURCE_DIR}/LICENSE" licence)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" copyright_line "${licence}")
  set(quarn_copyright "${CMAKE_MATCH_1}")
  string(FIND "${licence}" "Permission is hereby granted" text_start)
  if(NOT quarn_copyright OR text_start LESS 0)
    message(FATAL_ERROR "LICENSE has no copyright line or no permission text")
  endif()
  string(SUBSTRING "${licence}" ${text_start} -1 text)
  string(STRIP "${text}" text)
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " quarn_license_text " ${text}")
  configure_file("${CPACK_QUARN_SOURCE_DIR}/packaging/debian/copyright.in"
    "${package_docs}/copyright" @ONLY FILE_PERMISSIONS ${readable})
  configure_file("${CPACK_QUARN_DEB_CHANGELOG}" "${package_docs}/changelog" COPYONLY
    FILE_PERMISSIONS ${readable})
  configure_file("${CPACK_QUARN_SOURCE_DIR}/packaging/debian/lintian-overrides"
    "${staging}/share/lintian/overrides/${CPACK_PACKAGE_NAME}" COPYONLY
    FILE_PERMISSIONS ${readable})
  gzip_in_place("${package_docs}/changelog")
elseif(CPACK_GENERATOR STREQUAL "RPM")
  # RPM keeps licences apart from the documentation, and marks them %license.
  file(COPY "${CPACK_QUARN_SOURCE_DIR}/LICENSE"
    DESTINATION "${staging}/share/licenses/${CPACK_PACKAGE_NAME}" FILE_PERMISSIONS ${readable})
  # The notices of the libraries that the binary links statically.
  if(CPACK_QUARN_NOTICES)
    file(COPY "${CPACK_QUARN_NOTICES}"
      DESTINATION "${staging}/share/licenses/${CPACK_PACKAGE_NAME}" FILE_PERMISSIONS ${readable})
  endif()
endif()
