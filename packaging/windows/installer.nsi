; The launcher's installer, SelvorLauncher_Setup.exe. It installs for the current user only, into
; the user's own program folder, so neither a player nor the launcher's self-update (which starts
; it with "/S") ever needs administrator rights.
;
; Silent ("/S"), as the self-update starts it: waits until the old launcher has ended and its
; files can be replaced, installs over it and starts the new launcher. Otherwise: the German
; pages for the folder and the progress, and a finish page that can start the launcher.
;
; The build passes: VERSION (e.g. 0.1.1), LAUNCHER (selvor-launcher.exe), LOADER
; (WebView2Loader.dll), ICON (icon.ico) and OUTFILE; with a code-signing certificate also
; AUTHENTICODE_SIGN, the command that signs a program given as its last argument.

; A 64-bit installer for the 64-bit launcher (Wine on the build machine runs only 64-bit programs).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define PRODUCT "Selvor Launcher"
!define PROGRAM "selvor-launcher.exe"
!define UNINSTALLER "Uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\SelvorLauncher"
; How long a silent install waits for the old launcher to end (in tenths of a second).
!define WAIT_TENTHS 600

; The uninstaller this installer writes is made here, so it is signed here, as makensis makes it.
!ifdef AUTHENTICODE_SIGN
!uninstfinalize `${AUTHENTICODE_SIGN} "%1"` = 0
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

; The version resource of the launcher itself, so the installer tells which launcher it brings.
!pragma warning disable 9100 ; no LegalCopyright: the same fields as the launcher's own resource
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "CompanyName" "Tamber Games"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"

!include "MUI2.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "German"

; Waits until the launcher in $INSTDIR may be replaced: Windows refuses to open a running
; program for writing. Asks the user, or after WAIT_TENTHS gives up when silent.
!macro WAIT_FOR_LAUNCHER prefix
Function ${prefix}WaitForLauncher
  StrCpy $1 0
  retry:
    IfFileExists "$INSTDIR\${PROGRAM}" 0 free
    ClearErrors
    FileOpen $0 "$INSTDIR\${PROGRAM}" a
    IfErrors 0 opened
    IntOp $1 $1 + 1
    IntCmp $1 ${WAIT_TENTHS} 0 wait
    IfSilent give_up
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Der ${PRODUCT} läuft noch. Bitte schließen Sie ihn und versuchen Sie es erneut." IDRETRY restart
    give_up:
      SetErrorLevel 2
      Quit
    restart:
      StrCpy $1 0
    wait:
      Sleep 100
      Goto retry
  opened:
    FileClose $0
  free:
FunctionEnd
!macroend
!insertmacro WAIT_FOR_LAUNCHER ""
!insertmacro WAIT_FOR_LAUNCHER "un."

Function .onInit
  ; An update goes where the launcher was installed before.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  StrCmp $0 "" +2
  StrCpy $INSTDIR $0
FunctionEnd

Section "Install"
  SetShellVarContext current
  Call WaitForLauncher
  SetOutPath "$INSTDIR"
  File "/oname=${PROGRAM}" "${LAUNCHER}"
  File "/oname=WebView2Loader.dll" "${LOADER}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Tamber Games"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  ; The self-update ended the old launcher to get here; the new one takes its place.
  IfSilent 0 +2
  Exec '"$INSTDIR\${PROGRAM}"'
SectionEnd

; Removes what the installer wrote, and the browser engine's data the launcher kept beside
; itself. The settings (in the user's application data) and the games stay.
Section "Uninstall"
  SetShellVarContext current
  Call un.WaitForLauncher
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\${PROGRAM}"
  Delete "$INSTDIR\WebView2Loader.dll"
  RMDir /r "$INSTDIR\${PROGRAM}.WebView2"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
