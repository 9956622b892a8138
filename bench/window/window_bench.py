#!/usr/bin/env python3
"""Window benchmarks, run on an X display with a window manager (scripts/with-display):

- start-up: from exec until the page has loaded, until the installation check that decides the
  page's first state is answered, and until the page has painted that state, for the launcher; for
  a bare WebKitGTK window of the same size with a small page, until its page has loaded and until
  its first frame with that page has been painted; the two taking turns in the same run; and the
  memory of each one's processes once started;
- events: how many events per second reach the page's listener while the page keeps drawing
  frames, sent from worker threads with the test build's "test:emit_burst" call.

    window_bench.py LAUNCHER_WITH_TEST_HOOKS BARE_WINDOW [RUNS]

Prints what it measures and, last, one line "RESULT <json>" for bench/run. Asserts nothing.
The launcher should be built for a server that answers at once (nothing listening on a loopback
port), so that its first state does not wait for the network.
"""

import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "shell"))
from gui_support import wait_until  # noqa: E402
from webdriver_session import LauncherSession  # noqa: E402

TRACE = "selvor-trace: "
# With no game installed, the installation check's answer decides the page's first state; the
# test build traces when a frame showing it has been painted.
FIRST_ANSWER = "answer check_game_installed "
FIRST_STATE_SHOWN = "first-state-shown "


def process_tree(pid):
    tree = [pid]
    for child in pathlib.Path(f"/proc/{pid}/task/{pid}/children").read_text().split():
        tree += process_tree(int(child))
    return tree


def proportional_set_size_mib(pid):
    """Resident memory of the process and its children, shared pages divided among sharers."""
    total_kib = 0
    for member in process_tree(pid):
        try:
            for line in pathlib.Path(f"/proc/{member}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total_kib += int(line.split()[1])
        except FileNotFoundError:
            pass
    return total_kib / 1024


def start_once(argv, env, wanted, measure_memory):
    """Milliseconds from exec to 'page-loaded', to the first state's answer and to its frame
    (launcher only), to the page's first frame (bare window only), and the memory a moment after
    start when asked."""
    marks = {}
    started = time.monotonic()
    process = subprocess.Popen(argv, env=env, stderr=subprocess.PIPE, text=True,
                               errors="replace")

    def read():
        for line in process.stderr:
            now = (time.monotonic() - started) * 1000
            if not line.startswith(TRACE):
                continue
            what = line[len(TRACE):]
            if what.startswith("page-loaded"):
                marks.setdefault("loaded", now)
            elif what.startswith("page-painted"):
                marks.setdefault("painted", now)
            elif what.startswith(FIRST_ANSWER):
                marks.setdefault("first_answer", now)
            elif what.startswith(FIRST_STATE_SHOWN):
                marks.setdefault("first_state", now)
    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    memory = None
    try:
        wait_until(lambda: wanted <= marks.keys(), 60, f"{argv[0]} to reach {sorted(wanted)}",
                   interval=0.002)
        if measure_memory:
            time.sleep(2)  # the start checks settle
            memory = proportional_set_size_mib(process.pid)
    finally:
        process.terminate()
        process.wait(timeout=30)
        reader.join(timeout=5)
    return marks, memory


def startup(launcher, bare, runs, env):
    wanted = {"launcher": {"loaded", "first_answer", "first_state"}, "bare": {"loaded", "painted"}}
    for name, program in (("launcher", launcher), ("bare", bare)):  # warm-up: caches, shaders
        start_once([program], env, wanted[name], False)
    results = {"launcher": [], "bare": []}
    memory = {}
    for run in range(runs):
        order = [("launcher", launcher), ("bare", bare)]
        if run % 2:
            order.reverse()
        for name, program in order:
            marks, rss = start_once([program], env, wanted[name], run == runs - 1)
            results[name].append(marks)
            if rss is not None:
                memory[name] = rss
        launcher_marks = results["launcher"][-1]
        print(f"run {run + 1}: launcher loaded {launcher_marks['loaded']:.0f} ms, first state "
              f"answered {launcher_marks['first_answer']:.0f} ms, shown "
              f"{launcher_marks['first_state']:.0f} ms; bare window loaded "
              f"{results['bare'][-1]['loaded']:.0f} ms, painted "
              f"{results['bare'][-1]['painted']:.0f} ms", flush=True)
    median = lambda name, mark: statistics.median(m[mark] for m in results[name])  # noqa: E731
    return {"bare_loaded_ms": median("bare", "loaded"),
            "bare_painted_ms": median("bare", "painted"),
            "launcher_loaded_ms": median("launcher", "loaded"),
            "launcher_first_answer_ms": median("launcher", "first_answer"),
            "launcher_first_state_ms": median("launcher", "first_state"),
            "bare_memory_mib": memory["bare"], "launcher_memory_mib": memory["launcher"]}


BURST = """
    const [senders, each] = arguments;
    let got = 0, inOrder = true;
    const next = new Array(senders).fill(0);
    await window.selvorShell.listen('bench-burst', ({sender, seq}) => {
      inOrder = inOrder && seq === next[sender]++;
      got++;
    });
    let frames = 0, running = true;
    const tick = () => { frames++; if (running) requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    let idleFps = 0;  // once the first frames are done
    for (let i = 0; i < 20 && idleFps < 20; i++) {
      frames = 0;
      await new Promise((r) => setTimeout(r, 500));
      idleFps = frames * 2;
    }
    frames = 0;
    const start = performance.now();
    await window.selvorShell.invoke('test:emit_burst', {event: 'bench-burst', count: each, senders});
    while (got < senders * each && performance.now() - start < 120000) {
      await new Promise((r) => setTimeout(r, 5));
    }
    const ms = performance.now() - start;
    running = false;
    return {events: got, inOrder, ms, fps: frames * 1000 / ms, idleFps};"""


def events(launcher, env, senders=4, each=250000):
    session = LauncherSession(launcher, env=env)
    try:
        # The page's own start checks are done before the burst begins.
        time.sleep(2)
        result = session.run(BURST, senders, each)
    finally:
        session.close()
    if result["events"] != senders * each or not result["inOrder"]:
        raise SystemExit(f"events lost or out of order: {result}")
    per_second = result["events"] * 1000 / result["ms"]
    print(f"{result['events']} events from {senders} threads in {result['ms']:.0f} ms: "
          f"{per_second:.0f} events/s; the page drew {result['fps']:.0f} frames/s "
          f"(without events {result['idleFps']})", flush=True)
    return {"events_per_second": per_second, "fps_during": result["fps"],
            "fps_idle": result["idleFps"]}


def main():
    launcher, bare = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    home = pathlib.Path(tempfile.mkdtemp(prefix="selvor-bench-window-"))
    try:
        env = dict(os.environ, XDG_DATA_HOME=str(home / "data"),
                   XDG_CONFIG_HOME=str(home / "config"))
        result = startup(launcher, bare, runs, env)
        result.update(events(launcher, env))
        print("RESULT " + json.dumps(result), flush=True)
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
