; The Sorvane installer: a per-user installation that needs no administrator rights.
; Built by packaging/windows/package.cmake, which defines
;   VERSION     the program's version (1.0.0)
;   OUTFILE     the installer to write
;   FILES_NSH   a generated include with the macros InstallFiles and UninstallFiles: one File
;               and one Delete line for each file of the package
;   LICENSE     the licence text (CRLF), shown on the licence page
;   SIZE_KB     the installed size in KiB, for the uninstall entry
;   HAVE_SORVANE_EXE  defined when the package holds sorvane.exe (the Start-menu shortcut and
;               the uninstall entry's icon point to it)

Unicode true
; A 64-bit installer: Wine on our build machines runs 64-bit programs only, and a 64-bit
; program wants one.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "${FILES_NSH}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Sorvane"

Name "Sorvane"
OutFile "${OUTFILE}"
; %LOCALAPPDATA%\Programs is where Windows puts programs installed for one user.
InstallDir "$LOCALAPPDATA\Programs\Sorvane"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "Sorvane"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "Sorvane ${VERSION} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "Sorvane developers"
VIAddVersionKey /LANG=1033 "LegalCopyright" "GPL-3.0-or-later"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!ifdef HAVE_SORVANE_EXE
  !define MUI_FINISHPAGE_RUN "$INSTDIR\sorvane.exe"
!endif
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

Section "Sorvane" SecMain
  SectionIn RO
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  !insertmacro InstallFiles
  WriteUninstaller "$INSTDIR\uninstall.exe"

!ifdef HAVE_SORVANE_EXE
  CreateShortcut "$SMPROGRAMS\Sorvane.lnk" "$INSTDIR\sorvane.exe" "" "$INSTDIR\sorvane.exe" 0
!endif

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Sorvane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Sorvane developers"
!ifdef HAVE_SORVANE_EXE
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\sorvane.exe,0"
!else
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\uninstall.exe,0"
!endif
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes exactly what the installer put there. The folder itself goes only when nothing else is
; left in it: novels saved there by hand (or by a copy of the program that was once run from
; there as a portable copy) are the user's, and stay.
Section "Uninstall"
  SetShellVarContext current
  !insertmacro UninstallFiles
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Sorvane.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
