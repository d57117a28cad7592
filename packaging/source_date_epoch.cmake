# The time of every file in the Debian package, read by cpack before it
# builds the package: SOURCE_DATE_EPOCH, the seconds since 1970 that CPack
# gives each file, directory and archive member in place of the time it was
# built at, so one commit built twice gives the same .deb. A builder who sets
# SOURCE_DATE_EPOCH has that time; otherwise it is the time of the last commit
# of the sources, or, for sources outside a git checkout (an unpacked source
# archive), the date of the Debian changelog's latest entry. A changelog whose
# date cannot be read stops the packaging.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  message(STATUS "CPack: the files' time is SOURCE_DATE_EPOCH, $ENV{SOURCE_DATE_EPOCH}")
else()
  # "-- ." counts only the commits of the sources themselves: sources unpacked
  # into an unrelated checkout have none there.
  execute_process(COMMAND git -C "${CPACK_CE_SORT_SOURCE_DIR}" log -1 --format=%ct -- .
    OUTPUT_VARIABLE ce_sort_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE ce_sort_status ERROR_QUIET)
  if(ce_sort_status EQUAL 0 AND ce_sort_epoch MATCHES "^[0-9]+$")
    set(ce_sort_epoch_source "the last commit's time")
  else()
    # The latest entry's trailer: " -- NAME <ADDRESS>  DATE", its date as
    # RFC 5322 has it, which date(1) reads.
    set(ce_sort_changelog ${CPACK_CE_SORT_SOURCE_DIR}/packaging/changelog.Debian)
    file(STRINGS ${ce_sort_changelog} ce_sort_trailer REGEX "^ -- .*>  " LIMIT_COUNT 1)
    string(REGEX REPLACE "^ -- .*>  " "" ce_sort_date "${ce_sort_trailer}")
    execute_process(COMMAND date -u -d "${ce_sort_date}" +%s
      OUTPUT_VARIABLE ce_sort_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE ce_sort_status ERROR_QUIET)
    if(NOT ce_sort_status EQUAL 0 OR NOT ce_sort_epoch MATCHES "^[0-9]+$")
      message(FATAL_ERROR "no date in the latest entry of ${ce_sort_changelog} "
        "('${ce_sort_trailer}'): set SOURCE_DATE_EPOCH")
    endif()
    set(ce_sort_epoch_source "the changelog's date")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${ce_sort_epoch})
  message(STATUS "CPack: the files' time is ${ce_sort_epoch_source}, SOURCE_DATE_EPOCH=${ce_sort_epoch}")
endif()
