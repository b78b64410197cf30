#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# with-pulseaudio.sh COMMAND...: runs COMMAND against a private PulseAudio server of its own, with
# a null sink "spk" and a source "mic" that records what plays into "spk", so a whole voice path
# can be tested on one machine without a desktop session. Exits 77 (skipped) when no server can
# be started here.
command -v pulseaudio >/dev/null 2>&1 || { echo "SKIP: pulseaudio is not installed"; exit 77; }
command -v pactl >/dev/null 2>&1 || { echo "SKIP: pactl (pulseaudio-utils) is not installed"; exit 77; }

d=$(mktemp -d) || exit 77
mkdir -p "$d/run" && chmod 700 "$d/run"
PA=
KEEPER=
cleanup() {
    [ -n "$KEEPER" ] && kill "$KEEPER" 2>/dev/null
    [ -n "$PA" ] && kill "$PA" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$d"
}
trap cleanup EXIT INT TERM

HOME=$d XDG_RUNTIME_DIR=$d/run pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --log-target=file:"$d/pa.log" \
    -L "module-native-protocol-unix socket=$d/native auth-anonymous=1" \
    -L "module-null-sink sink_name=spk rate=8000 channels=1 format=s16le" \
    -L "module-remap-source master=spk.monitor source_name=mic" </dev/null >/dev/null 2>&1 &
PA=$!
export PULSE_SERVER="unix:$d/native"
tries=0
until pactl info >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ $tries -gt 50 ] || ! kill -0 "$PA" 2>/dev/null; then
        echo "SKIP: PulseAudio could not start here:"
        tail -5 "$d/pa.log" 2>/dev/null
        exit 77
    fi
    sleep 0.1
done
pactl set-default-source mic
pactl set-default-sink spk
# A silent low-latency stream keeps the sink running, so capture from its monitor starts at once.
pacat --playback --raw --format=s16le --rate=8000 --channels=1 --latency-msec=20 /dev/zero &
KEEPER=$!

"$@"
exit $?
