# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# Run by CPack after it has made the package, before it copies it out: a package whose
# Depends miss a library the program links is deleted, so that no one installs it, and
# CPack fails with the reason (and then with its own complaint that it has nothing to copy).
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND bash ${CPACK_LUMORA_CHECK_PACKAGE} ${deb}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    file(REMOVE ${deb})
    message(FATAL_ERROR "${out}No package was made.")
  endif()
  message(STATUS "${out}")
endforeach()
