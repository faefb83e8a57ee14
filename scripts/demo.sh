#!/usr/bin/env bash
# Runs Sevanto on the embedded default: a SQLite database and the sample policy page, in build/demo.
# First the administration console (the stored administration password is empty: press OK), then the policy browser
# shows the published policy to you. Needs a desktop (DISPLAY).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${SEVANTO_BUILD_DIR:-$here/build}"
demo="$build/demo"
bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target SevantoAdmin Sevanto SevantoPolicyWindow SevantoWebView

bash "$here/scripts/demo/prepare.sh" "$demo" "$build"

# The programs name the user by the variables the settings give (User and UserName by default).
export User="${User:-${USER:-$(id -un)}}"
export UserName="${UserName:-$(getent passwd "$(id -un)" | cut -d: -f5 | cut -d, -f1)}"
[ -n "$UserName" ] || export UserName="$User"
# The web engine refuses to run as root without this; a normal desktop user does not need it.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No desktop found (DISPLAY is not set). The demo is ready in $demo: run ./SevantoAdmin and ./Sevanto there." >&2
    exit 1
fi
echo "Sevanto Admin: the administration password is empty, press OK. Close the console to see the policy."
"$demo/SevantoAdmin" || true
echo "Sevanto (policy browser): answer the policy; the exit code is printed below."
set +e
"$demo/Sevanto"
echo "Sevanto ended with exit code $?"
