#!/usr/bin/env bash
# Installs what borvik.tane needs, then fits topics to the Brown corpus that
# ships with the package, prints them and writes brown-topics.png here.
set -euo pipefail
here=$(pwd)
cd "$(dirname "$0")/.."
bash tools/setup.sh
cd "$here"
Rscript --vanilla -e 'demo("brown", package = "borvik.tane", ask = FALSE, echo = TRUE)'
