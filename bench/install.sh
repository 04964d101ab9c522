#!/usr/bin/env bash
# The install benchmark: how long a user waits for the engine, against the physical limit of the
# same machine in the same run. It builds setups from generated payloads and measures, each
# several times (the median counts):
#   - a silent install of 10,000 small files, and `cp -a` of the same tree to the same disk;
#   - its uninstall, and `rm -rf` of the copied tree;
#   - a silent install of 20 files of 1 GB in all, and `cp -a` of them;
#   - a product of 200 registry values and 50 shortcuts, installed and uninstalled;
#   - the start-up to the first statement of a setup with 12 dialogs and a 1 MB support file;
#   - the peak resident memory of the engine during the small-file install.
# It prints the table and writes it to bench/results.md.
#
#   bench/install.sh [BUILD]      REPS=N (default 5), BENCH_LARGE_MB=N (default 1024)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
reps=${REPS:-5}
large_mb=${BENCH_LARGE_MB:-1024}
root=$(cd "$(dirname "$0")/.." && pwd)
work="$build/bench-work"
results="$root/bench/results.md"
tool() { "$build/bin/tovrin-machine" --machine "$1" "${@:2}"; }

rm -rf "$work"
mkdir -p "$work"
cd "$work"

# Nanoseconds, read by the shell itself: starting date(1) for it would add milliseconds to every
# measure.
now() {
  local t=${EPOCHREALTIME/[.,]/}
  echo "${t}000"
}
# The median of the numbers given.
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
ms() { awk -v ns="$1" 'BEGIN {printf "%.0f", ns / 1e6}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }
# A fresh machine, made before the clock starts.
machine() {
  rm -rf "$1"
  tool "$1" ls 'C:\' >/dev/null
}

header() {
  cat <<EOF
setup "$1"
product-code $2
output $3
${4:-}
Set Variable NATIVE_ENGINE TRUE
Set Variable TARGETDIR "C:\\Bench\\$3\\"
If REMOVE equals TRUE
  Apply Changes result=RESULT install=FALSE uninstall=TRUE
  If RESULT not equals COMPLETE
    Terminate with Exit Code 1603
  End
  Terminate with Exit Code 0
End
EOF
}
footer() {
  cat <<'EOF'
Apply Changes result=RESULT install=TRUE uninstall=FALSE
If RESULT not equals COMPLETE
  Terminate with Exit Code 1603
End
EOF
}

echo "Writing the payloads ..." >&2
"$build/bin/bench-payload" small small-payload 10000
"$build/bin/bench-payload" large large-payload 20 "$large_mb"

{
  header "Bench Small" "{6F9619FF-8B86-D011-B42D-00C04FC96401}" small
  echo 'Install Files targetFolder=$TARGETDIR$ from small-payload/** to files'
  footer
} >small.tvs
{
  header "Bench Large" "{6F9619FF-8B86-D011-B42D-00C04FC96402}" large
  echo 'Install Files targetFolder=$TARGETDIR$ from large-payload/* to files'
  footer
} >large.tvs
{
  header "Bench Registry" "{6F9619FF-8B86-D011-B42D-00C04FC96403}" registry
  echo 'Install Files targetFolder=$TARGETDIR$ from small-payload/d00/e0/f000.dat'
  for i in $(seq 1 200); do
    echo "Write Registry removal=0 root=4 key=\"Software\\Bench\\Group$((i % 10))\" value=Value$i data=\"text $i\" string=TRUE"
  done
  echo 'Get Folder Location PROGRAMS 14 $ALLUSERS$'
  for i in $(seq 1 50); do
    echo "Create Shortcut target=\"\$TARGETDIR\$f000.dat\" name=\"Shortcut $i\" folder=\"\$PROGRAMS\$Bench\" description=\"Shortcut $i\""
  done
  footer
} >registry.tvs
mkdir -p support
head -c 1048576 /dev/urandom >support/extra.bin
{
  header "Bench Startup" "{6F9619FF-8B86-D011-B42D-00C04FC96404}" startup "support support"
  echo 'Terminate with Exit Code 0'
  for dialog in Welcome License Readme UserInfo Destination SetupType Components Ready Progress \
    Maintenance Finish Welcome; do
    echo "Display Dialog $dialog"
  done
} >startup.tvs
# The twelfth dialog is a copy of the first under its own name, so that all twelve load.
sed -i '$ s/Display Dialog Welcome/Display Dialog Welcome2/' startup.tvs
cp "$root/tools/build/dialogs/Welcome.dfm" support/Welcome2.dfm
sed -i 's/^object Welcome:/object Welcome2:/' support/Welcome2.dfm

for setup in small large registry startup; do
  "$build/bin/tovrin-build" "$setup.tvs" -o "out-$setup" >/dev/null
done

declare -A times
# Runs the command and adds the nanoseconds it took to the times of key; a failure ends all.
measure() {
  local key=$1 start
  shift
  # What the step before left to write back would otherwise be paid for by this one.
  sync
  start=$(now)
  "$@" >/dev/null || { echo "bench: failed: $*" >&2; exit 1; }
  times[$key]="${times[$key]:-} $(($(now) - start))"
}
echo "Measuring, $reps repetitions ..." >&2
for rep in $(seq 1 "$reps"); do
  for size in small large; do
    machine m
    # Each copy comes right after a removal of the same size, the limit's as the engine's: how
    # fast the kernel finds memory for new pages depends on it (in a virtual machine, memory
    # never touched before is slow to get), so an untimed copy and removal go first.
    cp -a "$size-payload" m/drive_c/copy
    rm -rf m/drive_c/copy
    measure "$size-copy" cp -a "$size-payload" m/drive_c/copy
    measure "$size-remove" rm -rf m/drive_c/copy
    measure "$size-install" env TOVRIN_MACHINE="$work/m" "out-$size/$size" /s
    measure "$size-uninstall" tool m uninstall "Bench ${size^}"
    # An uninstall that leaves the files would be timed as a fast one.
    if [[ -n $(find m/drive_c/Bench -type f 2>/dev/null | head -1) ]]; then
      echo "bench: the uninstall of Bench ${size^} left files behind" >&2
      exit 1
    fi
  done
  machine m
  measure registry-install env TOVRIN_MACHINE="$work/m" out-registry/registry /s
  measure registry-uninstall tool m uninstall "Bench Registry"
  measure startup env TOVRIN_MACHINE="$work/m" out-startup/startup /s
done
machine m
peak=$(env TOVRIN_MACHINE="$work/m" /usr/bin/time -f '%M' out-small/small /s 2>&1 >/dev/null | tail -1)

row() { # name, engine key, limit key (or -), target
  local engine limit
  engine=$(median ${times[$2]})
  if [[ $3 == - ]]; then
    printf '| %s | %s ms | | | %s |\n' "$1" "$(ms "$engine")" "$4"
  else
    limit=$(median ${times[$3]})
    printf '| %s | %s ms | %s ms | %s | %s |\n' "$1" "$(ms "$engine")" "$(ms "$limit")" \
      "$(ratio "$engine" "$limit")" "$4"
  fi
}
{
  echo "| Measure | Engine | Limit | Ratio | Target |"
  echo "|---|---|---|---|---|"
  row "Install 10,000 files of 1-16 KB (limit: cp -a)" small-install small-copy "≤ 1.3"
  row "Uninstall them (limit: rm -rf)" small-uninstall small-remove "≤ 1.5"
  row "Install 20 files, $large_mb MB in all (limit: cp -a)" large-install large-copy "≤ 1.15"
  row "Uninstall them (limit: rm -rf)" large-uninstall large-remove ""
  row "Install 200 registry values and 50 shortcuts" registry-install - ""
  row "Uninstall them" registry-uninstall - ""
  row "Start-up to the first statement (12 dialogs, 1 MB support file)" startup - "< 50 ms"
  printf '| Peak resident memory, 10,000-file install | %s MB | | | < 40 MB |\n' \
    "$(awk -v kb="$peak" 'BEGIN {printf "%.1f", kb / 1024}')"
} >table.md
{
  echo "# Benchmark results"
  echo
  echo "Made by \`make bench\` on $(date -u +%Y-%m-%d), $(nproc) cores, medians of $reps runs."
  echo "The statement loop is measured by \`build/bin/micro_bench\` (BM_StatementLoop)."
  echo
  cat table.md
} >"$results"
cat table.md
