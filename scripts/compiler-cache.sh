# Sourced by the build scripts: every compile goes through ccache, with one cache outside the
# clone (~/.cache/pultwacht/ccache, or PULTWACHT_CCACHE_DIR). Paths inside the clone are
# hashed relative to it (CCACHE_BASEDIR) and the working folder is not hashed, and no compile
# line names the clone (the paths the tests need sit in testsupport/test_paths.h), so a fresh
# clone in another folder meets what the last one compiled. CCACHE_DISABLE=1 builds without
# it. Sets PULTWACHT_CCACHE_LAUNCHER to the CMake arguments that put ccache in front of the
# compilers; needs $top (the clone's root).
if command -v ccache >/dev/null 2>&1; then
  CCACHE_DIR=${PULTWACHT_CCACHE_DIR:-${HOME:?}/.cache/pultwacht/ccache}
  case "$CCACHE_DIR" in /*) ;; *) echo "PULTWACHT_CCACHE_DIR muss ein absoluter Pfad sein: $CCACHE_DIR" >&2; exit 1 ;; esac
  CCACHE_BASEDIR=$top
  CCACHE_NOHASHDIR=1
  # Four builds (Linux, ASan, TSan, Windows) of about 300 compiles each, with debug information.
  CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-12G}
  # The debug information names the clone's folder; with the working folder not hashed, a
  # second clone gets the first one's names there, which only a debugger sees.
  export CCACHE_DIR CCACHE_BASEDIR CCACHE_NOHASHDIR CCACHE_MAXSIZE
  PULTWACHT_CCACHE_LAUNCHER="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
else
  PULTWACHT_CCACHE_LAUNCHER=""
fi
