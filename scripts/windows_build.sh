#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the Windows game on Debian 12 (bookworm), from Debian's archive
# alone: the parts of Qt 6.4.2 the game uses (Qt Base, and Qt WebSockets for
# the online rooms where the archive serves its sources; the game's own
# WebSocket client on Qt Network otherwise), libjpeg-turbo and nlohmann's
# JSON library,
# cross-compiled for x86_64 Windows with MinGW-w64, then tumblevale.exe with
# its icon, version information and manifest, the per-user installer
# Tumblevale-1.0.0-win64.exe (NSIS) and a portable .zip of the same files.
#
#   bash scripts/windows_build.sh [--libraries-only] [BUILD_DIR]
#
# BUILD_DIR defaults to build-win64/ beside the sources; the installer and the
# zip end up in BUILD_DIR/package/. --libraries-only stops after Qt and
# libjpeg-turbo. The game plays its roll sound through Windows' own
# PlaySoundW, so no Qt Multimedia is built or shipped; --no-multimedia, which
# older command lines pass, is accepted and changes nothing.
#
# The libraries are built once into the cache folder
#   ${TUMBLEVALE_WIN64_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tumblevale-win64}
# (sources in src/, builds in build/, installed trees in prefix/, logs in
# logs/, build times in times.txt) and reused by every later run; delete the
# folder to build them afresh. A cache made while the game still used Qt
# Multimedia may hold it as well; it is left there and not used.
# The one-time build took about 21 minutes on two idle cores while it still
# included Qt Multimedia (docs/packaging.md has the measured times).
#
# The sources are Debian 12's source packages qt6-base, qt6-websockets and
# libjpeg-turbo,
# fetched with apt-get source through a private sources list and list folder
# inside the cache, so the machine's apt configuration is left as it is.
# Debian's own Qt (qt6-base-dev and friends) is the host Qt whose moc, rcc and
# uic the cross build runs, and Qt's cross build needs those tools from the
# very version of Qt it builds: code that Debian 13's moc (Qt 6.8) writes
# does not compile against Qt 6.4's headers. So the script runs on Debian 12
# only (on a Debian 13 machine: in a Debian 12 root made with debootstrap, see
# docs/packaging.md); on a machine with another Qt it says so and stops
# before it installs or fetches anything. Debian 12's Qt 6.4.2 is the Qt
# whose Windows build the smoke test under Wine has played and whose sizes
# and times the docs give, so the Windows program is the same whichever
# Debian builds it.
# Installs whatever packages are missing (through sudo when not run as root).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
libraries_only=0
while [ $# -gt 0 ]; do
    case "$1" in
        --libraries-only) libraries_only=1; shift ;;
        --no-multimedia) shift ;;
        *) break ;;
    esac
done
# The one release whose sources, host Qt and MinGW-w64 run-time the Windows
# build is made from.
sources_release=bookworm
qt_version=6.4.2
mingw_gcc_version=12
host_qt="$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null || true)"
if [ -z "$host_qt" ]; then
    host_qt="$(apt-cache policy qt6-base-dev-tools | sed -n 's/^ *Candidate: //p')"
fi
host_qt="${host_qt%%[+~-]*}"
if [ "$host_qt" != "$qt_version" ]; then
    echo "windows_build: the Windows build cross-compiles Debian 12's Qt $qt_version and needs the same Qt on this machine for its moc, rcc and uic, but this machine's Debian has Qt ${host_qt:-(none)}: run it on Debian 12 (bookworm), for instance in a Debian 12 root made with debootstrap (docs/packaging.md says how)." >&2
    exit 1
fi

build_dir="${1:-$here/build-win64}"
mkdir -p "$build_dir"
build_dir="$(cd "$build_dir" && pwd)"
cache="${TUMBLEVALE_WIN64_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tumblevale-win64}"
jobs="${TUMBLEVALE_JOBS:-2}"
triplet=x86_64-w64-mingw32

packages=(
    cmake ninja-build pkg-config dpkg-dev xz-utils python3
    g++-mingw-w64-x86-64-posix
    qt6-base-dev qt6-base-dev-tools qt6-translations-l10n nlohmann-json3-dev
    nsis zip
)
"$here/scripts/install-packages.sh" "${packages[@]}"

mkdir -p "$cache"/{src,build,prefix,logs}
log_dir="$cache/logs"
times="$cache/times.txt"

# Runs one build step, with its output in a log folder (the cache's for the
# libraries, the build folder's for the game), and records how long it took.
step() {
    local name="$1"
    shift
    local log="$log_dir/$name.log"
    local start=$SECONDS
    echo "== $name (log: $log)"
    if ! "$@" >"$log" 2>&1; then
        echo "$name failed; the end of $log:" >&2
        tail -n 30 "$log" >&2
        return 1
    fi
    echo "$name: $((SECONDS - start)) s ($(date -u +%F))" | tee -a "$times"
}

# The toolchain of the libraries and of the game: the project's MinGW-w64
# toolchain, but with the C++ run-time shared, since the Qt DLLs and the game
# must use one and the same, and with the cache's installed trees as places
# to find packages in.
# The file is only rewritten when it changes (another checkout, say), since
# every build that uses it is configured afresh when it does.
toolchain="$cache/toolchain.cmake"
cat >"$toolchain.new" <<CMAKE
include("$here/packaging/windows/mingw-w64.cmake")
set(CMAKE_EXE_LINKER_FLAGS_INIT "")
list(APPEND CMAKE_FIND_ROOT_PATH "$cache/prefix/qt" "$cache/prefix/jpeg" "$cache/prefix/json")
CMAKE
if cmp -s "$toolchain.new" "$toolchain"; then
    rm "$toolchain.new"
else
    mv "$toolchain.new" "$toolchain"
fi

# --- Sources ---------------------------------------------------------------

# Fetches the source packages named.
fetch_sources() {
    local apt_dir="$cache/apt"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    echo "deb-src http://deb.debian.org/debian $sources_release main" >"$apt_dir/sources.list"
    local apt_options=(
        -o "Dir::Etc::SourceList=$apt_dir/sources.list"
        -o "Dir::Etc::SourceParts=/nonexistent"
        -o "Dir::State::Lists=$apt_dir/lists"
        -o "Dir::Cache=$apt_dir/cache"
    )
    apt-get -q "${apt_options[@]}" update
    (cd "$cache/src" && apt-get -q "${apt_options[@]}" source --download-only "$@")
}

unpack() {
    local package="$1" target="$2"
    if [ ! -d "$target" ]; then
        local dsc
        dsc="$(ls "$cache/src/${package}"_*.dsc | sort -V | tail -n 1)"
        dpkg-source --no-check -x "$dsc" "$target.partial"
        mv "$target.partial" "$target"
    fi
}

libraries_installed() {
    [ -f "$cache/prefix/jpeg/lib/libjpeg.a" ] \
        && [ -f "$cache/prefix/qt/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ]
}
if ! libraries_installed && ! ls "$cache/src"/qt6-base_*.dsc \
        "$cache/src"/libjpeg-turbo_*.dsc >/dev/null 2>&1; then
    step fetch-sources fetch_sources qt6-base libjpeg-turbo
fi

# --- libjpeg-turbo ---------------------------------------------------------
# A static library without the SIMD code (which would need NASM): the game
# decodes two small pictures with it.

if [ ! -f "$cache/prefix/jpeg/lib/libjpeg.a" ]; then
    unpack libjpeg-turbo "$cache/src/libjpeg-turbo"
    rm -rf "$cache/build/jpeg"
    build_jpeg() {
        cmake -S "$cache/src/libjpeg-turbo" -B "$cache/build/jpeg" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_INSTALL_PREFIX="$cache/prefix/jpeg" \
            -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
            -DWITH_JPEG8=OFF
        cmake --build "$cache/build/jpeg" -j "$jobs"
        cmake --install "$cache/build/jpeg"
    }
    step libjpeg-turbo build_jpeg
fi

# --- Qt Base ---------------------------------------------------------------
# Core, Gui, Widgets, the Windows platform plugin and the Windows styles, and
# Test for the robot that plays the smoke test's game through the widgets.
# Network, which Qt WebSockets builds on for the online rooms. Everything else
# the game does not use is switched off.

if [ ! -f "$cache/prefix/qt/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ]; then
    unpack qt6-base "$cache/src/qtbase"
    # Qt 6.4.2 builds its DirectWrite font database only with Direct2D on,
    # which the game does not need, but the Windows platform plugin asks for
    # it whenever DirectWrite 3 is on, and then does not link; without
    # Direct2D it uses the GDI font database, as Qt Gui itself does.
    sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' \
        "$cache/src/qtbase/src/plugins/platforms/windows/qwindowsintegration.cpp"
    configure_qtbase() {
        cmake -S "$cache/src/qtbase" -B "$cache/build/qtbase" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_INSTALL_PREFIX="$cache/prefix/qt" \
            -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
            -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
            -DQT_BUILD_BENCHMARKS=OFF \
            -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no \
            -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
            -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF \
            -DFEATURE_testlib=ON -DFEATURE_network=ON -DFEATURE_openssl=OFF -DFEATURE_sctp=OFF \
            -DFEATURE_direct2d=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF \
            -DFEATURE_system_zlib=OFF
    }
    step qtbase-configure configure_qtbase
    step qtbase-build cmake --build "$cache/build/qtbase" -j "$jobs"
    step qtbase-install cmake --install "$cache/build/qtbase"
fi

# --- Qt WebSockets ----------------------------------------------------------
# The online rooms' connection, where Debian's archive serves its sources:
# built against the Qt Base above with the toolchain file Qt wrote for its
# own modules. An archive that serves the binary packages of qt6-websockets
# but not its source tarballs (the mirror of the build machine answered 404
# for both while the .dsc came) leaves the game with its own WebSocket client
# on Qt Network (ui/WebSocketClient.cpp), which needs nothing beyond Qt Base;
# the fetch is tried again on every later run.

websockets_config="$cache/prefix/qt/lib/cmake/Qt6WebSockets/Qt6WebSocketsConfig.cmake"
if [ ! -f "$websockets_config" ]; then
    if ls "$cache/src"/qt6-websockets_*.orig.tar.* >/dev/null 2>&1 \
            || step fetch-websockets-source fetch_sources qt6-websockets; then
        unpack qt6-websockets "$cache/src/qtwebsockets"
        configure_qtwebsockets() {
            cmake -S "$cache/src/qtwebsockets" -B "$cache/build/qtwebsockets" -G Ninja \
                -DCMAKE_TOOLCHAIN_FILE="$cache/prefix/qt/lib/cmake/Qt6/qt.toolchain.cmake" \
                -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$cache/prefix/qt" \
                -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
                -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
        }
        step qtwebsockets-configure configure_qtwebsockets
        step qtwebsockets-build cmake --build "$cache/build/qtwebsockets" -j "$jobs"
        step qtwebsockets-install cmake --install "$cache/build/qtwebsockets"
    else
        echo "windows_build: Debian's archive did not serve the sources of Qt WebSockets; the game connects to online rooms through its own WebSocket client on Qt Network." >&2
    fi
fi
if [ -f "$websockets_config" ]; then
    qt_websockets=ON
else
    qt_websockets=OFF
fi

# --- nlohmann's JSON library -------------------------------------------------
# Headers only, the same for every target: Debian's own, copied with its CMake
# package into a prefix of its own, so that the cross build finds it without
# seeing the rest of the machine's /usr/include.

if [ ! -f "$cache/prefix/json/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" ]; then
    mkdir -p "$cache/prefix/json/include" "$cache/prefix/json/share/cmake"
    cp -r /usr/include/nlohmann "$cache/prefix/json/include/"
    cp -r /usr/share/cmake/nlohmann_json "$cache/prefix/json/share/cmake/"
fi

if ((libraries_only)); then
    exit 0
fi

# --- The game --------------------------------------------------------------

game_dir="$build_dir/game"
log_dir="$build_dir/logs"
times="$build_dir/times.txt"
mkdir -p "$log_dir"
configure_game() {
    cmake -S "$here" -B "$game_dir" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_PREFIX_PATH="$cache/prefix/qt;$cache/prefix/jpeg;$cache/prefix/json" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DTUMBLEVALE_BUILD_TESTS=OFF -DTUMBLEVALE_BUILD_BENCHMARKS=OFF \
        -DTUMBLEVALE_QT_WEBSOCKETS="$qt_websockets" \
        -DCMAKE_INSTALL_PREFIX="$build_dir/install"
}
step game-configure configure_game
step game-build cmake --build "$game_dir" -j "$jobs" --target tumblevale

# --- The program folder ----------------------------------------------------
# Everything the game needs beside it, as the installer and the zip ship it:
# the program and its data files, the Qt libraries with a qt.conf that makes
# the folder itself Qt's prefix, the platform plugin, the Windows styles, the
# German and Bulgarian translations of Qt's standard buttons, and the MinGW
# run-time libraries; with Qt Network, its Schannel TLS back end.

program_dir="$build_dir/Tumblevale"
assemble() {
    rm -rf "$build_dir/install" "$program_dir"
    cmake --install "$game_dir" --strip
    mkdir -p "$program_dir"
    cp "$build_dir/install/bin/"* "$program_dir/"
    data_files=()
    for file in "$build_dir/install/bin/"*; do
        case "$file" in
            *.exe) ;;
            *) data_files+=("$(basename "$file")") ;;
        esac
    done

    local qt="$cache/prefix/qt"
    # Only the Qt libraries the program imports.
    local imports
    imports="$("$triplet-objdump" -p "$program_dir/tumblevale.exe" | awk '/DLL Name:/ {print $3}')"
    for library in Core Gui Widgets Network WebSockets; do
        if grep -qx "Qt6$library.dll" <<<"$imports"; then
            cp "$qt/bin/Qt6$library.dll" "$program_dir/"
        fi
    done
    mkdir -p "$program_dir/plugins/platforms" "$program_dir/plugins/styles" "$program_dir/translations"
    cp "$qt/plugins/platforms/qwindows.dll" "$program_dir/plugins/platforms/"
    cp "$qt/plugins/styles/"*.dll "$program_dir/plugins/styles/"
    # With Qt Network comes Windows' own TLS (Schannel) as Qt's TLS back end,
    # so that rooms of wss:// servers can be played.
    if grep -qx "Qt6Network.dll" <<<"$imports"; then
        mkdir -p "$program_dir/plugins/tls"
        cp "$qt/plugins/tls/qschannelbackend.dll" "$program_dir/plugins/tls/"
    fi
    for language in de bg; do
        cp "/usr/share/qt6/translations/qtbase_$language.qm" "$program_dir/translations/"
    done
    printf '[Paths]\r\nPrefix = .\r\nPlugins = plugins\r\nTranslations = translations\r\n' \
        >"$program_dir/qt.conf"

    local runtime=/usr/lib/gcc/$triplet/$mingw_gcc_version-posix
    cp "$runtime/libstdc++-6.dll" "$runtime/libgcc_s_seh-1.dll" \
        "/usr/$triplet/lib/libwinpthread-1.dll" "$program_dir/"
    "$triplet-strip" --strip-unneeded "$program_dir"/*.dll "$program_dir"/plugins/*/*.dll

    # Every DLL the program and the plugins import must be in the folder or
    # be part of Windows.
    local missing
    missing="$(missing_dlls "$program_dir")"
    if [ -n "$missing" ]; then
        echo "DLLs missing from the program folder: $missing" >&2
        return 1
    fi
}

# Names the DLLs that the executables and libraries of a folder import and
# that are neither in the folder nor Windows' own.
missing_dlls() {
    local folder="$1"
    find "$folder" -iname '*.exe' -o -iname '*.dll' | while read -r file; do
        "$triplet-objdump" -p "$file" | awk '/DLL Name:/ {print $3}'
    done | sort -uf | while read -r dll; do
        if [ -n "$(find "$folder" -maxdepth 1 -iname "$dll")" ]; then
            continue
        fi
        # Windows' own libraries are the ones MinGW-w64 has import libraries for.
        local base="${dll%.*}"
        if [ -f "/usr/$triplet/lib/lib${base,,}.a" ] || [[ "${dll,,}" == api-ms-win-* ]]; then
            continue
        fi
        printf '%s ' "$dll"
    done
}
step assemble assemble

# --- Installer and zip -----------------------------------------------------

package_dir="$build_dir/package"
version="$(sed -n 's/^project(Tumblevale VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")"
make_packages() {
    rm -rf "$package_dir"
    mkdir -p "$package_dir"
    nsis_file_lists >"$build_dir/files.nsh"
    makensis -V2 -NOCD -DVERSION="$version" -DFILES="$build_dir/files.nsh" \
        -DSOURCE_DIR="$here" -DOUTFILE="$package_dir/Tumblevale-$version-win64.exe" \
        "$here/packaging/windows/tumblevale.nsi"
    (cd "$build_dir" && zip -q -r -X "$package_dir/Tumblevale-$version-win64.zip" Tumblevale)
}
# The installer's file lists (packaging/windows/tumblevale.nsi).
nsis_file_lists() {
    local dir file
    echo '!macro InstallProgramFiles'
    while read -r dir; do
        echo "  SetOutPath \"\$INSTDIR$(tr / '\\' <<<"${dir:1}")\""
        find "$program_dir/$dir" -maxdepth 1 -type f | sort | while read -r file; do
            echo "  File \"$file\""
        done
    done < <(cd "$program_dir" && find . -type d | sort)
    echo '!macroend'
    echo '!macro RemoveProgramFiles'
    (cd "$program_dir" && find . -type f | sort | sed 's|/|\\|g') | while read -r file; do
        echo "  Delete \"\$INSTDIR${file:1}\""
    done
    (cd "$program_dir" && find . -mindepth 1 -type d | sort -r | sed 's|/|\\|g') | while read -r dir; do
        echo "  RMDir \"\$INSTDIR${dir:1}\""
    done
    echo '!macroend'
    echo '!macro CopyDataFiles FROM TO'
    for file in "${data_files[@]}"; do
        echo "  CopyFiles /SILENT \"\${FROM}\\$file\" \"\${TO}\\$file\""
    done
    echo '!macroend'
    echo '!macro RemoveDataFiles DIR'
    for file in "${data_files[@]}"; do
        echo "  Delete \"\${DIR}\\$file\""
    done
    echo '!macroend'
}
step packages make_packages
ls -l "$package_dir"
