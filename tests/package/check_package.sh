#!/usr/bin/env bash
# The Debian package as a user gets it, made by CPack from this build: its menu entry and
# AppStream metadata valid, its file list and dependencies complete, no lintian error, and
# the programs it installs working from a scratch root with nothing of the build tree.
# Usage: check_package.sh BUILD_DIR VERSION
set -uo pipefail
build=$1
version=$2

for tool in cpack dpkg-deb dpkg-shlibdeps file desktop-file-validate appstreamcli lintian; do
  if ! command -v "$tool" >/dev/null; then
    echo "missing $tool (scripts/setup --test installs it)" >&2
    exit 1
  fi
done

# shellcheck source=check_lib.sh
source "$(dirname "$0")/check_lib.sh"

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "0 passed, 1 failed"
  exit 1
fi
deb=$(ls "$work"/out/kx620m_"$version"_*.deb)
root=$work/root
dpkg-deb -x "$deb" "$root"
echo "package: $(basename "$deb")"

holds_files() {
  local listing missing=0
  listing=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
  for path in /usr/bin/kx620m /usr/bin/kx620m-run /usr/bin/kx620m-peer \
    /usr/share/applications/kx620m.desktop \
    /usr/share/icons/hicolor/48x48/apps/kx620m.png \
    /usr/share/icons/hicolor/scalable/apps/kx620m.svg \
    /usr/share/metainfo/example.xinghe_embedded.kx620m.metainfo.xml \
    /usr/share/man/man1/kx620m.1.gz /usr/share/man/man1/kx620m-run.1.gz \
    /usr/share/man/man1/kx620m-peer.1.gz \
    /usr/share/doc/kx620m/README.md /usr/share/doc/kx620m/LICENSE \
    /usr/share/doc/kx620m/copyright /usr/share/doc/kx620m/changelog.gz; do
    grep -qx "$path" <<<"$listing" || { echo "missing $path"; missing=1; }
  done
  return $missing
}

field() { dpkg-deb -f "$deb" "$1"; }

control_is_complete() {
  [ "$(field Package)" = kx620m ] || { echo "Package: $(field Package)"; return 1; }
  [ "$(field Version)" = "$version" ] || { echo "Version: $(field Version)"; return 1; }
  [ "$(field Section)" = electronics ] || { echo "Section: $(field Section)"; return 1; }
  # From the libraries the programs link (dpkg-shlibdeps); the CJK font and Qt's platform
  # plugins by name, so that an install without recommended packages starts.
  local names
  names=$(field Depends | tr ',' '\n' | awk '{print $1}')
  for dependency in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 fonts-wqy-microhei \
    qt6-qpa-plugins; do
    grep -qxF "$dependency" <<<"$names" ||
      { echo "Depends lacks $dependency: $(field Depends)"; return 1; }
  done
}

# Neither program may reach back into the build tree for a library.
own_libraries() {
  local program
  for program in "$root"/usr/bin/kx620m "$root"/usr/bin/kx620m-run "$root"/usr/bin/kx620m-peer; do
    if readelf -d "$program" | grep -E 'RPATH|RUNPATH'; then return 1; fi
    if ldd "$program" | grep -E 'not found|'"$build"; then return 1; fi
  done
}

versions() {
  [ "$("$root/usr/bin/kx620m" --version)" = "kx620m $version" ] &&
    [ "$("$root/usr/bin/kx620m-peer" --version)" = "kx620m-peer $version" ] &&
    [ "$("$root/usr/bin/kx620m-run" --version)" = "kx620m-run $version" ] &&
    "$root/usr/bin/kx620m-run" --help | grep -q '^Usage: kx620m-run' &&
    "$root/usr/bin/kx620m" --help | grep -q '^Usage: kx620m' &&
    "$root/usr/bin/kx620m-peer" --help | grep -q '^Usage: kx620m-peer'
}

# The peer's messages carry the name it was started by, so the installed one says kx620m-peer.
peer_names_itself() {
  "$root/usr/bin/kx620m-peer" >"$work/peer.out" 2>&1 &
  local peer=$! _
  for _ in $(seq 100); do grep -q "port box:" "$work/peer.out" && break; sleep 0.1; done
  kill -TERM "$peer"
  wait "$peer"
  grep -qx "kx620m-peer stopped" "$work/peer.out" || { cat "$work/peer.out"; return 1; }
}

# Started offscreen, it shows its window and keeps running; SIGTERM ends it with exit code 0.
starts_and_ends_on_sigterm() {
  QT_QPA_PLATFORM=offscreen "$root/usr/bin/kx620m" &
  local app=$! code=0
  sleep 2
  kill -0 "$app" || { echo "it ended by itself"; return 1; }
  kill -TERM "$app"
  (sleep 20 && kill -KILL "$app" 2>/dev/null) & # a hang guard
  wait "$app" || code=$?
  [ "$code" = 0 ] || { echo "exit code $code after SIGTERM"; return 1; }
}

# Warnings and notes do not fail it; they are listed below either way.
no_lintian_error() {
  lintian --fail-on error "$deb" >"$work/lintian.txt"
}

check "file list" holds_files
check "control fields and dependencies" control_is_complete
check "desktop entry (desktop-file-validate)" \
  desktop-file-validate "$root/usr/share/applications/kx620m.desktop"
check "AppStream metadata (appstreamcli validate --no-net)" \
  appstreamcli validate --no-net "$root"/usr/share/metainfo/example.xinghe_embedded.kx620m.metainfo.xml
check "programs use the system's libraries only" own_libraries
check "--version and --help" versions
check "installed peer names itself kx620m-peer" peer_names_itself
check "installed program starts offscreen and ends on SIGTERM" starts_and_ends_on_sigterm
check "lintian reports no error" no_lintian_error
sed 's/^/lintian: /' "$work/lintian.txt"

check_summary
