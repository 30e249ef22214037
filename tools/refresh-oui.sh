#!/usr/bin/env bash
# Regenerates the built-in vendor table (oui/data/oui2.gz) and its description (oui/data/oui2.txt).
#
#   tools/refresh-oui.sh                  newest ieee-data package of Debian's development suite
#                                         (unstable; testing when unstable gives none)
#   tools/refresh-oui.sh --suite SUITE    the same from the suite named
#   tools/refresh-oui.sh --from DIR       a folder holding the four IEEE registry files as IEEE
#                                         publishes them: oui.csv, mam.csv, oui36.csv, iab.csv
#
# The package comes through apt with a sources list, state and cache of its own in a temporary
# folder; the archive address is the Debian archive that this machine's apt sources name (or
# --mirror URI). Nothing of the machine's apt configuration or state is changed.
# The generator is built in ${BUILD_DIR:-build} unless OUIGEN names one.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
data_dir="$root/oui/data"
table="$data_dir/oui2.gz"
info="$data_dir/oui2.txt"

suite=""
from=""
mirror=""
while [ $# -gt 0 ]; do
  case "$1" in
    --suite) suite=$2; shift 2 ;;
    --from) from=$2; shift 2 ;;
    --mirror) mirror=$2; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "refresh-oui: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Counts and sizes of an "OUI2" table, from its header: "count24 count28 count36 names bytes".
table_counts() {
  python3 - "$1" <<'EOF'
import gzip, struct, sys
raw = gzip.open(sys.argv[1]).read()
if raw[:4] != b"OUI2":
    sys.exit("not an OUI2 table: " + sys.argv[1])
c24, c28, c36, names = struct.unpack_from("<4I", raw, 4)
print(c24, c28, c36, names, len(raw))
EOF
}

# --- the generator -------------------------------------------------------------------------
ouigen=${OUIGEN:-}
if [ -z "$ouigen" ]; then
  build=${BUILD_DIR:-$root/build}
  [ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target ouigen >/dev/null
  ouigen="$build/tools/ouigen/ouigen"
fi
[ -x "$ouigen" ] || { echo "refresh-oui: no generator at $ouigen" >&2; exit 1; }

# --- the Debian archive this machine uses ---------------------------------------------------
# Prints "URI KEYRING" of the first enabled deb source that serves a Debian release suite (not
# the security archive); KEYRING is "-" when the source names none.
debian_source() {
  local codename=""
  [ -r /etc/os-release ] && codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  local files=()
  shopt -s nullglob
  files+=(/etc/apt/sources.list.d/*.sources)
  shopt -u nullglob
  awk -v codename="$codename" '
    function suite_ok(s) {
      return s == codename || s == "stable" || s == "testing" || s == "unstable" || s == "sid"
    }
    function flush(   n, i, u, s, su, ok) {
      if (types ~ /(^|[ \t])deb([ \t]|$)/ && tolower(enabled) != "no" && uris != "") {
        n = split(suites, su, /[ \t]+/)
        ok = 0
        for (i = 1; i <= n; i++) if (suite_ok(su[i])) ok = 1
        split(uris, u, /[ \t]+/)
        if (ok && u[1] !~ /-security\/?$/ && !found) { print u[1], (key == "" ? "-" : key); found = 1 }
      }
      types = uris = suites = enabled = key = ""
    }
    FNR == 1 && NR > 1 { flush() }
    /^[ \t]*#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^[^ \t]/ {
      f = tolower($1); sub(/:$/, "", f)
      v = $0; sub(/^[^:]*:[ \t]*/, "", v)
      if (f == "types") types = v
      else if (f == "uris") uris = v
      else if (f == "suites") suites = v
      else if (f == "enabled") enabled = v
      else if (f == "signed-by" && v ~ /^\//) key = v
    }
    END { flush() }
  ' "${files[@]}" /dev/null
  # One-line form: deb [options] URI SUITE COMPONENT...
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -r "$f" ] || continue
    awk -v codename="$codename" '
      $1 != "deb" { next }
      {
        key = "-"; i = 2
        if ($2 ~ /^\[/) {
          opts = ""
          for (; i <= NF; i++) { opts = opts " " $i; if ($i ~ /\]$/) { i++; break } }
          if (match(opts, /signed-by=[^ \]]+/)) key = substr(opts, RSTART + 10, RLENGTH - 10)
        }
        uri = $i; s = $(i + 1)
        if ((s == codename || s == "stable" || s == "testing" || s == "unstable" || s == "sid") &&
            uri !~ /-security\/?$/) { print uri, key; exit }
      }' "$f"
  done
}

# Downloads the newest ieee-data of one suite into $2; prints the .deb path.
fetch_suite() {
  local suite=$1 out=$2 uri=$3 key=$4
  local a="$tmp/apt-$suite"
  mkdir -p "$a/state/lists/partial" "$a/cache/archives/partial" "$a/etc/preferences.d" "$out"
  : >"$a/status"
  # apt downloads as its own unprivileged user where it has one: let it write the download folders.
  chmod 755 "$tmp" "$a" "$out"
  if [ "$(id -u)" = 0 ] && id _apt >/dev/null 2>&1; then
    chown _apt "$a/state/lists/partial" "$a/cache/archives/partial" "$out"
  fi
  if [ "$key" = "-" ]; then
    echo "deb $uri $suite main" >"$a/sources.list"
  else
    echo "deb [signed-by=$key] $uri $suite main" >"$a/sources.list"
  fi
  # A configuration file of its own: apt reads it after the machine's, so it replaces every
  # path apt writes to, and it clears the hooks that an update would otherwise run.
  cat >"$a/apt.conf" <<EOF
#clear APT::Update::Pre-Invoke;
#clear APT::Update::Post-Invoke;
#clear APT::Update::Post-Invoke-Success;
Dir::Etc::SourceList "$a/sources.list";
Dir::Etc::SourceParts "-";
Dir::Etc::Preferences "$a/etc/preferences";
Dir::Etc::PreferencesParts "$a/etc/preferences.d";
Dir::State "$a/state";
Dir::State::status "$a/status";
Dir::Cache "$a/cache";
Dir::Log "$a/log";
Acquire::Languages "none";
APT::Get::List-Cleanup "false";
EOF
  apt-get -c "$a/apt.conf" -q update >"$a/update.log" 2>&1 || { sed 's/^/  /' "$a/update.log" >&2; return 1; }
  if grep -q -E '^(E|Err):|^W: .*(GPG|signature|[Ss]igned|Failed to fetch)' "$a/update.log"; then sed 's/^/  /' "$a/update.log" >&2; return 1; fi
  (cd "$out" && apt-get -c "$a/apt.conf" -q download ieee-data >"$a/download.log" 2>&1) ||
    { sed 's/^/  /' "$a/download.log" >&2; return 1; }
  local deb
  deb=$(ls "$out"/ieee-data_*.deb 2>/dev/null | head -n1)
  [ -n "$deb" ] || return 1
  echo "$deb"
}

# --- the registry files ---------------------------------------------------------------------
if [ -n "$from" ]; then
  csv_dir=$(cd "$from" && pwd)
  newest=0
  for f in oui.csv mam.csv oui36.csv iab.csv; do
    [ -f "$csv_dir/$f" ] || { echo "refresh-oui: $csv_dir has no $f" >&2; exit 1; }
    m=$(stat -c %Y "$csv_dir/$f"); [ "$m" -gt "$newest" ] && newest=$m
  done
  source_text="IEEE registry files oui.csv, mam.csv, oui36.csv, iab.csv"
  date_text="$(date -u -d "@$newest" +%Y-%m-%d) (newest file)"
else
  if [ -z "$mirror" ]; then
    read -r mirror key < <(debian_source | head -n1) || true
    [ -n "$mirror" ] || {
      echo "refresh-oui: no Debian archive in this machine's apt sources; give one with --mirror URI" >&2
      exit 1
    }
  else
    key=/usr/share/keyrings/debian-archive-keyring.gpg
    [ -r "$key" ] || key=-
  fi
  deb=""
  if [ -n "$suite" ]; then
    suites=("$suite")
  else
    suites=(unstable testing)
  fi
  for s in "${suites[@]}"; do
    echo "refresh-oui: asking $s for ieee-data" >&2
    if deb=$(fetch_suite "$s" "$tmp/deb-$s" "$mirror" "$key"); then
      suite=$s
      break
    fi
    echo "refresh-oui: $s gave no ieee-data package" >&2
    deb=""
  done
  [ -n "$deb" ] || { echo "refresh-oui: no ieee-data package could be fetched" >&2; exit 1; }
  dpkg-deb -x "$deb" "$tmp/pkg"
  csv_dir="$tmp/pkg/usr/share/ieee-data"
  version=$(dpkg-deb -f "$deb" Version)
  # The package keeps the time of its last download from IEEE (Unix seconds) in .lastupdate;
  # the version only tells when the package was made.
  date_text="unknown"
  stamp=$(tr -dc 0-9 <"$csv_dir/.lastupdate" 2>/dev/null || true)
  [ -n "$stamp" ] && date_text="$(date -u -d "@$stamp" +%Y-%m-%d) (download from IEEE, .lastupdate)"
  source_text="Debian package ieee-data $version ($suite)"
fi

# --- generate, compare, write ---------------------------------------------------------------
old="none"
[ -f "$table" ] && old=$(table_counts "$table")
"$ouigen" "$tmp/oui2.gz" "$csv_dir" >&2
new=$(table_counts "$tmp/oui2.gz")
mkdir -p "$data_dir"
cp "$tmp/oui2.gz" "$table.tmp" && mv "$table.tmp" "$table"
read -r c24 c28 c36 names bytes <<<"$new"
cat >"$info" <<EOF
Built-in vendor table (gzip-compressed "OUI2" table), generated by tools/ouigen.
Source: $source_text
Registry date: $date_text
MA-L (24-bit) records: $c24
MA-M (28-bit) records: $c28
MA-S and IAB (36-bit) records: $c36
Distinct names: $names
Size: $bytes bytes, $(stat -c %s "$table") bytes compressed
Refresh: tools/refresh-oui.sh (see its --help)
EOF

fmt() {
  if [ "$1" = none ]; then echo "none"; return; fi
  read -r a b c d e <<<"$1"
  echo "$a / $b / $c records, $d names, $e bytes"
}
echo "old table: $(fmt "$old")"
echo "new table: $(fmt "$new")"
echo "written: ${table#"$root"/} and ${info#"$root"/}"
