# The ZIP of the Windows build: ce-sort-VERSION-win64.zip with the three
# programs, their manual pages as HTML (groff -man -Thtml) and
# README-windows.txt, all at the top of the archive. cpack --preset windows
# (or the windows workflow) makes it in build/windows.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/README-windows.txt DESTINATION .)

find_program(CE_SORT_GROFF groff)
if(CE_SORT_GROFF)
  set(ce_sort_html_pages)
  foreach(page ce-sort ce-mkdb ce-inspect)
    set(html ${PROJECT_BINARY_DIR}/docs/${page}.html)
    add_custom_command(OUTPUT ${html}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/docs
      COMMAND ${CE_SORT_GROFF} -man -Thtml -P-l ${PROJECT_SOURCE_DIR}/docs/${page}.1 > ${html}
      DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}.1
      COMMENT "Formatting the manual page ${page}.1 as HTML"
      VERBATIM)
    list(APPEND ce_sort_html_pages ${html})
  endforeach()
  add_custom_target(html_manual_pages ALL DEPENDS ${ce_sort_html_pages})
  install(FILES ${ce_sort_html_pages} DESTINATION .)
else()
  message(WARNING "groff not found: the ZIP is made without the manual pages")
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ce-sort)
set(CPACK_PACKAGE_FILE_NAME ce-sort-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
