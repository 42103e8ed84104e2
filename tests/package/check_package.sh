#!/usr/bin/env bash
# The Debian package as a user's system takes it: made by CPack from the build, then checked by
# lintian (errors fail), its desktop entry, AppStream metadata and manual pages by their own
# validators, its file list against the shipped data, and the completion of kazaguru-remote.
# Usage: check_package.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1
source=$2
app=org.kazaguru.Kazaguru
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack could not make the package"
  exit 1
fi
deb=$(echo "$work"/out/*.deb)
[[ -f $deb ]] || { echo "FAIL: no .deb in $work/out"; exit 1; }
dpkg-deb -x "$deb" "$work/root"
usr=$work/root/usr

# The layout.
for path in bin/kazaguru bin/kazaguru-remote "share/applications/$app.desktop" \
  "share/metainfo/$app.metainfo.xml" "share/icons/hicolor/scalable/apps/$app.svg" \
  share/man/man1/kazaguru.1.gz share/man/man1/kazaguru-remote.1.gz \
  share/bash-completion/completions/kazaguru-remote share/doc/kazaguru/copyright \
  share/doc/kazaguru/changelog.gz; do
  [[ -f $usr/$path ]] || fail "the package lacks /usr/$path"
done
# Every shipped file, byte for byte, where the installed program looks for it.
while IFS= read -r -d '' file; do
  relative=${file#"$source/data/"}
  cmp -s "$file" "$usr/share/kazaguru/$relative" || fail "/usr/share/kazaguru/$relative differs or is missing"
done < <(find "$source/data" -type f -print0)

# The control fields; the libraries come from dpkg-shlibdeps.
info=$(dpkg-deb -f "$deb" Section Depends Recommends Homepage Maintainer Description)
for field in 'Section: sound' 'Depends: .*libqt6core6' 'Depends: .*libmp3lame0' 'Homepage: https://' \
  'Maintainer: .*<.*@.*>' 'Recommends: .*qt6-translations-l10n'; do
  grep -q "^$field" <<<"$info" || fail "control field missing: $field"
done

# lintian: errors fail; the rest is shown.
if ! lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 ||
  grep -q '^E:' "$work/lintian.log"; then
  cat "$work/lintian.log"
  fail "lintian reports errors"
fi
grep -v '^running with root' "$work/lintian.log" || true

out=$(desktop-file-validate "$usr/share/applications/$app.desktop" 2>&1) || fail "desktop-file-validate: $out"
[[ -z $out ]] || fail "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net --pedantic --explain "$usr/share/metainfo/$app.metainfo.xml" 2>&1) ||
  fail "appstreamcli validate: $out"
# The names that tie the entries together: the id, the desktop file, the icon.
grep -q "^Icon=$app\$" "$usr/share/applications/$app.desktop" || fail "the desktop entry's Icon is not $app"
grep -q "<id>$app</id>" "$usr/share/metainfo/$app.metainfo.xml" || fail "the metainfo id is not $app"
grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$usr/share/metainfo/$app.metainfo.xml" ||
  fail "the metainfo does not launch $app.desktop"

for page in kazaguru kazaguru-remote; do
  warnings=$(MANWIDTH=80 man --warnings -l "$usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man $page: $warnings"
  MANWIDTH=80 man -l "$usr/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "EXIT STATUS" ||
    fail "man $page has no EXIT STATUS section"
done
# Every option the program takes is in its page.
options=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/kazaguru" --help 2>&1 |
  grep -o -- '--[a-z-]*' | sort -u)
[[ $options == *--home* ]] || fail "kazaguru --help names no options: $options"
for option in $options; do
  zcat "$usr/share/man/man1/kazaguru.1.gz" | grep -q -- "${option//-/\\\\-}" || fail "kazaguru.1 lacks $option"
done

# Completion, with no program running: the commands and their fixed words, no control names.
completion=/usr/share/bash-completion/bash_completion
if [[ -f $completion ]]; then
  mkdir -m 0700 "$work/run"
  complete_line() {
    XDG_RUNTIME_DIR=$work/run PATH="$usr/bin:$PATH" bash -c '
      source "$1"; source "$2"; shift 2
      COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}
      _kazaguru_remote kazaguru-remote "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
      echo "${COMPREPLY[*]}"' _ "$completion" "$usr/share/bash-completion/completions/kazaguru-remote" "$@"
  }
  cases=('kazaguru-remote pl|play player-in playlist' 'kazaguru-remote playlist |load add clear list goto'
    'kazaguru-remote live-in |on off' 'kazaguru-remote language |ja en' 'kazaguru-remote get |'
    'kazaguru-remote --h|--help' 'kazaguru-remote pad|pad pad-stop pads')
  for case in "${cases[@]}"; do
    read -r -a words <<<"${case%%|*}"
    [[ ${case%%|*} == *' ' ]] && words+=('')
    got=$(complete_line "${words[@]}" | tr ' ' '\n' | sort | tr '\n' ' ' | sed 's/ $//')
    want=$(tr ' ' '\n' <<<"${case#*|}" | sort | tr '\n' ' ' | sed 's/ $//')
    [[ $got == "$want" ]] || fail "completing '${case%%|*}': got '$got', want '$want'"
  done
else
  fail "bash-completion is not installed (scripts/install-deps)"
fi

((failures == 0)) || exit 1
echo "package $deb: all checks passed"
