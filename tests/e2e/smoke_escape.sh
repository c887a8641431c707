#!/bin/sh
# Smoke test of the real program on a virtual X display:
#  1. it starts, shows its window, and closes on Escape with exit status 0;
#  2. against a private PulseAudio daemon: Read Settings and Start by keyboard, the
#     daemon is killed in the middle of the run, and the program still closes on
#     Escape within two seconds with exit status 0.
#
#   smoke_escape.sh PROGRAM SEND_KEYS WORKDIR PULSE_SCRIPT REFERENCE
set -u
program=$1
send_keys=$2
work=$3
pulse_script=$4
reference=$5
rm -rf "$work"
mkdir -p "$work"

for tool in xvfb-run pulseaudio pactl; do
    if ! command -v $tool >/dev/null 2>&1; then
        echo "$tool is not installed" >&2
        exit 1
    fi
done

# The daemon's folder is short, under /tmp: its socket path must stay below 108 bytes.
pulse_dir=$(mktemp -d /tmp/brimlock-e2e-XXXXXX)
# A copy of the program, so that its default log file lands in the work folder.
cp "$program" "$work/brimlock"

# The registry file of step 2: the daemon's capture source and the example reference.
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Pelmora\\Wave]\r\n"TriggersCount"="1"\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Pelmora\\Wave\\0]\r\n"DeviceName"="Brimlock Mic"\r\n"SamplesCount"="1"\r\n"Sample0"="%s"\r\n\r\n' \
    "$reference" > "$work/live.reg"

# Inside the virtual display. The registry files are private ones so nothing of the
# user's is read.
cat > "$work/inner.sh" <<INNER
#!/bin/sh
unset QT_QPA_PLATFORM

# Waits (at most 30 s) for the program to end; its exit status, or 4 when it did not.
await_exit() {
    i=0
    while kill -0 \$pid 2>/dev/null && [ \$i -lt 300 ]; do
        sleep 0.1
        i=\$((i + 1))
    done
    if kill -0 \$pid 2>/dev/null; then
        kill \$pid
        wait \$pid
        echo "the program did not close on Escape" >&2
        return 4
    fi
    wait \$pid
}

# Step 1: start and Escape.
"$work/brimlock" --registry "$work/none.reg" &
pid=\$!
if ! "$send_keys" Brimlock 60; then
    kill \$pid 2>/dev/null
    wait \$pid
    echo "the window did not appear" >&2
    exit 3
fi
await_exit
status=\$?
echo "step 1: program exit status \$status"
[ \$status -eq 0 ] || exit \$status

# Step 2: a run whose sound server dies.
server=\$("$pulse_script" start "$pulse_dir" "$pulse_dir/native") || exit 5
export PULSE_SERVER="unix:$pulse_dir/native"
"$work/brimlock" --registry "$work/live.reg" &
pid=\$!
# Read Settings has the focus: Return presses it; eleven Tabs lead to Start.
if ! "$send_keys" Brimlock 60 Return Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Return; then
    kill \$pid 2>/dev/null
    wait \$pid
    echo "the window did not appear" >&2
    exit 3
fi
i=0
until pactl list short source-outputs 2>/dev/null | grep -q .; do
    i=\$((i + 1))
    if [ \$i -gt 100 ]; then
        kill \$pid
        wait \$pid
        echo "detection did not start" >&2
        exit 6
    fi
    sleep 0.1
done
echo "step 2: capturing; killing the sound server"
kill -9 \$server
sleep 1
if ! kill -0 \$pid 2>/dev/null; then
    wait \$pid
    echo "the program ended when the sound server went (status \$?)" >&2
    exit 7
fi
sent=\$(date +%s%N)
"$send_keys" Brimlock 10 Escape || exit 3
await_exit
status=\$?
took=\$(( (\$(date +%s%N) - sent) / 1000000 ))
echo "step 2: program exit status \$status after \$took ms"
[ \$status -eq 0 ] || exit \$status
if [ \$took -gt 2000 ]; then
    echo "Escape took \$took ms to close the program (at most 2000)" >&2
    exit 8
fi
exit 0
INNER
chmod +x "$work/inner.sh"
xvfb-run -a -s "-screen 0 1280x1024x24" "$work/inner.sh"
status=$?
"$pulse_script" stop "$pulse_dir"
rm -rf "$work"
exit $status
