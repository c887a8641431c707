#!/usr/bin/env bash
# brimlock-scan's archive runs on a real single-node Slurm cluster from Debian's packages:
# munged, `slurmctld -D` and `slurmd -D`, with all their state in one temporary folder, on
# free ports, without cgroups (proctrack/linuxproc, task/none) and without accounting.
# The README's array job script is submitted as written there (brimlock-scan comes from
# the build through PATH), and the test checks that
#   - the shards' events together are one plain run's over the whole list, every recording
#     is in exactly one manifest as scanned, and every array task ends COMPLETED with
#     exit code 0:0;
#   - a stepped array (--array=0-6:2 without --shard-count) covers the list exactly once,
#     the task at place K doing shard K of 4, and one task run again (--array=3 with
#     --shard-count 4) does exactly shard 3 of 4;
#   - an array job cancelled part way (one task held on a recording that is a FIFO) and
#     submitted again with the same command ends with one plain run's events, the tasks
#     that had finished scanning nothing again.
# At the end every daemon and every process of the jobs is stopped by its PID and the
# folder is removed, whether the test passed or not. Needs root: exits 77 (skipped)
# otherwise.
#
# Usage: slurm_cluster_test.sh BRIMLOCK_SCAN README.md MAKE_ARCHIVE.py
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 BRIMLOCK_SCAN README.md MAKE_ARCHIVE.py" >&2
  exit 1
fi
scan_program=$(realpath "$1")
readme=$2
make_archive=$3
export PATH="$PATH:/usr/sbin:/sbin"

say() { echo "slurm test: $*"; }
fail() {
  echo "slurm test: FAIL: $*" >&2
  exit 1
}

if [ "$(id -u)" -ne 0 ]; then
  say "SKIPPED: bringing up slurmd, slurmctld and munged needs root"
  exit 77
fi
for command in munged munge slurmctld slurmd sbatch scontrol scancel python3; do
  command -v "$command" >/dev/null ||
    fail "$command is missing: scripts/install-deps installs munge, slurmctld, slurmd and slurm-client"
done
[ -x "$scan_program" ] || fail "no program at $scan_program"

# Every wait below is bounded, and all of them together end well before CTest's timeout
# (which would kill this script before it could stop the daemons).
deadline=$((SECONDS + 480))

tmp=$(mktemp -d /tmp/brimlock-slurm.XXXXXX)
# munged refuses a socket folder that not everyone may search, nor any folder above it.
chmod 755 "$tmp"
mkdir -m 755 "$tmp/log" "$tmp/munge" "$tmp/state" "$tmp/spool" "$tmp/bin"

# Processes of this cluster carry MARK in their environment: the daemons get it when they
# are started, slurmstepd from slurmd, the jobs from sbatch (which exports its
# environment). This script itself does not, nor do its other children.
MARK="BRIMLOCK_SLURM_TEST=$tmp"
munged_pid=""
slurmctld_pid=""
slurmd_pid=""
feeder_pid="" # a writer into the FIFO recording, while it runs

# marked_pids: those processes but the daemons themselves and slurmctld's helper
# (slurmscriptd), which ends with slurmctld.
marked_pids() {
  local dir pid parent
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    [ "$pid" = "$munged_pid" ] || [ "$pid" = "$slurmctld_pid" ] || [ "$pid" = "$slurmd_pid" ] &&
      continue
    parent=$({ awk '/^PPid:/ { print $2 }' "$dir/status"; } 2>/dev/null) || continue
    [ -n "$slurmctld_pid" ] && [ "$parent" = "$slurmctld_pid" ] && continue
    if { tr '\0' '\n' <"$dir/environ"; } 2>/dev/null | grep -qxF "$MARK"; then
      echo "$pid"
    fi
  done
}

# stop_pids PID...: SIGTERM, up to 10 s to end, then SIGKILL and up to 5 s more.
stop_pids() {
  local pid alive waited
  [ $# -gt 0 ] || return 0
  kill -TERM "$@" 2>/dev/null
  for waited in $(seq 1 150); do
    alive=()
    for pid in "$@"; do
      kill -0 "$pid" 2>/dev/null && alive+=("$pid")
    done
    [ ${#alive[@]} -gt 0 ] || break
    if [ "$waited" -eq 100 ]; then
      echo "slurm test: killing what did not end on SIGTERM:" \
        "$(for pid in "${alive[@]}"; do echo "$pid ($(cat "/proc/$pid/comm" 2>/dev/null))"; done)" >&2
      kill -KILL "${alive[@]}" 2>/dev/null
    fi
    sleep 0.1
  done
  for pid in "$@"; do
    wait "$pid" 2>/dev/null # reaps this script's own children; others are not ours to wait for
  done
  return 0
}

cleanup() {
  local status=$? file left
  trap - EXIT INT TERM
  set +e
  if [ $status -ne 0 ]; then
    # What the daemons said (slurmctld and slurmd also write their log files to stderr;
    # munged's informational lines are left out).
    echo "--- munged's warnings and errors" >&2
    grep -v ': Info: ' "$tmp/log/munged.out" >&2
    for file in "$tmp"/log/*.log; do
      echo "--- the last lines of $file" >&2
      tail -n 25 "$file" >&2
    done
  fi
  # The jobs and their slurmstepd first, so that nothing is left to a daemon that is gone.
  # shellcheck disable=SC2046
  stop_pids $(marked_pids) $feeder_pid
  [ -n "$slurmd_pid" ] && stop_pids "$slurmd_pid"
  [ -n "$slurmctld_pid" ] && stop_pids "$slurmctld_pid"
  # shellcheck disable=SC2046
  stop_pids $(marked_pids)
  [ -n "$munged_pid" ] && stop_pids "$munged_pid"
  munged_pid="" slurmctld_pid="" slurmd_pid=""
  left=$(marked_pids)
  if [ -n "$left" ]; then
    echo "slurm test: FAIL: processes of the cluster still running: $left" >&2
    status=1
  fi
  rm -rf "$tmp"
  exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# wait_for SECONDS COMMAND...: runs COMMAND every 0.2 s until it succeeds; 1 when it has
# not after SECONDS (or at the test's deadline).
wait_for() {
  local until=$((SECONDS + $1))
  shift
  [ $until -le $deadline ] || until=$deadline
  until "$@"; do
    [ $SECONDS -lt $until ] || return 1
    sleep 0.2
  done
}

# ----------------------------------------------------------------------------------
# The archive: 12 recordings of 3 s, some holding the reference, and the list.
archive=$tmp/archive
mkdir "$archive"
python3 "$make_archive" "$archive" >"$tmp/with-reference" || fail "could not write the archive"
for i in $(seq -w 0 11); do echo "$archive/rec$i.wav"; done >"$archive/recordings.txt"
# A copy, so that every run of the test uses one and the same program even when the
# build writes a new one meanwhile.
cp "$scan_program" "$tmp/bin/brimlock-scan"
export PATH="$tmp/bin:$PATH"

# One plain run over LIST (in DIR, where ref.wav is) into OUT, as the job script runs it
# but without sharding or a manifest: it exits with 0 as it finds something.
plain_run() {
  local dir=$1 list=$2 out=$3
  (cd "$dir" && timeout 60 brimlock-scan --reference ref.wav --threshold 65 --json \
    --files-from "$list" >"$out") || fail "the plain run over $list failed ($?)"
}
plain_run "$archive" recordings.txt "$tmp/plain.jsonl"
# The plain run itself finds the reference in exactly the recordings that hold it.
sed -n 's/^{"file":"[^"]*\/\([^"/]*\)".*/\1/p' "$tmp/plain.jsonl" | sort -u >"$tmp/found"
diff -u "$tmp/with-reference" "$tmp/found" ||
  fail "the plain run does not find the reference in exactly the recordings holding it"
[ "$(sort "$tmp/plain.jsonl" | uniq -d | wc -l)" -eq 0 ] || fail "the plain run repeats an event"

# The README's Slurm job script, as written there.
awk '/^A Slurm array job over/ { found = 1 }
     found && /^```bash$/ { inside = 1; next }
     inside && /^```$/ { exit }
     inside { print }' "$readme" >"$tmp/job.sh"
for needle in '#SBATCH --array=0-15' '#SBATCH --output=events-%A_%a.jsonl' \
  '--shard auto --shard-count 16' 'manifest-$SLURM_ARRAY_TASK_ID.jsonl' 'brimlock-scan '; do
  grep -qF -- "$needle" "$tmp/job.sh" ||
    fail "the README's Slurm job script (after 'A Slurm array job over') has no '$needle'"
done
say "the README's job script:"
sed 's/^/    /' "$tmp/job.sh"

# ----------------------------------------------------------------------------------
# The cluster.
node=brimlock-node
conf=$tmp/slurm.conf
export SLURM_CONF=$conf

# The node as slurmd sees this machine. The README's job asks for 2 CPUs a task; a
# machine with one is declared with two.
hardware=$(slurmd -C | sed -n 's/^NodeName=[^ ]* //p' | head -n 1)
[ -n "$hardware" ] || fail "slurmd -C did not describe this machine"
overrides=""
if [ "$(echo "$hardware" | sed -n 's/.*CPUs=\([0-9]*\).*/\1/p')" -lt 2 ]; then
  memory=$(echo "$hardware" | grep -o 'RealMemory=[0-9]*')
  hardware="CPUs=2 Boards=1 SocketsPerBoard=1 CoresPerSocket=2 ThreadsPerCore=1 $memory"
  overrides="SlurmdParameters=config_overrides"
fi

head -c 1024 /dev/urandom >"$tmp/munge/munge.key"
chmod 400 "$tmp/munge/munge.key"
socket=$tmp/munge/munge.socket.2
env "$MARK" munged --foreground --force --socket="$socket" --key-file="$tmp/munge/munge.key" \
  --pid-file="$tmp/munge/munged.pid" \
  --seed-file="$tmp/munge/munged.seed" >"$tmp/log/munged.out" 2>&1 &
munged_pid=$!
munge_works() { munge -n -S "$socket" 2>/dev/null | unmunge -S "$socket" >/dev/null 2>&1; }
wait_for 20 munge_works || fail "munged did not answer on $socket within 20 s"

# Two free ports, found by binding to port 0 on every address (slurmctld and slurmd listen
# on every address, so a port taken on any of them is not free).
free_ports() {
  python3 -c '
import socket
held = [socket.socket() for _ in range(2)]
for s in held:
    s.bind(("", 0))
print(*(s.getsockname()[1] for s in held))'
}

write_conf() {
  cat >"$conf" <<EOF
ClusterName=brimlocktest
SlurmctldHost=localhost
SlurmctldPort=$1
SlurmdPort=$2
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/slurmctld.pid
SlurmdPidFile=$tmp/slurmd.pid
SlurmctldLogFile=$tmp/log/slurmctld.log
SlurmdLogFile=$tmp/log/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
TmpFS=$tmp
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/builtin
SchedulerParameters=batch_sched_delay=0
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
KillWait=2
MinJobAge=3600
$overrides
NodeName=$node NodeAddr=127.0.0.1 $hardware State=UNKNOWN
PartitionName=batch Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
}

controller_up() { scontrol ping 2>/dev/null | grep -q 'is UP'; }
node_idle() { scontrol -o show node "$node" 2>/dev/null | grep -q 'State=IDLE '; }
alive() { kill -0 "$1" 2>/dev/null; }

# start_daemons: slurmctld, then slurmd, on new free ports; 1 when one of them ended
# (a port taken since it was found, say).
start_daemons() {
  local ports waited
  ports=$(free_ports)
  # shellcheck disable=SC2086
  write_conf $ports
  say "slurmctld on port ${ports% *}, slurmd on ${ports#* }"
  env "$MARK" slurmctld -D -i -f "$conf" >>"$tmp/log/slurmctld.out" 2>&1 &
  slurmctld_pid=$!
  for waited in $(seq 1 150); do
    controller_up && break
    alive "$slurmctld_pid" || return 1
    [ "$waited" -lt 150 ] || fail "slurmctld did not answer within 30 s"
    sleep 0.2
  done
  env "$MARK" slurmd -D -N "$node" -f "$conf" >>"$tmp/log/slurmd.out" 2>&1 &
  slurmd_pid=$!
  for waited in $(seq 1 300); do
    node_idle && return 0
    alive "$slurmd_pid" && alive "$slurmctld_pid" || return 1
    sleep 0.2
  done
  fail "the node did not become idle within 60 s: $(scontrol -o show node "$node" 2>&1)"
}

attempt=1
until start_daemons; do
  say "a daemon ended while starting (attempt $attempt); stopping both and trying other ports"
  stop_pids $slurmd_pid $slurmctld_pid
  slurmd_pid=""
  slurmctld_pid=""
  [ $attempt -lt 3 ] || fail "the cluster did not start in 3 attempts"
  attempt=$((attempt + 1))
done
say "the cluster is up: $(scontrol -o show node "$node" | grep -o 'CPUTot=[0-9]*') on node $node"

# ----------------------------------------------------------------------------------
# Jobs.

# submit DIR SCRIPT [SBATCH OPTION...]: submits SCRIPT from DIR, prints the job's ID.
submit() {
  local dir=$1 script=$2 id
  shift 2
  id=$(cd "$dir" && env "$MARK" sbatch --parsable "$@" "$script") || fail "sbatch $* $script failed"
  echo "${id%%;*}"
}

# tasks JOB: one line per record of the array job: task ID (or a range still pending),
# JobState, ExitCode.
tasks() {
  scontrol -o show job "$1" | awk '{
    task = state = code = ""
    for (i = 1; i <= NF; ++i) {
      if ($i ~ /^ArrayTaskId=/) task = substr($i, 13)
      else if ($i ~ /^JobState=/) state = substr($i, 10)
      else if ($i ~ /^ExitCode=/) code = substr($i, 10)
    }
    print task, state, code
  }' | sort -n
}

job_ended() {
  local states
  states=$(tasks "$1" | awk '{ print $2 }') || return 1
  [ -n "$states" ] || return 1
  ! echo "$states" | grep -qvE '^(COMPLETED|CANCELLED|FAILED|TIMEOUT|NODE_FAIL|PREEMPTED|BOOT_FAIL|DEADLINE|OUT_OF_MEMORY)$'
}

wait_job() {
  wait_for 180 job_ended "$1" ||
    fail "job $1 did not end within 180 s: $(tasks "$1" 2>&1 | tr '\n' ' ')"
}

# expect_completed JOB TASK...: the job's records are exactly these tasks, each
# COMPLETED with exit code 0:0.
expect_completed() {
  local job=$1 task expected=""
  shift
  for task in "$@"; do expected+="$task COMPLETED 0:0"$'\n'; done
  diff -u <(printf '%s' "$expected") <(tasks "$job") ||
    fail "job $job: not every task ended COMPLETED with exit code 0:0" \
      "(expected above, scontrol below)"
}

# A manifest line's recording: its first member (the references have paths too).
manifest_paths() { sed -n 's/^{"path":"\([^"]*\)".*/\1/p' "$@"; }

# expect_scanned_once DIR LIST: the manifests in DIR hold every recording of LIST exactly
# once, each as scanned.
expect_scanned_once() {
  local dir=$1 list=$2 lines scanned
  lines=$(cat "$dir"/manifest-*.jsonl | wc -l)
  scanned=$(cat "$dir"/manifest-*.jsonl | grep -c '"outcome":"scanned"' || true)
  [ "$lines" -eq "$scanned" ] || fail "$dir: $((lines - scanned)) manifest lines are not 'scanned'"
  diff -u <(sort "$list") <(manifest_paths "$dir"/manifest-*.jsonl | sort) ||
    fail "$dir: the manifests do not hold every recording exactly once" \
      "(list above, manifests below)"
}

# expect_events FILE... -- PLAIN: the events of FILE... together are those of PLAIN.
expect_events() {
  local files=() plain
  while [ "$1" != "--" ]; do
    files+=("$1")
    shift
  done
  plain=$2
  diff -u <(sort "$plain") <(cat "${files[@]}" | sort) ||
    fail "the shards' events are not the plain run's (plain above, shards below)"
}

# A run folder: the reference, the list, the job script.
run_folder() {
  mkdir "$tmp/$1"
  cp "$archive/ref.wav" "$archive/recordings.txt" "$tmp/$2" "$tmp/$1/"
  echo "$tmp/$1"
}

# list_positions LIST K N: the lines of LIST at positions K, K+N, ... (from 0).
list_positions() { awk -v k="$2" -v n="$3" '(NR - 1) % n == k' "$1"; }

# 1. The README's job as written: 16 tasks over 12 recordings (four shards are empty).
started=$SECONDS
dir=$(run_folder main job.sh)
job=$(submit "$dir" job.sh)
wait_job "$job"
expect_completed "$job" $(seq 0 15)
expect_events "$dir"/events-"$job"_*.jsonl -- "$tmp/plain.jsonl"
expect_scanned_once "$dir" "$dir/recordings.txt"
[ "$(ls "$dir"/events-"$job"_*.jsonl | wc -l)" -eq 16 ] || fail "not 16 event files"
say "the README's job ($job, 16 tasks): one plain run's events, every recording once" \
  "($((SECONDS - started)) s)"

# 2. A stepped array without --shard-count: 4 tasks, the task at place K doing shard K/4.
sed 's/ --shard-count 16//' "$tmp/job.sh" >"$tmp/job-stepped.sh"
! grep -q -- '--shard-count' "$tmp/job-stepped.sh" || fail "could not drop --shard-count"
started=$SECONDS
dir=$(run_folder stepped job-stepped.sh)
job=$(submit "$dir" job-stepped.sh --array=0-6:2)
wait_job "$job"
expect_completed "$job" 0 2 4 6
expect_events "$dir"/events-"$job"_*.jsonl -- "$tmp/plain.jsonl"
expect_scanned_once "$dir" "$dir/recordings.txt"
for place in 0 1 2 3; do
  diff -u <(list_positions "$dir/recordings.txt" $place 4) \
    <(manifest_paths "$dir/manifest-$((2 * place)).jsonl") ||
    fail "task $((2 * place)) of --array=0-6:2 did not scan shard $place of 4"
done
say "--array=0-6:2 ($job): shard K of 4 in the task at place K, the list once ($((SECONDS - started)) s)"

# 3. One task again: --array=3 with --shard-count 4 does exactly shard 3 of 4.
sed 's/ --shard-count 16/ --shard-count 4/' "$tmp/job.sh" >"$tmp/job-four.sh"
grep -qE -- '--shard-count 4( |$)' "$tmp/job-four.sh" || fail "could not set --shard-count 4"
started=$SECONDS
dir=$(run_folder one job-four.sh)
job=$(submit "$dir" job-four.sh --array=3)
wait_job "$job"
expect_completed "$job" 3
list_positions "$dir/recordings.txt" 3 4 >"$dir/shard-3-of-4.txt"
diff -u "$dir/shard-3-of-4.txt" <(manifest_paths "$dir"/manifest-*.jsonl) ||
  fail "--array=3 --shard-count 4 did not scan exactly shard 3 of 4"
[ "$(ls "$dir"/manifest-*.jsonl)" = "$dir/manifest-3.jsonl" ] || fail "another task wrote a manifest"
plain_run "$archive" "$dir/shard-3-of-4.txt" "$dir/plain-3-of-4.jsonl"
[ -s "$dir/plain-3-of-4.jsonl" ] || fail "shard 3 of 4 was meant to hold events"
expect_events "$dir/events-${job}_3.jsonl" -- "$dir/plain-3-of-4.jsonl"
say "--array=3 --shard-count 4 ($job): exactly shard 3 of 4 ($((SECONDS - started)) s)"

# 4. Cancelled part way, then submitted again with the same command. Recording 5 is a
# FIFO that gets no writer in the first submission, so task 5 holds the node's CPUs
# until it is cancelled, tasks 0-4 having finished and 6-15 not started.
started=$SECONDS
dir=$(run_folder resume job.sh)
fifo=$dir/rec05-fifo.wav
mkfifo "$fifo"
sed "s#^$archive/rec05.wav\$#$fifo#" "$archive/recordings.txt" >"$dir/recordings.txt"
grep -qxF "$fifo" "$dir/recordings.txt" || fail "could not put the FIFO in the list"
# feed_fifo: a writer of recording 5 into the FIFO, gone after 120 s at most.
feed_fifo() {
  # shellcheck disable=SC2016
  timeout 120 sh -c 'cat "$1" >"$2"' feed "$archive/rec05.wav" "$fifo" &
  feeder_pid=$!
}
# fifo_fed: the writer has written everything and ended well.
fifo_fed() {
  local status=0
  wait_for 30 eval "! kill -0 $feeder_pid 2>/dev/null" ||
    fail "the FIFO's writer did not end within 30 s"
  wait "$feeder_pid" || status=$?
  feeder_pid=""
  [ $status -eq 0 ] || fail "the FIFO's writer ended with $status"
}
first=$(submit "$dir" job.sh)
task5_running() { tasks "$first" | grep -q '^5 RUNNING '; }
wait_for 120 task5_running ||
  fail "task 5 of job $first did not run within 120 s: $(tasks "$first" 2>&1 | tr '\n' ' ')"
scancel "$first" || fail "scancel $first failed"
wait_job "$first"
tasks "$first" >"$dir/first-tasks"
diff -u <(printf '%s COMPLETED 0:0\n' 0 1 2 3 4) <(head -n 5 "$dir/first-tasks") ||
  fail "job $first: tasks 0-4 were meant to have completed before the cancel"
tail -n +6 "$dir/first-tasks" | awk '$2 != "CANCELLED" { exit 1 }' ||
  fail "job $first: every task from 5 on was meant to be cancelled: $(cat "$dir/first-tasks")"
grep -q '^5 CANCELLED ' "$dir/first-tasks" || fail "job $first: task 5 was not the one cancelled"
for task in 0 1 2 3 4; do
  [ "$(wc -l <"$dir/manifest-$task.jsonl")" -eq 1 ] || fail "task $task's manifest is not one line"
done
[ ! -s "$dir/manifest-5.jsonl" ] || fail "the cancelled task 5 recorded the FIFO as finished"

feed_fifo
second=$(submit "$dir" job.sh)
wait_job "$second"
fifo_fed
expect_completed "$second" $(seq 0 15)
for task in 0 1 2 3 4; do
  [ ! -s "$dir/events-${second}_$task.jsonl" ] || fail "resumed task $task scanned again"
  [ "$(wc -l <"$dir/manifest-$task.jsonl")" -eq 1 ] || fail "resumed task $task scanned again"
done
feed_fifo
plain_run "$dir" recordings.txt "$dir/plain.jsonl"
fifo_fed
grep -qF "\"file\":\"$fifo\"" "$dir/plain.jsonl" || fail "the plain run found nothing in the FIFO"
expect_events "$dir"/events-*.jsonl -- "$dir/plain.jsonl"
expect_scanned_once "$dir" "$dir/recordings.txt"
say "cancelled ($first, tasks 0-4 done) and resumed ($second): one plain run's events," \
  "every recording once ($((SECONDS - started)) s)"

say "PASS ($SECONDS s)"
