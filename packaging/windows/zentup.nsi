; The Windows installer of zentup: a 64-bit installer that puts zentup.exe, hidapi.dll and the
; shipped configuration into Program Files, creates the data folder for the logs and reports,
; names the configuration folder in the registry, and leaves an uninstaller.
; makensis -DVERSION=... -DBIN=<folder of zentup.exe and hidapi.dll>
;          -DCONFIGURATION=<folder of the shipped files> -DOUTFILE=<installer> zentup.nsi

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "LogicLib.nsh"

!define ORBELAN_KEY "SOFTWARE\ORBELAN"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\zentup"
; The program's fixed data folder, spelled as the program spells it.
!define DATA_PARENT "C:\ProgramData\Orbelan"
!define DATA_FOLDER "${DATA_PARENT}\zentup"

Name "zentup ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\zentup"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "zentup"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "zentup installer"
VIAddVersionKey "LegalCopyright" "the zentup developers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "zentup"
  SetRegView 64
  SetOutPath "$INSTDIR"
  File "${BIN}/zentup.exe"
  File "${BIN}/hidapi.dll"
  SetOutPath "$INSTDIR\Configuration"
  File "${CONFIGURATION}/properties.upd"
  File "${CONFIGURATION}/modswid.json"
  File "${CONFIGURATION}/prf_parser.json"

  ; Every user may run zentup: the logs and reports one user starts stay writable for the others
  ; (modify rights for the built-in group Users, inherited by the files made there).
  CreateDirectory "${DATA_FOLDER}"
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "${DATA_FOLDER}" /grant *S-1-5-32-545:(OI)(CI)M'
  Pop $0
  ${If} $0 != 0
    DetailPrint "The users could not be given write access to ${DATA_FOLDER} ($0)."
  ${EndIf}
  WriteRegStr HKLM "${ORBELAN_KEY}" "zentup_config_folder" "$INSTDIR\Configuration"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "zentup"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "the zentup developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  ; properties.json is made from properties.upd (an older one is migrated) by zentup itself,
  ; run once without arguments while the installer has administrative rights.
  nsExec::ExecToLog '"$INSTDIR\zentup.exe"'
  Pop $0
  ${If} $0 != 0
    DetailPrint "zentup could not bring $INSTDIR\Configuration\properties.json up to date ($0);"
    DetailPrint "run zentup.exe as administrator to see why."
  ${EndIf}
SectionEnd

Section "Uninstall"
  SetRegView 64
  Delete "$INSTDIR\zentup.exe"
  Delete "$INSTDIR\hidapi.dll"
  Delete "$INSTDIR\Configuration\properties.upd"
  Delete "$INSTDIR\Configuration\modswid.json"
  Delete "$INSTDIR\Configuration\prf_parser.json"
  ; What zentup made there: the live file, its backups and versioned copies.
  Delete "$INSTDIR\Configuration\properties.json"
  Delete "$INSTDIR\Configuration\properties.bak"
  Delete "$INSTDIR\Configuration\properties.json.*"
  RMDir "$INSTDIR\Configuration"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  DeleteRegValue HKLM "${ORBELAN_KEY}" "zentup_config_folder"
  DeleteRegKey /ifempty HKLM "${ORBELAN_KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  ; The logs and reports stay; the data folder goes only when it is empty.
  RMDir "${DATA_FOLDER}"
  RMDir "${DATA_PARENT}"
SectionEnd
