#!/usr/bin/env bash
# The main job against the local service simulator. The download engine brings the first real
# demo (simulator, a generated package, a fetch over HTTPS with MD5 check, an interruption and a
# resume); until then this says so and exits.
set -euo pipefail
echo "demo: the download engine is not built yet; 'make demo' will start bl-sim and fetch a package."
