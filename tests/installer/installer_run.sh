#!/usr/bin/env bash
# The 64-bit installer under Wine, in a Wine prefix of the test's own, made
# anew for each run on a virtual X server (the window test needs Wine's
# desktop):
#   - an earlier version installs, then this one over it: one entry in the
#     installed programs, this version's;
#   - the programs in Program Files\Quellix, the Start menu's entry for the
#     window, quellix-log and quellix-decode found from a prompt (PATH),
#     quellix.exe in App Paths;
#   - the window test (tests/window_win) against the installed quellix.exe;
#   - uninstalled, nothing of it is left: no folder, entry, key or PATH part.
#
#   installer_run.sh MSI SIM WINDOW_TEST_EXE OUTDIR STATS_EXE
#
# MSI is build-win64/quellix-VERSION-x64.msi (scripts/windows msi); the
# earlier version is made from the same files by scripts/windows msi.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
msi=$(realpath "$1") sim=$2 test_exe=$3 outdir=$(realpath -m "$4") stats_exe=$5

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ -f "$msi" ] || fail "no installer $msi: scripts/windows msi makes it"

if [ -z "${QUELLIX_UNDER_XVFB:-}" ]; then
  command -v xvfb-run >/dev/null || fail "xvfb-run is missing: run scripts/setup"
  export QUELLIX_UNDER_XVFB=1
  exec xvfb-run -a -s "-screen 0 2048x1536x24" bash "$0" "$@"
fi

prefix=$outdir/wineprefix-installer
work=$(mktemp -d)
end_wine() { WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; }
trap 'end_wine; rm -rf "$work"' EXIT
rm -rf "$prefix" "$prefix.home"
mkdir -p "$outdir"
wine=("$root/scripts/wine-run" "$prefix")
"${wine[@]}" --prepare

windows_path() { echo "Z:$1" | sed 's|/|\\|g'; }
installed="$prefix/drive_c/Program Files/Quellix"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
app_paths_key='HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\quellix.exe'
environment_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'

# The installed programs' entries: "NAME VERSION" a line.
entries() {
  "${wine[@]}" reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' | awk '
    /^HKEY/ { name = ""; version = "" }
    $1 == "DisplayName" { name = $3 }
    $1 == "DisplayVersion" { version = $3 }
    name == "Quellix" && version != "" { print name, version; name = "" }'
}
msiexec() {
  local status=0
  "${wine[@]}" msiexec "$@" /qn || status=$?
  [ "$status" -eq 0 ] || fail "msiexec $* ended with $status"
}
# The Start menu's entry, wherever the prefix keeps the common programs.
menu_entry() { find "$prefix/drive_c" -ipath '*start menu/programs/quellix.lnk' -print -quit; }

version=$(basename "$msi" | sed -n 's/^quellix-\(.*\)-x64\.msi$/\1/p')
earlier=$work/quellix-0.0.1-x64.msi
(cd "$root" && scripts/windows msi 0.0.1 "$earlier") 2>/dev/null

msiexec /i "$(windows_path "$earlier")"
[ "$(entries)" = "Quellix 0.0.1" ] || fail "after the earlier version: $(entries)"
msiexec /i "$(windows_path "$msi")"
msi_version=$version
while [ "$(tr -cd . <<<"$msi_version" | wc -c)" -lt 2 ]; do msi_version=$msi_version.0; done
[ "$(entries)" = "Quellix $msi_version" ] || fail "after the upgrade, the entries are: $(entries)"
echo "installed $version over 0.0.1: one entry, Quellix $msi_version"

for file in quellix.exe quellix-log.exe quellix-decode.exe README-Windows.txt NOTICES.txt; do
  [ -f "$installed/$file" ] || fail "no $file in Program Files\\Quellix"
done
[ -n "$(menu_entry)" ] || fail "no Quellix entry in the Start menu"
"${wine[@]}" reg query "$app_paths_key" /ve 2>/dev/null | grep -qi 'Program Files\\Quellix\\quellix.exe' ||
  fail "quellix.exe is not in App Paths"
# A prompt started now finds the command-line programs by PATH.
from_prompt=$("${wine[@]}" cmd /c "quellix-log --version & quellix-decode --version" 2>/dev/null | tr -d '\r')
[ "$from_prompt" = "quellix-log $version
quellix-decode $version" ] || fail "from a prompt: $from_prompt"
echo "programs in Program Files\\Quellix, the Start menu's entry, App Paths, PATH: present"

# The window test against the installed window, in this prefix.
end_wine
bash "$root/tests/window_win/window_run.sh" "$sim" "$prefix" 64 "$test_exe" "$installed/quellix.exe" "$outdir" "$stats_exe"

msiexec /x "$(windows_path "$msi")"
[ -z "$(entries)" ] || fail "after uninstalling, still installed: $(entries)"
[ ! -e "$installed" ] || fail "Program Files\\Quellix is left: $(ls "$installed")"
[ -z "$(menu_entry)" ] || fail "the Start menu's entry is left"
! "${wine[@]}" reg query "$app_paths_key" >/dev/null 2>&1 || fail "the App Paths key is left"
! "${wine[@]}" reg query 'HKLM\Software\Quellix' >/dev/null 2>&1 || fail "HKLM\\Software\\Quellix is left"
! "${wine[@]}" reg query "$environment_key" /v PATH 2>/dev/null | grep -qi quellix || fail "PATH still has Quellix"
echo "uninstalled: nothing left"
