#!/usr/bin/env python3
"""The whole road of reelcatch-get after its engine has started, against the ffmpeg command.

reelcatch-get -v and `ffmpeg -c copy` take turns on the same address through the fixture
server. Ours is timed from its "loading" line (the engine's first page load) to its exit,
ffmpeg's whole process; the ratio is taken pair by pair.

    bench/streams/road_after_start.py build/src/cli/reelcatch-get 8997 \\
        http://media.example.com/hls/index.m3u8 12
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def main():
    program, port, url = sys.argv[1:4]
    pairs = int(sys.argv[4]) if len(sys.argv) > 4 else 12
    env = dict(os.environ, QTWEBENGINE_DISABLE_SANDBOX='1')
    work = tempfile.mkdtemp(prefix='road-')
    ours, whole, tool = [], [], []
    try:
        for _ in range(pairs):
            out = os.path.join(work, 'ours')
            shutil.rmtree(out, ignore_errors=True)
            start = time.monotonic()
            p = subprocess.Popen([program, '-v', '-x', '127.0.0.1:' + port, '--site', 'any',
                                  '-o', out, url], stderr=subprocess.PIPE,
                                 stdout=subprocess.DEVNULL, env=env, text=True)
            loading = None
            for line in p.stderr:
                if loading is None and 'reelcatch-get: loading' in line:
                    loading = time.monotonic()
            if p.wait() != 0 or loading is None:
                sys.exit('reelcatch-get failed')
            end = time.monotonic()
            ours.append(end - loading)
            whole.append(end - start)
            target = os.path.join(work, 'ffmpeg.mp4')
            start = time.monotonic()
            subprocess.run(['ffmpeg', '-v', 'error', '-http_proxy', 'http://127.0.0.1:' + port,
                            '-i', url, '-c', 'copy', '-y', target], check=True)
            tool.append(time.monotonic() - start)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    ratios = [a / b for a, b in zip(ours, tool)]
    print('reelcatch-get, loading to exit: median %.3f s (%.3f-%.3f); whole %.3f s'
          % (statistics.median(ours), min(ours), max(ours), statistics.median(whole)))
    print('ffmpeg -c copy: median %.3f s (%.3f-%.3f)'
          % (statistics.median(tool), min(tool), max(tool)))
    print('ratio, pair by pair: median %.2fx (%.2f-%.2f)'
          % (statistics.median(ratios), min(ratios), max(ratios)))


if __name__ == '__main__':
    main()
