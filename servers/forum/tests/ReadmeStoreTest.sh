#!/bin/bash
# The README's demo-site commands keep the forum's store where git ignores it: run from a clone,
# they leave nothing untracked behind.
#   ReadmeStoreTest.sh <repository>
set -euo pipefail
repo=$(cd "$1" && pwd)
git -C "$repo" rev-parse --is-inside-work-tree >/dev/null 2>&1 || {
    echo "not a git work tree: nothing to check"
    exit 77
}
folders=$(grep -oE -- '--(forum-)?store [^ ]+' "$repo/README.md" | awk '{print $2}' | sort -u)
[ -n "$folders" ] || { echo "FAILED: the README names no store folder" >&2; exit 1; }
for folder in $folders; do
    git -C "$repo" check-ignore -q "$folder/forum.lock" ||
        { echo "FAILED: the README's store folder $folder is not ignored by git" >&2; exit 1; }
done
echo "the README's store folders are ignored: $folders"
