#!/usr/bin/env bash
# Builds from scratch and runs every test: unit, widget (offscreen) and end to end (Xvfb, PostgreSQL).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${SEVANTO_BUILD_DIR:-$here/build}"
bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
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
    matchbox-window-manager -use_titlebar no >/dev/null 2>&1 &
    cleanup+=("kill $!")
fi

# A throw-away PostgreSQL server on a loopback port.
if [ -z "${SEVANTO_TEST_PG:-}" ] && [ -x "$here/scripts/pg-test-server.sh" ]; then
    eval "$("$here/scripts/pg-test-server.sh" start)"
    cleanup+=("'$here/scripts/pg-test-server.sh' stop '$SEVANTO_TEST_PG_DIR'")
    echo "PostgreSQL test server: $(echo "$SEVANTO_TEST_PG" | grep -o 'port=[0-9]*')"
fi

cd "$build"
ctest --output-on-failure -j"${SEVANTO_TEST_JOBS:-4}" "$@"
