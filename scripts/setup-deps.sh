#!/usr/bin/env bash
# Installs everything the build, the program and the tests need on a Debian 12 machine.
# Run as root (or with sudo available). Idempotent: a second run only checks stamps.
#
#   - system packages from bookworm with apt-get (only the missing ones)
#   - Dear ImGui, miniaudio, QuickJS-ng and the controller preset collection from newer
#     Debian suites, unpacked into the project-local .deps/ folder through a private apt
#     configuration that never touches /etc/apt.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEPS="${ZOL_DEPS_DIR:-$ROOT/.deps}"
QUIET="${QUIET:-1}"

log() { echo "[setup-deps] $*" >&2; }
as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

SYSTEM_PACKAGES=(
  build-essential cmake pkg-config ccache xz-utils ca-certificates
  libsqlite3-dev sqlite3 nlohmann-json3-dev libstb-dev
  libsdl2-dev libgl-dev libfreetype-dev librubberband-dev libutf8proc-dev
  libwebp-dev libcurl4-openssl-dev libasound2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-inter fonts-dejavu-core
  xvfb xauth libgl1-mesa-dri x11-apps xdotool
  sox libsox-fmt-all lame flac vorbis-tools imagemagick python3 python3-venv python3-numpy python3-soundfile
  debian-archive-keyring
)

install_system_packages() {
  local missing=()
  for p in "${SYSTEM_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then return 0; fi
  log "installing: ${missing[*]}"
  as_root apt-get update -qq
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# ---- private apt configuration for trixie/sid ----------------------------------------
APT_DIR="$DEPS/apt"
APT_OPTS=()
apt_opts() {
  APT_OPTS=(-o Dir::Etc::sourcelist="$APT_DIR/sources.list" -o Dir::Etc::sourceparts=-
    -o Dir::State::Lists="$APT_DIR/lists" -o Dir::Cache="$APT_DIR/cache"
    -o APT::Sandbox::User=root -o Acquire::Check-Valid-Until=false -o Debug::NoLocking=1)
}
apt_cache_private() { apt_opts; apt-cache "${APT_OPTS[@]}" "$@"; }
apt_private() {
  apt-get -q \
    -o Dir::Etc::sourcelist="$APT_DIR/sources.list" -o Dir::Etc::sourceparts=- \
    -o Dir::State::Lists="$APT_DIR/lists" -o Dir::Cache="$APT_DIR/cache" \
    -o Dir::State::status=/var/lib/dpkg/status \
    -o APT::Sandbox::User=root -o Acquire::Check-Valid-Until=false \
    -o Debug::NoLocking=1 "$@"
}

private_apt_ready=0
prepare_private_apt() {
  [ $private_apt_ready = 1 ] && return 0
  mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
  local key=/usr/share/keyrings/debian-archive-keyring.gpg
  cat > "$APT_DIR/sources.list" <<LIST
deb [signed-by=$key] http://deb.debian.org/debian trixie main
deb [signed-by=$key] http://deb.debian.org/debian sid main
deb-src [signed-by=$key] http://deb.debian.org/debian sid main
LIST
  log "reading the trixie and sid indexes"
  apt_private update >/dev/null 2>&1 || apt_private update >/dev/null
  private_apt_ready=1
}

# newest version of PACKAGE in the series PREFIX (for example 0.11.), preferring PREFERRED
pick_version() {
  local pkg="$1" preferred="$2" series="$3" kind="${4:-binary}"
  local versions
  if [ "$kind" = source ]; then
    versions=$(apt_cache_private showsrc "$pkg" 2>/dev/null | awk '/^Version:/{print $2}')
  else
    versions=$(apt_cache_private madison "$pkg" 2>/dev/null | awk -F'|' '{gsub(/ /,"",$2); print $2}')
  fi
  if echo "$versions" | grep -qx "$preferred"; then echo "$preferred"; return; fi
  local best
  best=$(echo "$versions" | grep "^$series" | sort -uV | tail -n1)
  if [ -n "$best" ]; then log "note: $pkg $preferred has left the archive, using $best"; echo "$best"; return; fi
  log "no version of $pkg in series $series"; return 1
}

# downloads binary package PKG=VER and unpacks it into DEST
fetch_deb() {
  local pkg="$1" ver="$2" dest="$3"
  local work="$DEPS/work"; mkdir -p "$work"
  ( cd "$work" && apt_private download "$pkg=$ver" >/dev/null )
  local deb; deb=$(ls "$work"/"${pkg}"_*.deb | head -n1)
  rm -rf "$dest"; mkdir -p "$dest"
  dpkg-deb -x "$deb" "$dest"
  rm -f "$deb"
}

# --- Dear ImGui: the orig tarball of the source package, checked against the index's SHA256
install_imgui() {
  local stamp="$DEPS/imgui/.stamp"
  [ -f "$stamp" ] && return 0
  prepare_private_apt
  local ver; ver=$(pick_version imgui 1.92.2b+ds-1 1.92 source || true)
  log "Dear ImGui $ver"
  local uris; uris=$(apt_private source --print-uris "imgui=$ver" 2>/dev/null | grep "orig" | grep -v "\.asc" | head -n1)
  local uri file sha
  uri=$(echo "$uris" | awk '{print $1}' | tr -d "'")
  file=$(echo "$uris" | awk '{print $2}')
  sha=$(echo "$uris" | awk '{print $4}')
  [ -n "$uri" ] || { log "could not find the imgui source tarball"; return 1; }
  local work="$DEPS/work"; mkdir -p "$work"
  /usr/lib/apt/apt-helper download-file "$uri" "$work/$file" "$sha" >/dev/null
  rm -rf "$DEPS/imgui"; mkdir -p "$DEPS/imgui"
  tar -xf "$work/$file" -C "$DEPS/imgui" --strip-components=1
  rm -f "$work/$file"
  [ -f "$DEPS/imgui/imgui.cpp" ] || { log "imgui tarball has an unexpected layout"; return 1; }
  echo "$ver" > "$stamp"
}

install_binary_dep() {
  local name="$1" pkg="$2" preferred="$3" series="$4"
  local stamp="$DEPS/$name/.stamp"
  [ -f "$stamp" ] && return 0
  prepare_private_apt
  local ver; ver=$(pick_version "$pkg" "$preferred" "$series")
  log "$pkg $ver"
  fetch_deb "$pkg" "$ver" "$DEPS/$name"
  echo "$ver" > "$stamp"
}

install_mixxx_presets() {
  local stamp="$DEPS/controllers/.stamp"
  [ -f "$stamp" ] && return 0
  install_binary_dep mixxx-data-full mixxx-data 2.5.0+dfsg-3 2.5.
  rm -rf "$DEPS/controllers"; mkdir -p "$DEPS/controllers"
  cp -r "$DEPS/mixxx-data-full/usr/share/mixxx/controllers/." "$DEPS/controllers/"
  cp "$DEPS/mixxx-data-full/usr/share/doc/mixxx-data/copyright" "$DEPS/controllers/COPYRIGHT" 2>/dev/null || true
  cat "$DEPS/mixxx-data-full/.stamp" > "$stamp"
  rm -rf "$DEPS/mixxx-data-full"
}

[ "${ZOL_SKIP_SYSTEM_PACKAGES:-0}" = 1 ] || install_system_packages
mkdir -p "$DEPS"
install_imgui
install_binary_dep miniaudio libminiaudio-dev 0.11.25+dfsg-1 0.11.
install_binary_dep quickjs qjs-src 0.17.0-1 0.
install_mixxx_presets
rm -rf "$DEPS/work"
log "ready: $DEPS"
