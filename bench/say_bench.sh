#!/bin/bash
# Text-to-speech speed: the same paragraph through `ecoterm-say --engine ondra --wav` and
# `espeak-ng -v mb-br4 -w` (both end in MBROLA with the br4 voice), each run
# ROUNDS times, side by side in one run; prints both times and the ratio.
#   bench/say_bench.sh [ROUNDS]     (default 10; ECOTERM_BUILD: the build
#                                    folder holding ecoterm-say)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
rounds=${1:-10}
build=${ECOTERM_BUILD:-$root/build}
say="$build/ecoterm-say"
[ -x "$say" ] || { echo "say_bench: $say not found; build first (or set ECOTERM_BUILD)" >&2; exit 1; }
command -v espeak-ng >/dev/null || { echo "say_bench: espeak-ng not found; install espeak-ng" >&2; exit 1; }
command -v mbrola >/dev/null || { echo "say_bench: mbrola not found; install mbrola and mbrola-br4" >&2; exit 1; }
export ECOTERM_DATA=${ECOTERM_DATA:-$root/data}
export QUIRVA_HOME=${QUIRVA_HOME:-$(mktemp -d /tmp/ecoterm-bench-XXXXXX)}

work=$(mktemp -d /tmp/ecoterm-say-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

paragraph="O terminal falante lê em voz alta tudo o que o computador central envia. \
Quando o usuário aperta uma tecla, ele ouve a letra; quando chega uma tela nova, \
ouve o campo em que o cursor parou. Em 2024, mais de 1.500 pessoas usavam o sistema \
todos os dias, em escolas, bancos e hospitais de todo o Brasil. Você já experimentou?"

now() { date +%s.%N; }

run_rounds() {  # command... ; prints elapsed seconds
    local start end
    start=$(now)
    for ((i = 0; i < rounds; i++)); do "$@" >/dev/null 2>&1; done
    end=$(now)
    echo "$end - $start" | bc -l
}

# One warm-up each, so that both read the voice from the page cache.
"$say" --engine ondra --wav "$work/ours.wav" "$paragraph" >/dev/null 2>&1
espeak-ng -v mb-br4 -w "$work/espeak.wav" "$paragraph" >/dev/null 2>&1

ours=$(run_rounds "$say" --engine ondra --wav "$work/ours.wav" "$paragraph")
theirs=$(run_rounds espeak-ng -v mb-br4 -w "$work/espeak.wav" "$paragraph")

seconds_of() { echo "($(stat -c %s "$1") - 44) / 32000" | bc -l; }
printf 'paragraph: %d characters, %d rounds\n' "${#paragraph}" "$rounds"
printf 'ecoterm-say --wav         : %8.3f s  (%.3f s per run, %.2f s of audio)\n' \
    "$ours" "$(echo "$ours / $rounds" | bc -l)" "$(seconds_of "$work/ours.wav")"
printf 'espeak-ng -v mb-br4 -w    : %8.3f s  (%.3f s per run, %.2f s of audio)\n' \
    "$theirs" "$(echo "$theirs / $rounds" | bc -l)" "$(seconds_of "$work/espeak.wav")"
printf 'ratio ecoterm-say/espeak-ng: %.2f (below 1: ours is faster)\n' "$(echo "$ours / $theirs" | bc -l)"
