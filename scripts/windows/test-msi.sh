#!/usr/bin/env bash
# Tries the MSI (scripts/windows/msi.sh) as an IT department uses it, under
# Wine in a throwaway prefix: a silent install that sets the machine's fixed
# database setting (DATENBANK, DATENBANKFESTGELEGT), which the installed
# tarvel-batch names; the installed tarvel-batch checks an installed sample
# workbook, copied to a folder with umlauts, against the default database that
# the installed demo builder made; the same MSI again and a repair, a newer
# version over it (one installation remains), each keeping the setting; a
# version after that with a new setting, a repair clearing it, an older one
# refused; a silent removal that leaves nothing of the program; an install
# whose DATENBANK gives a password, refused, leaving nothing installed.
# Any step that fails ends the script with status 1 and says which.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$root/build-windows"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt" 2>/dev/null || true)"
msi="$build/Tarvel-$version-win64.msi"
[ -f "$msi" ] || { echo "windows/test-msi.sh: no $msi, run scripts/windows/build.sh" >&2; exit 1; }

wine=/usr/lib/wine/wine64
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
step() { printf '[msi test] %s\n' "$*" >&2; }
fail() { printf '[msi test] FAILED: %s\n' "$*" >&2; exit 1; }

work="$(mktemp -d -p "${TMPDIR:-/tmp}" tarvel-msi-test.XXXXXX)"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT

# German regional settings; Wine names files in the locale's character set, so
# the umlaut folder needs the locale (made for this run, as in test.sh).
mkdir "$work/locale"
localedef -i de_DE -f UTF-8 "$work/locale/de_DE.UTF-8"
run() { env LOCPATH="$work/locale" LC_ALL=de_DE.UTF-8 "$wine" "$@"; }
run wineboot -i >/dev/null 2>&1

drive_c="$WINEPREFIX/drive_c"
program="$drive_c/Program Files/Tarvel"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# msiexec with a verbose log; on failure the log's end shows why.
msiexec() {
  local log="$work/msiexec-$((++msiexec_runs)).log" status=0
  run msiexec "$@" /qn '/l*v' "$(windows_path "$log")" >/dev/null || status=$?
  if [ $status -ne 0 ]; then
    tail -n 30 "$log" | iconv -f CP1252 -t UTF-8 >&2 || true
  fi
  return $status
}
msiexec_runs=0
# The versions of Tarvel that the uninstall entries name, one a line.
installed_versions() {
  run reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' |
    awk '/^HKEY_/ { name = "" } $1 == "DisplayName" { name = $3 } $1 == "DisplayVersion" && name == "Tarvel" { print $3 }'
}
expect_installed() {
  local versions
  versions="$(installed_versions)"
  [ "$versions" = "$1" ] || fail "$2: uninstall entries name Tarvel ${versions:-nowhere}, not once as $1"
  for file in tarvel.exe tarvel-batch.exe tarvel-fill-demo-database.exe LICENSE.txt qt.conf \
              schema/sqlite.sql schema/postgresql.sql workbooks/Jagdbezirke.xlsx plugins/platforms/qwindows.dll; do
    [ -f "$program/$file" ] || fail "$2: C:\\Program Files\\Tarvel\\$file missing"
  done
  [ "$(find "$drive_c" -maxdepth 2 -iname 'Tarvel*' -path '*Program Files*' | wc -l)" -eq 1 ] ||
    fail "$2: more than one Tarvel folder under Program Files"
}
shortcuts() { find "$drive_c" -iname 'Tarvel.lnk' -path '*Start Menu*'; }
# What the installed tarvel-batch says of the database in use: its location
# and where it comes from (it cannot be opened here: no server).
setting_key='HKEY_LOCAL_MACHINE\Software\Tarvel\Tarvel\Datenbank'
expect_database() {
  local shown
  shown="$(run 'C:\Program Files\Tarvel\tarvel-batch.exe' database 2>/dev/null | tr -d '\r' | head -n 2)" || true
  [ "$shown" = "$(printf 'Ort: %s\nHerkunft: %s' "$1" "$2")" ] ||
    fail "$3: tarvel-batch.exe database says \"$shown\", not $1 from $2"
}
office='postgresql://jagd@dbserver.amt.example/jagdverwaltung?sslmode=verify-full'

step "install $(basename "$msi") with the office's database, fixed"
msiexec /i "$(windows_path "$msi")" DATENBANK="$office" DATENBANKFESTGELEGT=1 || fail "silent install"
expect_installed "$version" "install"
expect_database "$office" "Rechnereinstellung (festgelegt), $setting_key" "install"
[ "$(shortcuts | wc -l)" -eq 1 ] || fail "install: no start-menu entry Tarvel.lnk"
tr -d '\0' < "$(shortcuts)" | grep -q 'Forstliches Gutachten zur Abschussplanung' ||
  fail "install: the start-menu entry has no German description"

step "installed programs: the demo database, then a check of a workbook in a folder with umlauts"
run 'C:\Program Files\Tarvel\tarvel-fill-demo-database.exe' >"$work/demo.txt" 2>&1 ||
  { cat "$work/demo.txt" >&2; fail "tarvel-fill-demo-database.exe"; }
# The setting names the office's server: the check names the default database.
default_database="$(sed -n 's/^SQLite-Datenbank: \(.*\): [0-9]* Datensätze.*/\1/p' "$work/demo.txt" | tr -d '\r')"
folder='C:\users\Public\Gutachten Größe Jagdbezirke'
mkdir -p "$drive_c/users/Public/Gutachten Größe Jagdbezirke"
cp "$program/workbooks/Jagdbezirke.xlsx" "$drive_c/users/Public/Gutachten Größe Jagdbezirke/"
run 'C:\Program Files\Tarvel\tarvel-batch.exe' check --district --database "$default_database" "$folder\\Jagdbezirke.xlsx" \
  >"$work/check.txt" 2>"$work/check-errors.txt" || { cat "$work/check-errors.txt" >&2; fail "tarvel-batch.exe check"; }
grep -q 'JagdbezirkDatenBayern: 27, Eichenhöhe' "$work/check.txt" ||
  { cat "$work/check.txt" >&2; fail "check: the district Eichenhöhe was not found in the demo database"; }
grep -q 'Gefunden: 5, nicht gefunden: 2' "$work/check-errors.txt" ||
  { cat "$work/check-errors.txt" >&2; fail "check: not the counts of the sample workbook"; }

step "the same MSI again, then a repair of a deleted program file"
msiexec /i "$(windows_path "$msi")" || fail "second install of the same MSI"
expect_installed "$version" "second install"
rm "$program/tarvel-batch.exe"
msiexec /i "$(windows_path "$msi")" REINSTALL=ALL REINSTALLMODE=omus || fail "repair"
expect_installed "$version" "repair"
expect_database "$office" "Rechnereinstellung (festgelegt), $setting_key" "repair"

IFS=. read -r major minor _ <<<"$version"
newer="$major.$((minor + 1))"
step "upgrade to $newer, which keeps the setting"
"$here/msi.sh" --version "$newer" --output "$work/newer" 2>/dev/null
msiexec /i "$(windows_path "$work/newer/Tarvel-$newer-win64.msi")" || fail "upgrade install"
expect_installed "$newer" "upgrade"
[ "$(shortcuts | wc -l)" -eq 1 ] || fail "upgrade: not one start-menu entry"
expect_database "$office" "Rechnereinstellung (festgelegt), $setting_key" "upgrade"

newest="$major.$((minor + 2))"
step "upgrade to $newest with another setting, not fixed; a repair that clears it"
"$here/msi.sh" --version "$newest" --output "$work/newest" 2>/dev/null
msiexec /i "$(windows_path "$work/newest/Tarvel-$newest-win64.msi")" DATENBANK='odbc:DSN=Jagdverwaltung' \
  DATENBANKFESTGELEGT=0 || fail "upgrade with a new setting"
expect_installed "$newest" "upgrade with a new setting"
expect_database 'odbc:DSN=Jagdverwaltung' "Rechnereinstellung, $setting_key" "upgrade with a new setting"
msiexec /i "$(windows_path "$work/newest/Tarvel-$newest-win64.msi")" REINSTALL=ALL REINSTALLMODE=omus DATENBANK=- ||
  fail "repair with DATENBANK=-"
expect_database "$default_database" "eingebaute Datenbank" "DATENBANK=-"
step "$version over $newest is refused"
if msiexec /i "$(windows_path "$msi")" 2>/dev/null; then fail "downgrade to $version installed"; fi
expect_installed "$newest" "refused downgrade"

step "silent removal"
msiexec /x "$(windows_path "$work/newest/Tarvel-$newest-win64.msi")" || fail "silent removal"
[ ! -e "$program" ] || fail "removal left C:\\Program Files\\Tarvel: $(find "$program" | head -n 5)"
[ -z "$(shortcuts)" ] || fail "removal left the start-menu entry $(shortcuts)"
[ -z "$(installed_versions)" ] || fail "removal left an uninstall entry"
! run reg query 'HKLM\Software\Tarvel' >/dev/null 2>&1 || fail "removal left HKLM\\Software\\Tarvel"
# The user's own data is no part of the program: the database stays.
[ -n "$(find "$drive_c/users" -path '*AppData/Local/Tarvel/Tarvel/tarvel.sqlite')" ] ||
  fail "removal took the user's database"

step "an install whose DATENBANK gives a password is refused, and nothing stays"
if msiexec /i "$(windows_path "$msi")" DATENBANK='postgresql://jagd:Ge%3Bheim@dbserver.amt.example/jagd' 2>/dev/null; then
  fail "an install with a password in DATENBANK succeeded"
fi
[ -z "$(installed_versions)" ] && [ ! -e "$program" ] || fail "the refused install left Tarvel installed"
! run reg query 'HKLM\Software\Tarvel' >/dev/null 2>&1 || fail "the refused install left HKLM\\Software\\Tarvel"
# Windows hides DATENBANK in the log and ends with 1603; Wine's msiexec shows
# hidden properties and ends a failed custom action with 1627.
log="$(iconv -f CP1252 -t UTF-8 "$work/msiexec-$msiexec_runs.log")"
grep -q 'MsiHiddenProperties = DATENBANK;' <<<"$log" || fail "DATENBANK is not a hidden property"
grep -q 'DATENBANKPRUEFUNG = tarvel-batch.exe database --setting prüft DATENBANK' <<<"$log" ||
  fail "the refused install's log does not say why"
step "passed: install with a setting, check, reinstall, repair, upgrades keeping and replacing the setting, a repair clearing it, refused downgrade, removal, refused password"
