# Run by CPack on the staged install tree before it is packed: compresses
# every manual page with gzip -9n (no name, no time stamp, so the package
# is the same for the same page).
file(GLOB_RECURSE tolvarin_pages
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man[1-9]/*.[1-9]")
foreach(page IN LISTS tolvarin_pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${page} failed: ${rc}")
  endif()
endforeach()
