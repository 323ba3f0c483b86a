#!/usr/bin/env bash
# The stems page under Xvfb with a separated song on disk (four 40 s FLAC stems and its
# "info.json") and a stand-in engine that counts as installed: the first screenshot shows the
# song card with its four stem dots; a click on the card opens the song, and the second
# screenshot shows four stem rows with their waveforms in the stem colours. Pictures are kept in "stems_shots" beside the program.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
OUT="$(dirname "$PROG")/stems_shots"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$OUT"

export XDG_DATA_HOME="$WORK/xdg"
export ZOL_DATA_DIR="$WORK/data"
ENGINE="$XDG_DATA_HOME/TaveloDJ/separador"
mkdir -p "$ENGINE/venv/bin"
printf '#!/bin/sh\nexit 0\n' > "$ENGINE/venv/bin/python"
chmod +x "$ENGINE/venv/bin/python"
echo listo > "$ENGINE/listo.txt"

SONG="$ZOL_DATA_DIR/stems/Cancion de prueba [1a2b3c]"
mkdir -p "$SONG"
sox -n -r 44100 -c 2 "$SONG/voz.flac" synth 40 sine 440 tremolo 2 60 vol 0.5
sox -n -r 44100 -c 2 "$SONG/bateria.flac" synth 40 square 2 vol 0.4
sox -n -r 44100 -c 2 "$SONG/bajo.flac" synth 40 sine 55 vol 0.6
sox -n -r 44100 -c 2 "$SONG/otros.flac" synth 40 pinknoise vol 0.3
cat > "$SONG/info.json" <<JSON
{"created": 1700000000, "title": "Canción de prueba", "model": "htdemucs", "source": "$WORK/falta.mp3"}
JSON

# Pixels of one colour in a picture (optionally a crop of it); FUZZ widens the match to the
# anti-aliased edges of thin lines.
count() {  # file, colour, [crop]
    local crop=()
    [ -n "${3:-}" ] && crop=(-crop "$3" +repage)
    convert "$1" "${crop[@]}" -alpha off -fuzz "${FUZZ:-0}%" -fill black +opaque "$2" -fill white -opaque "$2" \
        -format "%[fx:int(mean*w*h+0.5)]" info:
}
VOZ="rgb(255,80,170)"; BATERIA="rgb(255,150,50)"; BAJO="rgb(70,140,255)"; OTROS="rgb(170,120,255)"
GUITARRA="rgb(80,220,120)"

# 1. The page as it opens.
x_run 1920x1080x24 "$PROG" --null-audio --separador --screenshot "$OUT/separador.png"
test -s "$OUT/separador.png" || { echo "no screenshot of the stems page"; exit 1; }
# The song card's dots lie in the panel, the left 600 px; the player's empty view is to the right.
for c in "$VOZ" "$BATERIA" "$BAJO" "$OTROS"; do
    n="$(count "$OUT/separador.png" "$c" 600x1080+0+0)"
    echo "card dot $c: $n px"
    [ "$n" -ge 20 ] || { echo "the song card lacks the dot $c"; exit 1; }
done
[ "$(count "$OUT/separador.png" "$GUITARRA" 600x1080+0+0)" -lt 5 ] || { echo "a four-stem card shows a guitar dot"; exit 1; }
before_voz="$(count "$OUT/separador.png" "$VOZ")"

# Where the card is: the box of its voice dot.
box="$(convert "$OUT/separador.png" -crop 600x1080+0+0 +repage -alpha off -fill black +opaque "$VOZ" -format "%@" info:)"
dx="$(echo "$box" | sed -E 's/^[0-9]+x[0-9]+\+([0-9]+)\+([0-9]+)$/\1/')"
dy="$(echo "$box" | sed -E 's/^[0-9]+x[0-9]+\+([0-9]+)\+([0-9]+)$/\2/')"
cx=$((dx + 80)); cy=$((dy + 2))
echo "card dot box $box, clicking at $cx,$cy"

# 2. Click the card in the running program, then take pictures of the screen until the opened
# song is drawn (decoding four 40 s stems may take a while on a loaded machine).
cat > "$WORK/click.sh" <<SH
set -e
"$PROG" --null-audio --separador &
pid=\$!
trap 'kill \$pid 2>/dev/null || true; wait \$pid 2>/dev/null || true' EXIT
# A loaded machine can take long to open the window: wait while the program runs (two minutes).
for i in \$(seq 1 600); do
    win=\$(xdotool search --name "DJ Brumo Quintes" 2>/dev/null | head -n1 || true)
    [ -n "\$win" ] && break
    kill -0 \$pid 2>/dev/null || break
    sleep 0.2
done
# The card is drawn once its voice dot is on the screen (up to three minutes).
for i in \$(seq 1 360); do
    import -window root "$WORK/card.png" 2>/dev/null &&
        [ "\$(bash -c 'source "$WORK/count.sh"; count "\$0" "\$1" 600x1080+0+0' "$WORK/card.png" "$VOZ")" -ge 20 ] && break
    sleep 0.5
done
# Clicked twice: the first click may only give the window the focus.
for n in 1 2; do
    xdotool mousemove --window "\$win" $cx $cy; sleep 0.3
    xdotool mousedown 1; sleep 0.1; xdotool mouseup 1; sleep 0.4
done
for i in \$(seq 1 120); do
    import -window root "$OUT/separador_abierta.png"
    n=\$(FUZZ=8 bash -c 'source "$WORK/count.sh"; count "\$0" "\$1" 1400x1080+520+0' "$OUT/separador_abierta.png" "$VOZ")
    [ "\$n" -ge 1500 ] && break
    sleep 0.5
done
SH
declare -f count > "$WORK/count.sh"
x_run 1440x900x24 bash "$WORK/click.sh"
test -s "$OUT/separador_abierta.png" || { echo "no screenshot of the opened song"; exit 1; }
for c in "$VOZ" "$BATERIA" "$BAJO" "$OTROS"; do
    n="$(FUZZ=8 count "$OUT/separador_abierta.png" "$c" 1400x1080+520+0)"
    echo "stem row $c: $n px"
    [ "$n" -ge 1500 ] || { echo "no stem row with a waveform in $c"; exit 1; }
done
after_voz="$(count "$OUT/separador_abierta.png" "$VOZ")"
[ "$after_voz" -gt $((before_voz * 5)) ] || { echo "the voice row is missing ($before_voz -> $after_voz px)"; exit 1; }
echo "ok"
