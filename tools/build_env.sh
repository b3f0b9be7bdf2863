# Sourced by the scripts that build the library (test.sh, package.sh,
# fuzz.sh, soak.sh) right after `set`:
#   . "$(dirname "$0")/build_env.sh"
# It sets
#   ROOT            the checkout
#   BUILD           the build folder, absolute (VEL_BUILD_DIR, default build)
#   JOBS            the build's parallel jobs (VEL_JOBS, default 2)
#   ALL_SUBSYSTEMS  every subsystem, as CMakeLists.txt declares them
#   SUBSYSTEMS      what to build (VEL_SUBSYSTEMS, default all of them)
# and ends the script when CMakeLists.txt has no subsystem list.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${VEL_BUILD_DIR:-build}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
JOBS=${VEL_JOBS:-2}
ALL_SUBSYSTEMS=$(sed -n -E 's/^set\(VEL_SUBSYSTEMS "([^"]*)".*/\1/p' "$ROOT/CMakeLists.txt")
if [ -z "$ALL_SUBSYSTEMS" ]; then
    echo "cannot read the default VEL_SUBSYSTEMS from $ROOT/CMakeLists.txt" >&2
    exit 2
fi
SUBSYSTEMS=${VEL_SUBSYSTEMS:-$ALL_SUBSYSTEMS}
