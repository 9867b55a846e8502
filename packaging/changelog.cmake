# The changelogs of the Debian package and of the RPM, made from
# CHANGELOG.md so that the three never disagree. CHANGELOG.md holds one
# section per version, newest first: a heading "## VERSION (YYYY-MM-DD)",
# with " HH:MM UTC" after the date where two versions share a day (Debian
# wants each entry later than the one before), then entries, each a line
# that begins with "- " and goes on over lines indented by two blanks. Other
# lines (the preamble, blank lines) are passed over, and so is a section
# "## Unreleased" at the top, whose changes belong to no package yet; a
# heading of another shape stops the configuration, since a version left
# out of a package's changelog would go unnoticed.
#
# quarn_package_changelogs(MARKDOWN MAINTAINER DEB_OUT RPM_OUT NEWEST_VAR)
# writes the Debian changelog to DEB_OUT and the RPM %changelog body to
# RPM_OUT, every version signed by MAINTAINER (the one who builds the
# package), and sets NEWEST_VAR to the version of the newest section.

# 0 for Sunday to 6 for Saturday (Sakamoto's method, Gregorian calendar).
function(quarn_day_of_week year month day out_var)
  set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET month_offsets ${index} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR weekday
    "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(${out_var} ${weekday} PARENT_SCOPE)
endfunction()

function(quarn_package_changelogs markdown maintainer deb_out rpm_out newest_var)
  set(day_names Sun Mon Tue Wed Thu Fri Sat)
  set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  file(READ "${markdown}" text)
  # Keep semicolons and brackets, which group list items, through the split
  # into a list of lines.
  string(ASCII 1 semicolon)
  string(ASCII 2 open_bracket)
  string(ASCII 3 close_bracket)
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE "[" "${open_bracket}" text "${text}")
  string(REPLACE "]" "${close_bracket}" text "${text}")
  string(REPLACE "`" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")

  set(deb "")
  set(rpm "")
  set(version "")
  set(newest "")
  set(deb_trailer "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "## Unreleased")
      # Its entries are passed over below, as no version is set yet.
      if(version)
        message(FATAL_ERROR "${markdown}: the section \"## Unreleased\" must come first")
      endif()
    elseif(line MATCHES "^## ")
      if(NOT line MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])( ([0-2][0-9]:[0-5][0-9]) UTC)?\\)$")
        message(FATAL_ERROR "${markdown}: a version heading must read "
          "\"## VERSION (YYYY-MM-DD)\" or \"## VERSION (YYYY-MM-DD HH:MM UTC)\": ${line}")
      endif()
      set(version ${CMAKE_MATCH_1})
      set(year ${CMAKE_MATCH_2})
      set(day_of_month ${CMAKE_MATCH_4})
      set(time_of_day "00:00")
      if(CMAKE_MATCH_6)
        set(time_of_day ${CMAKE_MATCH_6})
      endif()
      # Without the leading zero, which math() would not take as decimal.
      string(REGEX REPLACE "^0" "" month "${CMAKE_MATCH_3}")
      string(REGEX REPLACE "^0" "" day "${day_of_month}")
      if(month LESS 1 OR month GREATER 12 OR day LESS 1 OR day GREATER 31)
        message(FATAL_ERROR "${markdown}: no such date in the heading: ${line}")
      endif()
      if(NOT newest)
        set(newest ${version})
      endif()
      quarn_day_of_week(${year} ${month} ${day} weekday)
      list(GET day_names ${weekday} day_name)
      math(EXPR month_index "${month} - 1")
      list(GET month_names ${month_index} month_name)
      string(APPEND deb "${deb_trailer}quarn (${version}) unstable; urgency=medium\n\n")
      set(deb_trailer
        "\n -- ${maintainer}  ${day_name}, ${day_of_month} ${month_name} ${year} ${time_of_day}:00 +0000\n\n")
      if(rpm)
        string(APPEND rpm "\n")
      endif()
      string(APPEND rpm "* ${day_name} ${month_name} ${day_of_month} ${year} ${maintainer} - ${version}-1\n")
    elseif(version AND line MATCHES "^- (.*)$")
      string(APPEND deb "  * ${CMAKE_MATCH_1}\n")
      string(APPEND rpm "${line}\n")
    elseif(version AND line MATCHES "^  (.*)$")
      string(APPEND deb "    ${CMAKE_MATCH_1}\n")
      string(APPEND rpm "${line}\n")
    endif()
  endforeach()
  if(NOT newest)
    message(FATAL_ERROR "${markdown} has no version section")
  endif()
  string(REGEX REPLACE "\n\n$" "\n" deb_trailer "${deb_trailer}")
  string(APPEND deb "${deb_trailer}")
  # rpmbuild expands macros in the changelog too.
  string(REPLACE "%" "%%" rpm "${rpm}")
  foreach(out deb rpm)
    string(REPLACE "${semicolon}" ";" ${out} "${${out}}")
    string(REPLACE "${open_bracket}" "[" ${out} "${${out}}")
    string(REPLACE "${close_bracket}" "]" ${out} "${${out}}")
  endforeach()
  file(WRITE "${deb_out}" "${deb}")
  file(WRITE "${rpm_out}" "${rpm}")
  set(${newest_var} ${newest} PARENT_SCOPE)
endfunction()
