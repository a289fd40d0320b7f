# Writes the Debian changelog of the packages from CHANGELOG.md.
#   cmake -DIN=CHANGELOG.md -DOUT=changelog -DSOURCE=name -DMAINTAINER="Name <mail>"
#         -P debian_changelog.cmake
# A release in CHANGELOG.md is a "## VERSION (YYYY-MM-DD)" heading followed by
# "- " items whose further lines are indented by two spaces. Each becomes
#   SOURCE (VERSION) unstable; urgency=medium
#
#     * item
#       its further lines
#
#    -- MAINTAINER  Www, DD Mmm YYYY 00:00:00 +0000
foreach(var IN ITEMS IN OUT SOURCE MAINTAINER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "debian_changelog.cmake needs -D${var}=...")
  endif()
endforeach()

# The RFC 5322 date of a day, at midnight UTC.
function(rfc_date year month day_text out)
  math(EXPR day "${day_text}")
  # Zeller's congruence: 0 is Saturday.
  set(m ${month})
  set(y ${year})
  if(m LESS 3)
    math(EXPR m "${m} + 12")
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR h "(${day} + (13 * (${m} + 1)) / 5 + ${y} % 100 + (${y} % 100) / 4 + (${y} / 100) / 4 + 5 * (${y} / 100)) % 7")
  set(days Sat Sun Mon Tue Wed Thu Fri)
  list(GET days ${h} weekday)
  set(names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  math(EXPR index "${month} - 1")
  list(GET names ${index} month_name)
  set(${out} "${weekday}, ${day_text} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

file(STRINGS ${IN} lines)
set(result "")
set(open_release "")
macro(close_release)
  if(open_release)
    string(APPEND result "\n -- ${MAINTAINER}  ${open_release}\n")
    set(open_release "")
  endif()
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([0-9][^ ]*) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
    close_release()
    set(version ${CMAKE_MATCH_1})
    math(EXPR month "${CMAKE_MATCH_3}")
    rfc_date(${CMAKE_MATCH_2} ${month} ${CMAKE_MATCH_4} open_release)
    if(result)
      string(APPEND result "\n")
    endif()
    string(APPEND result "${SOURCE} (${version}) unstable; urgency=medium\n\n")
  elseif(NOT open_release)
    # Text before the first release is about the file itself.
  elseif(line MATCHES "^- (.*)$")
    string(APPEND result "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  +(.*)$")
    string(APPEND result "    ${CMAKE_MATCH_1}\n")
  elseif(line STREQUAL "")
  else()
    message(FATAL_ERROR "${IN}: a release holds only \"- \" items and their indented lines, not: ${line}")
  endif()
endforeach()
close_release()
if(NOT result)
  message(FATAL_ERROR "${IN}: no release heading \"## VERSION (YYYY-MM-DD)\"")
endif()
file(WRITE ${OUT} "${result}")
