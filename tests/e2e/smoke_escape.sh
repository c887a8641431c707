#!/bin/sh
# Smoke test of the real program on a virtual X display: it starts, shows its
# window, and closes on Escape with exit status 0.
#
#   smoke_escape.sh PROGRAM SEND_ESCAPE WORKDIR
set -u
program=$1
send_escape=$2
work=$3
rm -rf "$work"
mkdir -p "$work"

if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "xvfb-run is not installed" >&2
    exit 1
fi

# Inside the virtual display: start the program, close it with Escape, report its
# exit status. The registry file is a private one so nothing of the user's is read.
cat > "$work/inner.sh" <<INNER
#!/bin/sh
unset QT_QPA_PLATFORM
"$program" --registry "$work/registry.reg" &
pid=\$!
if ! "$send_escape" Brimlock 60; then
    kill \$pid 2>/dev/null
    wait \$pid
    echo "the window did not appear" >&2
    exit 3
fi
# The program must end by itself now; give it a generous while, then count a failure.
i=0
while kill -0 \$pid 2>/dev/null && [ \$i -lt 300 ]; do
    sleep 0.1
    i=\$((i + 1))
done
if kill -0 \$pid 2>/dev/null; then
    kill \$pid
    wait \$pid
    echo "the program did not close on Escape" >&2
    exit 4
fi
wait \$pid
status=\$?
echo "program exit status \$status"
exit \$status
INNER
chmod +x "$work/inner.sh"
xvfb-run -a -s "-screen 0 1280x1024x24" "$work/inner.sh"
status=$?
rm -rf "$work"
exit $status
