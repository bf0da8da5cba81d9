#!/usr/bin/env bash
# A fresh machine, as a new user meets the project: a minimal Debian root
# (debootstrap minbase) gets only the README's package line and git; there,
# an unprivileged user in a fresh clone of the commit under test runs the
# README's quick start commands exactly as the README writes them, then its
# Debian package road in its order (the packaging tools installed after the
# first configure), and the .deb it makes is installed, run, and checked
# with lintian: no error, no warning. The commands are read from the README
# (the fenced blocks under "## Quick start" and "### The Debian package"),
# so this fails when the README and the project part ways.
# Run as root (debootstrap, chroot) with .ci/packages/fresh.txt.
set -euo pipefail
cd "$(dirname "$0")/../.."
source=$PWD
trap 'echo "${BASH_SOURCE[0]}: failed at line ${LINENO}"' ERR

if [ "$(id -u)" != 0 ]; then
  echo "the fresh machine needs root (debootstrap, chroot): skipped"
  exit 77  # skipped, as .ci/run reports it
fi

mirror=http://deb.debian.org/debian
suite=bookworm
user=reader
work=${source}/build/fresh-machine
root=${work}/root
home=/home/${user}

# Everything of the step is under build/fresh-machine, removed at the end;
# what is mounted in the root is unmounted first, so that the removal never
# reaches through a mount into the machine's own /dev or /proc.
unmount_all() {
  local point
  for point in proc dev/pts dev; do
    if mountpoint -q "${root}/${point}"; then umount -l "${root}/${point}"; fi
  done
}
cleanup() {
  unmount_all
  if [ -d "${work}" ]; then rm -rf --one-file-system "${work}"; fi
}
trap cleanup EXIT
cleanup

# The fenced sh blocks of the README under the heading $1, up to the next
# heading, one block after another, each ended by a line "----".
blocks() {
  awk -v heading="$1" '
    /^#+ / { inside = ($0 == heading); next }
    inside && /^```sh$/ { fenced = 1; next }
    inside && fenced && /^```$/ { fenced = 0; print "----"; next }
    inside && fenced { print }
  ' README.md
}
# Block number $2 (from 1) of the heading $1.
block() {
  blocks "$1" | awk -v n="$2" '/^----$/ { ++seen; next } seen == n - 1 { print }'
}
quick_start="## Quick start"
package_road="### The Debian package"
packages=$(block "${quick_start}" 1)
build_and_run=$(block "${quick_start}" 2)
build_and_test=$(block "${quick_start}" 3)
road=$(block "${package_road}" 1)
for part in packages build_and_run build_and_test road; do
  if [ -z "${!part}" ]; then
    echo "README.md: no ${part//_/ } in its fenced blocks under \"${quick_start}\" or \"${package_road}\""
    exit 1
  fi
  printf '%s, from README.md:\n%s\n' "${part//_/ }" "${!part}"
done
case "${packages}" in
  "apt-get install "*) ;;
  *) echo "README.md: the quick start's first block is not an apt-get install line"; exit 1 ;;
esac

# The commit under test, as a bundle that the root's own git clones.
mkdir -p "${work}"
git bundle create "${work}/source.bundle" HEAD
commit=$(git rev-parse HEAD)

start=$(date +%s)
debootstrap --variant=minbase "${suite}" "${root}" "${mirror}" >"${work}/debootstrap.log" 2>&1 || {
  tail -n 30 "${work}/debootstrap.log"
  exit 1
}
echo "debootstrap: $(( $(date +%s) - start ))s, $(du -sm --one-file-system "${root}" | cut -f1) MB"

mount -t proc proc "${root}/proc"
mount --bind /dev "${root}/dev"
mount --bind /dev/pts "${root}/dev/pts"

# As root in the root, and as the user in the clone, with a clean
# environment; the build uses at most six jobs, as on the shared CI machine.
as_root() {
  chroot "${root}" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive /bin/bash -euo pipefail -c "$1"
}
as_user() {
  chroot --userspec="${user}:${user}" "${root}" /usr/bin/env -i \
    PATH=/usr/local/bin:/usr/bin:/bin HOME="${home}" USER="${user}" LANG=C.UTF-8 \
    CMAKE_BUILD_PARALLEL_LEVEL=6 /bin/bash -euo pipefail -c "cd ~/devantrel && $1"
}
# apt-get in the root answers its own questions, as a user answers "yes".
echo 'APT::Get::Assume-Yes "true";' >"${root}/etc/apt/apt.conf.d/90yes"
as_root "apt-get update -q"
start=$(date +%s)
as_root "${packages}" >"${work}/packages.log" 2>&1 || { tail -n 30 "${work}/packages.log"; exit 1; }
as_root "apt-get install git" >>"${work}/packages.log" 2>&1
echo "the README's packages and git: $(( $(date +%s) - start ))s"

as_root "useradd --create-home --shell /bin/bash ${user}"
cp "${work}/source.bundle" "${root}/tmp/source.bundle"
chmod 0644 "${root}/tmp/source.bundle"
chroot --userspec="${user}:${user}" "${root}" /usr/bin/env -i HOME="${home}" PATH=/usr/bin:/bin \
  /bin/bash -euo pipefail -c "cd ~ && git -c advice.detachedHead=false clone -q /tmp/source.bundle devantrel && cd devantrel &&
    git -c advice.detachedHead=false checkout -q ${commit}"

start=$(date +%s)
as_user "${build_and_run}" >"${work}/run.log" 2>&1 || { tail -n 40 "${work}/run.log"; exit 1; }
cmp "${root}${home}/devantrel/sample.txt" examples/sample.txt
# Built from nothing, the release build (hardened, not warnings-as-errors)
# is as clean as the others.
if grep -E "warning:" "${work}/run.log"; then
  echo "the README's release build gives compiler warnings"
  exit 1
fi
echo "the README's build and run: $(( $(date +%s) - start ))s"
start=$(date +%s)
as_user "${build_and_test}" >"${work}/test.log" 2>&1 || { tail -n 60 "${work}/test.log"; exit 1; }
grep -E "tests passed" "${work}/test.log"
sed -n '/tests did not run/,/^$/p' "${work}/test.log"
echo "the README's build and test: $(( $(date +%s) - start ))s"

# The package road, line by line in its order, in the clone: a line that
# starts with sudo runs as root (the root has no sudo), every other one as
# the user.
# Before the packaging tools are there, packaging stops and says what it
# needs (the generator's tools are looked for when packaging, not when
# configuring), and leaves no archive of another kind in its place.
if as_root "command -v dpkg-shlibdeps" >/dev/null; then
  echo "note: the README's packages already brought dpkg-shlibdeps"
else
  if as_user "cpack --config build/release/CPackConfig.cmake" >"${work}/early.log" 2>&1; then
    cat "${work}/early.log"
    echo "cpack made a package without dpkg-shlibdeps"
    exit 1
  fi
  if ! grep -F "The Debian package needs dpkg-shlibdeps and file:" "${work}/early.log" ||
     ! grep -F "apt-get install dpkg-dev file" "${work}/early.log"; then
    cat "${work}/early.log"
    echo "cpack did not say what the Debian package needs"
    exit 1
  fi
  test -z "$(ls -A "${root}${home}/devantrel/build/release/packages" 2>/dev/null | grep -v _CPack_Packages)"
fi
follow_road() {
  local line
  while IFS= read -r line; do
    case "${line}" in
      "" | "#"*) ;;
      "sudo "*) as_root "cd ${home}/devantrel && ${line#sudo }" || return 1 ;;
      *) as_user "${line}" || return 1 ;;
    esac
  done <<<"${road}"
}
start=$(date +%s)
follow_road >"${work}/road.log" 2>&1 || { tail -n 40 "${work}/road.log"; exit 1; }
echo "the README's package road: $(( $(date +%s) - start ))s"

version=$(sed -n 's/^project(Devantrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=${root}${home}/devantrel/build/release/packages/devantrel_${version}_amd64.deb
test -f "${deb}"
test "$(as_root "dpkg-query -W -f '\${db:Status-Status}' devantrel")" = installed
# The installed program, found on the user's PATH, from a folder of its own.
as_user "mkdir -p ~/try && cd ~/try && devantrel ~/devantrel/examples/sample.pdb sample.txt >/dev/null &&
  cmp sample.txt ~/devantrel/examples/sample.txt && test \"\$(command -v devantrel)\" = /usr/bin/devantrel"
lintian --display-info --fail-on error,warning "${deb}"
echo "fresh machine: the README's commands pass for ${user} on Debian ${suite} minbase"
