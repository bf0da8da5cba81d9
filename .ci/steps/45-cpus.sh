#!/usr/bin/env bash
# Other processors: cross-builds the program and its whole test suite for
# 64-bit Arm, big-endian IBM Z (s390x), 32-bit x86 and 32-bit big-endian
# PowerPC Linux, warnings as errors, and runs each suite (under qemu-user,
# the i686 one on this x86-64 machine itself); builds the statically linked
# program for x86-64, arm64 and i686 and their .tar.gz, checks with `file`
# that each is statically linked, and converts the sample document with
# each in an empty root folder, as on a machine that has nothing else
# installed (the arm64 one under qemu-user). All of it runs in parallel.
# Needs .ci/packages/cpus.txt (and build.txt for cmake and make).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
version=$(sed -n 's/^project(Devantrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
test -n "${version}"
trap 'echo "${BASH_SOURCE[0]}: failed at line ${LINENO}"' ERR

tested=(aarch64 s390x i686 powerpc)
static=(static aarch64-static i686-static)
mkdir -p build
declare -A pids
for preset in "${tested[@]}" "${static[@]}"; do
  (
    start=$(date +%s)
    status=0
    cmake --workflow --preset "${preset}" >"build/${preset}.log" 2>&1 || status=$?
    echo "--- ${preset}: $(( $(date +%s) - start ))s" >>"build/${preset}.log"
    exit "${status}"
  ) &
  pids[${preset}]=$!
done
failed=0
for preset in "${tested[@]}" "${static[@]}"; do
  if wait "${pids[${preset}]}"; then
    grep -E '^(100% tests passed|--- )|tests passed,' "build/${preset}.log" | sed "s/^/${preset}: /"
  else
    tail -n 60 "build/${preset}.log"
    echo "${preset}: failed; its whole log is build/${preset}.log"
    failed=1
  fi
done
test "${failed}" = 0

# The static programs: one file each, in the .tar.gz, that converts the
# sample with nothing beside it.
work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
for preset in "${static[@]}"; do
  case "${preset}" in
    static) machine=x86_64 described="x86-64" emulator="" ;;
    aarch64-static) machine=aarch64 described="ARM aarch64" emulator=qemu-aarch64-static ;;
    i686-static) machine=i686 described="Intel 80386" emulator="" ;;
  esac
  name=devantrel-${version}-Linux-${machine}
  tgz=build/${preset}/packages/${name}.tar.gz
  listing=$(tar -tzf "${tgz}" | sort)
  echo "${tgz}:"
  echo "${listing}"
  echo "${listing}" | grep -x "${name}/bin/devantrel" >/dev/null
  echo "${listing}" | grep -x "${name}/share/man/man1/devantrel.1" >/dev/null
  echo "${listing}" | grep -x "${name}/share/doc/devantrel/LICENSE" >/dev/null

  unpacked=${work}/${preset}
  mkdir -p "${unpacked}"
  tar -xzf "${tgz}" -C "${unpacked}"
  program=${unpacked}/${name}/bin/devantrel
  description=$(file -b "${program}")
  echo "${preset}: ${description}"
  case "${description}" in
    *"${described}"*"statically linked"*) ;;
    *) echo "${preset}: not a statically linked ${described} program"; exit 1 ;;
  esac

  # An empty root: no C library, no /etc, no /dev; only the program, the
  # sample, and for arm64 the (static) emulator.
  chroot_dir=${work}/${preset}-root
  mkdir -p "${chroot_dir}/run"
  cp "${program}" "${chroot_dir}/devantrel"
  cp examples/sample.pdb "${chroot_dir}/run/"
  run=(/devantrel)
  if [ -n "${emulator}" ]; then
    cp "$(command -v "${emulator}")" "${chroot_dir}/emulator"
    run=(/emulator -0 devantrel /devantrel)
  fi
  if [ "$(id -u)" = 0 ]; then
    env -i "$(command -v chroot)" "${chroot_dir}" "${run[@]}" /run/sample.pdb /run/sample.txt \
      >"${work}/${preset}-console.txt"
  else
    echo "${preset}: not root, so run in an empty folder instead of an empty root"
    run[${#run[@]} - 1]=${chroot_dir}/devantrel
    if [ -n "${emulator}" ]; then run[0]=${chroot_dir}/emulator; fi
    (cd "${chroot_dir}/run" && env -i "${run[@]}" sample.pdb sample.txt) >"${work}/${preset}-console.txt"
  fi
  cmp "${chroot_dir}/run/sample.txt" examples/sample.txt
  test "$(tail -n 1 "${work}/${preset}-console.txt")" = "Done.  Choose 'Quit' from the 'File' menu to exit."
  echo "${preset}: the sample converted in an empty root, byte for byte"
done
cd "${root}"
