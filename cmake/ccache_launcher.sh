#!/bin/sh
# The compiler launcher of the plain build (./run's and ./test's): ccache, with
# its cache in this tree's build/ccache (or ULVO_CCACHE_DIR), paths taken
# relative to the tree and the working folder left out of the hash, so that
# another copy of the tree (first_run's) finds the same entries. In depend
# mode it reads the compiler's own -MD list instead of running the preprocessor
# a second time on every miss.
tree=${0%/cmake/*}
CCACHE_DIR=${ULVO_CCACHE_DIR:-$tree/build/ccache} CCACHE_BASEDIR=$tree CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1
export CCACHE_DIR CCACHE_BASEDIR CCACHE_NOHASHDIR CCACHE_DEPEND
exec ccache "$@"
