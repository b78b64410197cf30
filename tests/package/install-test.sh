#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# install-test.sh SOURCE CACHE: builds the Debian package (scripts/package), installs it with
# apt-get on a fresh minimal Debian 12 root, runs `velnaro --version` there, and starts the
# program offscreen in a network namespace of its own, where it must come up, listen on the call
# port and stay up a few seconds. The pristine root (debootstrap) and the downloaded packages are
# kept in CACHE, so a tree pays for them once; every run installs into a fresh copy of the root.
# Exits 77 (skipped) where a root cannot be made here: not root, or no debootstrap or unshare.
set -eu
self=$(readlink -f "$0")

# Inside the mount namespace: install and run in ROOT.
in_mount_namespace() {
root=$1 archives=$2 deb=$3 version=$4
mount --make-rprivate /
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --bind "$archives" "$root/var/cache/apt/archives"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

in_root apt-get -q update >/dev/null
# Only what the package depends on: a recommended package must not be what makes it work.
if ! in_root sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends ./$deb" \
        >"$root/tmp/apt.log" 2>&1; then
    tail -30 "$root/tmp/apt.log"
    echo "FAIL: apt-get install ./$deb"
    exit 1
fi
echo "installed: $(in_root dpkg-query -W -f='${Package} ${Version} ${Status}' velnaro)"

said=$(in_root velnaro --version)
echo "velnaro --version: $said"
[ "$said" = "velnaro $version" ] || { echo "FAIL: expected 'velnaro $version'"; exit 1; }

# Started as a user would start it, in server mode so that it listens, without a display.
mkdir -p "$root/tmp/profile"
printf '[Startup]\nSRVMode=1\nMSGWindow=0\n' >"$root/tmp/profile/settings.ini"
unshare --net "$self" --in-net-namespace "$root"
}

# Inside the network namespace: start the program, see it listen and stay up.
in_net_namespace() {
root=$1
ip link set lo up
chroot "$root" env -i PATH=/usr/bin:/bin HOME=/tmp LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
    velnaro --profile /tmp/profile >"$root/tmp/velnaro.log" 2>&1 &
pid=$!
listening=
tries=0
while [ $tries -lt 100 ] && kill -0 $pid 2>/dev/null; do
    if bash -c 'exec 3<>/dev/tcp/127.0.0.1/6001' 2>/dev/null; then
        listening=yes
        break
    fi
    tries=$((tries + 1))
    sleep 0.1
done
[ -n "$listening" ] || { cat "$root/tmp/velnaro.log"; kill $pid 2>/dev/null; echo "FAIL: it did not listen on 6001"; exit 1; }
echo "listening on 6001 after about $((tries / 10)) s"
sleep 3
kill -0 $pid 2>/dev/null || { cat "$root/tmp/velnaro.log"; echo "FAIL: it ended by itself"; exit 1; }
kill $pid
wait $pid 2>/dev/null || true
echo "ran 3 s offscreen, then stopped"
}

case "${1:-}" in
--in-mount-namespace) shift; in_mount_namespace "$@" </dev/null; exit 0 ;;
--in-net-namespace) shift; in_net_namespace "$@" </dev/null; exit 0 ;;
esac

top=$1
cache=$2
[ "$(id -u)" = 0 ] || { echo "SKIP: making a Debian root needs root"; exit 77; }
for tool in debootstrap unshare chroot ip; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done

deb=$(CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4} "$top/scripts/package" | tail -1)
[ -f "$deb" ] || { echo "FAIL: scripts/package made no package"; exit 1; }
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Depends

# The archive this machine installs from (deb822 or one-line sources), else Debian's own.
mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list 2>/dev/null)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian

mkdir -p "$cache"
pristine="$cache/bookworm"
if [ ! -f "$pristine/.complete" ]; then
    rm -rf "$pristine" "$pristine.new"
    echo "debootstrap: a minimal bookworm from $mirror"
    debootstrap --variant=minbase bookworm "$pristine.new" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
        { tail -20 "$cache/debootstrap.log"; echo "FAIL: debootstrap"; exit 1; }
    # The same suites as this machine (updates and security too), when it lists them.
    [ -f /etc/apt/sources.list.d/debian.sources ] &&
        cp /etc/apt/sources.list.d/debian.sources "$pristine.new/etc/apt/sources.list.d/" &&
        : >"$pristine.new/etc/apt/sources.list"
    touch "$pristine.new/.complete"
    mv "$pristine.new" "$pristine"
fi

root="$cache/root"
# The namespace's mounts end with it; never delete through one left behind.
remove_root() {
    for m in proc dev var/cache/apt/archives; do
        if mountpoint -q "$root/$m" 2>/dev/null; then
            echo "FAIL: $root/$m is still mounted"
            exit 1
        fi
    done
    rm -rf "$root"
}
remove_root
cp -a "$pristine" "$root"
mkdir -p "$cache/archives/partial"
cp "$deb" "$root/tmp/"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
version=$(dpkg-deb --field "$deb" Version)

# A mount namespace of its own: the mounts go with it, whatever ends the test.
unshare --mount --fork "$self" --in-mount-namespace "$root" "$cache/archives" "$(basename "$deb")" "$version"
remove_root
echo "PASS"
