#!/usr/bin/env bash
# The Debian package, as a user and a packager meet it:
#   - cpack builds it from this build tree, under the name Debian expects;
#   - it holds the two programs, their man pages, the desktop entry, the icons,
#     the metainfo, the copyright and the changelog, and nothing else;
#   - lintian finds no error or warning; desktop-file-validate and appstreamcli
#     accept what it installs;
#   - unpacked into a scratch root, both programs say their version, the man
#     pages render and the renderer's lists every option of its --help;
#   - the desktop entry's command starts the installed explorer in the user's
#     Pictures folder, its window appears, and its class is the entry's.
#
#   package_test.sh BUILD_DIR VERSION X_SESSION
#
# Exits 77 (skipped) only when Xvfb or xdotool is not installed
# (a failure under CI=true).
set -u

BUILD=$(realpath "$1")
VERSION=$2
WORK_NAME=zoomreel_package
. "$3"

for tool in cpack dpkg-deb dpkg-shlibdeps file lintian desktop-file-validate appstreamcli man xprop; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (scripts/bootstrap test installs it)"
done

# --- building it -----------------------------------------------------------------
deb_name="zoomreel_${VERSION}_amd64.deb"
cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$work/cpack.log")"
deb="$work/package/$deb_name"
[ -f "$deb" ] || fail "cpack did not write $deb_name: $(ls "$work/package")"
echo "ok: cpack builds $deb_name"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libsdl2 libpng libopenexr; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
echo "ok: it depends on the libraries the programs link: $depends"

# --- what it holds -----------------------------------------------------------------
app=org.zoomreel.ZoomReel
icon_sizes="16 24 32 48 64 128 256"
expected=(
  usr/bin/zoomreel usr/bin/zoomreel-render
  usr/share/man/man1/zoomreel.1.gz usr/share/man/man1/zoomreel-render.1.gz
  "usr/share/applications/$app.desktop" "usr/share/metainfo/$app.metainfo.xml"
  usr/share/doc/zoomreel/copyright usr/share/doc/zoomreel/changelog.gz
)
for size in $icon_sizes; do expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$app.png"); done
held=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort)
want=$(printf '%s\n' "${expected[@]}" | sort)
[ "$held" = "$want" ] || fail "the package's files differ from the expected list:
$(diff <(echo "$want") <(echo "$held"))"
echo "ok: it holds the programs, man pages, desktop entry, ${icon_sizes// /, } icons, metainfo, copyright, changelog"

# --- Debian's checks -------------------------------------------------------------------
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || fail "lintian: $(cat "$work/lintian.log")"
echo "ok: lintian finds no error or warning"

root="$work/root"
dpkg -x "$deb" "$root" || fail "dpkg -x failed"
desktop="$root/usr/share/applications/$app.desktop"
desktop-file-validate "$desktop" >"$work/validate.log" 2>&1 || fail "desktop-file-validate: $(cat "$work/validate.log")"
# A hint counts: it is how the validator says a menu would show the entry twice.
[ ! -s "$work/validate.log" ] || fail "desktop-file-validate: $(cat "$work/validate.log")"
grep -qx 'Categories=Science;Math;' "$desktop" || fail "the desktop entry has other categories"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  fail "appstreamcli validate: $(cat "$work/appstream.log")"
# Nothing but the success line: no warning, no info.
! grep -Eq '^[EWI]: ' "$work/appstream.log" || fail "appstreamcli validate: $(cat "$work/appstream.log")"
grep -q '<project_license>MIT</project_license>' "$root/usr/share/metainfo/$app.metainfo.xml" ||
  fail "the metainfo does not name the MIT licence"
grep -qx 'License: Expat' "$root/usr/share/doc/zoomreel/copyright" || fail "the copyright file does not name the MIT (Expat) licence"
echo "ok: desktop-file-validate and appstreamcli validate accept the desktop entry and the metainfo"

for size in $icon_sizes; do
  file "$root/usr/share/icons/hicolor/${size}x${size}/apps/$app.png" | grep -q "PNG image data, $size x $size," ||
    fail "the ${size}x${size} icon is not a PNG of that size"
done
echo "ok: every icon is a PNG of its size"

# --- the installed programs ----------------------------------------------------------
explorer="$root/usr/bin/zoomreel"
renderer="$root/usr/bin/zoomreel-render"
[ "$("$explorer" --version)" = "zoomreel $VERSION" ] || fail "zoomreel --version: $("$explorer" --version)"
[ "$("$renderer" --version)" = "zoomreel-render $VERSION" ] || fail "zoomreel-render --version: $("$renderer" --version)"
# "--version" beside anything else is one more command line of a wrong form.
for args in "--version 1" "--versions" "--help 1"; do
  # shellcheck disable=SC2086
  out=$(env -u DISPLAY "$explorer" $args)
  status=$?
  [ $status -eq 0 ] && [ "$out" = "Usage: zoomreel [xmax xmin ymax ymin maxiter]" ] ||
    fail "zoomreel $args: status $status, output \"$out\""
done
help=$(env -u DISPLAY "$explorer" --help) || fail "zoomreel --help: status $?"
[ "$(echo "$help" | head -1)" = "Usage: zoomreel [xmax xmin ymax ymin maxiter]" ] && [[ $help == *"Shift+F12"* ]] ||
  fail "zoomreel --help printed: $help"
echo "ok: both programs print their name and version; --help the usage line and the keys; other arguments the usage line"

for page in zoomreel zoomreel-render; do
  MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" >"$work/$page.txt" 2>"$work/man.log" ||
    fail "man $page: $(cat "$work/man.log")"
  [ -s "$work/man.log" ] && fail "man $page warns: $(cat "$work/man.log")"
done
for section in MOUSE KEYS FILES "EXIT STATUS"; do
  grep -q "^$section" "$work/zoomreel.txt" || fail "the explorer's man page has no $section section"
done
for option in $("$renderer" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -q -- "$option" "$work/zoomreel-render.txt" || fail "the renderer's man page does not name $option"
done
# The explorer's options of --help, each in the synopsis and among the
# options; --open's failure is among the exit statuses.
man_section() { awk -v s="$1" '/^[A-Z]/ { on = ($0 == s) } on' "$work/zoomreel.txt"; }
for option in $("$explorer" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  for section in SYNOPSIS OPTIONS; do
    man_section "$section" | grep -q -- "$option" || fail "the explorer's man page lacks $option in $section"
  done
done
man_section "EXIT STATUS" | tr -s ' \n' ' ' | grep -q -- "2 .*--open" ||
  fail "the explorer's man page says nothing of --open under exit status 2"
echo "ok: the man pages render without warnings; each names every option of its program's --help"

# --- started from the desktop's menu ------------------------------------------------------
# The Exec line, unescaped as a desktop environment does: first the string's
# own escapes, then its quoting, which is that of the shell.
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config"
mkdir -p "$XDG_CONFIG_HOME" "$HOME/Bilder"
echo 'XDG_PICTURES_DIR="$HOME/Bilder"' >"$XDG_CONFIG_HOME/user-dirs.dirs"
pictures="$HOME/Bilder"
command -v xdg-user-dir >/dev/null 2>&1 || pictures="$HOME"
exec_line=$(sed -n 's/^Exec=//p' "$desktop" | sed 's/\\\\/\\/g')
eval "set -- $exec_line"
start_x_server
(cd / && PATH="$root/usr/bin:$PATH" exec "$@" >"$work/stdout" 2>"$work/stderr") &
zoomreel_pid=$!
wait_for 120 find_window || fail "no window titled ZoomReel appeared"
running || fail "the installed explorer ended before its window appeared"
[ "$(readlink "/proc/$zoomreel_pid/cwd")" = "$pictures" ] ||
  fail "the explorer started in $(readlink "/proc/$zoomreel_pid/cwd"), not in $pictures"
[ "$(readlink "/proc/$zoomreel_pid/exe")" = "$root/usr/bin/zoomreel" ] || fail "the menu entry started another zoomreel"
echo "ok: the desktop entry starts the installed explorer in $pictures and its window appears"

# A dock shows the window under the entry's name and icon only when the
# window's class is the one the entry names.
wm_class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*", "\(.*\)"$/\1/p')
[ "$wm_class" = "$(sed -n 's/^StartupWMClass=//p' "$desktop")" ] ||
  fail "the window's class \"$wm_class\" is not the desktop entry's StartupWMClass"
echo "ok: the window's class is the entry's StartupWMClass"

wait_for 60 focus_window || fail "the window did not get the keyboard focus"
escape_explorer
echo "ok: Escape ends it with status 0"
