# Run by CPack on the staged install tree before it is packed: compresses
# every manual page and the changelog with gzip -9n (no name, no time stamp,
# so the package is the same for the same files), as Debian ships them.
file(GLOB_RECURSE tolvarin_compressed
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man[1-9]/*.[1-9]"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/tolvarin/changelog")
foreach(file IN LISTS tolvarin_compressed)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed: ${rc}")
  endif()
endforeach()
