#!/usr/bin/env bash
# The Windows packages as a user gets them, made by CPack from this build (the installer and
# the portable .zip, left in the build folder), checked under Wine: the installer runs silently
# into Program Files with a Start-menu entry and an uninstaller; the installed program answers
# --version, starts on the offscreen platform and, asked to end (taskkill, as Windows' own tool
# asks a program), closes its window and exits with 0; the uninstaller removes every file it
# installed and the entry. The .zip holds the same program, which starts from where it is unpacked.
# Usage: check_windows_installer.sh BUILD_DIR VERSION WINE_RUN
set -uo pipefail
build=$1
version=$2
wine_run=$3

for tool in cpack makensis python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup --windows installs it)" >&2; exit 1; }
done

# shellcheck source=check_lib.sh
source "$(dirname "$0")/check_lib.sh"

if ! (cd "$build" && cpack -G "NSIS;ZIP" >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log" >&2
  echo "0 passed, 1 failed"
  exit 1
fi
installer=$build/kx620m-$version-win64.exe
zip=$build/kx620m-$version-win64.zip
echo "installer: $(basename "$installer") ($(du -h "$installer" | cut -f1)), zip: $(du -h "$zip" | cut -f1)"

# The Wine environment of the build, for the programs below.
# shellcheck source=/dev/null # what the Wine runner prints, made at run time
source <("$wine_run" --host bash -c 'declare -px WINEPREFIX WINEPATH WINEDEBUG WINEDLLOVERRIDES KX_WINE')
# Nothing from the build's Qt: the installed program must bring its own DLLs.
unset WINEPATH
drive_c=$WINEPREFIX/drive_c
# The maker's key in the registry, by the maker's (Chinese) name: a UTF-8 locale carries it to Wine.
vendor=$(sed -n 's/^set(CPACK_PACKAGE_VENDOR "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
has_maker_key() { LC_ALL=C.UTF-8 "$KX_WINE" reg query "HKLM\\Software\\$vendor" >/dev/null 2>&1; }
target="$drive_c/Program Files/KX620M Serial Tool"
windows_target='C:\Program Files\KX620M Serial Tool'
rm -rf "$target"

start_menu_entries() {
  find "$drive_c/ProgramData/Microsoft/Windows/Start Menu" "$drive_c/users" \
    -path '*Start Menu*' -name 'KX620M Serial Tool*.lnk' 2>/dev/null
}

installs_silently() {
  "$KX_WINE" "$installer" /S || return 1
  for file in kx620m.exe kx620m-run.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libstdc++-6.dll \
    libgcc_s_seh-1.dll libwinpthread-1.dll platforms/qwindows.dll platforms/qoffscreen.dll \
    styles/qwindowsvistastyle.dll LICENSE THIRD-PARTY.txt Uninstall.exe; do
    [ -f "$target/$file" ] || { echo "missing $file"; return 1; }
  done
  find "$target" -type f | sed "s|^$target/||" | sort >"$work/installed.txt"
  cat "$work/installed.txt"
}
check "the installer runs silently into Program Files" installs_silently

has_start_menu_entry() {
  local entries
  entries=$(start_menu_entries)
  echo "$entries"
  if ! grep -q '/KX620M Serial Tool/KX620M Serial Tool.lnk$' <<<"$entries"; then
    echo "not in a folder named KX620M Serial Tool"
    return 1
  fi
}
check "the Start menu has its entry, in a folder named without the version" has_start_menu_entry

has_branding_and_maker_key() {
  local script
  script=$(find "$build/_CPack_Packages" -name project.nsi | head -n 1)
  grep -a 'BrandingText' "$script" || { echo "no branding text in $script"; return 1; }
  grep -aq 'NSIS' <(grep -a 'BrandingText' "$script") && { echo "the footer names NSIS"; return 1; }
  has_maker_key || { echo "no HKLM\\Software\\$vendor after the install"; return 1; }
}
check "the installer's footer is ours, and the maker's key is there" has_branding_and_maker_key

answers_version() {
  local out
  out=$("$KX_WINE" "$windows_target\\kx620m.exe" --version) || return 1
  echo "$out"
  [ "$(tr -d '\r' <<<"$out")" = "kx620m $version" ]
}
check "the installed program answers --version" answers_version

# The runner is a console program: its output and exit code reach the shell that started it.
runner_answers() {
  local out code
  out=$("$KX_WINE" "$windows_target\\kx620m-run.exe" --version) || return 1
  echo "$out"
  [ "$(tr -d '\r' <<<"$out")" = "kx620m-run $version" ] || return 1
  "$KX_WINE" "$windows_target\\kx620m-run.exe" --frobnicate >/dev/null 2>&1
  code=$?
  [ "$code" = 2 ] || { echo "a usage error gave $code, not 2"; return 1; }
}
check "the installed runner answers on the console with its exit codes" runner_answers

# Started offscreen, asked to end by taskkill: the window closes the normal way and the program
# ends with 0.
starts_and_ends_cleanly() {
  local directory=$1
  "$KX_WINE" "$directory\\kx620m.exe" -platform offscreen >"$work/program.out" 2>&1 &
  local app=$!
  sleep 5
  kill -0 $app || { echo "it did not keep running"; cat "$work/program.out"; return 1; }
  "$KX_WINE" taskkill /IM kx620m.exe || { echo "taskkill failed"; return 1; }
  local code=0
  timeout 20 tail --pid=$app -f /dev/null || { echo "it did not end"; kill $app; return 1; }
  wait $app || code=$?
  cat "$work/program.out"
  [ "$code" = 0 ] || { echo "exit code $code, not 0"; return 1; }
}
check "the installed program starts offscreen and ends with 0" starts_and_ends_cleanly "$windows_target"

uninstalls_everything() {
  "$KX_WINE" "$windows_target\\Uninstall.exe" /S || return 1
  # The uninstaller runs on from a copy of itself: wait until it is done.
  for _ in $(seq 100); do
    [ -e "$target/Uninstall.exe" ] || break
    sleep 0.2
  done
  sleep 1
  local left
  left=$(find "$target" -type f 2>/dev/null)
  [ -z "$left" ] || { echo "left behind:"; echo "$left"; return 1; }
  [ ! -d "$target" ] || { echo "the folder is left"; return 1; }
  [ -z "$(start_menu_entries)" ] || { echo "the Start-menu entry is left"; return 1; }
  ! "$KX_WINE" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KX620M Serial Tool' \
    >/dev/null 2>&1 || { echo "the uninstall entry is left in the registry"; return 1; }
  ! has_maker_key || { echo "HKLM\\Software\\$vendor is left in the registry"; return 1; }
}
check "the uninstaller removes every file and the entry" uninstalls_everything

portable_zip_runs() {
  python3 -m zipfile -e "$zip" "$work/unpacked" || return 1
  local folder
  folder=$(echo "$work"/unpacked/*)
  [ -f "$folder/kx620m.exe" ] || { echo "no kx620m.exe in the zip"; return 1; }
  cmp -s <(find "$folder" -type f | sed "s|^$folder/||" | sort) \
    <(grep -v '^Uninstall.exe$' "$work/installed.txt") ||
    { echo "the zip's files differ from the installer's"; return 1; }
  starts_and_ends_cleanly "Z:${folder//\//\\}"
}
check "the portable zip holds the same program, which runs from where it is unpacked" portable_zip_runs

check_summary
