# Run by cpack once the files are staged: what a Debian package holds beyond a plain install.
set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

# Manual pages compressed as Debian's policy asks: gzip -9, no name or time stamp inside.
file(GLOB_RECURSE pages "${staged}/share/man/*.[1-9]")
foreach(page ${pages})
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${page} failed")
  endif()
endforeach()

set(doc "${staged}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${CPACK_KARVELO_COPYRIGHT}" "${doc}/copyright")
file(CHMOD "${doc}/copyright" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The package is its own upstream (no Debian revision), so its changelog is changelog.gz.
string(TIMESTAMP now "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${doc}/changelog"
  "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n"
  "\n"
  "  * Karvelo ${CPACK_PACKAGE_VERSION}.\n"
  "\n"
  " -- ${CPACK_PACKAGE_CONTACT}  ${now}\n")
execute_process(COMMAND gzip -9nf "${doc}/changelog" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip ${doc}/changelog failed")
endif()

# dpkg-shlibdeps names each library package by the symbols the programs use, which cannot tell that
# the requests need libcurl 7.85; the hand-written Depends says so. So that no package is named
# twice (libcurl4 once with each version), dpkg-shlibdeps is run here, told to leave out what the
# hand-written list names, and CPack gets the joined list instead of running it again.
if(CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
  set(manual "${CPACK_DEBIAN_PACKAGE_DEPENDS}")
  set(leave_out "")
  string(REPLACE "," ";" named "${manual}")
  foreach(entry ${named})
    string(REGEX REPLACE "^[ \t]*([^ \t(]+).*$" "\\1" name "${entry}")
    if(name)
      list(APPEND leave_out "-x${name}")
    endif()
  endforeach()

  set(programs "")
  file(GLOB_RECURSE candidates "${staged}/*")
  foreach(candidate ${candidates})
    file(READ "${candidate}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND programs "${candidate}")
    endif()
  endforeach()

  # dpkg-shlibdeps wants a debian/control in the folder it runs in.
  set(work "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
  file(MAKE_DIRECTORY "${work}/debian")
  file(WRITE "${work}/debian/control" "")
  execute_process(COMMAND dpkg-shlibdeps --ignore-missing-info -O ${leave_out} ${programs}
    WORKING_DIRECTORY "${work}"
    OUTPUT_VARIABLE found RESULT_VARIABLE failed ERROR_VARIABLE complaints
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(REMOVE_RECURSE "${work}")
  if(failed)
    message(FATAL_ERROR "dpkg-shlibdeps failed: ${complaints}")
  endif()
  string(REGEX REPLACE "^.*Depends=" "" found "${found}")
  if(found)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${manual}, ${found}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
endif()
