# THIRD-PARTY-NOTICES in the build tree: the licence notice of each
# decoder's library that quarn links statically, whose licence asks a binary
# that carries it to carry its notice too. The notice is the copyright file
# of the Debian package that holds the library: one installed here, as dpkg
# knows it, or one that packaging/target_libraries.sh unpacked into
# QUARN_TARGET_ROOT for a cross build. A build that links no library
# statically has no such file. packaging/release.sh puts it beside the
# binary of each archive, and the RPM carries it as a licence.

set(QUARN_NOTICES ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES)
file(REMOVE ${QUARN_NOTICES})

# The Debian package of LIBRARY and the directory that holds its files,
# or an empty package where no package is known to hold it.
function(quarn_library_package library package_out root_out)
  set(package "")
  set(root "")
  if(QUARN_TARGET_ROOT AND EXISTS "${QUARN_TARGET_ROOT}/owners")
    file(RELATIVE_PATH relative "${QUARN_TARGET_ROOT}" "${library}")
    if(NOT relative MATCHES "^\\.\\./")
      file(STRINGS "${QUARN_TARGET_ROOT}/owners" owners)
      foreach(line IN LISTS owners)
        if(line MATCHES "^(.+) ([^ ]+)$" AND CMAKE_MATCH_1 STREQUAL relative)
          set(package ${CMAKE_MATCH_2})
          set(root "${QUARN_TARGET_ROOT}")
        endif()
      endforeach()
    endif()
  endif()
  if(NOT package)
    find_program(QUARN_DPKG_QUERY dpkg-query)
    if(QUARN_DPKG_QUERY)
      execute_process(COMMAND ${QUARN_DPKG_QUERY} -S "${library}" OUTPUT_VARIABLE owner
        RESULT_VARIABLE status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      # "zlib1g-dev:amd64: /usr/lib/x86_64-linux-gnu/libz.a"
      if(status EQUAL 0 AND owner MATCHES "^([^:, ]+)[^ ]*: ")
        set(package ${CMAKE_MATCH_1})
      endif()
    endif()
  endif()
  set(${package_out} "${package}" PARENT_SCOPE)
  set(${root_out} "${root}" PARENT_SCOPE)
endfunction()

foreach(option QUARN_GZIP QUARN_ISAL QUARN_ZSTD QUARN_XZ QUARN_BZIP2)
  set(library "${${option}_LIBRARY}")
  if(NOT ${option}_BUILT OR NOT library MATCHES "\\${CMAKE_STATIC_LIBRARY_SUFFIX}$")
    continue()
  endif()
  quarn_library_package("${library}" package root)
  set(copyright "${root}/usr/share/doc/${package}/copyright")
  if(NOT package OR NOT EXISTS "${copyright}")
    message(WARNING "${library} is linked statically, but no Debian package's copyright file "
      "was found for it: the build carries no licence notice of it.")
    continue()
  endif()
  get_filename_component(library_name "${library}" NAME)
  file(READ "${copyright}" notice)
  file(APPEND ${QUARN_NOTICES} "${package}, linked into quarn (${library_name})\n\n${notice}\n\n")
endforeach()
