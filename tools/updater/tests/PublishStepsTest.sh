#!/bin/bash
# The README's "Publishing an update" steps, run as they stand, against the forum stand-in and
# the updater: a key, the forum told its update folder, the files published (one under a
# Chinese name), and an installation that Zephrun brings up to date and restarts with the
# user's own environment.
#   PublishStepsTest.sh <repository> <sv_forum> <Zephrun>
set -euo pipefail
repo=$(cd "$1" && pwd)
forum=$2
zephrun=$3
work=$(mktemp -d)
forumPid=
cleanup() {
    [ -n "$forumPid" ] && kill "$forumPid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
fail() {
    echo "FAILED: $*" >&2
    exit 1
}
# Seconds a step may take: only a hang reaches it, even on a machine kept busy.
hang=120

# Step 1: the publisher key, and its public half for config.ocx.
openssl genpkey -algorithm ed25519 -out update-key.pem
updateKey=$(openssl pkey -in update-key.pem -pubout -outform DER | tail -c 32 | base64)

# The files of the update, named as in the installation.
mkdir -p files/skin/主页
printf 'new a' >files/a.txt
printf '背景' >files/skin/主页/背景.txt
# The new client notes whether it inherited an OpenGL choice: only the user's may reach it.
printf '#!/bin/sh\ncd "${0%%/*}" && echo "started ${QT_XCB_GL_INTEGRATION-unset}" > marker.tmp && mv marker.tmp started.marker\n' >files/SV_Client

# Step 2: publish into the update folder.
"$repo/tools/updater/publish-update" files updates update-key.pem

# Step 3: the forum answers the update address with that folder. It takes a free port and says
# which once it listens, so no other listener on a shared machine can be taken for it.
# The log is there before the forum starts: the backgrounded shell may open it only after the
# first look for the port.
: >forum.log
"$forum" --data "$repo/servers/demo/site.json" --port 0 --updates updates >>forum.log 2>&1 &
forumPid=$!
port=
for _ in $(seq $((hang * 20))); do
    port=$(sed -n 's|^sv_forum: http://127\.0\.0\.1:\([0-9][0-9]*\)$|\1|p' forum.log)
    [ -n "$port" ] && break
    kill -0 "$forumPid" 2>/dev/null || break
    sleep 0.05
done
[ -n "$port" ] || fail "the forum stand-in did not start: $(cat forum.log)"

# An installation of the old version that trusts the key.
mkdir install
printf 'old a' >install/a.txt
printf '[Server]\r\nWebSite=http://127.0.0.1:%s\r\nUpdateKey=%s\r\n' "$port" "$updateKey" >install/config.ocx

(cd install && env -u QT_XCB_GL_INTEGRATION QT_QPA_PLATFORM=offscreen timeout "$hang" "$zephrun") ||
    fail "the updater did not finish"
[ "$(cat install/a.txt)" = "new a" ] || fail "a.txt was not updated"
[ "$(cat install/skin/主页/背景.txt)" = "背景" ] || fail "the file with a Chinese name was not installed"
for _ in $(seq $((hang * 10))); do
    [ -f install/started.marker ] && break
    sleep 0.1
done
[ -f install/started.marker ] || fail "the client was not restarted"
[ "$(cat install/started.marker)" = "started unset" ] ||
    fail "the client was restarted with the updater's OpenGL choice: $(cat install/started.marker)"
[ ! -e install/temp_update ] || fail "the staging folder was left behind"
echo "publishing steps work as the README gives them"
