# Sourced by the other scripts: messages, the jobs to build with, installing
# what is missing, ending what a script started, Xvfb, the minimal Debian roots
# and their copies, the two Debian packages and the release's clang tools.
# shellcheck shell=bash
# The package lists are for the scripts that source this.
# shellcheck disable=SC2034

script_name=$(basename "$0")

# Each message goes to standard error with the script's name. For `talking`:
# said_at is when the last one went and step_at when the last one that was
# not talking's own went, in microseconds of bash's clock.
said_at=${EPOCHREALTIME//[!0-9]/}
step_at=$said_at
say() {
    printf '%s: %s\n' "$script_name" "$*" >&2
    said_at=${EPOCHREALTIME//[!0-9]/}
    step_at=$said_at
}
fail() { say "error: $*"; exit 1; }

# A count and its noun, the noun plural unless the count is 1: "1 job",
# "3 jobs".
counted() {
    if [ "$1" -eq 1 ]; then printf '1 %s\n' "$2"; else printf '%s %ss\n' "$1" "$2"; fi
}

# How many jobs each build and ctest run may take: JOBS from the environment,
# else every core.
JOBS=${JOBS:-$(nproc)}
[[ "$JOBS" =~ ^[1-9][0-9]*$ ]] || fail "JOBS must be a whole number above 0, not \"$JOBS\""
export JOBS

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

# The packages given that the machine lacks, each once, one a line.
missing_packages() {
    local missing=() package
    for package in "$@"; do
        [[ " ${missing[*]} " != *" $package "* ]] || continue
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
    done
    ((${#missing[@]} == 0)) || printf '%s\n' "${missing[@]}"
}

# Without root or sudo, stops with the one line that installs the packages
# given; leading words that start with "-" go to apt-get install.
stop_unless_root() {
    local options=()
    while [ $# -gt 0 ] && [ "${1#-}" != "$1" ]; do
        options+=("$1")
        shift
    done
    can_be_root && return 0
    printf '%s: needs packages this machine lacks; as root, run: apt-get install %s\n' \
        "$script_name" "${options[*]:+${options[*]} }$*" >&2
    exit 1
}

# Installs with apt the packages given that the machine lacks; leading words
# that start with "-" go to apt-get install. Without root or sudo it stops
# with the line that installs them. A script calls it once, with everything
# its whole run needs, so that a user without root gets one line.
install_missing() {
    local options=() missing
    while [ $# -gt 0 ] && [ "${1#-}" != "$1" ]; do
        options+=("$1")
        shift
    done
    mapfile -t missing < <(missing_packages "$@")
    ((${#missing[@]})) || return 0
    stop_unless_root "${options[@]}" "${missing[@]}"
    say "installing ${missing[*]}"
    apt_get update -q >&2
    apt_get install -y -q "${options[@]}" "${missing[@]}" >&2
}

# Runs a command with its output added to the file $2, saying that it is
# still $1 ("installing", with the seconds since the step's own message)
# once 3.8 s have passed since the script's last message, so that a person
# sees a line at least every 4 s, across the commands of one step too; stops
# the script, naming the file, whose end holds what the command printed, if
# it fails. It looks every 0.1 s, and so goes on at most that long after the
# command ends. The command runs through `spawn`, so that Ctrl-C ends it with
# the script. With --status first, a failure does not stop the script: the
# command's status is left in talked_status for the caller to judge.
talking() {
    local judge=yes
    if [ "$1" = --status ]; then
        judge=no
        shift
    fi
    local what=$1 log=$2 pid step now status=0
    shift 2
    spawn "$@" >>"$log" 2>&1 </dev/null
    pid=${spawned[-1]}
    while kill -0 "$pid" 2>/dev/null; do
        sleep 0.1
        now=${EPOCHREALTIME//[!0-9]/}
        if ((now - said_at >= 3800000)) && kill -0 "$pid" 2>/dev/null; then
            step=$step_at
            say "still $what ($(((now - step) / 1000000)) s)"
            step_at=$step
        fi
    done
    wait "$pid" || status=$?
    talked_status=$status
    [ "$judge" = no ] || ((status == 0)) || fail "$what failed (status $status); what it printed is at the end of $log"
}

# Whatever a script starts with `spawn` it ends: at its exit, on Ctrl-C and on
# a termination request, each such command's process group gets SIGTERM, the
# last started first, and SIGKILL if it is still there 3 s later (xterm can
# hang in its handler for SIGTERM); then the commands given to `at_exit` run,
# with the words they had when given. Each command runs in a process group of
# its own, where Ctrl-C is not ignored as it is for a script's background jobs.
spawned=()
exit_commands=()
spawn() {
    set -m
    "$@" &
    set +m
    spawned+=($!)
}
at_exit() {
    exit_commands+=("$(printf '%q ' "$@")")
}
end_all() {
    local i pid command left
    # A second signal (Ctrl-C again, the terminal's hang-up) must not cut
    # the ending short.
    trap '' INT TERM HUP
    for ((i = ${#spawned[@]} - 1; i >= 0; i--)); do kill -TERM -- "-${spawned[$i]}" 2>/dev/null || true; done
    for _ in $(seq 30); do
        left=no
        for pid in "${spawned[@]}"; do kill -0 "$pid" 2>/dev/null && left=yes; done
        [ "$left" = yes ] || break
        sleep 0.1
    done
    for pid in "${spawned[@]}"; do kill -KILL -- "-$pid" 2>/dev/null || true; done
    for pid in "${spawned[@]}"; do wait "$pid" 2>/dev/null || true; done
    for command in "${exit_commands[@]}"; do eval "$command" || true; done
}
trap end_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Starts Xvfb (scripts/xvfb) on a free display, with its log in the folder $1
# and the Xvfb options that follow, and exports DISPLAY; stops the script if it
# fails.
start_xvfb() {
    local work=$1
    shift
    spawn "$(dirname "${BASH_SOURCE[0]}")/xvfb" "$@" >"$work/display" 2>"$work/xvfb.log"
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
    [ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
    DISPLAY=":$(cat "$work/display")"
    export DISPLAY
}

# What building tubeshow needs.
build_packages=(cmake make g++)

# What building the Debian packages needs beyond that: dpkg-dev for CPack's
# list of dependencies, file for CPack to find the programs in them.
deb_packages=(dpkg-dev file)

# What the X tools need: a virtual display, the fonts xterm uses (10x20 from
# xfonts-base for text, Spleen for ReGIS text), xwd, xrefresh, netpbm.
x_packages=(xvfb xfonts-base fonts-spleen x11-apps x11-xserver-utils netpbm)

# What tubeshow-watch is built with: libchafa and libsixel, found through
# pkg-config (libchafa-dev's pkg-config file needs glib's), giflib and libpng.
watch_packages=(pkg-config libchafa-dev libglib2.0-dev libsixel-dev libgif-dev libpng-dev)

# What scripts/regis-xterm needs to build the ReGIS xterm from Debian's source
# package: dpkg-source to unpack it, a C compiler, and the libraries that its
# configure line uses (Debian's packaging tools are not needed).
regis_xterm_packages=(dpkg-dev gcc make pkg-config libncurses-dev libxft-dev libxrender-dev libxaw7-dev
    libxkbfile-dev libxcursor-dev libxinerama-dev)

# Those, unless the ReGIS xterm is built already.
regis_xterm_needs() {
    [ -x "$(dirname "${BASH_SOURCE[0]}")/../build/regis-xterm/bin/xterm" ] || printf '%s\n' "${regis_xterm_packages[@]}"
}

# The first mirror of this machine's apt sources: the first deb822 URIs line,
# or the first one-line deb source.
debian_mirror() {
    local mirror
    mirror=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null |
        head -n 1 || true)
    [ -n "$mirror" ] || mirror=$(sed -nE 's/^[[:space:]]*deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+).*/\2/p' \
        /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | head -n 1 || true)
    [ -n "$mirror" ] || fail "no Debian mirror in this machine's apt sources"
    printf '%s\n' "$mirror"
}

# The code name of a Debian release that the scripts know: 12 or 13.
debian_codename() {
    case $1 in
    12) echo bookworm ;;
    13) echo trixie ;;
    *) fail "no Debian release \"$1\": 12 or 13" ;;
    esac
}

# Builds a minimal Debian root of release $2 (debootstrap --variant=minbase)
# from this machine's own Debian mirror into the folder $1, once: later calls
# find it complete and keep it.
minimal_debian_root() {
    local root=$1 release=$2 codename mirror
    codename=$(debian_codename "$release")
    [ ! -e "$root/.complete" ] || return 0
    mirror=$(debian_mirror)
    install_missing debootstrap
    say "building a minimal Debian $release root in $root from $mirror"
    mkdir -p "$(dirname "$root")"
    rm -rf --one-file-system "$root"
    debootstrap --variant=minbase "$codename" "$root" "$mirror" >"$root.log" 2>&1 ||
        { tail -n 20 "$root.log" >&2; fail "debootstrap failed"; }
    touch "$root/.complete"
}

# Takes off whatever is mounted below the folder $1, deepest first: this run's
# mounts, or those of a run that was killed. /proc/mounts has the mount
# points' absolute paths, their links resolved, so $1 is taken so too.
unmount_below() {
    local mount dir
    dir=$(realpath -m -- "$1")
    awk -v dir="$dir/" 'index($2, dir) == 1 { print $2 }' /proc/mounts | sort -r |
        while read -r mount; do umount -l "$mount" 2>/dev/null || true; done
}

# Removes the copy of a root in the folder $1, what is mounted below it first;
# rm never leaves the copy's own file system, so the machine's /dev cannot go
# with it.
remove_root() {
    unmount_below "$1"
    rm -rf --one-file-system "$1"
}

# A copy of the root $1 in the folder $2, made anew (remove_root first), with
# this machine's name servers and its /proc, /dev and /dev/pts mounted, ready
# for chroot. remove_root takes it off again.
copy_root() {
    local root=$1 copy=$2
    remove_root "$copy"
    cp -a "$root" "$copy"
    rm -f "$copy/.complete"
    cp /etc/resolv.conf "$copy/etc/resolv.conf" 2>/dev/null || true
    mount -t proc proc "$copy/proc"
    mount --bind /dev "$copy/dev"
    mount --bind /dev/pts "$copy/dev/pts"
}

# Builds the two Debian packages from this tree in the folder $1, made anew:
# configured without the tests, built with JOBS jobs, packed by cpack (its
# output in $1/cpack.log). Sets tubeshow_deb and watch_deb to the paths of
# tubeshow's and tubeshow-watch's .deb; stops the script where either is
# missing.
build_debs() {
    local dir=$1
    rm -rf "$dir"
    cmake -S "$(dirname "${BASH_SOURCE[0]}")/.." -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$dir" -j "$JOBS" >/dev/null
    (cd "$dir" && cpack -G DEB >cpack.log 2>&1) || { cat "$dir/cpack.log" >&2; fail "cpack failed in $dir"; }
    tubeshow_deb=$(find "$dir" -maxdepth 1 -name 'tubeshow_*.deb')
    watch_deb=$(find "$dir" -maxdepth 1 -name 'tubeshow-watch_*.deb')
    [ -f "$tubeshow_deb" ] || fail "cpack made no tubeshow_*.deb in $dir"
    [ -f "$watch_deb" ] || fail "cpack made no tubeshow-watch_*.deb in $dir (are tubeshow-watch's libraries there?)"
}

# lintian on the .deb $1, every tag shown, pedantic and informational ones
# too; an error or a warning stops the script. (lintian's own note about
# running as root is not about the package.)
lint_deb() {
    local linted=0 report
    report=$(lintian --fail-on error,warning --pedantic --info "$1" 2>&1) || linted=$?
    grep -v '^running with root privileges' <<<"$report" >&2 || true
    [ "$linted" -eq 0 ] || fail "lintian finds errors or warnings in $1"
}

# The clang tools of this release, chosen by what its archive has: the
# version its own clang-format package brings (14 on Debian 12, 19 on
# Debian 13), and for clang-tidy at least 15, the first that parses libstdc++
# 12's <source_location>. Sets clang_format and clang_tidy to the commands,
# which are also the packages' names.
choose_clang_tools() {
    local version
    version=$(apt-cache depends clang-format 2>/dev/null | sed -n 's/^ *Depends: clang-format-\([0-9]*\)$/\1/p' |
        head -n 1)
    [ -n "$version" ] || fail "apt knows no clang-format package: as root, run: apt-get update"
    clang_format=clang-format-$version
    clang_tidy=clang-tidy-$((version < 15 ? 15 : version))
}
