"""Draws the README's benchmark charts from the benchmark programs' JSON output.

Run by `scripts/bench --charts DIR`, which runs the programs with `--benchmark_out_format=json` and then
calls this with the directory of their results:

    /usr/bin/python3 scripts/charts.py RESULTS_DIR OUT_DIR

RESULTS_DIR holds one `<program>.json` per program that ran (bench_CachedDrawer.json, bench_EffectFrames.json,
bench_GradientNoise.json). Each chart whose results are missing is
skipped with a message. Writes zoom-frames.png, effect-frames.png and noise-pass.png into OUT_DIR, and
measured.md: when, on what machine and with what Qt the figures were measured.

Debian's python3-matplotlib, drawn headless (Agg).
"""

import json
import os
import re
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
COLOURS = ["#1f6fb4", "#e8871e", "#3a9a3a", "#c8372d", "#8c63b8", "#7f7f7f"]


def load(path):
    """The run's context and, per benchmark, its fastest repetition: the one least disturbed by other
    load, as the programs' own ratios take it."""
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    runs = {}
    for run in data.get("benchmarks", []):
        if run.get("run_type", "iteration") != "iteration" or run.get("error_occurred"):
            continue
        name = run.get("run_name", run["name"])
        run = dict(run, ms=run["real_time"] * TO_MS[run.get("time_unit", "ns")])
        if name not in runs or run["ms"] < runs[name]["ms"]:
            runs[name] = run
    return data.get("context", {}), runs


def cpu_model():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


class Machine:
    """When and on what the figures were measured, from the programs' context and this machine (the
    script draws on the machine it measured on)."""

    def __init__(self, contexts):
        def first(key, default):
            return next((c[key] for c in contexts if key in c), default)

        self.date = first("date", "unknown date")[:10]
        self.cpu = cpu_model()
        self.cores = first("num_cpus", os.cpu_count())
        self.qt = first("qt_version", "unknown")
        self.compiler = first("compiler", "unknown compiler")

    def line(self):
        return f"Measured {self.date} on {self.cpu}, {self.cores} cores, Qt {self.qt}, {self.compiler}"

    def write(self, path, charts):
        with open(path, "w", encoding="utf-8") as f:
            f.write("Measured by `scripts/bench --charts DIR` (offscreen platform, dev preset: RelWithDebInfo).\n\n")
            f.write(f"- Date: {self.date}\n")
            f.write(f"- CPU: {self.cpu}, {self.cores} cores\n")
            f.write(f"- Qt: {self.qt}\n")
            f.write(f"- Compiler: {self.compiler}\n")
            f.write(f"- Charts: {', '.join(charts) if charts else 'none'}\n")


def finish(fig, machine, path):
    fig.text(0.01, 0.01, machine.line() + "; scripts/bench --charts", fontsize=7, color="#555555")
    fig.savefig(path, dpi=100)
    plt.close(fig)
    print(f"wrote {path}")


# ---- The zoom, frame by frame ----------------------------------------------------------------------------

ZOOM_SUBJECTS = [
    ("deferred", "CacheDeferred"),
    ("qt_device_cache", "Qt DeviceCoordinateCache"),
    ("qt_item_cache", "Qt ItemCoordinateCache"),
    ("qt_no_cache", "no cache"),
]


def phase_frames(run, phase):
    frames = []
    for key, value in run.items():
        m = re.fullmatch(phase + r"_(\d{3})", key)
        if m:
            frames.append((int(m.group(1)), value))
    return [value for _, value in sorted(frames)]


def zoom_chart(runs, machine, path):
    subjects = []
    for key, label in ZOOM_SUBJECTS:
        run = next((r for name, r in runs.items() if name.startswith(f"Zoom/{key}/")), None)
        if run is None or not phase_frames(run, "zoom"):
            continue
        subjects.append((label, run))
    if not subjects:
        print("zoom chart skipped: no Zoom results with frame times (bench_CachedDrawer --frames)")
        return False
    zoom_count = max(len(phase_frames(r, "zoom")) for _, r in subjects)
    settle_count = max(len(phase_frames(r, "settle")) for _, r in subjects)
    settle_slots = max(settle_count, 1)
    still_start = zoom_count + settle_slots
    still_count = max(len(phase_frames(r, "still")) for _, r in subjects)

    fig, ax = plt.subplots(figsize=(11, 5.6))
    ax.axvspan(zoom_count - 0.5, still_start - 0.5, color="#fff2c2", zorder=0)
    for index, (label, run) in enumerate(subjects):
        colour = COLOURS[index % len(COLOURS)]
        zoom = phase_frames(run, "zoom")
        settle = phase_frames(run, "settle")
        still = phase_frames(run, "still")
        xs = list(range(len(zoom))) + [zoom_count + i for i in range(len(settle))] + [
            still_start + i for i in range(len(still))
        ]
        ys = zoom + settle + still
        ax.plot(xs, ys, color=colour, linewidth=1.4, marker="o", markersize=2.5,
                label=f"{label}: {run['ms']:.0f} ms for all {len(ys)} frames")
        # Whether the settled frame equals a fresh immediate paint, as the benchmark checks on every run.
        sharp = ",\nsharp from here on" if run.get("sharp_as_immediate") == 1 else ""
        for i, value in enumerate(settle):
            ax.annotate(f"settle: {value:.0f} ms{sharp}", (zoom_count + i, value),
                        xytext=(still_start + 6, value / 8), textcoords="data", fontsize=8, color=colour,
                        arrowprops=dict(arrowstyle="-", color=colour, linewidth=0.8))
    ax.set_yscale("log")
    ax.set_ylabel("paint time of the frame (ms, log scale)")
    ax.set_xlim(-1, still_start + still_count)
    # The phases named under the axis, in axis coordinates vertically.
    under = ax.get_xaxis_transform()
    ax.text(zoom_count / 2, -0.13, "zoom 1 \u2192 3, a step per frame (frame 0: the view's first exposure)",
            transform=under, ha="center", va="top", fontsize=8)
    window = max(r.get("settle_window_ms", 0) for _, r in subjects)
    window_text = f"\n({window:.0f} ms, event loop)" if window else ""
    ax.text(zoom_count + settle_slots / 2 - 0.5, -0.13, "settle window" + window_text,
            transform=under, ha="center", va="top", fontsize=8)
    ax.text(still_start + still_count / 2, -0.13, "still at zoom 3", transform=under, ha="center", va="top",
            fontsize=8)
    ax.grid(axis="y", which="major", color="#dddddd", linewidth=0.6)
    ax.legend(loc="lower left", fontsize=8, framealpha=0.9)
    ax.set_title("The zoom in a shown 1240 x 940 view: 3000 antialiased strokes, 400 x 300 item\n"
                 f"paint time of every frame, mean of {subjects[0][1].get('iterations', 1)} runs", fontsize=10)
    fig.subplots_adjust(left=0.07, right=0.98, top=0.9, bottom=0.17)
    finish(fig, machine, path)
    return True


# ---- Grouped bars ------------------------------------------------------------------------------------------


def bar_chart(groups, subjects, value, label, ylabel, title, machine, path):
    """A chart of bars for each subject within each group, both given as (key, label); value(group, subject)
    is a height or None, label(group, subject) the text over the bar, both called with keys."""
    fig, ax = plt.subplots(figsize=(10, 5.2))
    width = 0.8 / len(subjects)
    for s_index, (subject, subject_label) in enumerate(subjects):
        xs, heights, texts = [], [], []
        for g_index, (group, _) in enumerate(groups):
            height = value(group, subject)
            if height is None:
                continue
            xs.append(g_index + (s_index - (len(subjects) - 1) / 2) * width)
            heights.append(height)
            texts.append(label(group, subject))
        bars = ax.bar(xs, heights, width * 0.92, label=subject_label, color=COLOURS[s_index % len(COLOURS)])
        for bar, text in zip(bars, texts):
            ax.annotate(text, (bar.get_x() + bar.get_width() / 2, bar.get_height()), xytext=(0, 2),
                        textcoords="offset points", ha="center", va="bottom", fontsize=7)
    ax.set_xticks(range(len(groups)))
    ax.set_xticklabels([text for _, text in groups])
    ax.set_ylabel(ylabel)
    ax.margins(y=0.25)
    ax.legend(fontsize=8, loc="upper center", ncol=len(subjects))
    ax.set_title(title, fontsize=10)
    fig.subplots_adjust(left=0.08, right=0.98, top=0.88, bottom=0.12)
    finish(fig, machine, path)


# ---- Effects: static and scrolling frames ----------------------------------------------------------------

EFFECT_SCENARIOS = [("Static", "static frames"), ("Scroll", "scrolling frames")]
EFFECT_SUBJECTS = [
    ("Plain", "no effect"),
    ("Shadow", "GraphicsEffectShadow"),
    ("QtDropShadow", "Qt QGraphicsDropShadowEffect"),
    ("Noise", "GraphicsEffectGradientNoise"),
]


def repetitions(runs):
    """How many repetitions the fastest was taken from, for a title."""
    count = max((r.get("repetitions", 1) for r in runs.values()), default=1)
    return f"fastest of {count} interleaved repetitions" if count > 1 else "one run each"


def find(runs, prefix):
    """The run named @p prefix, or prefix followed by Google Benchmark's own suffixes (/manual_time...)."""
    if prefix in runs:
        return runs[prefix]
    return next((r for name, r in runs.items() if name.startswith(prefix + "/")), None)


def effect_chart(runs, machine, path):
    def run(scenario, subject):
        return find(runs, f"EffectFrames/{scenario}/{subject}")

    scenarios = [s for s in EFFECT_SCENARIOS if any(run(s[0], subject) for subject, _ in EFFECT_SUBJECTS)]
    subjects = [s for s in EFFECT_SUBJECTS if any(run(scenario, s[0]) for scenario, _ in scenarios)]
    if not scenarios:
        print("effect chart skipped: bench_EffectFrames has no EffectFrames/<Static|Scroll>/<subject> results")
        return False

    def value(scenario, subject):
        r = run(scenario, subject)
        return r["ms"] if r else None

    def label(scenario, subject):
        r = run(scenario, subject)
        plain = run(scenario, "Plain")
        text = f"{r['ms'] / plain['ms']:.2f}x" if plain and plain["ms"] > 0 else f"{r['ms']:.2f} ms"
        if "rss_growth_MiB" in r:
            text += f"\n{r['rss_growth_MiB']:+.1f} MiB"
        return text

    bar_chart(scenarios, subjects, value, label, "time per frame (ms)",
              "Frames of a scene with and without effects, beside Qt's drop shadow\n"
              "over each bar: its time per frame against no effect (static frames: resident-set growth); "
              + repetitions(runs), machine, path)
    return True


# ---- The noise kernel -------------------------------------------------------------------------------------

NOISE_CONTENTS = [("opaque", "opaque"), ("gradient", "alpha gradient 0..255"),
                  ("half transparent", "half the pixels at alpha 0")]
NOISE_SUBJECTS = [
    ("applyNoise", "NoiseEffect::applyNoise"),
    ("literal", "literal double-precision walk"),
    ("read-modify-write", "memory floor: one read-modify-write pass"),
]


def noise_chart(runs, machine, path):
    contents = [c for c in NOISE_CONTENTS if find(runs, f"applyNoise/{c[0]}")]
    if not contents:
        print("noise chart skipped: no applyNoise/<content> results")
        return False

    def value(content, subject):
        r = find(runs, f"{subject}/{content}")
        return r["ms"] if r else None

    def label(content, subject):
        r = find(runs, f"{subject}/{content}")
        ours = find(runs, f"applyNoise/{content}")
        return f"{r['ms']:.1f} ms\n{r['ms'] / ours['ms']:.2f}x"

    bar_chart(contents, NOISE_SUBJECTS, value, label, "time per 2048 x 2048 image (ms)",
              "The noise pass against the literal walk and the memory floor\n"
              f"over each bar: its time, and that time against applyNoise; {repetitions(runs)}", machine, path)
    return True


def main(argv):
    if len(argv) != 3:
        sys.exit("usage: charts.py RESULTS_DIR OUT_DIR")
    results, out = argv[1], argv[2]
    os.makedirs(out, exist_ok=True)
    loaded = {}
    for program in ("bench_CachedDrawer", "bench_EffectFrames", "bench_GradientNoise"):
        path = os.path.join(results, program + ".json")
        if os.path.exists(path):
            loaded[program] = load(path)
    machine = Machine([context for context, _ in loaded.values()])
    drawn = []

    def draw(program, chart, name):
        if program not in loaded:
            print(f"{name} skipped: no {program} results")
            return False
        if chart(loaded[program][1], machine, os.path.join(out, name)):
            drawn.append(name)
            return True
        return False

    draw("bench_CachedDrawer", zoom_chart, "zoom-frames.png")
    draw("bench_EffectFrames", effect_chart, "effect-frames.png")
    draw("bench_GradientNoise", noise_chart, "noise-pass.png")
    machine.write(os.path.join(out, "measured.md"), drawn)
    return 0 if drawn else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
