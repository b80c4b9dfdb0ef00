#!/usr/bin/env python3
# The Windows application's live video as a person sees it in `scripts/demo vistelo`: four cameras
# playing at 25 fps in four windows for 60 s. Figures: the program's CPU time per displayed frame
# over the last 5 s (between the demo's two UI dumps), beside ffmpeg decoding and scaling the same
# four clips to the same pane sizes (`ffmpeg -i clip -vf scale=W:H -f null -`, all four in one run;
# the median of three such runs),
# with the target of at most 1.5 times; and the share of the frames sent that the panes displayed.
# Run from the build folder's bench/ (scripts/bench); Google Benchmark's arguments are taken too:
# --benchmark_min_time asks for a short run (the suite's smoke run), the others are ignored.
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.dirname(HERE)
SOURCE = "@CMAKE_SOURCE_DIR@"
APP = os.path.join(BUILD, "win", "app", "Vistelo")
FPS = 25
TARGET = 1.5


def cpu_seconds(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return None


def parent_of(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return None


def find_app(demo_pid):
    """The program this run's demo started (another run of the suite may show the same program)."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                argv0 = f.read().split(b"\0")[0].decode(errors="replace")
        except OSError:
            continue
        if argv0 != APP:
            continue
        pid = int(entry)
        for _ in range(8):
            pid = parent_of(pid)
            if pid is None or pid <= 1:
                break
            if pid == demo_pid:
                return int(entry)
    return None


def panes(path):
    """serial -> (width, height, displayed frames) of each shown live video pane."""
    with open(path) as f:
        d = json.load(f)
    out = {}
    for w in d["windows"]:
        if not w.get("shown"):
            continue
        found = {}

        def walk(v):
            s = v.get("state", {})
            if v.get("name") == "TextCaption":
                m = re.search(r"\((\w+)\)", s.get("text", ""))
                if m:
                    found["serial"] = m.group(1)
            if v.get("name") == "VideoSurface" and s.get("source") == "pixels":
                found["pane"] = (int(v["frame"][2]), int(v["frame"][3]), int(s["frame"]))
            for c in v.get("subviews", []):
                walk(c)

        walk(w["content"])
        if "pane" in found and "serial" in found:
            out[found["serial"]] = found["pane"]
    return out


def sample_at(samples, when):
    """The CPU time of the sample nearest to a moment (samples: (time, cpu) in time order)."""
    return min(samples, key=lambda s: abs(s[0] - when))[1]


def main():
    seconds = 60
    for a in sys.argv[1:]:
        if a.startswith("--benchmark_min_time"):
            seconds = 20
    tmp = tempfile.mkdtemp(prefix="vq-demo-bench-")
    try:
        return measure(seconds, tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def measure(seconds, tmp):
    dump = os.path.join(tmp, "dump")
    env = dict(os.environ, VQ_DEMO_DUMP=dump, VQ_DEMO_SHOTS=os.path.join(tmp, "shots"))
    env.pop("DISPLAY", None)
    demo = subprocess.Popen(
        [os.path.join(SOURCE, "scripts", "demo"), "vistelo", "--no-build", "--xvfb", "--seconds", str(seconds),
         "--build-dir", BUILD],
        env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    samples, pid = [], None
    deadline = time.time() + seconds + 240
    try:
        while demo.poll() is None and time.time() < deadline:
            if pid is None:
                pid = find_app(demo.pid)
            if pid is not None:
                c = cpu_seconds(pid)
                if c is not None:
                    samples.append((time.time(), c))
            time.sleep(0.05)
    finally:
        if demo.poll() is None:
            os.killpg(demo.pid, signal.SIGTERM)
            try:
                demo.wait(30)
            except subprocess.TimeoutExpired:
                os.killpg(demo.pid, signal.SIGKILL)
                demo.wait()
    log = demo.stdout.read().decode(errors="replace")
    if demo.returncode != 0 or not samples or not all(os.path.exists(dump + s) for s in (".1", ".2")):
        print(log[-4000:])
        print("demo_vistelo_bench: the demo did not run to its end (status %s)" % demo.returncode)
        return 1
    t1, t2 = os.path.getmtime(dump + ".1"), os.path.getmtime(dump + ".2")
    a, b = panes(dump + ".1"), panes(dump + ".2")
    if len(b) != 4 or set(a) != set(b):
        print("demo_vistelo_bench: four playing panes expected, found %s" % sorted(b))
        return 1
    frames = sum(b[k][2] - a[k][2] for k in b)
    cpu = sample_at(samples, t2) - sample_at(samples, t1)
    span = t2 - t1
    if frames <= 0 or span <= 0:
        print("demo_vistelo_bench: no frame displayed between the dumps")
        return 1
    if cpu <= 0:
        # Another demo's program was found (two runs at once share the cameras' addresses).
        print("demo_vistelo_bench: no CPU time measured for the program")
        return 1
    per_frame = cpu / frames

    # The reference: ffmpeg decoding and scaling each camera's clip to its pane, in one run.
    clips = {}
    for k in b:
        found = glob.glob(os.path.join(BUILD, "demo-clips", "*%s*.h264" % k))
        if not found:
            print("demo_vistelo_bench: no clip of %s in %s/demo-clips" % (k, BUILD))
            return 1
        clips[k] = found[0]
    # One decoding thread each, as the program decodes each camera on one thread.
    cmd = ["ffmpeg", "-v", "error"]
    for k in sorted(clips):
        cmd += ["-threads", "1", "-i", clips[k]]
    for n, k in enumerate(sorted(clips)):
        cmd += ["-map", "%d:v" % n, "-vf", "scale=%d:%d" % (b[k][0], b[k][1]), "-f", "null", "-"]
    # The median of three runs: one run's CPU time swings by a fifth on a shared machine.
    runs = []
    for _ in range(3):
        before = os.times()
        if subprocess.run(cmd).returncode != 0:
            print("demo_vistelo_bench: ffmpeg failed")
            return 1
        after = os.times()
        runs.append((after.children_user - before.children_user) + (after.children_system - before.children_system))
    ref_cpu = sorted(runs)[1]
    ref_frames = 0
    for k in sorted(clips):
        probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                "stream=nb_read_frames", "-of", "csv=p=0", clips[k]], capture_output=True, text=True)
        ref_frames += int(probe.stdout.strip() or 0)
    ref_per_frame = ref_cpu / max(ref_frames, 1)
    ratio = per_frame / ref_per_frame if ref_per_frame > 0 else float("inf")
    shown = frames / (FPS * span * len(b))

    print("panes %s" % {k: "%dx%d" % (v[0], v[1]) for k, v in sorted(b.items())})
    print("program: %.3f s CPU for %d frames displayed in %.1f s: %.1f us a frame" % (cpu, frames, span,
                                                                                     per_frame * 1e6))
    print("ffmpeg:  %.3f s CPU for %d frames decoded and scaled: %.1f us a frame" % (ref_cpu, ref_frames,
                                                                                    ref_per_frame * 1e6))
    verdict = "" if seconds < 60 else (" reached" if ratio <= TARGET else " MISSED")
    print("%-6s %-64s %7.3f (at most %.1f)%s" % ("ratio", "demo_vistelo CPU a displayed frame / ffmpeg's", ratio,
                                                  TARGET, verdict))
    print("%-6s %-64s %7.3f" % ("figure", "demo_vistelo frames displayed / frames sent", shown))
    return 0


if __name__ == "__main__":
    sys.exit(main())
