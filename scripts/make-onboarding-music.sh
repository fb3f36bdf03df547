#!/usr/bin/env bash
# Makes the companion's onboarding music, Parlune/Resources/ff.mp3: an original piece written for
# Parlune (licence: Parlune/Resources/ff-LICENSE.txt). A plucked arpeggio over a soft pad and a
# bass, C – Am – F – G at 100 beats a minute, ten times round (96 s: it plays 90 s, then fades).
# Needs sox with its MP3 encoder (Debian: sox libsox-fmt-mp3); only run to make the file again.
# Run: scripts/make-onboarding-music.sh [output file]
set -euo pipefail
out="$(realpath -m "${1:-$(dirname "$0")/../Parlune/Resources/ff.mp3}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
rate=(-r 44100 -c 1)
eighth=0.3
bar=2.4

# Notes in semitones from A 440 (sox's %n): each chord's arpeggio, its pad and its bass.
arpeggios=("-9 -2 3 7 10 7 3 -2" "-12 -5 0 3 7 3 0 -5" "-16 -9 -4 0 3 0 -4 -9" "-14 -7 -2 2 5 2 -2 -7")
pads=("-9 -5 -2" "-12 -9 -5" "-16 -12 -9" "-14 -10 -7")
basses=(-21 -24 -28 -26)

for chord in 0 1 2 3; do
  notes=()
  i=0
  for n in ${arpeggios[$chord]}; do
    sox -n "${rate[@]}" "note$chord-$i.wav" synth "$eighth" pluck "%$n" vol 0.5
    notes+=("note$chord-$i.wav")
    i=$((i + 1))
  done
  sox "${notes[@]}" "arp$chord.wav"
  voices=()
  for n in ${pads[$chord]}; do
    sox -n "${rate[@]}" "pad$chord-$n.wav" synth "$bar" sine "%$n" fade h 0.6 "$bar" 0.8 vol 0.07
    voices+=("pad$chord-$n.wav")
  done
  sox -n "${rate[@]}" "bass$chord.wav" synth "$bar" sine "%${basses[$chord]}" fade q 0.05 "$bar" 0.6 vol 0.22
  sox -m "arp$chord.wav" "${voices[@]}" "bass$chord.wav" "bar$chord.wav"
done
sox bar0.wav bar1.wav bar2.wav bar3.wav round.wav
# Ten rounds, a little room, a gentle start and end, and headroom for the player's own volume.
sox round.wav piece.wav repeat 9 highpass 30 reverb 35 50 60 gain -n -3 fade t 1 96 4
sox piece.wav -C 48 -r 44100 -c 1 "$out"
echo "$out: $(soxi -D "$out") s"
