#!/usr/bin/env bash
# Runs every benchmark program once, side by side, and prints their figures: the source
# of BENCHMARKS.md. Needs a built tree (scripts/test.sh builds one) and takes a few minutes.
set -uo pipefail
cd "$(dirname "$0")/../build/bench"
export QT_LOGGING_RULES="qt.webenginecontext.debug=false"
quiet() { "$@" 2>/dev/null; }
echo "== $(date -u +%F) on $(nproc) cores, $(uname -r)"
echo "== save road end to end (curl, wget, reelcatch-get, window; nginx and fixture server)"
quiet find/bench-save-road --sizes 64,1024,2048 --runs 3 --window
echo "== Any site: request to first byte"; quiet find/bench-anysite-choice --runs 5
echo "== headless road latency";                   quiet find/bench-page-to-media --runs 20
echo "== reelcatch-get end to end";                quiet find/bench-cli-run --runs 5
echo "== a page that fills its script heap";       quiet find/bench-heap-bomb --runs 1
echo "== window road latency and memory";          QT_QPA_PLATFORM=offscreen quiet shell/bench-watcher-latency --runs 20
echo "== window start-up and idle (Xvfb)";         quiet xvfb-run -a -s "-screen 0 1280x1024x24" shell/bench-window-resources --idle-seconds 30 --starts 5
echo "== soak, 200 requests";                       QT_QPA_PLATFORM=offscreen quiet shell/bench-soak --requests 200
if [ -x controls/bench_controls_paint ]; then
  echo "== controls painting";  QT_QPA_PLATFORM=offscreen quiet controls/bench_controls_paint --benchmark_repetitions=3 --benchmark_report_aggregates_only=true | grep -E "median|Benchmark"
fi
echo "== controls idle CPU (Xvfb, 30 s)"; quiet xvfb-run -a -s "-screen 0 1280x1024x24" controls/controls_idle_cpu 30
if ls ribbon/bench_ribbon >/dev/null 2>&1; then
  echo "== ribbon"; QT_QPA_PLATFORM=offscreen quiet ribbon/bench_ribbon --benchmark_repetitions=3 --benchmark_report_aggregates_only=true | grep -E "median|Benchmark"
fi
