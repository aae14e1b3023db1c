#!/bin/sh
# Debian 12 packages the project builds, tests and runs with.
# ZR_PACKAGES=editor installs only what building and running the editor needs;
# ZR_PACKAGES=tsan adds what scripts/tsan-qt.sh builds QtBase with.
set -e
export DEBIAN_FRONTEND=noninteractive
PKGS="build-essential cmake ninja-build lld pkg-config \
 qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libqt6openglwidgets6 \
 qt6-multimedia-dev qt6-tools-dev qt6-tools-dev-tools libqt6svg6 \
 libquazip1-qt6-dev zlib1g-dev libgl-dev xvfb xauth libgl1-mesa-dri \
 libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libseccomp-dev"
if [ "${ZR_PACKAGES:-all}" != editor ]; then
  PKGS="$PKGS libbenchmark-dev imagemagick libxml2-utils zip unzip python3 \
 ffmpeg mediainfo midicsv python3-mido pulseaudio pulseaudio-utils cc65 \
 openarena-081-maps fonts-dejavu-core libtinyobjloader-dev lldb faketime \
 fusefat dosfstools clang-tidy"
fi
if [ "${ZR_PACKAGES:-all}" = tsan ]; then
  PKGS="$PKGS dpkg-dev debian-archive-keyring libb2-dev libdouble-conversion-dev \
 libzstd-dev libharfbuzz-dev libxkbcommon-dev libxkbcommon-x11-dev libdbus-1-dev \
 libmd4c-dev libmd4c-html0-dev libx11-xcb-dev libxcb-glx0-dev libxcb-icccm4-dev \
 libxcb-image0-dev libxcb-keysyms1-dev libxcb-randr0-dev libxcb-render-util0-dev \
 libxcb-render0-dev libxcb-shape0-dev libxcb-shm0-dev libxcb-sync-dev libxcb-util-dev \
 libxcb-xfixes0-dev libxcb-xinerama0-dev libxcb-xinput-dev libxcb-xkb-dev libxi-dev \
 libkrb5-dev libproxy-dev libsctp-dev libsystemd-dev libudev-dev libinput-dev \
 libmtdev-dev libts-dev libdrm-dev libgbm-dev libatspi2.0-dev libicu-dev \
 libglib2.0-dev libpcre2-dev libssl-dev libfontconfig-dev libfreetype-dev \
 libjpeg-dev libpng-dev libvulkan-dev libsqlite3-dev libegl-dev"
fi
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends $missing
fi
