; SPDX-FileCopyrightText: 2026 The Tumblevale developers
;
; SPDX-License-Identifier: GPL-3.0-or-later

; The Windows installer of Tumblevale, made on Linux by scripts/windows_build.sh:
;
;   makensis -DVERSION=1.0.0 -DFILES=<files.nsh> -DSOURCE_DIR=<sources>
;            -DOUTFILE=<installer> packaging/windows/tumblevale.nsi
;
; It installs for the current user alone and needs no administrator rights:
; the program folder goes to %LOCALAPPDATA%\Programs\Tumblevale, the Start-menu
; entry and the uninstaller's entry in "Apps and features" belong to the user.
;
; The game reads its data files from, and writes "settings.ini" to, the folder
; it runs in. The program folder is the place of the installed files, which
; an update replaces, so the game runs instead in %LOCALAPPDATA%\Tumblevale,
; which the installer fills with copies of the data files and which the
; Start-menu entry names as the folder to start in. An update copies the data
; files afresh and keeps "settings.ini" and any file of the player's own
; there; the uninstaller removes the copies and keeps "settings.ini".
;
; The file lists come from the build, in FILES: InstallProgramFiles installs
; the program folder, RemoveProgramFiles removes exactly those files and
; folders again, CopyDataFiles and RemoveDataFiles copy and remove the data
; files.

; A 64-bit installer for the 64-bit game: it runs wherever the game can, and
; Wine without its 32-bit part runs it too.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "${FILES}"

!define PRODUCT "Tumblevale"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tumblevale"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "Software\${PRODUCT}" "InstallDir"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey /LANG=1033 "LegalCopyright" "GPL-3.0-or-later"

!define MUI_ICON "${SOURCE_DIR}/packaging/windows/tumblevale.ico"
!define MUI_UNICON "${SOURCE_DIR}/packaging/windows/tumblevale.ico"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartGame

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "German"
!insertmacro MUI_LANGUAGE "Bulgarian"

Var WorkDir

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Function StartGame
  SetOutPath "$LOCALAPPDATA\${PRODUCT}"
  Exec '"$INSTDIR\tumblevale.exe"'
FunctionEnd

Section "Tumblevale"
  !insertmacro InstallProgramFiles
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The folder the game runs in, with fresh copies of the data files.
  StrCpy $WorkDir "$LOCALAPPDATA\${PRODUCT}"
  CreateDirectory "$WorkDir"
  !insertmacro CopyDataFiles "$INSTDIR" "$WorkDir"

  ; The shortcut starts the game in the folder that is the output path when
  ; it is made.
  SetOutPath "$WorkDir"
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\tumblevale.exe" "" \
    "$INSTDIR\tumblevale.exe" 0 SW_SHOWNORMAL "" "Tumblevale dice game"

  WriteRegStr HKCU "Software\${PRODUCT}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The Tumblevale developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tumblevale.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"

  ; The copies of the data files go; "settings.ini" and the player's own
  ; files stay, and with them the folder.
  StrCpy $WorkDir "$LOCALAPPDATA\${PRODUCT}"
  !insertmacro RemoveDataFiles "$WorkDir"
  RMDir "$WorkDir"

  !insertmacro RemoveProgramFiles
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"

  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\${PRODUCT}"
SectionEnd
