#!/usr/bin/env bash
# Builds Korvel's Debian package from this checkout and checks it the way Debian does: lintian on
# the package, desktop-file-validate and appstreamcli on the files it installs. The .deb and its
# .changes land in dist/. Installs what the build needs first (with sudo unless you are root).
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo DEBIAN_FRONTEND=noninteractive"
export DEBIAN_FRONTEND=noninteractive
tools=(dpkg-dev debhelper fakeroot lintian desktop-file-utils appstream)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || ! dpkg-checkbuilddeps >/dev/null 2>&1; then
  $sudo apt-get update -q
  [ ${#missing[@]} -eq 0 ] || $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
  $sudo apt-get build-dep -y -q --no-install-recommends ./
fi

# dpkg-buildpackage writes beside the checkout; what it wrote is moved into dist/.
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
dpkg-buildpackage -b -us -uc -j"${KORVEL_PACKAGE_JOBS:-$(nproc)}"
mkdir -p dist
for f in korvel_"${version}"_"${arch}".deb korvel-dbgsym_"${version}"_"${arch}".deb \
         korvel_"${version}"_"${arch}".buildinfo korvel_"${version}"_"${arch}".changes; do
  [ ! -e "../$f" ] || mv -f "../$f" dist/
done
deb=dist/korvel_${version}_${arch}.deb

echo "== lintian"
lintian --fail-on error "dist/korvel_${version}_${arch}.changes"
contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$deb" "$contents"
echo "== desktop-file-validate"
desktop-file-validate "$contents/usr/share/applications/org.korvel.Korvel.desktop"
echo "== appstreamcli validate"
appstreamcli validate --no-net "$contents/usr/share/metainfo/org.korvel.Korvel.metainfo.xml"
echo "Built $deb"
