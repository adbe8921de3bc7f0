#!/usr/bin/env bash
# Installs every Debian package the build, the app and the test suite need.
# Non-interactive and idempotent: packages already present are left alone.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build ccache mold pkg-config git clang-format clang libclang-rt-14-dev
  qt6-base-dev qt6-base-private-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools libgl-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
  libopenal-dev libopenal1 sox
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstrtspserver-1.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  dbus-daemon dbus-bin python3-dbus python3-dbusmock
  xvfb xauth imagemagick x11-apps x11-utils fonts-dejavu-core librsvg2-bin
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-libav
  gir1.2-gstreamer-1.0 gir1.2-gst-rtsp-server-1.0 python3-gi curl hyperfine
  desktop-file-utils appstream man-db dpkg-dev lintian faketime
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
