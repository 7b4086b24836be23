# CHANGELOG.md is the one record of LedPanel's releases. This reads it into
# the Debian changelog and the AppStream metainfo's <releases>, and stops the
# configuration when its newest entry is not the project's version. Dates
# come from the file, never from the clock, so that the same sources give
# the same files.

# Days from 1970-01-01 to a date of the Gregorian calendar.
function(ledpanel_days_since_epoch year month day out)
    # Years counted from March, so that the leap day ends a year.
    set(march_year ${year})
    if(month LESS_EQUAL 2)
        math(EXPR march_year "${year} - 1")
    endif()
    math(EXPR era "${march_year} / 400")
    math(EXPR year_of_era "${march_year} - ${era} * 400")
    math(EXPR day_of_year "(153 * ((${month} + 9) % 12) + 2) / 5 + ${day} - 1")
    math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
    math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
    set(${out} ${days} PARENT_SCOPE)
endfunction()

# "2026-12-22" as "Tue, 22 Dec 2026 00:00:00 +0000", a Debian changelog's date.
function(ledpanel_changelog_date iso_date out)
    string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" valid "${iso_date}")
    if(NOT valid)
        message(FATAL_ERROR "CHANGELOG.md: '${iso_date}' is not a date of the form YYYY-MM-DD")
    endif()
    set(year ${CMAKE_MATCH_1})
    set(day_digits ${CMAKE_MATCH_3})
    math(EXPR month "1${CMAKE_MATCH_2} - 100")
    math(EXPR day "1${CMAKE_MATCH_3} - 100")
    ledpanel_days_since_epoch(${year} ${month} ${day} days)
    math(EXPR weekday "(${days} + 4) % 7")
    math(EXPR month_index "${month} - 1")
    set(weekdays Sun Mon Tue Wed Thu Fri Sat)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(GET weekdays ${weekday} weekday_name)
    list(GET months ${month_index} month_name)
    set(${out} "${weekday_name}, ${day_digits} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# Reads the release entries of a CHANGELOG.md and sets, in the caller's scope:
#   LEDPANEL_RELEASE_VERSION, LEDPANEL_RELEASE_DATE  the newest entry's
#   LEDPANEL_DEBIAN_CHANGELOG  every entry in Debian's changelog format, for
#                              package <package> by <maintainer>
#   LEDPANEL_METAINFO_RELEASES every entry as an AppStream <release> element
function(ledpanel_read_changelog file package maintainer)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} text)
    # One list item per line; a semicolon in the text would split an item.
    string(ASCII 31 semicolon)
    string(REPLACE ";" "${semicolon}" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")

    set(debian "")
    set(metainfo "")
    set(trailer "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^## \\[([^]]+)\\] - (.+)$")
            set(version ${CMAKE_MATCH_1})
            set(date ${CMAKE_MATCH_2})
            if(NOT DEFINED newest_version)
                set(newest_version ${version})
                set(newest_date ${date})
            endif()
            ledpanel_changelog_date(${date} changelog_date)
            string(APPEND debian "${trailer}${package} (${version}) unstable; urgency=medium\n\n")
            set(trailer "\n -- ${maintainer}  ${changelog_date}\n\n")
            string(APPEND metainfo "    <release version=\"${version}\" date=\"${date}\"/>\n")
        elseif(line MATCHES "^- (.*)$" AND DEFINED version)
            string(APPEND debian "  * ${CMAKE_MATCH_1}\n")
        elseif(line MATCHES "^  +(.*)$" AND DEFINED version)
            string(APPEND debian "    ${CMAKE_MATCH_1}\n")
        endif()
    endforeach()
    if(NOT DEFINED newest_version)
        message(FATAL_ERROR "${file} has no entry '## [version] - YYYY-MM-DD'")
    endif()
    string(REPLACE "${semicolon}" ";" debian "${debian}${trailer}")
    string(REGEX REPLACE "\n\n$" "\n" debian "${debian}")

    set(LEDPANEL_RELEASE_VERSION ${newest_version} PARENT_SCOPE)
    set(LEDPANEL_RELEASE_DATE ${newest_date} PARENT_SCOPE)
    set(LEDPANEL_DEBIAN_CHANGELOG "${debian}" PARENT_SCOPE)
    set(LEDPANEL_METAINFO_RELEASES "${metainfo}" PARENT_SCOPE)
endfunction()
