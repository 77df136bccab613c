# The start every benchmark script shares; sourced, not run, right after `set -euo pipefail`:
#
#   source "$(dirname "$0")/preamble.sh"
#
# It moves to the repository root and gives:
#   $build                     the build folder: the script's first argument, else build-release
#   require_built PROGRAM...   stops the script unless every program (a path below $build) is built
#   have COMMAND [PACKAGE]     true when a peer is installed; one that is not is noted as missing,
#                              with the Debian package that holds it when given
#   report_missing             names the peers noted missing, on standard error
#   machine_line               "machine: <CPUs>, <memory>, <CPU model>, load average <1 5 15 min>"
#   serving_bench              for the scripts that serve: requires quorvanta-cli and
#                              quorvanta-headless, gives their paths as $cli and $headless, and at
#                              the exit ends the server whose pid is in $server and removes $work
#   serving_home NAME FILES    a home of its own as $work (in QUORVANTA_BENCH_DIR, else $TMPDIR or
#                              /tmp), with the data and settings folders, the local API on, and a
#                              gen-tree tree of FILES files as $tree
#
# Every setting of a benchmark script comes from the environment as QUORVANTA_BENCH_<NAME>, the
# names the benchmark programs read too (QUORVANTA_BENCH_TREE, QUORVANTA_BENCH_ENTRIES, ...);
# each script lists its own with their defaults.

cd "$(dirname "$0")/.."
bench_script=$(basename "$0" .sh)
build=${1:-build-release}

require_built() {
  local program
  for program in "$@"; do
    if [[ ! -x "$build/$program" ]]; then
      echo "$bench_script: $build/$program is not built (cmake --preset release && cmake --build --preset release)" >&2
      exit 1
    fi
  done
}

missing=()
have() {
  command -v "$1" >/dev/null 2>&1 && return 0
  missing+=("$1${2:+ ($2)}")
  return 1
}
report_missing() {
  [[ ${#missing[@]} -eq 0 ]] || echo "$bench_script: not installed, skipped: ${missing[*]}" >&2
}

machine_line() {
  echo "machine: $(nproc) CPUs, $(awk '/MemTotal/ {printf "%.1f GB", $2 / 1048576}' /proc/meminfo)," \
       "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')," \
       "load average $(cut -d' ' -f1-3 /proc/loadavg)"
}

serving_bench() {
  require_built quorvanta-cli quorvanta-headless
  cli=$PWD/$build/quorvanta-cli
  headless=$PWD/$build/quorvanta-headless
  [[ $build == /* ]] && cli=$build/quorvanta-cli headless=$build/quorvanta-headless
  work=""
  server=""
  trap serving_cleanup EXIT
}
serving_home() {
  work=$(mktemp -d "${QUORVANTA_BENCH_DIR:-${TMPDIR:-/tmp}}/qv-$1-bench.XXXXXX")
  # gen-tree writes only below ~/QuorvantaTestTree*, so the run gets a home of its own.
  export HOME=$work XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME/Quorvanta"
  echo '{"localAPI": true}' >"$XDG_CONFIG_HOME/Quorvanta/settings.json"
  tree=$HOME/QuorvantaTestTree${1^}
  "$cli" gen-tree "$tree" --files "$2" >/dev/null
}
serving_cleanup() {
  [[ -n "$server" ]] && kill -TERM "$server" 2>/dev/null && wait "$server" 2>/dev/null
  [[ -n "$work" ]] && rm -rf "$work"
  return 0
}
