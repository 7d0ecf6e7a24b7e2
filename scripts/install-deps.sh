#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Ostrel needs.
# Idempotent: asks apt only for what is missing, and is quiet when nothing is.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build ccache pkg-config git
  clang-14 libclang-rt-14-dev
  # Qt 6 and its QML runtime modules
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-websockets-dev
  qt6-declarative-dev qt6-declarative-dev-tools qt6-multimedia-dev qt6-svg-dev
  qt6-httpserver-dev qcoro-qt6-dev
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-layouts
  qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtmultimedia
  qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel
  libqt6multimedia6 libqt6svg6 gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # libraries
  nlohmann-json3-dev libssl-dev zlib1g-dev libnice-dev libsrtp2-dev libusrsctp-dev
  libavcodec-dev libavutil-dev libswscale-dev libopus-dev libfido2-dev libopenh264-dev
  libsystemd-dev libsecret-1-dev
  # the development server's two-factor setup QR code
  libqrencode-dev
  # run: the administrator prompt of the machine-wide install
  pkexec
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev libyuv-dev gdb valgrind xvfb x11-utils
  iproute2 util-linux pulseaudio pulseaudio-utils coturn chromium dbus gnome-keyring
  ffmpeg
  # reads the development server's QR codes back
  zbar-tools
  # fonts the themes embed
  fonts-inter
)

# The flag images are rendered from an npm package (see the end); node and npm
# come from Debian when the machine has none.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)
# The include check of the test command.
command -v python3 >/dev/null 2>&1 || packages+=(python3)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then

echo "install-deps: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
if ! $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/tmp/ostrel-apt.log 2>&1; then
  # name the package that cannot be had
  for p in "${missing[@]}"; do
    if ! apt-cache show "$p" >/dev/null 2>&1; then
      echo "install-deps: package not available: $p" >&2
      exit 1
    fi
  done
  tail -20 /tmp/ostrel-apt.log >&2
  echo "install-deps: apt-get install failed" >&2
  exit 1
fi
fi

# Pinned npm packages, each set in a folder of its own under ~/.cache/ostrel:
# npm_pinned <folder> <file that shows they are there> <package@version>...
npm_pinned() {
  local dir="$1" marker="$2"
  shift 2
  [ -f "$dir/$marker" ] && return 0
  echo "install-deps: installing $* into $dir"
  mkdir -p "$dir"
  if ! npm install --prefix "$dir" --no-audit --no-fund --ignore-scripts --no-save "$@" \
      >/tmp/ostrel-npm.log 2>&1; then
    tail -20 /tmp/ostrel-npm.log >&2
    echo "install-deps: npm install $* failed" >&2
    exit 1
  fi
}

# Country flags (MIT, 4x3 SVG by ISO 3166-1 code); the build renders them to
# PNG and fails when they are not here.
flags_version=7.6.0
npm_pinned "$HOME/.cache/ostrel/flag-icons-$flags_version" node_modules/flag-icons/flags/4x3/ch.svg \
  "flag-icons@$flags_version"

# Interface fonts of the themes (SIL OFL); the build embeds their Latin files
# and fails when they are not here.
fonts_version=5.3.0
npm_pinned "$HOME/.cache/ostrel/fontsource-$fonts_version" node_modules/@fontsource/ibm-plex-sans/LICENSE \
  "@fontsource/archivo@$fonts_version" "@fontsource/atkinson-hyperlegible@$fonts_version" \
  "@fontsource/ibm-plex-mono@$fonts_version" "@fontsource/ibm-plex-sans@$fonts_version"

# werift: a second independent WebRTC peer for the library's tests.
werift_version=0.24.4
npm_pinned "$HOME/.cache/ostrel/werift-$werift_version" node_modules/werift/package.json "werift@$werift_version"

# usrsctp: Debian's own source package (same version as libusrsctp-dev, with
# Debian's patches), fetched through a private deb-src entry so that apt checks
# it against the archive's signed Release file. CMake builds it statically at
# -O2; Debian's binary is built without optimisation.
usrsctp_version=0.9.5.0-2
usrsctp_dir="$HOME/.cache/ostrel/usrsctp-$usrsctp_version"
if [ ! -f "$usrsctp_dir/src/usrsctplib/usrsctp.h" ]; then
  echo "install-deps: fetching the libusrsctp $usrsctp_version source package into $usrsctp_dir"
  rm -rf "$usrsctp_dir"
  apt_dir="$usrsctp_dir/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$usrsctp_dir/fetch"
  # The configured Debian mirror, else Debian's own.
  mirror=$(sed -n 's/^URIs: *\(http[^ ]*debian\)\/* *$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1 || true)
  [ -n "$mirror" ] || mirror=$(sed -n 's/^deb \(\[[^]]*\] \)\?\(http[^ ]*debian\)\/* .*/\2/p' /etc/apt/sources.list 2>/dev/null | head -1 || true)
  [ -n "$mirror" ] || mirror=http://deb.debian.org/debian
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main" >"$apt_dir/sources.list"
  apt_opts=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
            -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache::Archives="$apt_dir/archives"
            -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o APT::Sandbox::User=root)
  if ! { apt-get "${apt_opts[@]}" update -qq &&
         (cd "$usrsctp_dir/fetch" && apt-get "${apt_opts[@]}" source -qq "libusrsctp=$usrsctp_version"); } \
      >/tmp/ostrel-usrsctp.log 2>&1; then
    tail -20 /tmp/ostrel-usrsctp.log >&2
    echo "install-deps: fetching the libusrsctp source package failed" >&2
    exit 1
  fi
  mv "$usrsctp_dir/fetch/libusrsctp-0.9.5.0" "$usrsctp_dir/src"
  rm -rf "$usrsctp_dir/fetch" "$apt_dir"
fi
