# Checks that each Windows executable imports only DLLs that Windows itself ships: the
# executables go to users without any DLL beside them.
#   cmake -DOBJDUMP=<objdump> -DFILES=<exe;...> [-DEXPECT=<dll>] -P CheckImports.cmake
# With EXPECT the check must find that DLL among the unexpected imports (a test of the check).
cmake_minimum_required(VERSION 3.25)
set(system_dlls
  advapi32 bcrypt comctl32 comdlg32 crypt32 dwmapi gdi32 imm32 kernel32 msvcrt ntdll ole32
  oleaut32 secur32 shell32 shlwapi user32 uxtheme version winmm ws2_32)

set(unexpected "")
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${file} failed")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" names "${dump}")
  set(imports "")
  foreach(entry IN LISTS names)
    string(REGEX REPLACE "DLL Name: *" "" dll "${entry}")
    string(STRIP "${dll}" dll)
    list(APPEND imports ${dll})
    string(TOLOWER "${dll}" lower)
    string(REGEX REPLACE "\\.dll$" "" base "${lower}")
    if(NOT base IN_LIST system_dlls)
      list(APPEND unexpected "${lower}")
      message(STATUS "${file} imports ${dll}, which Windows does not ship")
    endif()
  endforeach()
  if(NOT imports)
    message(FATAL_ERROR "${file} shows no imports: not a Windows executable?")
  endif()
  get_filename_component(name ${file} NAME)
  message(STATUS "${name}: ${imports}")
endforeach()

if(DEFINED EXPECT)
  string(TOLOWER "${EXPECT}" expect)
  if(NOT expect IN_LIST unexpected)
    message(FATAL_ERROR "The check missed ${EXPECT}")
  endif()
elseif(unexpected)
  message(FATAL_ERROR "Imports of DLLs that Windows does not ship: ${unexpected}")
endif()
