#!/usr/bin/env bash
# check-package.sh BUILD_DIR VERSION: builds the package with cpack and checks it with dpkg-deb.
set -euo pipefail
build="$1" version="$2"
work="$(mktemp -d /tmp/dovrelay-package.XXXXXX)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb="$work/out/dovrelay_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$work/out" >&2; fail "no $(basename "$deb")"; }

dpkg-deb -c "$deb" | awk '{ print $1, $6 }' >"$work/list"
expect() { # mode prefix and path
    grep -qx -- "$1[^ ]* \./$2" "$work/list" || fail "package lacks $2 (mode $1...)"
}
for p in Dovrelay dovrelay-call dovrelay-business-sim dovrelay-demo; do expect -rwxr-xr-x "usr/bin/$p"; done
expect lrwxrwxrwx usr/bin/dovrelay-websim
expect -rwxr-xr-x usr/lib/dovrelay/websim/dovrelay-websim
# The embedded engine, loaded by the program only when that engine runs.
expect -rw usr/lib/dovrelay/dovrelay-webengine.so
for f in index.html sim.css qr.js sim.js js.abr; do expect -rw-r--r-- "usr/lib/dovrelay/websim/$f"; done
expect -rw-r--r-- usr/share/dovrelay/demo-report.py
expect -rw-r--r-- usr/share/dovrelay/js.abr
expect -rw-r--r-- usr/share/dovrelay/js.abr.sha256
expect -rw-r--r-- usr/share/doc/dovrelay/THIRD-PARTY-NOTICES.txt
expect -rw-r--r-- usr/share/dovrelay/demo/queue.json
expect -rw-r--r-- usr/share/applications/dovrelay.desktop
expect -rw-r--r-- usr/share/icons/hicolor/scalable/apps/dovrelay.svg
expect -rw-r--r-- usr/lib/systemd/user/dovrelay.service

# Depends: what shlibdeps found in the binaries (versioned) and the run-time list.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for d in 'libc6 (>= ' 'libqt6core6 (>= ' 'libqt6webenginecore6 (>= ' 'libqt6webenginewidgets6 (>= ' \
         'libqt6sql6 (>= ' 'libsodium23 (>= ' 'libgsoap' 'libqt6webenginecore6-bin' 'qt6-qpa-plugins' \
         'libqt6sql6-sqlite' 'python3'; do
    [[ ", $depends" == *", $d"* ]] || fail "Depends lacks $d"
done
[ "$(dpkg-deb -f "$deb" Package)" = dovrelay ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version"

# Unpacked: the link reaches the simulator next to its pages, the desktop entry names what is there,
# the binaries need no library outside the dependencies' (ldd finds everything).
dpkg-deb -x "$deb" "$work/root"
r="$work/root/usr"
[ "$(readlink -f "$r/bin/dovrelay-websim")" = "$r/lib/dovrelay/websim/dovrelay-websim" ] || fail "dovrelay-websim link"
grep -qx 'Exec=Dovrelay' "$r/share/applications/dovrelay.desktop" || fail "desktop Exec"
# The bridge script of the real web client: the loader's header, the digest written beside it, the
# page library inside, its licence texts shipped.
[ "$(head -n 1 "$r/share/dovrelay/js.abr")" = '//Version_JS;Version_VIdeverMin;Version_CEF4Min' ] || fail "js.abr header"
(cd "$r/share/dovrelay" && sha256sum -c --quiet js.abr.sha256) || fail "js.abr digest"
grep -q 'wppconnect-team/wa-js v' "$r/share/dovrelay/js.abr" || fail "js.abr lacks the page library"
grep -q 'Apache License' "$r/share/doc/dovrelay/THIRD-PARTY-NOTICES.txt" || fail "licence texts"
grep -qx 'Icon=dovrelay' "$r/share/applications/dovrelay.desktop" || fail "desktop Icon"
# The user unit runs the installed program headless and does not restart a refused command line.
unit="$r/lib/systemd/user/dovrelay.service"
grep -qx 'ExecStart=/usr/bin/Dovrelay -headless -autosend' "$unit" || fail "unit ExecStart"
grep -qx 'RestartPreventExitStatus=2' "$unit" || fail "unit restarts a refused command line"
if command -v systemd-analyze >/dev/null; then
    # Checked with the unpacked program in place of the installed path; a machine whose systemd
    # cannot start a manager here checks nothing.
    mkdir "$work/unit"
    sed "s|/usr/bin/Dovrelay|$r/bin/Dovrelay|" "$unit" >"$work/unit/dovrelay.service"
    verify="$(systemd-analyze verify "$work/unit/dovrelay.service" 2>&1 || true)"
    if [ -n "$verify" ] && ! grep -q 'Failed to initialize manager' <<<"$verify"; then
        echo "$verify" >&2
        fail "unit verify"
    fi
fi
for b in "$r/bin/Dovrelay" "$r/bin/dovrelay-call" "$r/bin/dovrelay-business-sim" "$r/lib/dovrelay/websim/dovrelay-websim" \
         "$r/lib/dovrelay/dovrelay-webengine.so"; do
    ! ldd "$b" | grep -q 'not found' || fail "$b has unresolved libraries"
    ! file "$b" | grep -q 'not stripped' || fail "$b is not stripped"
done

# The installed demo, from the unpacked tree: it must use the package's own files, not a build.
# Three messages of the packaged queue keep it short.
python3 -c 'import json, sys; json.dump(json.load(open(sys.argv[1]))[:3], open(sys.argv[2], "w"))' \
    "$r/share/dovrelay/demo/queue.json" "$work/queue.json"
DOVRELAY_BUILD_DIR=/nonexistent bash "$r/bin/dovrelay-demo" --queue "$work/queue.json" --record "$work/demo" \
    >"$work/demo.out" 2>&1 \
    || { cat "$work/demo.out" >&2; fail "dovrelay-demo"; }
grep -q '^Dovrelay ended with exit code 0' "$work/demo.out" || { cat "$work/demo.out" >&2; fail "demo exit"; }
sent="$(grep -c '"WAPI.sendMessageToID"' "$work/demo/page.jsonl" || true)"
[ "$sent" -eq 3 ] || { cat "$work/demo.out" >&2; fail "the demo sent $sent of 3"; }
echo "package $(basename "$deb"): contents, Depends and the installed demo ($sent sends) are right"
