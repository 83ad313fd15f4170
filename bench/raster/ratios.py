#!/usr/bin/env python3
"""The fill table from bench_raster's JSON output.

    bench_raster --benchmark_repetitions=5 --benchmark_out=run.json --benchmark_out_format=json
    bench/raster/ratios.py run.json [earlier.json]

For each fill at 640 x 480: its time against the plain continuous affine loop
and against Allegro's perspective fill, both from the same run (with an
earlier run beside it when given), then the cost per pixel, per span and per
triangle solved from the three frame sizes.
"""
import json
import sys


def load(path):
    """Median (or single) real time in microseconds and counters per benchmark."""
    with open(path) as f:
        data = json.load(f)
    times, counters = {}, {}
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            continue
        kind = b.get("aggregate_name")
        if kind not in (None, "median"):
            continue
        name = b["run_name"] if "run_name" in b else b["name"]
        if kind is None and name in times:
            continue  # repetitions without aggregates: keep the first
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b.get("time_unit", "ns")]
        times[name] = b["real_time"] * scale
        counters[name] = b
    return times, counters


def solve3(m, y):
    """Solves the 3 x 3 system m x = y (Cramer's rule)."""
    def det(a):
        return (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1])
                - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
                + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]))
    d = det(m)
    out = []
    for col in range(3):
        a = [row[:] for row in m]
        for r in range(3):
            a[r][col] = y[r]
        out.append(det(a) / d)
    return out


def fills(times):
    return sorted({n.rsplit("/", 1)[0] for n in times if n.startswith("run_fill/")})


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    runs = [load(p) for p in sys.argv[1:3]]
    times, counters = runs[0]
    earlier = runs[1][0] if len(runs) > 1 else None
    plain = "BM_PlainContinuousLoop/640"
    peer = "BM_AllegroPerspectiveFill/640"
    print("fill at 640x480            time us   / plain loop   Allegro / fill", end="")
    print("   | earlier: time us  / plain  Allegro / fill" if earlier else "")
    rows = ["BM_PlainContinuousLoop", "BM_PlainLoopPerSpan", "BM_WalkWithAffineLoop",
            "BM_AllegroPerspectiveFill"] + fills(times)
    for base in rows:
        name = base + "/640"
        if name not in times:
            continue
        t = times[name]
        line = "%-26s %8.0f %12.2f %14.2f" % (base.replace("run_fill/", ""), t, t / times[plain],
                                              times[peer] / t)
        if earlier and name in earlier:
            e = earlier[name]
            line += "   | %15.0f %8.2f %14.2f" % (e, e / earlier[plain], earlier[peer] / e)
        print(line)
    for path_name in sorted(n for n in times if n.startswith("run_fill_on_path/")):
        t = times[path_name]
        label = counters[path_name].get("label", "")
        print("%-40s %8.0f %8.2f  %s" % (path_name.replace("run_fill_on_path/", "path "), t,
                                         t / times[plain], label))

    # Pixels and spans per frame size from the per-span plain loop's counters;
    # the triangles are the same at every size.
    sizes = [320, 640, 1280]
    try:
        px = [counters["BM_PlainLoopPerSpan/%d" % w]["pixels"] for w in sizes]
        sp = [counters["BM_PlainLoopPerSpan/%d" % w]["spans"] for w in sizes]
        tri = counters["run_fill/mode10_texture/640"]["triangles"]
    except KeyError:
        return
    print("\ncost model (time = pixels * a + spans * b + triangles * c), ns")
    print("%-30s %10s %10s %12s" % ("fill", "a / pixel", "b / span", "c / triangle"))
    m = [[px[i], sp[i], tri] for i in range(3)]
    for base in ["BM_PlainContinuousLoop", "BM_PlainLoopPerSpan", "BM_WalkWithAffineLoop"] + fills(times):
        names = ["%s/%d" % (base, w) for w in sizes]
        if not all(n in times for n in names):
            continue
        a, b, c = solve3(m, [times[n] * 1e3 for n in names])
        print("%-30s %10.3f %10.2f %12.1f" % (base.replace("run_fill/", ""), a, b, c))


if __name__ == "__main__":
    main()
