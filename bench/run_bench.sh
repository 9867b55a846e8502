#!/usr/bin/env bash
# Times quarn on generated logs against the tools its users would otherwise
# reach for (grep to count the lines, awk to sum them, rg, and cat as the
# floor of reading the file), on every CPU and pinned to fewer, and checks
# every report against the independent tally of bench/tally.awk.
#
# usage: bench/run_bench.sh [OPTION...] [LOG...]
#
#   --rounds N        timed rounds per log (default 7; take 15 or more with
#                     --compare when a difference of 3 % is to be judged)
#   --small           the log S alone (what CI runs, with --rounds 3)
#   --compare BEFORE AFTER
#                     time two quarn binaries in one run, as QUARN_BEFORE=BEFORE
#                     QUARN=AFTER do: every quarn row runs for both, the two
#                     back to back, the order of the two alternating and the
#                     order of the rows rotating from round to round
#   --quarn-only      time quarn alone (the awk tally still checks the report)
#   --cpus "1 2 7"    the CPU counts quarn is pinned to besides all CPUs; a
#                     count the machine does not have is skipped with a note
#   --stretch-size S  the size of the NUL stretch of Z (default 1G)
#   --list            list the logs and what they are, and end
#   --generate        make the logs that are missing, and end
#   -h, --help        this text
#
# LOG is a log below or a group of them; without one, A B C D E M are run:
#   odd     D D-lonecr D-crcrlf D-nul D-ctrlz  (an odd byte in every line)
#   areas   D-1000 D-1030 D-10000              (many areas in every chunk)
#   long    H Z                                (a line or a stretch of GiB)
#   memory  B BL                               (a list of 1,000,000 names)
#   aims    A B C D E and the four groups above
#   gz zst xz bz2  A, B and D in that format: A.gz B.gz D.gz, ...
#   compressed     the four formats' groups
# --list shows the logs. They are generated with fixed seeds into
# $QUARN_BENCH_DATA (default bench/data/) when missing; A to E take 3.5 GiB,
# the logs of the aims 6.6 GiB, all logs 10.5 GiB.
#
# A compressed log (A.gz, B.zst, D.xz, A.bz2, ...) is the plain log made
# by the format's own tool at its default level, kept beside it. Its rows
# are quarn on all CPUs, quarn on the plain log in one pass (1 CPU), and
# the format's own decoder to /dev/null (igzip -dc and zcat; zstd -dc;
# xz -dc; bzip2 -dc); its report is held against the tally of the plain
# log, and -r and an area list against quarn on the plain log.
#
# Per log and row (quarn on all CPUs, on 1, 2 and 7, grep, rg, rg on one
# CPU, awk, cat) it prints the median wall time, that per GiB, the spread of
# the rounds ((max - min) / median), the median CPU time (user + system, of
# all threads), the peak resident set, and the bytes read as a multiple of
# the log's size. Then: quarn's time against rg, grep and cat; the speed-up
# of the threads and their CPU time against one CPU; quarn's peak memory on
# all CPUs against the bound max(1.5 x one CPU, one CPU + 32 MiB); whether
# `quarn LOG -t` and the awk tally print the same bytes; and whether quarn
# on every CPU count gives the bytes and status of quarn on one CPU with -t,
# -r and an area list. With --compare it also gives, per quarn row, the
# medians of both binaries, their ratio (after / before) and the quartiles
# of the ratios of the rounds, each round's pair taken together: a
# difference stands out of the noise when both quartiles lie on one side
# of 1. It ends with the aims of the open issues, each naming the CPUs it
# assumes, for the logs that were run.
#
# Environment: QUARN (default build/quarn, a Release or RelWithDebInfo
# build); QUARN_BEFORE; QUARN_LOGGEN, QUARN_CRAFTED_LOG,
# QUARN_RANDOM_ORDER_LOG and QUARN_MEASURE (default: beside QUARN, else in
# build/); AWK (default awk); QUARN_BENCH_NO_INSTALL=1 keeps the script from
# installing ripgrep.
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

die() {
  echo "run_bench.sh: $*" >&2
  exit 2
}

# ---------------------------------------------------------------- the logs

all_logs=(A B C D E S M F G R RA R3 D-lonecr D-crcrlf D-nul D-ctrlz D-1000 D-1030 D-10000 H Z BL
  A.gz B.gz D.gz A.zst B.zst D.zst A.xz B.xz D.xz A.bz2 B.bz2 D.bz2)
compressed_bases=(A B D)
compressed_suffixes=(gz zst xz bz2)

# A compressed log is named by its plain log and the format's suffix.
is_compressed() { [[ $1 == *.* ]]; }
plain_of() { echo "${1%.*}"; }
suffix_of() { echo "${1##*.}"; }

# The format's own tool and its name, by suffix.
format_name() {
  case $1 in
    gz) echo gzip ;;
    zst) echo zstd ;;
    xz) echo xz ;;
    bz2) echo bzip2 ;;
    *) return 1 ;;
  esac
}
compress_command() {
  case $1 in
    gz) echo "gzip -c" ;;
    zst) echo "zstd -q -c" ;;
    xz) echo "xz -c" ;;
    bz2) echo "bzip2 -c" ;;
  esac
}

describe_log() {
  if is_compressed "$1"; then
    local base suffix
    base=$(plain_of "$1") suffix=$(suffix_of "$1")
    format_name "$suffix" >/dev/null && [[ " ${compressed_bases[*]} " == *" $base "* ]] || return 1
    echo "$base compressed by $(compress_command "$suffix") at its default level"
    return
  fi
  case $1 in
    A) echo "1 GiB, 20 % matching lines, 1,000 areas" ;;
    B) echo "1 GiB, 20 % matching lines, 1,000,000 areas" ;;
    C) echo "1 GiB, 2 % matching lines, 1,000 areas" ;;
    D) echo "256 MiB, every line matches, 100 areas" ;;
    E) echo "256 MiB, 20 % matching lines, 1,000 areas, CR LF line ends" ;;
    S) echo "64 MiB, 20 % matching lines, 1,000 areas" ;;
    M) echo "1 MiB, below the size that quarn scans on several threads" ;;
    F) echo "75 MiB, 20,000 names crafted to collide in a fixed-seed hash, 100 lines each" ;;
    G) echo "75 MiB, 20,000 ordinary names of the same kind, 100 lines each" ;;
    R) echo "0.93 GiB, 1,000,000 names, each once in each of 15 rounds of a random order" ;;
    RA) echo "R with -a and a list of 1,000 of its names" ;;
    R3) echo "2.8 GiB, as R with 3,000,000 names" ;;
    D-lonecr) echo "D with a lone CR in every line (the same lines and report)" ;;
    D-crcrlf) echo "D with every line ending in CR CR LF (the same lines and report)" ;;
    D-nul) echo "D with a NUL before every line feed (the same lines and report)" ;;
    D-ctrlz) echo "D with a Ctrl-Z inside every line" ;;
    D-1000 | D-1030 | D-10000) echo "256 MiB, every line matches, ${1#D-} areas" ;;
    H) echo "one line of 256 MiB, the phrase at its end" ;;
    Z) echo "$stretch_size of NUL bytes without a line feed, then one line" ;;
    BL) echo "B with -a and a list of 1,000,000 names, every second one of 2,000,000" ;;
    *) return 1 ;;
  esac
}

# The options of quarn_loggen for the logs it makes.
loggen_options() {
  local d_options="--size 256M --match-share 100 --areas 100 --seed 104"
  case $1 in
    A) echo "--size 1G --match-share 20 --areas 1000 --seed 101" ;;
    B) echo "--size 1G --match-share 20 --areas 1000000 --seed 102" ;;
    C) echo "--size 1G --match-share 2 --areas 1000 --seed 103" ;;
    D) echo "$d_options" ;;
    E) echo "--size 256M --match-share 20 --areas 1000 --crlf --seed 105" ;;
    S) echo "--size 64M --match-share 20 --areas 1000 --seed 106" ;;
    M) echo "--size 1M --match-share 20 --areas 1000 --seed 107" ;;
    D-lonecr) echo "$d_options --odd-byte lone-cr" ;;
    D-crcrlf) echo "$d_options --odd-byte cr-cr-lf" ;;
    D-nul) echo "$d_options --odd-byte nul-lf" ;;
    D-ctrlz) echo "$d_options --odd-byte ctrl-z" ;;
    D-1000 | D-1030 | D-10000) echo "--size 256M --match-share 100 --areas ${1#D-} --seed 110" ;;
    H) echo "--size 256M --huge-line --seed 111" ;;
    Z) echo "--size $stretch_size --nul-stretch --seed 112" ;;
    BL) loggen_options B ;;
    *) return 1 ;;
  esac
}

# The file a log id reads: some ids share one.
log_name() {
  if is_compressed "$1"; then
    echo "$(log_name "$(plain_of "$1")").log.$(suffix_of "$1")"
    return
  fi
  case $1 in
    RA) echo R ;;
    BL) echo B ;;
    Z) echo "Z-$stretch_size" ;;
    *) echo "$1" ;;
  esac
}

# The path of a log id's file.
log_path() {
  if is_compressed "$1"; then echo "$data_dir/$(log_name "$1")"; else echo "$data_dir/$(log_name "$1").log"; fi
}

# The area list quarn and the awk tally run with, if any.
list_name() {
  case $1 in
    RA) echo R.areas ;;
    BL) echo BL.areas ;;
  esac
}

# Lines of many MiB, which the awk tally gets cut by fold (see tally.awk).
has_long_lines() { [ "$1" = H ] || [ "$1" = Z ]; }

expand_group() {
  case $1 in
    odd) echo "D D-lonecr D-crcrlf D-nul D-ctrlz" ;;
    areas) echo "D-1000 D-1030 D-10000" ;;
    long) echo "H Z" ;;
    memory) echo "B BL" ;;
    aims) echo "A B C D E D-lonecr D-crcrlf D-nul D-ctrlz D-1000 D-1030 D-10000 H Z BL" ;;
    gz | zst | xz | bz2) printf '%s.'"$1"' ' "${compressed_bases[@]}" ;;
    compressed) for suffix in "${compressed_suffixes[@]}"; do expand_group "$suffix"; done ;;
    *) echo "$1" ;;
  esac
}

# The generator that makes a log, for the check that it is built.
generator_of() {
  is_compressed "$1" && { generator_of "$(plain_of "$1")"; return; }
  case $(log_name "$1") in
    F | G) echo "$crafted_log" ;;
    R | R3) echo "$random_order_log" ;;
    *) echo "$loggen" ;;
  esac
}

make_log() {
  local id=$1 path=$2
  if is_compressed "$id"; then
    local plain
    plain=$(log_path "$(plain_of "$id")")
    [ -s "$plain" ] || { echo "generating $plain ..."; make_log "$(plain_of "$id")" "$plain"; }
    # The command is split into words on purpose.
    # shellcheck disable=SC2046
    $(compress_command "$(suffix_of "$id")") "$plain" >"$path.part" || die "cannot make $path"
    mv "$path.part" "$path"
    return
  fi
  case $id in
    F | G)
      local crafted=()
      [ "$id" = G ] || crafted=(--crafted)
      "$crafted_log" "${crafted[@]}" --names 20000 --repeat 100 --out "$path.part" 2>"$path.info"
      ;;
    R | RA) "$random_order_log" --names 1000000 --rounds 15 --seed 108 --out "$path.part" 2>"$path.info" ;;
    R3) "$random_order_log" --names 3000000 --rounds 15 --seed 109 --out "$path.part" 2>"$path.info" ;;
    *)
      # The options are split into words on purpose.
      # shellcheck disable=SC2046
      "$loggen" $(loggen_options "$id") --out "$path.part" 2>"$path.info"
      ;;
  esac || { cat "$path.info" >&2; die "cannot make $path"; }
  mv "$path.part" "$path"
}

# The lists hold names of quarn_loggen's numbering (log_lines.h), every
# (N / K)-th of N, and depend on N and K alone.
make_list() {
  local id=$1 path=$2 names list_names
  case $id in
    RA) names=1000000 list_names=1000 ;;
    BL) names=2000000 list_names=1000000 ;;
  esac
  "$random_order_log" --names "$names" --rounds 0 --list "$path.part" --list-names "$list_names" \
    --out /dev/null 2>/dev/null
  mv "$path.part" "$path"
}

list_logs() {
  local id
  for id in "${all_logs[@]}"; do printf '  %-9s %s\n' "$id" "$(describe_log "$id")"; done
  exit 0
}

# ------------------------------------------------------------- the options

rounds=7
ids=()
quarn_only=no
cpu_counts=(1 2 7)
stretch_size=1G
list_only=no
generate_only=no
quarn=${QUARN:-$root_dir/build/quarn}
quarn_before=${QUARN_BEFORE:-}
while [ $# -gt 0 ]; do
  case $1 in
    --rounds)
      [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*$ ]] || usage
      rounds=$2
      shift 2
      ;;
    --small) ids+=(S); shift ;;
    --compare)
      [ $# -ge 3 ] || usage
      quarn_before=$2 quarn=$3
      shift 3
      ;;
    --quarn-only) quarn_only=yes; shift ;;
    --cpus)
      [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*( [1-9][0-9]*)*$ ]] || usage
      read -ra cpu_counts <<<"$2"
      shift 2
      ;;
    --stretch-size)
      [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*[KMG]?$ ]] || usage
      stretch_size=$2
      shift 2
      ;;
    --list) list_only=yes; shift ;;
    --generate) generate_only=yes; shift ;;
    -h | --help) usage ;;
    -*) echo "run_bench.sh: unknown option $1" >&2; usage ;;
    *)
      for id in $(expand_group "$1"); do
        describe_log "$id" >/dev/null || { echo "run_bench.sh: unknown log $id" >&2; usage; }
        ids+=("$id")
      done
      shift
      ;;
  esac
done
[ $list_only = no ] || list_logs
[ ${#ids[@]} -gt 0 ] || ids=(A B C D E M)
compare=no
[ -z "$quarn_before" ] || compare=yes

# Byte semantics for grep and awk; none of the other tools look at it.
export LC_ALL=C

# --------------------------------------------------------------- the tools

# A benchmark tool beside quarn, else in build/ (a quarn of another tree
# may come without them).
tool_path() {
  local beside
  beside=$(dirname "$quarn")/$1
  if [ ! -x "$beside" ] && [ -x "$root_dir/build/$1" ]; then echo "$root_dir/build/$1"; else echo "$beside"; fi
}
loggen=${QUARN_LOGGEN:-$(tool_path quarn_loggen)}
crafted_log=${QUARN_CRAFTED_LOG:-$(tool_path quarn_crafted_log)}
random_order_log=${QUARN_RANDOM_ORDER_LOG:-$(tool_path quarn_random_order_log)}
measure=${QUARN_MEASURE:-$(tool_path quarn_measure)}
awk_program=${AWK:-awk}
data_dir=${QUARN_BENCH_DATA:-$bench_dir/data}

check_tools() {
  local needed=("$quarn" "$measure") id tool
  [ $compare = no ] || needed+=("$quarn_before")
  for id in "${ids[@]}"; do
    [ -s "$(log_path "$id")" ] || needed+=("$(generator_of "$id")")
    [ -z "$(list_name "$id")" ] || [ -s "$data_dir/$(list_name "$id")" ] ||
      needed+=("$random_order_log")
  done
  for tool in "${needed[@]}"; do
    if [ ! -x "$tool" ]; then
      echo "run_bench.sh: $tool is missing; build it first:" >&2
      echo "  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j\"\$(nproc)\"" >&2
      exit 2
    fi
  done
  command -v "$awk_program" >/dev/null || die "no $awk_program"
  command -v taskset >/dev/null || die "no taskset"
  command -v fold >/dev/null || die "no fold"
  local suffix decoder
  for id in "${ids[@]}"; do
    is_compressed "$id" || continue
    suffix=$(suffix_of "$id")
    [ -s "$(log_path "$id")" ] || command -v "$(format_name "$suffix")" >/dev/null ||
      die "no $(format_name "$suffix") to make $(log_path "$id")"
    [ $quarn_only = no ] || continue
    decoder=$(format_name "$suffix")
    [ "$suffix" != gz ] || decoder="zcat"
    command -v "$decoder" >/dev/null || die "no $decoder"
  done
  have_igzip=no
  if command -v igzip >/dev/null; then
    have_igzip=yes
  elif [[ " ${ids[*]} " == *.gz* ]] && [ $quarn_only = no ]; then
    echo "note: igzip (Debian's isal) is not installed; the gzip logs are timed beside zcat alone"
  fi
}

# The library that decodes gzip in a binary: ISA-L where it links libisal,
# else zlib (the static builds).
gzip_library_of() {
  # Each output taken whole: under pipefail, a grep -q that stops reading
  # early fails its pipeline.
  if command -v readelf >/dev/null && grep -q 'NEEDED.*libisal' <<<"$(readelf -d "$1" 2>/dev/null)"; then
    echo ISA-L
  elif command -v ldd >/dev/null && grep -q libisal <<<"$(ldd "$1" 2>/dev/null)"; then
    echo ISA-L
  else
    echo zlib
  fi
}

# Sets have_rg; installs ripgrep when it may.
find_rg() {
  have_rg=yes
  command -v rg >/dev/null && return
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
}

check_tools
[ $quarn_only = yes ] || find_rg

# ---------------------------------------------------------------- the CPUs

# The CPUs this script may run on, in order, from its affinity mask.
allowed_cpus() {
  local list range
  list=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status 2>/dev/null)
  if [ -z "$list" ]; then
    seq 0 $(($(nproc) - 1))
    return
  fi
  for range in ${list//,/ }; do
    if [[ $range == *-* ]]; then seq "${range%-*}" "${range#*-}"; else echo "$range"; fi
  done
}

mapfile -t cpus < <(allowed_cpus)
cpu_total=${#cpus[@]}

cpus_text() { [ "$1" = 1 ] && echo "1 CPU" || echo "$1 CPUs"; }

# The first N CPUs of the mask, as taskset takes them.
cpu_list() {
  local IFS=,
  echo "${cpus[*]:0:$1}"
}

# The pinned rows: the counts below the machine's; a count equal to it is
# the row of all CPUs, and a larger one cannot be had. One CPU, the one-pass
# scan, is the measure of the others and always among them.
pinned_counts=()
cpu_notes=()
[ "$cpu_total" -lt 2 ] || [[ " ${cpu_counts[*]} " == *" 1 "* ]] || cpu_counts=(1 "${cpu_counts[@]}")
for count in "${cpu_counts[@]}"; do
  if [ "$count" -lt "$cpu_total" ]; then
    pinned_counts+=("$count")
  elif [ "$count" -eq "$cpu_total" ]; then
    cpu_notes+=("$(cpus_text "$count") are all of this machine's: the row of all CPUs stands for them")
  else
    cpu_notes+=("$(cpus_text "$count") asked, this machine has $cpu_total: the $count-CPU rows are skipped")
  fi
done

# The row of quarn on N CPUs, empty when there is none.
row_on() {
  local binary=$1 count=$2 pinned
  [ "$count" != "$cpu_total" ] || { echo "$binary:all"; return; }
  for pinned in "${pinned_counts[@]}"; do
    [ "$pinned" != "$count" ] || { echo "$binary:$count"; return; }
  done
}

# ---------------------------------------------------------------- the rows

# A row is one command timed on the log: q:all, q:1, q:2 ... for quarn on all
# CPUs or pinned, b:... the same for the binary before, and grep, rg, rg1
# (rg on one CPU), awk and cat. A compressed log has q:all (and b:all),
# plain1 (quarn on the plain log, one CPU: the one pass whose memory is the
# measure of the decoding's) and the format's own decoders: igzip and zcat,
# zstd, xz, bzip2. A unit is a list of rows timed back to back: each quarn
# count with its before row, or one other row.
set_rows() {
  local count
  quarn_rows=(all "${pinned_counts[@]}")
  is_compressed "$id" && quarn_rows=(all)
  rows=()
  units=()
  for count in "${quarn_rows[@]}"; do
    rows+=("q:$count")
    if [ $compare = yes ]; then
      rows+=("b:$count")
      units+=("q:$count b:$count")
    else
      units+=("q:$count")
    fi
  done
  local others=()
  if is_compressed "$id"; then
    others=(plain1)
    if [ $quarn_only = no ]; then
      case $(suffix_of "$id") in
        gz) [ "$have_igzip" = no ] || others+=(igzip); others+=(zcat) ;;
        zst) others+=(zstd) ;;
        xz) others+=(xz) ;;
        bz2) others+=(bzip2) ;;
      esac
    fi
  elif [ $quarn_only = no ]; then
    others=(grep rg rg1 awk cat)
    [ "$have_rg" = yes ] || others=(grep awk cat)
  fi
  rows+=("${others[@]}")
  units+=("${others[@]}")
}

describe_row() {
  local row=$1 name suffix=""
  case $row in
    q:* | b:*)
      if [ $compare = yes ]; then
        [ "${row%%:*}" = q ] && suffix=" (after)" || suffix=" (before)"
      fi
      case ${row#*:} in
        all) name="quarn all CPUs" ;;
        1) name="quarn 1 CPU" ;;
        *) name="quarn ${row#*:} CPUs" ;;
      esac
      echo "$name$suffix"
      ;;
    rg1) echo "rg 1 CPU" ;;
    grep) echo "grep -F -c" ;;
    rg) echo "rg -c -F" ;;
    awk) has_long_lines "$id" && echo "fold | awk tally.awk" || echo "awk -f tally.awk" ;;
    cat) echo "cat" ;;
    plain1) echo "quarn plain log, 1 CPU" ;;
    igzip | zstd | xz | bzip2) echo "$row -dc" ;;
    zcat) echo "zcat" ;;
  esac
}

# Sets command_line to the command of a row on the log $log. quarn runs with
# -t, after -a and the log's area list when it has one.
set_command() {
  local row=$1 binary=$quarn
  local quarn_options=(-t)
  [ -z "$area_list" ] || quarn_options=("-a$area_list" -t)
  command_line=()
  case $row in
    q:* | b:*)
      [ "${row%%:*}" = q ] || binary=$quarn_before
      [ "${row#*:}" = all ] || command_line=(taskset -c "$(cpu_list "${row#*:}")")
      command_line+=("$binary" "$log" "${quarn_options[@]}")
      ;;
    grep) command_line=(grep -F -c 'new messages in' "$log") ;;
    rg) command_line=(rg -c -F 'new messages in' "$log") ;;
    rg1) command_line=(taskset -c "$(cpu_list 1)" rg -c -F 'new messages in' "$log") ;;
    awk)
      if has_long_lines "$id"; then
        # shellcheck disable=SC2016
        command_line=(sh -c 'fold -b -w 522240 "$1" | "$2" -v area_list="$3" -f "$4"' sh
          "$log" "$awk_program" "$area_list" "$bench_dir/tally.awk")
      else
        command_line=("$awk_program" -v area_list="$area_list" -f "$bench_dir/tally.awk" "$log")
      fi
      ;;
    cat) command_line=(cat "$log") ;;
    plain1) command_line=(taskset -c "$(cpu_list 1)" "$quarn" "$plain_log" "${quarn_options[@]}") ;;
    igzip | zstd | xz | bzip2) command_line=("$row" -dc "$log") ;;
    zcat) command_line=(zcat "$log") ;;
  esac
}

# Where a row's output goes while it is timed. grep and rg write to a
# regular file: both stop at the first match when their output is /dev/null.
timed_output() {
  case $1 in
    q:* | b:* | cat | plain1 | igzip | zcat | zstd | xz | bzip2) echo /dev/null ;;
    *) echo "$work_dir/${1//:/_}.timed" ;;
  esac
}

# The status a row must end with: grep and rg give 1 for no match.
status_ok() {
  case $1 in
    grep | rg | rg1) [ "$2" -le 1 ] ;;
    *) [ "$2" -eq 0 ] ;;
  esac
}

# Runs a row once under quarn_measure with its standard output in $2 and
# appends "wall cpu rss_kib read_bytes" to its figures; a failure is told.
measure_row() {
  local row=$1 out=$2 wall user sys rss status read_bytes
  set_command "$row"
  read -r wall user sys rss status read_bytes _ <<<"$("$measure" -o "$out" "${command_line[@]}")"
  if ! status_ok "$row" "$status"; then
    echo "   $(describe_row "$row") failed with status $status"
    failed=1
  fi
  echo "$wall $(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.6f", u + s }') $rss $read_bytes" \
    >>"$work_dir/${row//:/_}.figures"
}

# -------------------------------------------------------------- the figures

# "median min q1 q3 max" of the numbers on standard input.
spread_of() {
  sort -g | awk '
    function at(p,    h, i) { h = (NR - 1) * p; i = int(h); return v[i + 1] + (h - i) * (v[i + 2] - v[i + 1]) }
    { v[NR] = $1 }
    END { if (NR == 0) { print "0 0 0 0 0"; exit } v[NR + 1] = v[NR]; print at(0.5), v[1], at(0.25), at(0.75), v[NR] }'
}

# A column of a row's figures: 1 wall, 2 cpu, 3 rss, 4 read bytes.
column_of() { awk -v c="$2" '{ print $c }' "$work_dir/${1//:/_}.figures"; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# The figures kept per log and row for the lines that compare logs, and
# the size of each log.
declare -A wall_of cpu_of rss_of read_of size_of window_of

print_table() {
  local row median min q1 q3 max cpu rss reads
  printf '   %-26s %9s %9s %8s %8s %9s %9s\n' row "median s" "s/GiB" "spread%" "CPU s" "peak MiB" "read/size"
  for row in "${rows[@]}"; do
    read -r median min q1 q3 max <<<"$(column_of "$row" 1 | spread_of)"
    read -r cpu _ <<<"$(column_of "$row" 2 | spread_of)"
    read -r _ _ _ _ rss <<<"$(column_of "$row" 3 | spread_of)"
    read -r reads _ <<<"$(column_of "$row" 4 | spread_of)"
    wall_of[$id/$row]=$median cpu_of[$id/$row]=$cpu rss_of[$id/$row]=$rss read_of[$id/$row]=$reads
    awk -v c="$(describe_row "$row")" -v m="$median" -v lo="$min" -v hi="$max" -v cpu="$cpu" \
      -v r="$rss" -v rd="$reads" -v b="$plain_bytes" -v s="$([ "$row" = plain1 ] && echo "$plain_bytes" || echo "$bytes")" 'BEGIN {
        printf "   %-26s %9.3f %9.3f %8.1f %8.3f %9.1f %9s\n", c, m, m * 1073741824 / b,
          (m > 0 ? (hi - lo) / m * 100 : 0), cpu, r / 1024, (rd < 0 ? "-" : sprintf("%.2f", rd / s)) }'
  done
}

# Per quarn row: the two medians, their ratio, and the quartiles of the
# ratios of the rounds, after / before, each round's pair taken together.
print_comparison() {
  local count after before ratios verdict
  echo "   after / before, $rounds rounds; the pair of each round back to back, its order alternating:"
  printf '   %-16s %9s %9s %7s   %-31s %7s %8s  %s\n' row "before s" "after s" ratio \
    "rounds: min  q1  median  q3  max" "CPU" "peak" verdict
  for count in "${quarn_rows[@]}"; do
    after=q:$count before=b:$count
    ratios=$(paste "$work_dir/${after//:/_}.figures" "$work_dir/${before//:/_}.figures" |
      awk '{ print ($5 > 0 ? $1 / $5 : 0) }' | spread_of)
    read -r median min q1 q3 max <<<"$ratios"
    verdict=level
    awk -v q="$q3" 'BEGIN { exit !(q < 1) }' && verdict=faster
    awk -v q="$q1" 'BEGIN { exit !(q > 1) }' && verdict=slower
    awk -v n="$(describe_row "q:$count" | sed 's/ (after)//')" -v b="${wall_of[$id/$before]}" \
      -v a="${wall_of[$id/$after]}" -v s="$min $q1 $median $q3 $max" \
      -v cb="${cpu_of[$id/$before]}" -v ca="${cpu_of[$id/$after]}" \
      -v rb="${rss_of[$id/$before]}" -v ra="${rss_of[$id/$after]}" -v v="$verdict" 'BEGIN {
        split(s, r, " ")
        printf "   %-16s %9.3f %9.3f %7.3f   %5.3f %5.3f %5.3f %5.3f %5.3f %7.3f %8.3f  %s\n", n, b, a,
          (b > 0 ? a / b : 0), r[1], r[2], r[3], r[4], r[5], (cb > 0 ? ca / cb : 0),
          (rb > 0 ? ra / rb : 0), v }'
  done
  echo "   (ratio: of the medians; CPU and peak: after / before of the CPU time and peak memory;"
  echo "    faster or slower when both quartiles of the rounds' ratios lie on that side of 1)"
}

# Time, CPU time and memory of the threads against one CPU, for one binary.
print_threads() {
  local binary=$1 label=$2 one=$1:1 count row speedups="" cpu_times="" bound
  [ "$cpu_total" -gt 1 ] || one=$binary:all
  for count in all "${pinned_counts[@]}"; do
    [ "$count" != 1 ] && [ "$cpu_total" -gt 1 ] || continue
    row=$binary:$count
    speedups="$speedups, ${count/all/all $cpu_total} $(ratio "${wall_of[$id/$one]}" "${wall_of[$id/$row]}")"
    cpu_times="$cpu_times, ${count/all/all $cpu_total} $(ratio "${cpu_of[$id/$row]}" "${cpu_of[$id/$one]}")"
  done
  if [ -n "$speedups" ]; then
    echo "   ${label}speed-up, 1 CPU / N CPUs:${speedups#,}"
    echo "   ${label}CPU time, N CPUs / 1 CPU:${cpu_times#,}"
  fi
  bound=$(awk -v o="${rss_of[$id/$one]}" 'BEGIN { b = 1.5 * o; if (o + 32768 > b) b = o + 32768; print b }')
  awk -v a="${rss_of[$id/$binary:all]}" -v o="${rss_of[$id/$one]}" -v b="$bound" -v l="$label" \
    -v n="$cpu_total" 'BEGIN {
      printf "   %speak memory: all %d CPUs %.1f MiB, 1 CPU %.1f MiB (all / one %.2f); bound max(1.5 x one, one + 32 MiB) %.1f MiB: %s\n",
        l, n, a / 1024, o / 1024, (o > 0 ? a / o : 0), b / 1024, (a <= b ? "within" : "OVER") }'
}

print_against_tools() {
  local ratios="" other
  [ $quarn_only = no ] || return 0
  for other in rg grep cat; do
    [ -n "${wall_of[$id/$other]:-}" ] || continue
    ratios="$ratios, quarn/$other $(ratio "${wall_of[$id/q:all]}" "${wall_of[$id/$other]}")"
  done
  [ -z "${wall_of[$id/rg1]:-}" ] ||
    ratios="$ratios, quarn 1 CPU/rg 1 CPU $(ratio "${wall_of[$id/$(row_on q 1)]}" "${wall_of[$id/rg1]}")"
  echo "   against the tools (all CPUs unless named):${ratios#,}"
  local lines
  lines="grep -c: $(cat "$work_dir/grep.out")"
  [ ! -s "$work_dir/rg.out" ] || lines="$lines, rg -c: $(cat "$work_dir/rg.out")"
  echo "   lines with the phrase: $lines"
}

# ---------------------------------------------------------------- the checks

# The awk tally of the log, which every report of quarn is held against;
# the warm-up makes it unless only quarn is timed.
run_tally() {
  # A compressed log is held against the tally of its plain log, made once
  # a run.
  local cached kept=$log
  cached=$work_dir/$(basename "$plain_log").tally
  if [ ! -s "$cached" ]; then
    log=$plain_log
    set_command awk
    log=$kept
    "${command_line[@]}" >"$cached"
  fi
  cp "$cached" "$work_dir/tally.out"
}

check_against_tally() {
  local binary=$1 label=$2
  if cmp -s "$work_dir/$binary.warm" "$work_dir/tally.out"; then
    echo "   ${label}quarn -t vs tally.awk: EQUAL ($(wc -l <"$work_dir/tally.out") lines)"
  else
    echo "   ${label}quarn -t vs tally.awk: DIFFERENT; first differing lines (< quarn, > awk):"
    diff "$work_dir/$binary.warm" "$work_dir/tally.out" | head -n 20 | sed 's/^/     /' || true
    failed=1
  fi
}

# The area list of the agreement checks: the log's own, else every third
# area of the log and a name that it does not hold.
agreement_list() {
  if [ -n "$area_list" ]; then
    echo "$area_list"
    return
  fi
  "$quarn" "$log" -r | awk 'NR % 3 == 1 && NF == 2 { print $2 } END { print "NOT.IN.THE.LOG" }' \
    >"$work_dir/areas.lst"
  echo "$work_dir/areas.lst"
}

# Runs quarn (a binary path, CPUs: "all" or a count) with options and keeps
# both streams and the status under a name.
run_kept() {
  local name=$1 binary=$2 count=$3
  shift 3
  local pin=()
  [ "$count" = all ] || pin=(taskset -c "$(cpu_list "$count")")
  local status=0
  "${pin[@]}" "$binary" "$log" "$@" >"$work_dir/$name.out" 2>"$work_dir/$name.err" || status=$?
  echo "$status" >"$work_dir/$name.status"
}

same_run() {
  cmp -s "$work_dir/$1.out" "$work_dir/$2.out" && cmp -s "$work_dir/$1.err" "$work_dir/$2.err" &&
    cmp -s "$work_dir/$1.status" "$work_dir/$2.status"
}

# quarn on every CPU count against quarn on one CPU, and with --compare the
# binary after against the one before, for -t, -r and an area list: the same
# bytes on both streams and the same status.
check_agreement() {
  local list options count verdict="EQUAL" against="EQUAL"
  list=$(agreement_list)
  # The options are split into words on purpose.
  for options in "-t" "-r" "-a$list -t"; do
    # shellcheck disable=SC2086
    run_kept one "$quarn" 1 $options
    for count in all "${pinned_counts[@]}"; do
      [ "$count" != 1 ] || continue
      # shellcheck disable=SC2086
      run_kept many "$quarn" "$count" $options
      if ! same_run many one && [ "$verdict" = EQUAL ]; then
        verdict="DIFFERENT for ${options/#-a*/-a list -t} on $count CPUs (status $(cat "$work_dir/many.status") vs $(cat "$work_dir/one.status"))"
        failed=1
      fi
    done
    [ $compare = yes ] || continue
    for count in all 1; do
      # shellcheck disable=SC2086
      run_kept after "$quarn" "$count" $options
      # shellcheck disable=SC2086
      run_kept before "$quarn_before" "$count" $options
      if ! same_run after before && [ "$against" = EQUAL ]; then
        against="DIFFERENT for ${options/#-a*/-a list -t} on $count CPUs (status $(cat "$work_dir/after.status") vs $(cat "$work_dir/before.status"))"
        failed=1
      fi
    done
  done
  echo "   every CPU count vs one CPU (-t, -r, -a list): $verdict"
  [ $compare = no ] || echo "   after vs before, all CPUs and one (-t, -r, -a list): $against"
}

# A compressed log against its plain log, quarn on all CPUs against one
# CPU, for -t, -r and an area list: the same bytes on both streams and the
# same status; with --compare the binary after against the one before.
check_compressed_agreement() {
  local list options binary verdict="EQUAL" against="EQUAL" kept=$log
  log=$plain_log
  list=$(agreement_list)
  log=$kept
  for options in "-t" "-r" "-a$list -t"; do
    log=$plain_log
    # shellcheck disable=SC2086
    run_kept plain "$quarn" 1 $options
    log=$kept
    for binary in q b; do
      [ $binary = q ] || [ $compare = yes ] || continue
      # shellcheck disable=SC2086
      run_kept "$binary" "$([ $binary = q ] && echo "$quarn" || echo "$quarn_before")" all $options
    done
    if ! same_run q plain && [ "$verdict" = EQUAL ]; then
      verdict="DIFFERENT for ${options/#-a*/-a list -t} (status $(cat "$work_dir/q.status") vs $(cat "$work_dir/plain.status"))"
      failed=1
    fi
    if [ $compare = yes ] && ! same_run q b && [ "$against" = EQUAL ]; then
      against="DIFFERENT for ${options/#-a*/-a list -t} (status $(cat "$work_dir/q.status") vs $(cat "$work_dir/b.status"))"
      failed=1
    fi
  done
  echo "   all CPUs vs the plain log on one CPU (-t, -r, -a list): $verdict"
  [ $compare = no ] || echo "   after vs before, all CPUs (-t, -r, -a list): $against"
}

# quarn on a compressed log against the format's own decoders, in time and
# CPU time, and its peak memory against the plain log's one pass.
print_against_decoders() {
  local binary=$1 label=$2 row ratios=""
  for row in "${rows[@]}"; do
    case $row in
      igzip | zcat | zstd | xz | bzip2)
        ratios="$ratios, quarn/$(describe_row "$row") $(ratio "${wall_of[$id/$binary:all]}" "${wall_of[$id/$row]}") (CPU $(ratio "${cpu_of[$id/$binary:all]}" "${cpu_of[$id/$row]}"))"
        ;;
    esac
  done
  [ -z "$ratios" ] || echo "   ${label}against the decoder (all CPUs):${ratios#,}"
  awk -v a="${rss_of[$id/$binary:all]}" -v o="${rss_of[$id/plain1]}" -v w="${window_of[$id]}" \
    -v l="$label" 'BEGIN { b = o + 32768 + w
      printf "   %speak memory: %.1f MiB, the plain log in one pass %.1f MiB; bound one pass + 32 MiB + window %.1f MiB: %s\n",
        l, a / 1024, o / 1024, b / 1024, (a <= b ? "within" : "OVER") }'
}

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
  strace -f -qq -e trace=clone,clone3,exit -o "$work_dir/strace" "$quarn" "$log" \
    "${options[@]}" >/dev/null 2>&1 || true
  awk '/clone3?(\(| resumed>).* = [0-9]+$/ { started++; if (++running > most) most = running }
       / exit\(/ { running-- }
       END { printf "%d at once, %d started", most + 1, started }' "$work_dir/strace"
}

# ------------------------------------------------------------ one log's run

# The memory the format's decoder may keep for a log beside the scan's, in
# KiB, as the tools tell it: a zstd frame's window, an xz stream's largest
# dictionary; 0 for gzip and bzip2, whose windows are small.
decoder_window_kib() {
  case $(suffix_of "$id") in
    zst) zstd -lv "$log" 2>/dev/null |
      sed -n 's/^Window Size:.*(\([0-9]*\) B).*/\1/p' | awk '$1 > m { m = $1 } END { print int(m / 1024) }' ;;
    xz) xz --robot -lvv "$log" 2>/dev/null | grep -o 'dict=[0-9]*[KMG]\{0,1\}i\{0,1\}B\{0,1\}' |
      awk -F= '{ v = $2 + 0; u = $2; sub(/^[0-9]+/, "", u)
                 k = (u ~ /^G/) ? v * 1048576 : (u ~ /^M/) ? v * 1024 : (u ~ /^K/) ? v : v / 1024
                 if (k > m) m = k } END { print int(m) }' ;;
    *) echo 0 ;;
  esac
}

prepare_log() {
  log=$(log_path "$id")
  plain_log=$log
  is_compressed "$id" && plain_log=$(log_path "$(plain_of "$id")")
  area_list=""
  local list
  list=$(list_name "$id")
  if [ -n "$list" ]; then
    area_list=$data_dir/$list
    [ -s "$area_list" ] || make_list "$id" "$area_list"
  fi
  if [ ! -s "$log" ]; then
    echo
    echo "generating $log ..."
    make_log "$id" "$log"
  fi
  bytes=$(wc -c <"$log")
  size_of[$id]=$bytes
  plain_bytes=$bytes
  if is_compressed "$id"; then
    plain_bytes=$(wc -c <"$plain_log")
    window_of[$id]=$(decoder_window_kib)
  fi
}

print_log_header() {
  echo
  echo "== $id: $(describe_log "$id")"
  echo "   $log, $(awk -v b="$bytes" 'BEGIN { printf "%.3f GiB", b / 1073741824 }')"
  if is_compressed "$id"; then
    awk -v b="$bytes" -v p="$plain_bytes" -v w="${window_of[$id]}" 'BEGIN {
      printf "   %.3f GiB decompressed (%.1f %% of it), the decoder'"'"'s window %.1f MiB; s/GiB below are of the decompressed bytes\n",
        p / 1073741824, b * 100 / p, w / 1024 }'
    [ "$(suffix_of "$id")" != gz ] || echo "   quarn decodes gzip with $(gzip_library_of "$quarn")"
  fi
  [ -z "$area_list" ] || echo "   area list: $area_list, $(wc -l <"$area_list") names"
  [ ! -s "$plain_log.info" ] || sed 's/^/   /' "$plain_log.info"
  echo "   $(uptime | sed 's/.*load average/load average/')"
  echo "   quarn threads: $(threads_used) (of $cpu_total CPUs)"
}

# The warm-up brings the log into the page cache and gives the outputs that
# are checked; its figures are dropped.
warm_up() {
  local row out
  for row in "${rows[@]}"; do
    case $row in
      q:all | b:all) out=$work_dir/${row%%:*}.warm ;;
      grep | rg) out=$work_dir/$row.out ;;
      awk) out=$work_dir/tally.out ;;
      *) out=/dev/null ;;
    esac
    measure_row "$row" "$out"
    : >"$work_dir/${row//:/_}.figures"
  done
  if [ $quarn_only = yes ] || is_compressed "$id"; then run_tally; fi
}

timed_rounds() {
  local round k unit count=${#units[@]} members row
  for ((round = 0; round < rounds; round++)); do
    for ((k = 0; k < count; k++)); do
      unit=${units[$(((round + k) % count))]}
      read -ra members <<<"$unit"
      if ((round % 2 == 1)) && [ ${#members[@]} -eq 2 ]; then members=("${members[1]}" "${members[0]}"); fi
      for row in "${members[@]}"; do measure_row "$row" "$(timed_output "$row")"; done
    done
  done
}

run_log() {
  prepare_log
  set_rows
  print_log_header
  rm -f "$work_dir"/*.out
  warm_up
  timed_rounds
  print_table
  [ $compare = no ] || print_comparison
  if is_compressed "$id"; then
    print_against_decoders q "$([ $compare = no ] || echo "after: ")"
    [ $compare = no ] || print_against_decoders b "before: "
    check_against_tally q "$([ $compare = no ] || echo "after: ")"
    [ $compare = no ] || check_against_tally b "before: "
    check_compressed_agreement
    return
  fi
  print_against_tools
  if [ $compare = yes ]; then
    print_threads q "after: "
    print_threads b "before: "
  else
    print_threads q ""
  fi
  if [ $compare = yes ]; then
    check_against_tally q "after: "
    check_against_tally b "before: "
  else
    check_against_tally q ""
  fi
  check_agreement
}

# ---------------------------------------------------------------- the aims

# A figure of the aims: the value of an expression over the medians, for
# the binary after and, with --compare, before; empty when a figure is
# missing. The expression names the figures of print_table as KIND:LOG/ROW,
# KIND one of wall, cpu, rss and read (a row of q: is read as b: for the
# binary before), and a log's size in bytes as size:LOG.
aim_value() {
  local binary=$1 expression=$2 term key value
  for term in $(grep -oE '(wall|cpu|rss|read|size|window):[^ ()]+' <<<"$expression"); do
    key=${term#*:}
    key=${key/\/q:/\/$binary:}
    case $term in
      wall:*) value=${wall_of[$key]:-} ;;
      cpu:*) value=${cpu_of[$key]:-} ;;
      rss:*) value=${rss_of[$key]:-} ;;
      read:*) value=${read_of[$key]:-} ;;
      size:*) value=${size_of[$key]:-} ;;
      window:*) value=${window_of[$key]:-} ;;
    esac
    [ -n "$value" ] && [ "$value" != -1 ] || return 0
    expression=${expression/"$term"/$value}
  done
  awk "BEGIN { printf \"%.2f\", $expression }"
}

# One line of the aims: its text, the expression and the aim as a
# comparison with a number.
aim() {
  local text=$1 expression=$2 goal=$3 after before met
  after=$(aim_value q "$expression")
  [ -n "$after" ] || return 0
  met=$(awk -v v="$after" -v g="${goal#* }" -v o="${goal%% *}" \
    'BEGIN { print ((o == "<=" && v <= g) || (o == "<" && v < g) || (o == ">=" && v >= g) ? "met" : "not met") }')
  if [ $compare = yes ]; then
    before=$(aim_value b "$expression")
    printf '   %-66s %5s -> %5s (aim %s: %s)\n' "$text" "$before" "$after" "$goal" "$met"
  else
    printf '   %-66s %5s (aim %s: %s)\n' "$text" "$after" "$goal" "$met"
  fi
  aims_shown=yes
}

# The memory bound on all CPUs, as a multiple of the bound: at most 1.
memory_aim() {
  local text=$1 id=$2 binary after before
  [ -n "${rss_of[$id/q:all]:-}" ] && [ -n "${rss_of[$id/q:1]:-}" ] || return 0
  aim "$text" "rss:$id/q:all / ((rss:$id/q:1 * 1.5 > rss:$id/q:1 + 32768) ? rss:$id/q:1 * 1.5 : rss:$id/q:1 + 32768)" "<= 1"
}

print_aims() {
  local all=$cpu_total seven two=2
  aims_shown=no
  seven=$(row_on q 7) two=$(row_on q 2)
  echo
  echo "== aims of the open issues, from the medians above (each line names the CPUs it assumes)"
  [ -z "$two" ] ||
    aim "D, 1 and 2 CPUs: quarn 1 CPU / 2 CPUs" "wall:D/q:1 / wall:D/$two" ">= 1.8"
  aim "D, all $all CPUs: quarn / cat" "wall:D/q:all / wall:D/cat" "<= 0.8"
  aim "A, all $all CPUs and 1: CPU time all / one" "cpu:A/q:all / cpu:A/q:1" "<= 1.15"
  aim "D, all $all CPUs and 1: CPU time all / one" "cpu:D/q:all / cpu:D/q:1" "<= 1.15"
  aim "E against A, 1 CPU: quarn s per GiB, E / A" \
    "(wall:E/q:1 / size:E) / (wall:A/q:1 / size:A)" "<= 1.1"
  aim "A, 1 CPU: quarn / rg" "wall:A/q:1 / wall:A/rg1" "< 1"
  aim "C, 1 CPU: quarn / rg" "wall:C/q:1 / wall:C/rg1" "< 1"
  aim "E, 1 CPU: quarn / rg" "wall:E/q:1 / wall:E/rg1" "< 1"
  aim "B, all $all CPUs: quarn / rg -c" "wall:B/q:all / wall:B/rg" "<= 0.4"
  [ -z "$seven" ] || [ "$seven" = q:all ] ||
    aim "B, all $all CPUs against 7: quarn all / 7 CPUs" "wall:B/q:all / wall:B/$seven" "< 1"
  local odd
  for odd in D-lonecr D-crcrlf D-nul D-ctrlz; do
    aim "$odd against D, 1 CPU: quarn $odd / D" "wall:$odd/q:1 / wall:D/q:1" "<= 1.5"
  done
  if [ -n "$seven" ]; then
    aim "D-1030 against D-1000, 7 CPUs: quarn" "wall:D-1030/$seven / wall:D-1000/$seven" "<= 1.15"
    aim "D-10000 against D-1000, 7 CPUs: quarn" "wall:D-10000/$seven / wall:D-1000/$seven" "<= 1.5"
  fi
  aim "H, all $all CPUs against 1: quarn all / 1 CPU" "wall:H/q:all / wall:H/q:1" "<= 1"
  aim "Z, all $all CPUs: bytes read / log size" "read:Z/q:all / size:Z" "<= 2"
  [ -z "$seven" ] || [ "$seven" = q:all ] ||
    aim "Z, 7 CPUs: bytes read / log size" "read:Z/$seven / size:Z" "<= 2"
  memory_aim "BL, all $all CPUs: peak memory / max(1.5 x 1 CPU, 1 CPU + 32 MiB)" BL
  memory_aim "B, all $all CPUs: peak memory / max(1.5 x 1 CPU, 1 CPU + 32 MiB)" B
  local base suffix log_id gzip_library decoder
  gzip_library=$(gzip_library_of "$quarn")
  for suffix in "${compressed_suffixes[@]}"; do
    for base in "${compressed_bases[@]}"; do
      log_id=$base.$suffix
      decoder=$(format_name "$suffix")
      if [ "$suffix" = gz ]; then
        decoder="zcat"
        [ "$gzip_library" != ISA-L ] || decoder="igzip"
      fi
      aim "$log_id, all $all CPUs: quarn / $(describe_row "$decoder")" "wall:$log_id/q:all / wall:$log_id/$decoder" "<= 1.15"
    done
  done
  for suffix in "${compressed_suffixes[@]}"; do
    for base in "${compressed_bases[@]}"; do
      log_id=$base.$suffix
      aim "$log_id, all $all CPUs: peak memory / (1 pass of $base + 32 MiB + window)" \
        "rss:$log_id/q:all / (rss:$log_id/plain1 + 32768 + window:$log_id)" "<= 1"
    done
  done
  [ $aims_shown = yes ] || echo "   (none of their logs was run)"
}

# ---------------------------------------------------------------- the run

mkdir -p "$data_dir"
if [ $generate_only = yes ]; then
  for id in "${ids[@]}"; do prepare_log; done
  exit 0
fi

work_dir=$(mktemp -d)
trap 'rm -rf "$work_dir"' EXIT

echo "quarn benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $cpu_total CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -n 1)"
echo "quarn:   $quarn"
[ $compare = no ] || echo "before:  $quarn_before"
echo "awk:     $(readlink -f "$(command -v "$awk_program")")"
echo "grep:    $(grep --version | head -n 1)"
[ "${have_rg:-no}" = no ] || echo "rg:      $(rg --version 2>/dev/null | head -n 1)"
echo "rounds:  $rounds, the order of the rows rotated each round; times are medians"
if [ ${#pinned_counts[@]} -eq 0 ]; then
  echo "pinned:  none"
else
  counts=${pinned_counts[*]}
  counts=${counts// /, }
  [ ${#pinned_counts[@]} -lt 2 ] || counts="${counts%, *} and ${counts##*, }"
  echo "pinned:  to $counts CPU$([ "$counts" = 1 ] || echo s) (taskset -c, the first CPUs of the affinity mask)"
fi
for note in "${cpu_notes[@]}"; do echo "note:    $note"; done

failed=0
for id in "${ids[@]}"; do run_log; done

if [ -n "${wall_of[F/q:all]:-}" ] && [ -n "${wall_of[G/q:all]:-}" ]; then
  echo
  awk -v f="${wall_of[F/q:all]}" -v g="${wall_of[G/q:all]}" \
    'BEGIN { printf "crafted names (F) against ordinary ones (G): quarn %.3f s / %.3f s = %.2f\n", f, g, (g > 0 ? f / g : 0) }'
fi
print_aims

exit $failed
