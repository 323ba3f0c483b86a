#!/usr/bin/env bash
# The stems page under Xvfb with no separation engine installed: a song chosen through the drop
# zone's file picker (answered by ZOL_DIALOG_ANSWER) is queued, and its job card says, in the
# warning colour, that the engine must be installed first, with no busy icon spinning on it;
# the install button drawn under the job starts the install, which fails at once (no Python on
# the program's PATH), and then the card still waits, without a spinner, and the panel shows the
# failure in the danger colour. Pictures are kept in "stems_queue_shots" beside the program.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
OUT="$(dirname "$PROG")/stems_queue_shots"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$OUT" "$WORK/bin"
rm -f "$OUT"/*.png

export XDG_DATA_HOME="$WORK/xdg"
export ZOL_DATA_DIR="$WORK/data"
sox -n -r 44100 -c 2 "$WORK/cancion.wav" synth 3 sine 440 vol 0.5
export ZOL_DIALOG_ANSWER="$WORK/cancion.wav"

# Pixels of a colour (fuzzed: text is anti-aliased) in a crop, and the box they fill; "lime"
# picks the accent colour of the default theme (the selected "6 pistas" button, the busy icon)
# whatever its shading.
count() {  # file, colour, crop
    convert "$1" -crop "$3" +repage -alpha off -fuzz 10% -fill black +opaque "$2" -fill white -opaque "$2" \
        -format "%[fx:int(mean*w*h+0.5)]" info:
}
lime() {  # file, crop -> pixel count
    convert "$1" -crop "$2" +repage -alpha off -fx "(g>0.4 && r<0.8 && b<0.35 && g>r*1.15 && g>b*2) ? 1 : 0" \
        -format "%[fx:int(mean*w*h+0.5)]" info:
}
limebox() {  # file, crop -> WxH+X+Y inside the crop
    convert "$1" -crop "$2" +repage -alpha off -fx "(g>0.4 && r<0.8 && b<0.35 && g>r*1.15 && g>b*2) ? 1 : 0" \
        -format "%@" info: 2>/dev/null
}
cbox() {  # file, colour, crop -> WxH+X+Y inside the crop
    convert "$1" -crop "$3" +repage -alpha off -fuzz 10% -fill black +opaque "$2" -format "%@" info: 2>/dev/null
}
# Clicks a point of the window, then takes pictures until one shows the colour in the crop (a
# first click may only give the window the focus: up to three clicks, ten seconds each).
click_until() {  # window, x, y, picture, colour, crop
    for attempt in 1 2 3; do
        xdotool mousemove --window "$1" "$2" "$3"; sleep 0.3
        xdotool mousedown 1; sleep 0.1; xdotool mouseup 1
        for i in $(seq 1 40); do
            import -window root "$4"
            [ "$(count "$4" "$5" "$6")" -ge 30 ] && return 0
            sleep 0.25
        done
    done
}
declare -f count lime limebox cbox click_until > "$WORK/fns.sh"
CAUTION="rgb(255,170,64)"; DANGER="rgb(255,77,77)"

cat > "$WORK/run.sh" <<SH
set -e
source "$WORK/fns.sh"
# No Python for the program: an install it starts fails at its first step, whatever the lists.
PATH="$WORK/bin" "$PROG" --null-audio --separador &
pid=\$!
trap 'kill \$pid 2>/dev/null || true; wait \$pid 2>/dev/null || true' EXIT
for i in \$(seq 1 600); do
    win=\$(xdotool search --name "DJ Brumo Quintes" 2>/dev/null | head -n1 || true)
    [ -n "\$win" ] && break
    kill -0 \$pid 2>/dev/null || break
    sleep 0.2
done
[ -n "\$win" ] || { echo "no window"; exit 1; }
# The page as it opens; the selected "6 pistas" button places everything else (a unit is its
# height's 26th).
for i in \$(seq 1 100); do
    import -window root "$OUT/sin_motor.png"
    [ "\$(lime "$OUT/sin_motor.png" 700x430+0+110)" -ge 1000 ] && break
    sleep 0.3
done
b=\$(limebox "$OUT/sin_motor.png" 700x430+0+110)
echo "six-stem button \$b (from y 110)"
bw=\${b%%x*}; rest=\${b#*x}; bh=\${rest%%+*}; rest=\${rest#*+}; bx=\${rest%%+*}; by=\$((\${rest#*+} + 110))
[ "\$bh" -ge 20 ] || { echo "no stem-count choice on the page"; exit 1; }
# The drop zone: 72 units high, ending 4 units above the button.
zx=\$((bx + bw)); zy=\$((by - bh * 40 / 26))
card=\$((by + bh + bh * 24 / 26))
echo "clicking the drop zone at \$zx,\$zy; the job card starts at y \$card"
click_until "\$win" \$zx \$zy "$OUT/en_espera.png" "$CAUTION" 700x\$((bh * 46 / 26))+0+\$card
# The card's status line, and the install button under the card, 50 units below that line.
t=\$(cbox "$OUT/en_espera.png" "$CAUTION" 700x\$((bh * 46 / 26))+0+\$card)
th=\${t#*x}; th=\${th%%+*}; ty=\$((card + \${t##*+} + th / 2))
echo "status line \$t, its middle at y \$ty"
echo "\$bw \$bh \$bx \$by \$ty" > "$WORK/layout"
ix=\$zx; iy=\$((ty + bh * 50 / 26))
echo "clicking the install button under the job at \$ix,\$iy"
click_until "\$win" \$ix \$iy "$OUT/instalacion_fallida.png" "$DANGER" 700x\$((by - 60))+0+60
SH
x_run 1440x900x24 bash "$WORK/run.sh"
source "$WORK/fns.sh"
read -r bw bh bx by ty < "$WORK/layout"

# Each picture after the song was queued: the job card under the stem-count choice (found again,
# the engine block above may have grown) says in the warning colour that it waits, and nothing
# of the accent colour is where the busy icon would spin, 24 units from the panel's right end at
# the card's mid-height (5 units above the middle of its status line).
right=$((bx + 2 * bw + bh * 4 / 26))
for shot in en_espera instalacion_fallida; do
    test -s "$OUT/$shot.png" || { echo "no screenshot $shot"; exit 1; }
    b="$(limebox "$OUT/$shot.png" 700x430+0+110)"
    # The box's bottom is the button's (the hovered drop zone above it is drawn in the accent too).
    boxh=${b#*x}; boxh=${boxh%%+*}
    below=$((${b##*+} + 110 + boxh))
    t="$(cbox "$OUT/$shot.png" "$CAUTION" "700x$((bh * 100 / 26))+0+$below")"
    th=${t#*x}; th=${th%%+*}
    line=$((below + ${t##*+} + th / 2))
    w="$(count "$OUT/$shot.png" "$CAUTION" "700x$((bh * 100 / 26))+0+$below")"
    spot="$((bh * 20 / 26))x$((bh * 20 / 26))+$((right - bh * 34 / 26))+$((line - bh * 15 / 26))"
    s="$(lime "$OUT/$shot.png" "$spot")"
    echo "$shot: status line $t under y $below, $w warning pixels; $s accent pixels at the busy icon's place ($spot)"
    [ "$w" -ge 30 ] || { echo "$shot: the queued song does not say it waits for the engine"; exit 1; }
    [ "$s" -lt 3 ] || { echo "$shot: a busy icon spins on a job that waits for the engine"; exit 1; }
done
card=$((by + bh))
cardh=$((bh * 100 / 26))
before="$(count "$OUT/sin_motor.png" "$CAUTION" "700x$cardh+0+$card")"
[ "$before" -lt 5 ] || { echo "warning colour on the card's place before anything was queued"; exit 1; }
# The failed install is shown in the engine block, above the drop zone, in the danger colour.
d0="$(count "$OUT/en_espera.png" "$DANGER" "700x$((by - 60))+0+60")"
d1="$(count "$OUT/instalacion_fallida.png" "$DANGER" "700x$((by - 60))+0+60")"
echo "danger pixels in the engine block: $d0 before the click, $d1 after"
[ "$d0" -lt 5 ] && [ "$d1" -ge 30 ] || { echo "the install under the job did not start or its failure is not shown"; exit 1; }
echo "ok"
