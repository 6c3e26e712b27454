# Sourced by the other scripts.
# shellcheck shell=bash

# Whether this user can run commands as root: root itself, or sudo.
can_be_root() {
    [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null
}

# Runs a command as root: directly when this is root, else through sudo.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# apt-get as root and without questions.
apt_get() {
    as_root env DEBIAN_FRONTEND=noninteractive apt-get "$@"
}

# Installs with apt the packages given that the machine lacks; leading words
# that start with "-" go to apt-get install. Without root or sudo it stops
# with the line that installs them.
install_missing() {
    local options=() missing=() package
    while [ $# -gt 0 ] && [ "${1#-}" != "$1" ]; do
        options+=("$1")
        shift
    done
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    if ! can_be_root; then
        printf '%s: needs packages this machine lacks; as root, run: apt-get install %s\n' \
            "$(basename "$0")" "${options[*]:+${options[*]} }${missing[*]}" >&2
        exit 1
    fi
    printf '%s: installing %s\n' "$(basename "$0")" "${missing[*]}" >&2
    apt_get update -q >&2
    apt_get install -y -q "${options[@]}" "${missing[@]}" >&2
}

# Starts Xvfb on a free display, with its log in the folder $1, adds its pid to
# the caller's array pids and exports DISPLAY; stops the script if it fails.
start_xvfb() {
    local work=$1
    # Xvfb writes the number of the display it picked to the descriptor given.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
    [ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "$(basename "$0"): Xvfb did not start" >&2; exit 1; }
    DISPLAY=":$(cat "$work/display")"
    export DISPLAY
}

# What building tubeshow needs.
build_packages=(cmake make g++)

# What the X tools need: a virtual display, the fonts xterm uses (Terminus for
# ReGIS text), xwd, netpbm.
x_packages=(xvfb xfonts-base fonts-terminus-otb x11-apps netpbm)

# How the ReGIS xterm is opened as a VT340 whose text area holds the whole
# 800x480 graphics screen (134 columns of 6 pixels, 38 rows of 13 with the
# default font). Plain text is in the VT340's own text colour, colour-map
# entry 7, a grey of 53 %; ReGIS text in Terminus Bold, whose thick square
# strokes come nearer to the VT340's magnified character cells than xterm's
# default face. tests/regis_test.cpp opens it the same way.
vt340_args=(
    -ti vt340
    -xrm '*regisScreenSize: 800x480'
    -xrm '*regisDefaultFont: Terminus:style=Bold'
    -geometry 134x38+0+0
    -bg black -fg rgb:87/87/87
    -title tubeshow
    -hold
)
