# The Wine setup shared by scripts/windows and the package tests; sourced, not run.
#   wine_env PREFIX     exports the variables every Wine run of ours uses, for the prefix PREFIX
#   wine_make_prefix    makes the prefix in $WINEPREFIX ready for the program's window; on
#                       failure it says why on stderr and returns 1
# The variables match the windows test preset's (CMakePresets.json).

wine_env() {
  export WINEPREFIX=${1:?Wine prefix}
  export WINEDEBUG=-all
  # No offer to install Mono or Gecko, and no debugger on a crash: the program fails at once
  # instead of waiting for its time limit behind a crash dialog.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
  # Wine maps file names through the Unix locale: UTF-8.
  export LANG=C.UTF-8
  unset LC_ALL
}

# Makes the prefix, then gives it a Chinese font: Wine has none of its own, so the names the
# window asks for lead to Debian's WenQuanYi Micro Hei. Every Wine process reads an empty stdin,
# so none holds on to the caller's.
wine_make_prefix() {
  mkdir -p "$WINEPREFIX"
  wineboot --init < /dev/null > /dev/null 2>&1 || true
  wineserver -w  # the registry files are written when the prefix's wineserver ends
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wineboot could not make the prefix $WINEPREFIX" >&2
    return 1
  fi
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion' face
  for face in "微软雅黑 Light" "微软雅黑" "Microsoft YaHei" "Microsoft YaHei Light" \
              "Microsoft YaHei UI Light" "等线 Light" "DengXian Light" "SimSun"; do
    if ! wine reg add "$key\FontSubstitutes" /v "$face" /t REG_SZ /d "WenQuanYi Micro Hei" /f \
           < /dev/null > /dev/null 2>&1; then
      echo "cannot map the font $face in the Wine prefix $WINEPREFIX" >&2
      return 1
    fi
  done
  # Latin fonts fall back to it for the characters they lack.
  for face in Tahoma "Segoe UI" "MS Shell Dlg" "MS Shell Dlg 2"; do
    wine reg add "$key\FontLink\SystemLink" /v "$face" /t REG_MULTI_SZ \
      /d "wqy-microhei.ttc,WenQuanYi Micro Hei" /f < /dev/null > /dev/null 2>&1 || true
  done
  # No window manager runs on Xvfb: Wine would wait for one to take each hidden window away
  # (2 s per window), so it manages the windows itself.
  if ! wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
         < /dev/null > /dev/null 2>&1; then
    echo "cannot set up Wine's X11 driver in the prefix $WINEPREFIX" >&2
    return 1
  fi
  wineserver -w
}
