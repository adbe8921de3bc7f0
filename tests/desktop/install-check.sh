#!/usr/bin/env bash
# Checks of the installed application, as a desktop user meets it, on a
# staged install (DESTDIR) of this build:
#
#   install-check.sh stage        installs the build into $TM_STAGE (prefix /usr)
#   install-check.sh <check>      layout, desktop, appstream, man, app, x11, cli, completion
#   install-check.sh package      builds the .deb with CPack (into a scratch folder)
#                                 and checks it with lintian
#
# Environment: TM_SOURCE_DIR, TM_BINARY_DIR, TM_STAGE, TM_VERSION, TM_APP_ID.
set -uo pipefail
: "${TM_SOURCE_DIR:?}" "${TM_BINARY_DIR:?}" "${TM_STAGE:?}" "${TM_VERSION:?}" "${TM_APP_ID:?}"
usr="$TM_STAGE/usr"
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

need() {   # need <program> <Debian package>
    command -v "$1" >/dev/null || { echo "FAIL: $1 is missing (apt-get install $2; scripts/install-deps.sh)" >&2; exit 1; }
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The command names that `telmaron-cli --help` lists.
cli_commands() {
    "$usr/bin/telmaron-cli" --help | sed -n '/^Commands:/,/^Options/p' | sed -n 's/^  \([a-z][a-z0-9-]*\)\( .*\)\{0,1\}$/\1/p'
}

# The long options a help text lists ("--name" at the start of an entry).
help_options() {
    grep -oE '^ +(-[a-zA-Z], )?--[a-z0-9-]+' | grep -oE -- '--[a-z0-9-]+' | sort -u
}

check_stage() {
    rm -rf "$TM_STAGE"
    DESTDIR="$TM_STAGE" cmake --install "$TM_BINARY_DIR" --prefix /usr >"$scratch/install.log" 2>&1 ||
        { cat "$scratch/install.log" >&2; fail "cmake --install"; }
}

check_layout() {
    need identify imagemagick
    (cd "$TM_STAGE" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort) >"$scratch/found"
    diff -u "$TM_SOURCE_DIR/tests/desktop/install-layout.txt" "$scratch/found" >&2 ||
        fail "the staged install differs from tests/desktop/install-layout.txt (- expected, + found)"
    for exe in bin/telmaron-sync bin/telmaron-cli libexec/telmaron-sync/qlt-camsim; do
        [ -x "$usr/$exe" ] || fail "$exe is not executable"
    done
    # Each theme size holds an image of that size.
    for png in "$usr"/share/icons/hicolor/*x*/apps/"$TM_APP_ID".png; do
        dir=$(basename "$(dirname "$(dirname "$png")")")
        got=$(identify -format '%wx%h' "$png")
        [ "$got" = "$dir" ] || fail "$png is $got, not $dir"
    done
}

check_desktop() {
    need desktop-file-validate desktop-file-utils
    entry="$usr/share/applications/$TM_APP_ID.desktop"
    desktop-file-validate "$entry" >&2 || fail "desktop-file-validate $entry"
    key() { sed -n "s/^$1=//p" "$entry"; }
    [ "$(key Icon)" = "$TM_APP_ID" ] || fail "Icon= is not $TM_APP_ID"
    [ -x "$usr/bin/$(key Exec | cut -d' ' -f1)" ] || fail "Exec= names no installed program"
    [ "$(key Categories)" = "AudioVideo;Video;" ] || fail "Categories= is $(key Categories)"
    for k in 'Name\[de\]' 'GenericName' 'GenericName\[de\]' 'Comment' 'Comment\[de\]' 'Keywords'; do
        [ -n "$(key "$k")" ] || fail "no $k= in the desktop entry"
    done
}

check_appstream() {
    need appstreamcli appstream
    meta="$usr/share/metainfo/$TM_APP_ID.metainfo.xml"
    appstreamcli validate --no-net "$meta" >&2 || fail "appstreamcli validate --no-net $meta"
    grep -q "<launchable type=\"desktop-id\">$TM_APP_ID.desktop</launchable>" "$meta" ||
        fail "the metadata does not launch $TM_APP_ID.desktop"
    grep -q "<release version=\"$TM_VERSION\"" "$meta" || fail "no release $TM_VERSION in the metadata"
    grep -q "<project_license>GPL-3.0-or-later</project_license>" "$meta" || fail "the metadata gives no GPL-3.0-or-later licence"
    for b in $(sed -n 's|.*<binary>\(.*\)</binary>.*|\1|p' "$meta"); do
        [ -x "$usr/bin/$b" ] || fail "the metadata provides $b, which is not installed"
    done
    # Screenshots name images the README shows.
    for image in $(sed -n 's|.*<image>.*/\([^/]*\.png\)</image>.*|\1|p' "$meta"); do
        grep -q "(docs/$image)" "$TM_SOURCE_DIR/README.md" || fail "screenshot $image is not in the README"
    done
}

check_man() {
    need man man-db
    for page in telmaron-sync telmaron-cli; do
        file="$usr/share/man/man1/$page.1"
        LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" >"$scratch/$page.txt" 2>"$scratch/$page.err"
        [ -s "$scratch/$page.err" ] && { cat "$scratch/$page.err" >&2; fail "man -l $page.1 warns"; }
        grep -q "TELMARON sync. $TM_VERSION" "$scratch/$page.txt" || fail "$page.1 does not name version $TM_VERSION"
    done
    # Every command and option the programs know is in their pages.
    for c in $(cli_commands); do
        grep -qE "^ {7}$c( |$)" "$scratch/telmaron-cli.txt" || fail "telmaron-cli.1 does not describe the command $c"
    done
    [ -n "$(cli_commands)" ] || fail "telmaron-cli --help lists no commands"
    {
        "$usr/bin/telmaron-cli" --help
        for c in $(cli_commands); do "$usr/bin/telmaron-cli" "$c" --help; done
    } | help_options >"$scratch/cli-options"
    # Help needs no display.
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/telmaron-sync" --help >"$scratch/sync-help" ||
        fail "telmaron-sync --help without a display ended with $?"
    help_options <"$scratch/sync-help" >"$scratch/sync-options"
    for page in cli sync; do
        for o in $(cat "$scratch/$page-options"); do
            grep -qE -- "^ {7}(-[a-z], )?(--[a-z0-9-]+, )*$o\b" "$scratch/telmaron-$page.txt" ||
                fail "telmaron-$page.1 does not describe $o"
        done
    done
    for v in $(grep -ohE 'TELMARON_[A-Z_]+' "$TM_SOURCE_DIR"/cli/*.cpp "$TM_SOURCE_DIR"/app/main.cpp \
        "$TM_SOURCE_DIR"/camera/CameraConfig.cpp | sort -u); do
        grep -q "$v" "$scratch/telmaron-sync.txt" || fail "telmaron-sync.1 does not name $v"
    done
    for v in $(grep -ohE 'TELMARON_[A-Z_]+' "$TM_SOURCE_DIR"/cli/*.cpp "$TM_SOURCE_DIR"/camera/CameraConfig.cpp | sort -u); do
        grep -q "$v" "$scratch/telmaron-cli.txt" || fail "telmaron-cli.1 does not name $v"
    done
}

# The text of a key in a language's translation source.
ts_text() {
    grep -A1 "<source>$2</source>" "$TM_SOURCE_DIR/resources/translations/telmaron_$1.ts" |
        sed -n 's/.*<translation>\(.*\)<\/translation>.*/\1/p'
}

check_app() {
    # The installed app in German, on the offscreen platform, with the
    # simulated Wi-Fi (no system bus needed): the scanning screen.
    home="$scratch/home"
    mkdir -p "$home"
    env -u LC_ALL -u LC_MESSAGES HOME="$home" LANGUAGE=de LANG=de_DE.UTF-8 QT_QPA_PLATFORM=offscreen \
        ALSOFT_DRIVERS=null TELMARON_SCREENSHOT="$scratch/window.png,scanning" \
        timeout 60 "$usr/bin/telmaron-sync" --wifi sim >"$scratch/app.out" 2>"$scratch/app.err" ||
        fail "telmaron-sync ended with $?"
    [ -s "$scratch/window.png" ] || fail "no screenshot of the window"
    # The scanning screen's Refresh button, in German (from the sources), not
    # in English.
    german=$(ts_text de Refresh)
    english=$(ts_text en Refresh)
    [ -n "$german" ] && [ "$german" != "$english" ] || fail "no German text for Refresh in telmaron_de.ts"
    grep -qxF "window text: $german" "$scratch/app.err" || fail "the window does not show \"$german\""
    grep -qxF "window text: $english" "$scratch/app.err" && fail "the window shows \"$english\""
    grep -q "^window language: de from $usr/share/telmaron-sync/translations/telmaron_de.qm$" "$scratch/app.err" ||
        fail "the German table was not read from the installed translations"
    grep -q "^window icon: 16,22,24,32,48,64,128,256,512 from $usr/share/icons/hicolor$" "$scratch/app.err" ||
        fail "the window's icon is not the installed one"
    if [ "$failures" -gt 0 ]; then cat "$scratch/app.err" >&2; fi
}

# The installed app's window on an X server (Xvfb): the desktop entry's
# StartupWMClass must name it, and it carries the icon's sizes.
check_x11() {
    need xvfb-run xvfb
    need xprop x11-utils
    entry="$usr/share/applications/$TM_APP_ID.desktop"
    mkdir -p "$scratch/home"
    # libxkbcommon-x11 hands strndup strings that are not terminated: the
    # sanitizer build's strict string checks would stop the app at start.
    HOME="$scratch/home" ALSOFT_DRIVERS=null ASAN_OPTIONS="${ASAN_OPTIONS:-}:strict_string_checks=0" \
        timeout 60 xvfb-run -a bash -c '
        "$1" --wifi sim >/dev/null 2>&1 &
        app=$!
        for _ in $(seq 100); do
            window=$(xwininfo -root -children | sed -n "s/^ *\(0x[0-9a-f]*\) \"TELMARON sync.\": (.*/\1/p" | tail -n 1)
            [ -n "$window" ] && xprop -id "$window" WM_CLASS | grep -q "=" && break
            sleep 0.1
        done
        xprop -id "$window" WM_CLASS _NET_WM_ICON | grep -a -E "WM_CLASS|Icon \("
        kill "$app"' x11 "$usr/bin/telmaron-sync" >"$scratch/x11.txt" 2>&1
    class=$(sed -n "s/^StartupWMClass=//p" "$entry")
    # WM_CLASS is "instance", "class"; desktops match StartupWMClass with either.
    grep -qE "^WM_CLASS\(STRING\) = (\"$class\", \"|\".*\", \"$class\"$)" "$scratch/x11.txt" ||
        fail "the window's WM_CLASS does not match StartupWMClass=$class"
    for size in 16 32 48; do
        grep -q "Icon ($size x $size)" "$scratch/x11.txt" || fail "the window's icon has no $size px image"
    done
    if [ "$failures" -gt 0 ]; then cat "$scratch/x11.txt" >&2; fi
}

check_cli() {
    licence="License GPL-3.0-or-later: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>"
    got=$("$usr/bin/telmaron-cli" --version)
    [ "$got" = "telmaron-cli $TM_VERSION"$'\n'"$licence" ] || fail "telmaron-cli --version printed \"$got\""
    got=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/telmaron-sync" --version 2>/dev/null)
    [ "$got" = "TELMARON sync. $TM_VERSION"$'\n'"$licence" ] ||
        fail "telmaron-sync --version without a display printed \"$got\""
    "$usr/bin/telmaron-cli" >/dev/null 2>&1
    [ $? -eq 2 ] || fail "telmaron-cli without a command does not end with 2"
}

# The words bash offers after the given command line (the last word is the
# one being completed).
complete_line() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _telmaron_cli
             printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' \
        complete "$usr/share/bash-completion/completions/telmaron-cli" "$@"
}

check_completion() {
    expect() {   # expect "<offered words>" <words of the line...>
        local want=$1
        shift
        got=$(complete_line "$@")
        want=$(printf '%s\n' $want | sort | tr '\n' ' ')
        [ "$got" = "$want" ] || fail "completing \"$*\": offered \"$got\", expected \"$want\""
    }
    expect "delete get list" telmaron-cli files ""
    expect "delete get list" telmaron-cli --camera-address 127.0.0.1 --http-port 8080 files ""
    expect "get" telmaron-cli files g
    expect "in out" telmaron-cli zoom ""
    expect "" telmaron-cli files list ""
    expect "ask replace skip" telmaron-cli files get --existing ""
    expect "--verbose --version" telmaron-cli --ver
    expect "--videos" telmaron-cli files --vi
    expect "VIDEO_MODE=" telmaron-cli settings set VI
    expect "" telmaron-cli --password ""
    # Every command telmaron-cli knows is offered, and nothing else.
    expect "$(cli_commands | tr '\n' ' ')" telmaron-cli ""
}

check_package() {
    need lintian lintian
    need dpkg-shlibdeps dpkg-dev
    (cd "$TM_BINARY_DIR" && cpack -G DEB -B "$scratch/package") >"$scratch/cpack.log" 2>&1 ||
        { cat "$scratch/cpack.log" >&2; fail "cpack"; return; }
    deb=$(ls "$scratch"/package/telmaron-sync_"$TM_VERSION"_*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || { fail "no .deb made"; return; }
    # One run (lintian takes seconds): no error or warning, and, built with
    # the distribution's hardening flags, not even an informational tag about it.
    if ! lintian -I --fail-on error,warning "$deb" >"$scratch/lintian.txt" 2>&1; then
        cat "$scratch/lintian.txt" >&2
        fail "lintian reports errors or warnings on $(basename "$deb")"
    fi
    if grep -q 'hardening' "$scratch/lintian.txt"; then
        cat "$scratch/lintian.txt" >&2
        fail "lintian names missing hardening"
    fi
    [ "$(dpkg-deb -f "$deb" Section)" = video ] || fail "the package's section is not video"
    [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "the package names no maintainer"
    # Dependencies read off the executables: the Qt and FFmpeg libraries they link.
    for lib in libqt6widgets6 libavcodec libopenal1 libc6; do
        grep -q "$lib" <<<"$(dpkg-deb -f "$deb" Depends)" || fail "the package does not depend on $lib"
    done
    dpkg-deb -c "$deb" >"$scratch/contents"
    grep -q '/usr/share/doc/telmaron-sync/copyright$' "$scratch/contents" || fail "the package has no copyright file"
    dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/telmaron-sync/copyright | grep -q '^License: GPL-3+$' ||
        fail "the copyright file does not give the GPL-3+ terms"
}

check="${1:?which check}"
declare -F "check_$check" >/dev/null || { echo "unknown check $check" >&2; exit 2; }
"check_$check"
[ "$failures" -eq 0 ] && echo "$check: ok"
exit $((failures > 0))
