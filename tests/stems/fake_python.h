// A stand-in for a Python interpreter, written by the tests as a shell script: it answers the
// version probe, makes a "virtual environment" by copying itself to venv/bin/python, and plays
// pip, the model download (writing a stand-in weights file), the model load and the separation
// script by printing
// their kind of output. Each step succeeds, fails or hangs as the FAKE_FAIL / FAKE_SLOW /
// FAKE_BAD_MODEL variables say; the separation writes real FLAC files with sox. Every call is
// appended to calls.log in its working folder. Test threads only.
#pragma once

#include <string>

namespace zol::stemtest {

inline std::string fakePython(const std::string& versionLine) {
    return R"(#!/bin/sh
PATH=/usr/bin:/bin
export PATH
printf '%s\n' "$*" >> calls.log 2>/dev/null
step=""
case "$1" in
  -c) echo "banner del interprete"; echo ")" + versionLine + R"("; exit 0 ;;
  -m)
    if [ "$2" = venv ]; then
      step=venv
      echo "creando $3"
      case ",$FAKE_FAIL," in *,venv,*) echo "Error: ensurepip is not available"; exit 1 ;; esac
      mkdir -p "$3/bin" && cp "$0" "$3/bin/python" && exit 0
      exit 1
    fi
    step=pip
    echo "Collecting $step"
    case ",$FAKE_SLOW," in *,$step,*) echo "Downloading $step"; sleep 30 ;; esac
    case ",$FAKE_FAIL," in *,$step,*) echo "ERROR: No matching distribution found for $step"; exit 1 ;; esac
    case ",$FAKE_FAIL," in *,hash,*) echo "ERROR: THESE PACKAGES DO NOT MATCH THE HASHES FROM THE REQUIREMENTS FILE."; exit 1 ;; esac
    echo "Successfully installed $step"
    exit 0 ;;
esac
if [ "$2" = "--descargar" ] && [ -n "$3" ]; then
  echo "ETAPA descargando modelo $3"
  case ",$FAKE_FAIL," in *,$3,*) echo "urllib.error.URLError: <urlopen error>"; exit 1 ;; esac
  # The weights land in the model cache; a changed download holds other bytes.
  mkdir -p "$TORCH_HOME/hub/checkpoints"
  case ",$FAKE_BAD_MODEL," in *,$3,*) printf 'otro' ;; *) printf 'modelo %s' "$3" ;; esac > "$TORCH_HOME/hub/checkpoints/$3.th"
  echo "HECHO"
  exit 0
fi
if [ "$2" = "--cargar" ] && [ -n "$3" ]; then
  echo "ETAPA cargando modelo"
  case ",$FAKE_FAIL," in *,cargar,*) echo "RuntimeError: modelo dañado"; exit 1 ;; esac
  echo "HECHO"
  exit 0
fi
# separation: script input.wav folder model
if [ $# -ne 4 ]; then echo "ERROR uso"; exit 1; fi
echo "ETAPA cargando modelo"
echo "ETAPA leyendo audio"
[ -f "$2" ] || { echo "ERROR no input"; exit 1; }
echo "ETAPA separando"
printf ' 42%%|####      | 1/2\r' >&2
# A grandchild in a session of its own that keeps the output open long after the script ends.
case ",$FAKE_SEP," in *,grandchild,*) setsid sleep 60 & echo $! > "$FAKE_PIDFILE" ;; esac
# Output without a line end, then the error line.
case ",$FAKE_SEP," in *,flood,*) head -c 100000000 /dev/zero | tr '\0' x; echo; echo "ERROR fin del torrente"; exit 1 ;; esac
case ",$FAKE_SEP," in *,slow,*) sleep 30 ;; esac
case ",$FAKE_SEP," in *,fail,*) echo "Traceback (most recent call last):"; echo "RuntimeError: $FAKE_ERROR"; exit 1 ;; esac
printf '100%%|##########| 2/2\n' >&2
echo "ETAPA guardando"
case ",$FAKE_SEP," in *,nostems,*) echo "HECHO"; exit 0 ;; esac
for s in voz bateria bajo otros; do
  sox "$2" -b 16 "$3/$s.flac" || exit 1
done
echo "HECHO"
exit 0
)";
}

} // namespace zol::stemtest
