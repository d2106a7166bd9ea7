#!/bin/sh
# Installs the Debian packages that building and testing tylib need (only the
# missing ones; idempotent). Usage: tools/deps.sh [build|all]
set -eu

build="cmake ninja-build g++ pkg-config python3
  libncurses-dev
  libjpeg62-turbo-dev libexif-dev libspng-dev libgif-dev libwebp-dev libstb-dev
  libdeflate-dev liblcms2-dev libfreetype-dev libfontconfig-dev
  libvips-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev"
tests="googletest libgtest-dev libgmock-dev libbenchmark-dev clang-14 libclang-rt-14-dev
  chromium groff bsdextrautils libvterm-dev tmux libcaca-dev libchafa-dev libglib2.0-dev
  ncurses-term
  console-data console-setup-linux xfonts-base xfonts-75dpi
  python3-numpy python3-scipy python3-skimage python3-pil python3-fonttools fonts-dejavu-core
  fonts-liberation2
  chafa caca-utils jp2a timg catimg time
  libpng-dev imagemagick ffmpeg hyperfine libjxl-testdata libgs-common"

case "${1:-all}" in
  build) want="$build" ;;
  *) want="$build $tests" ;;
esac

missing=""
for p in $want; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    missing="$missing $p"
done
[ -z "$missing" ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing:$missing"
# Wait for another installer holding the package lock instead of failing.
lock="-o DPkg::Lock::Timeout=600"
$sudo apt-get $lock update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get $lock install -y -qq --no-install-recommends $missing
