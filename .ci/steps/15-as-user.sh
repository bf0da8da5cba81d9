#!/usr/bin/env bash
# The whole test suite once as an unprivileged user of this machine: a user
# made for the run, who owns a fresh clone of the commit under test and its
# build tree, runs the README's test command. Root bypasses permissions that
# the suite's tests of modes, owners and unwritable files depend on, and a
# checkout under /root is out of an ordinary user's reach: neither holds here.
set -euo pipefail
cd "$(dirname "$0")/../.."
trap 'echo "${BASH_SOURCE[0]}: failed at line ${LINENO}"' ERR

if [ "$(id -u)" != 0 ]; then
  echo "not root: the suite already runs as an unprivileged user (.ci/steps/10-test.sh)"
  exit 77  # skipped, as .ci/run reports it
fi

user=devantrel-ci
work=$(mktemp -d /tmp/devantrel-as-user.XXXXXX)
cleanup() {
  rm -rf "${work}"
  if id "${user}" >/dev/null 2>&1; then userdel "${user}"; fi
}
trap cleanup EXIT
# One left by a run that was stopped before its end.
if id "${user}" >/dev/null 2>&1; then userdel "${user}"; fi
useradd --no-create-home --home-dir "${work}" --shell /bin/sh "${user}"

git bundle create "${work}/source.bundle" HEAD
commit=$(git rev-parse HEAD)
chown -R "${user}:${user}" "${work}"

runuser -u "${user}" -- env -i HOME="${work}" USER="${user}" PATH=/usr/local/bin:/usr/bin:/bin \
  LANG=C.UTF-8 CMAKE_BUILD_PARALLEL_LEVEL=6 /bin/sh -ec "
    cd '${work}'
    git -c advice.detachedHead=false clone -q source.bundle devantrel
    cd devantrel
    git checkout -q ${commit}
    cmake --workflow --preset test"
echo "the whole suite passed as ${user} (uid $(id -u "${user}"))"
