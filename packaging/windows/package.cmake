# Makes the Windows packages from an installed build (cmake -P):
#   Sorvane-<version>-windows-x64.zip  the portable folder Sorvane\ with the programs a user
#                                      runs, README.txt and LICENSE.txt (Windows line ends)
#   Sorvane-<version>-setup.exe        the installer, made by makensis from the same files
# Variables: DIST (the installed build), OUT (where the packages go), WORK (a scratch folder of
# the packaging's own), VERSION, SOURCE_DIR (the source tree), MAKENSIS (makensis' path).
cmake_minimum_required(VERSION 3.25)
foreach(var DIST OUT WORK VERSION SOURCE_DIR MAKENSIS)
  if(NOT ${var})
    message(FATAL_ERROR "package.cmake: ${var} is not set")
  endif()
endforeach()

# What users run. sorvane-fetch.exe and the test programs in dist/tests are developers' tools
# and stay out, as they stay out of the Linux package. The window program is optional until
# the Windows build makes it.
set(required_programs sorvane-demo-sites.exe)
set(optional_programs sorvane.exe)

# Writes text file `from` to `to` with CRLF line ends (Notepad of older Windows shows a file
# with bare LFs as one line).
function(write_crlf from to)
  file(READ "${from}" text)
  string(CONFIGURE "${text}" text @ONLY)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${to}" "${text}")
endfunction()

set(stage "${WORK}/Sorvane")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${stage}")

set(files)
foreach(program IN LISTS required_programs optional_programs)
  if(EXISTS "${DIST}/${program}")
    file(COPY "${DIST}/${program}" DESTINATION "${stage}")
    list(APPEND files ${program})
  elseif(program IN_LIST required_programs)
    message(FATAL_ERROR "package.cmake: ${DIST}/${program} is missing: install the build first")
  endif()
endforeach()
write_crlf("${CMAKE_CURRENT_LIST_DIR}/README.txt.in" "${stage}/README.txt")
write_crlf("${SOURCE_DIR}/LICENSE" "${stage}/LICENSE.txt")
list(APPEND files README.txt LICENSE.txt)
list(SORT files)

# The portable zip: one folder, so that "extract here" does not spill files.
set(zip "${OUT}/Sorvane-${VERSION}-windows-x64.zip")
list(TRANSFORM files PREPEND "Sorvane/" OUTPUT_VARIABLE entries)
file(REMOVE "${zip}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${zip}" --format=zip -- ${entries}
                WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "package.cmake: making ${zip} failed")
endif()

# The installer installs and uninstalls exactly these files.
set(size 0)
set(install_lines)
set(uninstall_lines)
foreach(name IN LISTS files)
  file(SIZE "${stage}/${name}" bytes)
  math(EXPR size "${size} + ${bytes}")
  string(APPEND install_lines "  File \"${stage}/${name}\"\n")
  string(APPEND uninstall_lines "  Delete \"$INSTDIR\\${name}\"\n")
endforeach()
math(EXPR size_kb "(${size} + 1023) / 1024")
file(WRITE "${WORK}/files.nsh"
     "!macro InstallFiles\n${install_lines}!macroend\n"
     "!macro UninstallFiles\n${uninstall_lines}!macroend\n")

set(setup "${OUT}/Sorvane-${VERSION}-setup.exe")
set(defines -DVERSION=${VERSION} -DOUTFILE=${setup} -DFILES_NSH=${WORK}/files.nsh
            -DLICENSE=${stage}/LICENSE.txt -DSIZE_KB=${size_kb})
if("sorvane.exe" IN_LIST files)
  list(APPEND defines -DHAVE_SORVANE_EXE)
endif()
file(REMOVE "${setup}")
execute_process(COMMAND "${MAKENSIS}" -V2 -NOCD ${defines} "${CMAKE_CURRENT_LIST_DIR}/sorvane.nsi"
                WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "package.cmake: makensis failed to make ${setup}")
endif()
message(STATUS "Windows packages: ${zip} (${files}), ${setup}")
