#!/usr/bin/env bash
# Builds from scratch and runs every test: unit, widget (offscreen) and end to end (Xvfb, PostgreSQL).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${SEVANTO_BUILD_DIR:-$here/build}"
bash "$here/scripts/install-deps.sh"
# SEVANTO_WARNINGS_AS_ERRORS=ON (as CI sets it) fails the build on any compiler warning.
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    ${SEVANTO_WARNINGS_AS_ERRORS:+-DSEVANTO_WARNINGS_AS_ERRORS="$SEVANTO_WARNINGS_AS_ERRORS"} >/dev/null
cmake --build "$build" -j"$(nproc)"

export LANG=C.UTF-8 LC_ALL=C.UTF-8
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/sevanto-xdg.XXXXXX)}"
chmod 700 "$XDG_RUNTIME_DIR"
cleanup=()
trap 'for c in "${cleanup[@]}"; do eval "$c" || true; done' EXIT

# A real X server at 24 bits with a window manager for the end-to-end tests.
if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 99 120); do [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || { disp=":$n"; break; }; done
    Xvfb "$disp" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xpid=$!
    cleanup+=("kill $xpid")
    export DISPLAY="$disp"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    # openbox follows the desktop standards as users' desktops do; it owns the screen once the root window names
    # its check window.
    openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml >/dev/null 2>&1 &
    cleanup+=("kill $!")
    for _ in $(seq 300); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.02
    done
    xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id" || { echo "openbox did not start" >&2; exit 1; }
fi

# A throw-away PostgreSQL server on a loopback port.
if [ -z "${SEVANTO_TEST_PG:-}" ] && [ -x "$here/scripts/pg-test-server.sh" ]; then
    eval "$("$here/scripts/pg-test-server.sh" start)"
    cleanup+=("'$here/scripts/pg-test-server.sh' stop '$SEVANTO_TEST_PG_DIR'")
    echo "PostgreSQL test server: $(echo "$SEVANTO_TEST_PG" | grep -o 'port=[0-9]*')"
fi

cd "$build"
if [ -z "${SEVANTO_TEST_NO_SKIP:-}" ]; then
    ctest --output-on-failure -j"${SEVANTO_TEST_JOBS:-4}" "$@"
    exit
fi
# Everything must run (CI): a test that skips fails the run, with what it said about the skip.
log="$(mktemp)"
cleanup+=("rm -f '$log'")
ctest --output-on-failure -j"${SEVANTO_TEST_JOBS:-4}" "$@" | tee "$log"
skipped="$(sed -n '/^The following tests did not run:/,/^$/p' "$log" | grep -v '^The following' || true)"
if [ -n "$skipped" ]; then
    echo "Tests skipped, where this run allows no skip (SEVANTO_TEST_NO_SKIP):" >&2
    echo "$skipped" >&2
    grep -hE '^SKIP |^SKIPPED: |\[  SKIPPED \]' Testing/Temporary/LastTest.log | sort -u >&2 || true
    exit 1
fi
