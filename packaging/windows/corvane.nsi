; The Windows installer of Corvane: corvane-setup-<version>-<arch>.exe.
; makensis -DVERSION=<version> -DARCH=<i686|x86_64> -DSOURCE=<files> -DOUTDIR=<dir> corvane.nsi
;
; Installs the program, its two libraries, the driver image, the delivered
; settings and the help page into Program Files with a Start-menu entry,
; optionally a start at log-on (the machine's Run key), and an uninstaller
; that removes all of that again. The user's own settings file (saved to
; %APPDATA%\Corvane\ when the program's directory is not writable) is not
; the installer's and stays.
;
; Silent: /S; /AUTOSTART also starts the program at log-on; /D=<dir> (last)
; another directory. The uninstaller takes /S as well.

Unicode true
!if "${ARCH}" == "x86_64"
  Target amd64-unicode
  !define PROGRAM_FILES "$PROGRAMFILES64"
!else
  Target x86-unicode
  !define PROGRAM_FILES "$PROGRAMFILES"
!endif

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"

!define PRODUCT "Corvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define SHORTCUT "$SMPROGRAMS\Corvane\Corvane Hardware Monitor.lnk"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTDIR}\corvane-setup-${VERSION}-${ARCH}.exe"
InstallDir "${PROGRAM_FILES}\Corvane"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} hardware monitor setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"

!define MUI_FINISHPAGE_RUN "$INSTDIR\corvmon.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Corvane hardware monitor" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${SOURCE}\corvmon.exe"
  File "${SOURCE}\sensgate.dll"
  File "${SOURCE}\chipmod.dll"
  File "${SOURCE}\GenPort.sys"
  File "${SOURCE}\limtab.dat"
  File "${SOURCE}\corvane.htm"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\Corvane"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\corvmon.exe" "" "$INSTDIR\corvmon.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} hardware monitor"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\corvmon.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "Start at log-on" SecAutostart
  WriteRegStr HKLM "${RUN_KEY}" "Corvane" '"$INSTDIR\corvmon.exe"'
SectionEnd

LangString DESC_Program ${LANG_ENGLISH} "The monitor program, its libraries and its settings."
LangString DESC_Autostart ${LANG_ENGLISH} "Start the monitor when a user logs on."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} $(DESC_Program)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecAutostart} $(DESC_Autostart)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
!if "${ARCH}" == "x86_64"
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "This is the 64-bit ${PRODUCT}; this Windows is 32-bit."
    Abort
  ${EndIf}
  SetRegView 64
!endif
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/AUTOSTART" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecAutostart} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

Function un.onInit
!if "${ARCH}" == "x86_64"
  SetRegView 64
!endif
FunctionEnd

Section "Uninstall"
  ; What the program itself leaves only when it was ended otherwise than by
  ; its exit commands: the driver's service, started from this directory.
  nsExec::Exec '"$SYSDIR\sc.exe" stop GenPort'
  Pop $0
  nsExec::Exec '"$SYSDIR\sc.exe" delete GenPort'
  Pop $0

  Delete "$INSTDIR\corvmon.exe"
  Delete "$INSTDIR\sensgate.dll"
  Delete "$INSTDIR\chipmod.dll"
  Delete "$INSTDIR\GenPort.sys"
  Delete "$INSTDIR\limtab.dat"
  Delete "$INSTDIR\corvane.htm"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  SetShellVarContext all
  Delete "${SHORTCUT}"
  RMDir "$SMPROGRAMS\Corvane"

  DeleteRegValue HKLM "${RUN_KEY}" "Corvane"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
