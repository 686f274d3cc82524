#!/usr/bin/env bash
# Makes ostrel-VERSION-web.zip in the source folder, VERSION being the one in project() in
# CMakeLists.txt: a folder of the same name holding the update page as scripts/build-web.sh
# builds it, for any static web host (https://, or http://localhost).
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(OstrelUpdate VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=ostrel-$version-web
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
scripts/build-web.sh "$stage/$name" >/dev/null
rm -f "$name.zip"
(cd "$stage" && zip -q -r -X "$OLDPWD/$name.zip" "$name")
echo "$name.zip"
