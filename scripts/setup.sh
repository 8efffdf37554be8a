# Shared by scripts/run and scripts/test: installs what is missing, configures and builds.
# Sourced, not run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${LUMENO_BUILD_DIR:-$ROOT/build}"

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for p in cmake ninja-build g++ pkg-config qt6-base-dev libsqlite3-dev fonts-liberation2 $EXTRA_PACKAGES; do
    have_pkg "$p" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "These Debian packages are missing: ${need[*]}" >&2
            echo "Installing them needs root, and sudo is not available here. As root, run:" >&2
            echo "  apt-get update && apt-get install --no-install-recommends ${need[*]}" >&2
            echo "then start this script again." >&2
            exit 1
        fi
        SUDO="sudo"
    fi
    echo "Installing: ${need[*]}"
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${need[@]}"
fi

cmake -S "$ROOT" -B "$BUILD" -G Ninja
cmake --build "$BUILD" --parallel "$(nproc)"
