#!/usr/bin/env bash
# Times quarn against the tools its users would otherwise reach for (grep to
# count the lines, awk to sum them, rg, and cat as the floor of reading the
# file) on generated logs, and checks that quarn's report equals the one of
# bench/tally.awk byte for byte.
#
# quarn scans a large log on every CPU it may use; it is also timed pinned
# to one CPU (taskset -c 0, "quarn 1 CPU") and to two (taskset -c 0,1), and
# rg pinned to one CPU. The script shows how many threads quarn used and
# checks, for the options -t, -r and an area list, that quarn on every CPU
# writes the same bytes and status as quarn on one CPU.
#
#   bench/run_bench.sh [--rounds N] [--small | FILE_ID...]
#
# FILE_ID is one of the standard logs below; without one, A B C D E M are
# run (M is a log of 1 MiB, below the size that quarn scans on threads).
# --small runs S alone. The logs are generated with fixed seeds into
# $QUARN_BENCH_DATA (default bench/data/) when missing.
#
# F and G are a pair: 20,000 area names, each reported 100 times. The names
# of F are crafted to collide in the name hash of a fixed seed, those of G
# are ordinary; with both run, the quarn time of F is also given as a
# multiple of that of G, which is what a hostile log costs.
#
# R and R3 hold only matching lines: 1,000,000 and 3,000,000 names, each
# reported once in each of 15 rounds, every round in an order of its own, so
# that every part of the log meets nearly every area. RA is R with -a and an
# area list of 1,000 of its names (R.areas, made with R.log). The peak RSS
# of quarn on all CPUs and on one CPU is the figure to watch on these three.
#
# Environment: QUARN (default build/quarn, a Release or RelWithDebInfo
# build); QUARN_LOGGEN, QUARN_CRAFTED_LOG, QUARN_RANDOM_ORDER_LOG and
# QUARN_MEASURE (default: beside QUARN); AWK (default awk);
# QUARN_BENCH_NO_INSTALL=1 keeps the script from installing ripgrep.
#
# Exit status: 0 when every report agreed, 1 when one differed or a command
# failed, 2 for a usage error or missing tools.
set -euo pipefail

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root_dir=$(dirname "$bench_dir")

usage() {
  sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}" >&2
  exit 2
}

# size, percent of matching lines, distinct areas, line ends, seed
log_recipe() {
  case $1 in
    A) echo "1G 20 1000 lf 101" ;;
    B) echo "1G 20 1000000 lf 102" ;;
    C) echo "1G 2 1000 lf 103" ;;
    D) echo "256M 100 100 lf 104" ;;
    E) echo "256M 20 1000 crlf 105" ;;
    S) echo "64M 20 1000 lf 106" ;;
    M) echo "1M 20 1000 lf 107" ;;
    F | G) echo "75M 100 20000 lf -" ;;
    R | RA) echo "- 100 1000000 lf -" ;;
    R3) echo "- 100 3000000 lf -" ;;
    *) return 1 ;;
  esac
}

# The random-order logs: the file the id reads, names, rounds, seed, the
# names of the area list made with it (0: none), and whether the id runs
# quarn with that list.
random_order_recipe() {
  case $1 in
    R) echo "R 1000000 15 108 1000 no" ;;
    RA) echo "R 1000000 15 108 1000 yes" ;;
    R3) echo "R3 3000000 15 109 0 no" ;;
    *) return 1 ;;
  esac
}

# The names of F and G: crafted or ordinary, and how many lines each name has.
crafted_recipe() {
  case $1 in
    F) echo "crafted 20000 100" ;;
    G) echo "ordinary 20000 100" ;;
    *) return 1 ;;
  esac
}

rounds=7
ids=()
while [ $# -gt 0 ]; do
  case $1 in
    --rounds)
      [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*$ ]] || usage
      rounds=$2
      shift 2
      ;;
    --small) ids+=(S); shift ;;
    -h | --help) usage ;;
    *)
      log_recipe "$1" >/dev/null || { echo "run_bench.sh: unknown log $1" >&2; usage; }
      ids+=("$1")
      shift
      ;;
  esac
done
[ ${#ids[@]} -gt 0 ] || ids=(A B C D E M)

# Byte semantics for grep and awk; none of the other tools look at it.
export LC_ALL=C

quarn=${QUARN:-$root_dir/build/quarn}
tools_dir=$(dirname "$quarn")
loggen=${QUARN_LOGGEN:-$tools_dir/quarn_loggen}
crafted_log=${QUARN_CRAFTED_LOG:-$tools_dir/quarn_crafted_log}
random_order_log=${QUARN_RANDOM_ORDER_LOG:-$tools_dir/quarn_random_order_log}
measure=${QUARN_MEASURE:-$tools_dir/quarn_measure}
awk_program=${AWK:-awk}
data_dir=${QUARN_BENCH_DATA:-$bench_dir/data}
needed=("$quarn" "$measure")
for id in "${ids[@]}"; do
  if crafted_recipe "$id" >/dev/null; then
    [ ! -s "$data_dir/$id.log" ] && needed+=("$crafted_log")
  elif random_order_recipe "$id" >/dev/null; then
    needed+=("$random_order_log")
  else
    needed+=("$loggen")
  fi
done
for tool in "${needed[@]}"; do
  if [ ! -x "$tool" ]; then
    echo "run_bench.sh: $tool is missing; build it first:" >&2
    echo "  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j\"\$(nproc)\"" >&2
    exit 2
  fi
done
command -v "$awk_program" >/dev/null || { echo "run_bench.sh: no $awk_program" >&2; exit 2; }

have_rg=yes
if ! command -v rg >/dev/null; then
  have_rg=no
  if [ "$(id -u)" = 0 ] && [ -z "${QUARN_BENCH_NO_INSTALL:-}" ] && command -v apt-get >/dev/null; then
    echo "installing ripgrep ..."
    export DEBIAN_FRONTEND=noninteractive
    if apt-get install -y -q ripgrep >/dev/null 2>&1 ||
      { timeout 120 apt-get update -q >/dev/null 2>&1 &&
        apt-get install -y -q ripgrep >/dev/null 2>&1; }; then
      have_rg=yes
    fi
  fi
  [ $have_rg = yes ] || echo "note: rg is not installed and could not be installed; it is skipped"
fi

commands=(quarn quarn1 grep rg awk cat)
[ $have_rg = yes ] || commands=(quarn quarn1 grep awk cat)
# Pinned runs: one CPU, and two where the machine has them.
command -v taskset >/dev/null || { echo "run_bench.sh: no taskset" >&2; exit 2; }
[ "$(nproc)" -lt 2 ] || commands+=(quarn2)
[ $have_rg = no ] || commands+=(rg1)

work_dir=$(mktemp -d)
trap 'rm -rf "$work_dir"' EXIT

# Runs one command of the benchmark on a log under quarn_measure, with its
# standard output in $2, and prints "seconds peak_rss_kib status". grep and
# rg write to a regular file: both stop at the first match when they see
# their output is /dev/null. quarn runs with -t, after -a with the log's
# area list when it has one ($area_list).
run_measured() {
  local command=$1 out=$2 log=$3
  local quarn_options=(-t)
  [ -z "$area_list" ] || quarn_options=("-a$area_list" -t)
  case $command in
    quarn) "$measure" -o "$out" "$quarn" "$log" "${quarn_options[@]}" ;;
    quarn1) "$measure" -o "$out" taskset -c 0 "$quarn" "$log" "${quarn_options[@]}" ;;
    quarn2) "$measure" -o "$out" taskset -c 0,1 "$quarn" "$log" "${quarn_options[@]}" ;;
    rg1) "$measure" -o "$out" taskset -c 0 rg -c -F 'new messages in' "$log" ;;
    grep) "$measure" -o "$out" grep -F -c 'new messages in' "$log" ;;
    rg) "$measure" -o "$out" rg -c -F 'new messages in' "$log" ;;
    awk) "$measure" -o "$out" "$awk_program" -v area_list="$area_list" -f "$bench_dir/tally.awk" \
      "$log" ;;
    cat) "$measure" -o "$out" cat "$log" ;;
  esac
}

# Where a command's output goes while it is timed.
timed_output() {
  case $1 in
    quarn | quarn1 | quarn2 | cat) echo /dev/null ;;
    *) echo "$work_dir/$1.timed" ;;
  esac
}

# The status a command must end with: grep and rg give 1 for no match.
status_ok() {
  case $1 in
    grep | rg | rg1) [ "$2" -le 1 ] ;;
    *) [ "$2" -eq 0 ] ;;
  esac
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

describe_command() {
  case $1 in
    quarn) [ -z "$area_list" ] && echo "quarn FILE -t" || echo "quarn FILE -aLIST -t" ;;
    quarn1) echo "quarn 1 CPU" ;;
    quarn2) echo "quarn 2 CPUs" ;;
    rg1) echo "rg 1 CPU" ;;
    grep) echo "grep -F -c" ;;
    rg) echo "rg -c -F" ;;
    awk) echo "$awk_program -f tally.awk" ;;
    cat) echo "cat" ;;
  esac
}

echo "quarn benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -n 1)"
echo "quarn:   $quarn"
echo "awk:     $(readlink -f "$(command -v "$awk_program")")"
echo "grep:    $(grep --version | head -n 1)"
[ $have_rg = no ] || echo "rg:      $(rg --version | head -n 1)"
echo "rounds:  $rounds, command order rotated each round; times are medians"

# The most threads that quarn runs at once on a log, its own among them, and
# how many it starts in all (each step on threads starts its own), counted
# with strace where it is found. A call that strace splits in two ends on
# its "resumed" line.
threads_used() {
  if ! command -v strace >/dev/null; then
    echo "unknown (no strace)"
    return
  fi
  local options=(-t)
  [ -z "$area_list" ] || options=("-a$area_list" -t)
  strace -f -qq -e trace=clone,clone3,exit -o "$work_dir/strace" "$quarn" "$1" \
    "${options[@]}" >/dev/null 2>&1 || true
  awk '/clone3?(\(| resumed>).* = [0-9]+$/ { started++; if (++running > most) most = running }
       / exit\(/ { running-- }
       END { printf "%d at once, %d started", most + 1, started }' "$work_dir/strace"
}

# quarn on every CPU against quarn on one CPU, for each option set: the same
# bytes on both streams and the same status. The area list is the log's own
# when it has one, else every third area of the log and a name that is not
# in it.
check_threads_agree() {
  local log=$1 list=$area_list
  if [ -z "$list" ]; then
    list=$work_dir/areas.lst
    "$quarn" "$log" -r | awk 'NR % 3 == 1 && NF == 2 { print $2 } END { print "NOT.IN.THE.LOG" }' \
      >"$list"
  fi
  local options verdict="EQUAL" status_all status_one
  # The options are split into words on purpose.
  for options in "-t" "-r" "-a$list -t"; do
    status_all=0
    "$quarn" "$log" $options >"$work_dir/all.out" 2>"$work_dir/all.err" || status_all=$?
    status_one=0
    taskset -c 0 "$quarn" "$log" $options >"$work_dir/one.out" 2>"$work_dir/one.err" ||
      status_one=$?
    if [ "$status_all" != "$status_one" ] || ! cmp -s "$work_dir/all.out" "$work_dir/one.out" ||
      ! cmp -s "$work_dir/all.err" "$work_dir/one.err"; then
      verdict="DIFFERENT for ${options/#-a*/-a list -t} (status $status_all vs $status_one)"
      failed=1
      break
    fi
  done
  echo "   every CPU vs one CPU (-t, -r, -a list): $verdict"
}

failed=0
declare -A median_of
declare -A median_of_log  # quarn's median per log
mkdir -p "$data_dir"
for id in "${ids[@]}"; do
  read -r size share areas ends seed <<<"$(log_recipe "$id")"
  log=$data_dir/$id.log
  area_list=""
  if random_order_recipe "$id" >/dev/null; then
    read -r file_id names log_rounds seed list_names use_list <<<"$(random_order_recipe "$id")"
    log=$data_dir/$file_id.log
    list_file=$data_dir/$file_id.areas
    [ "$use_list" = no ] || area_list=$list_file
    # The list is made with the log; a log made without it gets only its
    # list, which depends on the names alone, and is left as it is.
    if [ "$list_names" != 0 ] && [ -s "$log" ] && [ ! -s "$list_file" ]; then
      "$random_order_log" --names "$names" --rounds 0 --list "$list_file.part" \
        --list-names "$list_names" --out /dev/null 2>/dev/null
      mv "$list_file.part" "$list_file"
    fi
  fi
  if [ ! -s "$log" ]; then
    echo
    echo "generating $log ..."
    if random_order_recipe "$id" >/dev/null; then
      list=()
      [ "$list_names" = 0 ] || list=(--list "$list_file.part" --list-names "$list_names")
      "$random_order_log" --names "$names" --rounds "$log_rounds" --seed "$seed" "${list[@]}" \
        --out "$log.part" 2>"$log.info"
      [ "$list_names" = 0 ] || mv "$list_file.part" "$list_file"
    elif crafted_recipe "$id" >/dev/null; then
      read -r kind names repeat <<<"$(crafted_recipe "$id")"
      crafted=()
      [ "$kind" = ordinary ] || crafted=(--crafted)
      "$crafted_log" "${crafted[@]}" --names "$names" --repeat "$repeat" --out "$log.part" \
        2>"$log.info"
    else
      crlf=()
      [ "$ends" = lf ] || crlf=(--crlf)
      "$loggen" --size "$size" --match-share "$share" --areas "$areas" --seed "$seed" \
        "${crlf[@]}" --out "$log.part" 2>"$log.info"
    fi
    mv "$log.part" "$log"
  fi
  bytes=$(wc -c <"$log")
  gib=$(awk -v b="$bytes" 'BEGIN { printf "%.3f", b / 1073741824 }')
  echo
  echo "== $id: $log, $gib GiB, $share % matching lines, $areas areas, $( [ "$ends" = lf ] && echo LF || echo CR LF) line ends"
  [ -z "$area_list" ] || echo "   area list: $area_list, $(wc -l <"$area_list") names"
  [ ! -s "$log.info" ] || sed 's/^/   /' "$log.info"
  echo "   $(uptime | sed 's/.*load average/load average/')"
  echo "   quarn threads: $(threads_used "$log") (of $(nproc) CPUs)"

  # The warm-up brings the log into the page cache and gives the outputs
  # that are checked.
  for command in "${commands[@]}"; do
    out=$work_dir/$command.out
    [ "$command" != cat ] || out=/dev/null
    read -r _ _ _ _ status _ <<<"$(run_measured "$command" "$out" "$log")"
    if ! status_ok "$command" "$status"; then
      echo "   $command failed with status $status"
      failed=1
    fi
    : >"$work_dir/$command.times"
    : >"$work_dir/$command.rss"
  done

  for ((round = 0; round < rounds; round++)); do
    count=${#commands[@]}
    for ((k = 0; k < count; k++)); do
      command=${commands[$(((round + k) % count))]}
      read -r seconds _ _ rss status _ <<<"$(run_measured "$command" "$(timed_output "$command")" "$log")"
      status_ok "$command" "$status" || { echo "   $command failed with status $status"; failed=1; }
      echo "$seconds" >>"$work_dir/$command.times"
      echo "$rss" >>"$work_dir/$command.rss"
    done
  done

  printf '   %-22s %10s %10s %13s\n' command "median s" "s per GiB" "peak RSS MiB"
  for command in "${commands[@]}"; do
    seconds=$(median <"$work_dir/$command.times")
    rss=$(sort -n "$work_dir/$command.rss" | tail -n 1)
    median_of[$command]=$seconds
    [ "$command" != quarn ] || median_of_log[$id]=$seconds
    awk -v c="$(describe_command "$command")" -v s="$seconds" -v b="$bytes" -v r="$rss" \
      'BEGIN { printf "   %-22s %10.3f %10.3f %13.1f\n", c, s, s * 1073741824 / b, r / 1024 }'
  done
  echo "   quarn peak RSS: $(awk -v a="$(sort -n "$work_dir/quarn.rss" | tail -n 1)" \
    -v o="$(sort -n "$work_dir/quarn1.rss" | tail -n 1)" \
    'BEGIN { printf "%.1f MiB on all CPUs, %.1f MiB on one CPU (all/one %.2f)", a / 1024, o / 1024, (o > 0 ? a / o : 0) }')"

  lines="grep -c: $(cat "$work_dir/grep.out")"
  [ $have_rg = no ] || lines="$lines, rg -c: $(cat "$work_dir/rg.out")"
  echo "   matching lines: $lines"
  if cmp -s "$work_dir/quarn.out" "$work_dir/awk.out"; then
    echo "   quarn -t vs tally.awk: EQUAL ($(wc -l <"$work_dir/quarn.out") lines)"
  else
    echo "   quarn -t vs tally.awk: DIFFERENT; first differing lines (< quarn, > awk):"
    diff "$work_dir/quarn.out" "$work_dir/awk.out" | head -n 20 | sed 's/^/     /' || true
    failed=1
  fi

  ratios=""
  for other in rg grep cat; do
    [ $have_rg = yes ] || [ $other != rg ] || continue
    ratios="$ratios $(awk -v q="${median_of[quarn]}" -v o="${median_of[$other]}" -v n="$other" \
      'BEGIN { printf "quarn/%s %.2f", n, (o > 0 ? q / o : 0) }')"
  done
  echo "   ratios:$ratios"
  pinned="quarn 1 CPU/quarn $(awk -v a="${median_of[quarn1]}" -v b="${median_of[quarn]}" \
    'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
  if [ -n "${median_of[quarn2]:-}" ]; then
    pinned="$pinned, quarn 1 CPU/quarn 2 CPUs $(awk -v a="${median_of[quarn1]}" \
      -v b="${median_of[quarn2]}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
  fi
  if [ -n "${median_of[rg1]:-}" ]; then
    pinned="$pinned, quarn 1 CPU/rg 1 CPU $(awk -v a="${median_of[quarn1]}" \
      -v b="${median_of[rg1]}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
  fi
  echo "   pinned: $pinned"
  check_threads_agree "$log"
done

if [ -n "${median_of_log[F]:-}" ] && [ -n "${median_of_log[G]:-}" ]; then
  echo
  awk -v f="${median_of_log[F]}" -v g="${median_of_log[G]}" \
    'BEGIN { printf "crafted names (F) against ordinary ones (G): quarn %.3f s / %.3f s = %.2f\n", f, g, (g > 0 ? f / g : 0) }'
fi

exit $failed
