#!/bin/sh
# Debian 12 packages the project builds, tests and runs with.
# ZR_PACKAGES=editor installs only what building and running the editor needs.
set -e
export DEBIAN_FRONTEND=noninteractive
PKGS="build-essential cmake ninja-build lld pkg-config \
 qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libqt6openglwidgets6 \
 qt6-multimedia-dev qt6-tools-dev qt6-tools-dev-tools libqt6svg6 \
 libquazip1-qt6-dev zlib1g-dev libgl-dev xvfb xauth libgl1-mesa-dri \
 libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libseccomp-dev \
 gcc-12-plugin-dev"
if [ "${ZR_PACKAGES:-all}" != editor ]; then
  PKGS="$PKGS libbenchmark-dev imagemagick libxml2-utils zip unzip python3 \
 ffmpeg mediainfo midicsv python3-mido pulseaudio pulseaudio-utils cc65 \
 openarena-081-maps fonts-dejavu-core libtinyobjloader-dev lldb faketime \
 fusefat dosfstools"
fi
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends $missing
fi
