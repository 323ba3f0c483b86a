#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program. With no display it runs the
# program under Xvfb with --null-audio, takes a screenshot and says where it is.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/setup-deps.sh"
"$ROOT/scripts/build.sh" --target djbrumo
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$BUILD_DIR/djbrumo" "$@"
fi
shot="${ZOL_SCREENSHOT:-$BUILD_DIR/captura.png}"
echo "Sin pantalla: se ejecuta bajo Xvfb con --null-audio y se guarda una captura." >&2
ZOL_SHOT_SECONDS="${ZOL_SHOT_SECONDS:-3}" xvfb-run -a -s "-screen 0 1920x1080x24" \
  "$BUILD_DIR/djbrumo" --null-audio --screenshot "$shot" "$@"
echo "Captura: $shot"
