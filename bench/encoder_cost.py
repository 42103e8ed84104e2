#!/usr/bin/env python3
"""CPU-seconds per second of audio for the program's encoder path against the encoder tools on the
same PCM, side by side in one run; and the peak memory of the path.

    bench/encoder_cost.py [BUILD_DIR] [--seconds 60] [--runs 5] [--input music|hard|both]
                          [--formats mp3,vorbis,aac,opus,flac] [--opus-complexity 0,5,10]
                          [--baseline OTHER_BUILD_DIR]

Every command runs on a short input (10 s) and on a long one (10 s + --seconds); the difference in
CPU time over the difference in length is the cost of a second of audio while on air, without the
start-up of either process (loading Qt and FFmpeg's libraries weighs on a short run, not on a
broadcast).

The program's defaults are used: MP3 with psycho-acoustic analysis on, which the encoder maps to
LAME's quality 2, so lame runs with -q 2. Opus is VBR at complexity 10 with 100 ms pages and no
comment padding (src/encoders/opusenc.cpp), and opusenc runs the same; FLAC is level 5 in Ogg, as
`flac -5 --ogg`.

Inputs, 44100 Hz stereo 16-bit: "music" is a music-like test signal (chords with an envelope, a
little noise); "hard" is pink noise under a 200-2000 Hz sweep at 0.4 full scale, which leaves the
encoders little to skip. CPU time is user + sys. A round runs every case once (its commands back to
back); the ratios are taken in each round, and the medians over --runs rounds are printed with the
lowest and highest ratio seen.

--opus-complexity adds Opus 96 kbit/s at each complexity given, with its cost over the MP3 128 kbps
path's in the same round (MP3 runs too, whatever --formats says). --baseline runs an older build's
path in the same rounds and prints its cost and ratio beside this build's; a case the older build
does not know is skipped for it, and said so.
"""
import argparse
import math
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile

RATE = 44100
SHORT = 10
FORMATS = ("mp3", "vorbis", "aac", "opus", "flac")
MP3_REFERENCE = "mp3-128-joint"


def music_frames(seconds):
    rnd = random.Random(7)
    chords = [(220.0, 277.2, 329.6), (196.0, 246.9, 293.7), (174.6, 220.0, 261.6), (196.0, 246.9, 311.1)]
    for n in range(seconds * RATE):
        t = n / RATE
        chord = chords[int(t / 2) % len(chords)]
        env = 0.5 + 0.5 * math.sin(2 * math.pi * 0.5 * t)
        s = sum(math.sin(2 * math.pi * f * t) for f in chord) / 3
        left = 0.4 * env * s + 0.02 * (rnd.random() - 0.5)
        right = 0.4 * env * math.sin(2 * math.pi * chord[0] * 2 * t) + 0.02 * (rnd.random() - 0.5)
        yield left, right


class Pink:
    """Pink noise from white by Paul Kellet's filter bank (about -3 dB per octave), near +-1."""

    def __init__(self, rnd):
        self.rnd = rnd
        self.b = [0.0] * 7

    def next(self):
        w = self.rnd.uniform(-1.0, 1.0)
        b = self.b
        b[0] = 0.99886 * b[0] + w * 0.0555179
        b[1] = 0.99332 * b[1] + w * 0.0750759
        b[2] = 0.96900 * b[2] + w * 0.1538520
        b[3] = 0.86650 * b[3] + w * 0.3104856
        b[4] = 0.55000 * b[4] + w * 0.5329522
        b[5] = -0.7616 * b[5] - w * 0.0168980
        out = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362
        b[6] = w * 0.115926
        return out * 0.2


def hard_frames(seconds):
    rnd = random.Random(11)
    pink = (Pink(rnd), Pink(rnd))  # a channel each: nothing for joint stereo to share
    period = 5.0  # a logarithmic sweep 200 -> 2000 Hz, again every 5 s
    ratio = math.log(2000.0 / 200.0)
    phase = 0.0
    for n in range(seconds * RATE):
        t = (n / RATE) % period
        phase += 2 * math.pi * 200.0 * math.exp(ratio * t / period) / RATE
        sweep = 0.4 * math.sin(phase)
        yield tuple(max(-1.0, min(1.0, sweep + 0.4 * p.next())) for p in pink)


def write_frames(path, frames):
    """Raw 16-bit stereo, written as it is made: a child starts with this process's peak memory as
    its own, which would hide the path's."""
    pack = struct.Struct("<hh").pack
    with open(path, "wb") as f:
        block = bytearray()
        for left, right in frames:
            block += pack(int(left * 32767), int(right * 32767))
            if len(block) >= 1 << 20:
                f.write(block)
                block.clear()
        f.write(block)


def make_pcm(path, seconds):
    """The music-like input alone, for the other benches (benchkit.py)."""
    write_frames(path, music_frames(seconds))


def write_pcm(path, short_path, frames):
    """The long input, and its first SHORT seconds as the short one."""
    write_frames(path, frames)
    with open(path, "rb") as f, open(short_path, "wb") as short:
        short.write(f.read(SHORT * RATE * 4))


def measure(cmd):
    """CPU seconds (user + sys) and peak RSS in kB of one run of the command's own process."""
    child = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed ({os.waitstatus_to_exitcode(status)}): {' '.join(cmd)}")
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def instructions(cmd):
    """Instructions the command executes, counted by callgrind: the same on every run and whatever
    else the machine is doing, where CPU time on a busy machine is not. It cannot see what makes the
    same instructions slower (stalls, processor state), so CPU time stays the figure that counts."""
    with tempfile.NamedTemporaryFile(suffix=".cg") as out:
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out.name, *cmd],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out.name) as f:
            for line in f:
                if line.startswith("summary:") or line.startswith("totals:"):
                    return int(line.split()[1])
    sys.exit("callgrind wrote no totals")


def knows(path_tool, kind, pcm):
    """Whether this build's encoder path takes the kind (an older one answers "unknown kind")."""
    return subprocess.run([path_tool, kind, pcm], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def make_cases(formats, complexities, out):
    """(name, format, path kind, tool command for a PCM file) of every case asked for."""
    raw = ["-r", "-s", "44.1", "--bitwidth", "16", "--signed", "--little-endian"]
    opus_raw = ["--raw", "--raw-bits", "16", "--raw-rate", "44100", "--raw-chan", "2", "--raw-endianness", "0"]

    # As TOpusEnc sets libopusenc: VBR (libopus's default), 100 ms of muxing delay, no padding.
    def opusenc(kbps, complexity):
        return lambda pcm: ["opusenc", "--quiet", *opus_raw, "--bitrate", str(kbps), "--vbr", "--comp",
                            str(complexity), "--max-delay", "100", "--padding", "0", pcm, out("opus")]

    cases = [
        ("MP3 128 kbps joint stereo", "mp3", MP3_REFERENCE,
         lambda pcm: ["lame", "--quiet", *raw, "-q", "2", "-b", "128", "-m", "j", pcm, out("mp3")]),
        ("MP3 64 kbps mono 22050 Hz", "mp3", "mp3-64-mono-22050",
         lambda pcm: ["lame", "--quiet", *raw, "-q", "2", "-b", "64", "--resample", "22.05", "-m", "m", pcm,
                      out("mp3")]),
        ("Ogg Vorbis quality 0.3", "vorbis", "ogg-q0.3",
         lambda pcm: ["oggenc", "-Q", "-r", "-B", "16", "-C", "2", "-R", "44100", "-q", "3", "-o", out("ogg"), pcm]),
        ("AAC-LC 128 kbps", "aac", "aac-lc-128",
         lambda pcm: ["ffmpeg", "-v", "error", "-y", "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", pcm,
                      "-c:a", "aac", "-b:a", "128k", "-f", "adts", out("aac")]),
        *((f"Opus {kbps} kbps", "opus", f"opus-{kbps}", opusenc(kbps, 10)) for kbps in (64, 96, 128)),
        ("FLAC level 5 (Ogg)", "flac", "flac-5",
         lambda pcm: ["flac", "--silent", "--force", "-5", "--ogg", "--force-raw-format", "--endian=little",
                      "--sign=signed", "--channels=2", "--bps=16", "--sample-rate=44100", "-o", out("oga"), pcm]),
    ]
    chosen = [c for c in cases if c[1] in formats or (complexities and c[2] == MP3_REFERENCE)]
    chosen += [(f"Opus 96 kbps complexity {c}", "opus", f"opus-96-c{c}", opusenc(96, c)) for c in complexities]
    return chosen


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--input", choices=("music", "hard", "both"), default="music")
    parser.add_argument("--formats", default=",".join(FORMATS),
                        help="comma-separated, of " + ",".join(FORMATS))
    parser.add_argument("--opus-complexity", default="",
                        help="comma-separated Opus complexities (0-10) to run at 96 kbit/s beside MP3 128 kbps")
    parser.add_argument("--baseline", help="an older build directory whose path runs in the same rounds")
    parser.add_argument("--instructions", action="store_true",
                        help="count instructions with callgrind instead of timing (slow: use --seconds 10)")
    args = parser.parse_args()
    formats = {f.strip() for f in args.formats.split(",") if f.strip()}
    if not formats <= set(FORMATS):
        parser.error(f"--formats: unknown {','.join(sorted(formats - set(FORMATS)))}")
    try:
        complexities = [int(c) for c in args.opus_complexity.split(",") if c.strip()]
    except ValueError:
        parser.error("--opus-complexity takes numbers, e.g. 0,5,10")
    if any(not 0 <= c <= 10 for c in complexities):
        parser.error("--opus-complexity: 0 to 10")
    if args.instructions:
        global measure
        measure = lambda cmd: (instructions(cmd), 0)
    builds = {"path": os.path.join(args.build, "bench", "encoder_path")}
    if args.baseline:
        builds["baseline"] = os.path.join(args.baseline, "bench", "encoder_path")
    for name, tool in builds.items():
        if not os.access(tool, os.X_OK):
            sys.exit(f"{tool} is missing: cmake --build {os.path.dirname(os.path.dirname(tool))} --target encoder_path")
    inputs = ("music", "hard") if args.input == "both" else (args.input,)

    with tempfile.TemporaryDirectory() as tmp:
        out = lambda ext: os.path.join(tmp, "out." + ext)
        cases = make_cases(formats, complexities, out)
        for tool in sorted({make(os.devnull)[0] for _, _, _, make in cases}):
            if not shutil.which(tool):
                sys.exit(f"{tool} is missing: run scripts/install-deps")
        pcm = {}
        for source in inputs:
            pcm[source] = (os.path.join(tmp, source + ".raw"), os.path.join(tmp, source + "-short.raw"))
            write_pcm(*pcm[source], (music_frames if source == "music" else hard_frames)(SHORT + args.seconds))

        # What each build runs: an older one may not know the newer kinds.
        probe = pcm[inputs[0]][1]
        runs = {}
        for build, tool in builds.items():
            for _, _, kind, _ in cases:
                if knows(tool, kind, probe):
                    runs[build, kind] = tool
                else:
                    print(f"{tool} does not know {kind}: skipped for it")
        cases = [c for c in cases if ("path", c[2]) in runs]

        def cost(cmd, long_pcm, short_pcm):
            """CPU per audio-second of the command, and its peak RSS on the long input."""
            long_cpu, peak = measure(cmd(long_pcm))
            short_cpu, _ = measure(cmd(short_pcm))
            return (long_cpu - short_cpu) / args.seconds, peak

        # One round runs every case, each case's commands back to back, and the ratios are taken
        # per round: a machine that slows down or speeds up between rounds weighs on all alike.
        results = {}
        for _ in range(args.runs):
            for source in inputs:
                long_pcm, short_pcm = pcm[source]
                round_costs = {}
                for name, _, kind, tool_cmd in cases:
                    row = results.setdefault((name, source), {"peak": {}, "cost": {}})
                    for build in builds:
                        if (build, kind) not in runs:
                            continue
                        c, peak = cost(lambda p: [runs[build, kind], kind, p], long_pcm, short_pcm)
                        row["cost"].setdefault(build, []).append(c)
                        row["peak"][build] = max(row["peak"].get(build, 0), peak)
                    c, _ = cost(tool_cmd, long_pcm, short_pcm)
                    row["cost"].setdefault("tool", []).append(c)
                    round_costs[kind] = row["cost"]["path"][-1]
                if complexities:
                    for name, _, kind, _ in cases:
                        if kind.startswith("opus-96-c"):
                            results[name, source].setdefault("mp3", []).append(
                                round_costs[kind] / round_costs[MP3_REFERENCE])

        unit = "instructions" if args.instructions else "CPU-seconds"
        print(f"{SHORT}+{args.seconds} s of 44100 Hz stereo, median of {args.runs} rounds, {unit} per audio-second;"
              " ratios as median (lowest-highest)")
        header = f"{'encoder':30} {'input':5} {'path':>9} {'tool':>9} {'path/tool':>19} {'path peak':>9}"
        if args.baseline:
            header += f" {'baseline':>9} {'baseline/tool':>19} {'path/baseline':>19} {'base peak':>9}"
        if complexities:
            header += f" {'path/MP3 128 path':>19}"
        print(header)
        number = (lambda v: f"{v:9.0f}") if args.instructions else (lambda v: f"{v:9.4f}")

        def peak(kb):  # callgrind's runs say nothing of the program's own memory
            return f"{'-':>9}" if args.instructions else f"{kb / 1024:6.1f} MB"

        def ratio(values):
            return f"{statistics.median(values):6.2f} ({min(values):.2f}-{max(values):.2f})"

        def ratios(a, b):
            return [x / y if y > 0 else math.inf for x, y in zip(a, b)]

        for source in inputs:
            for name, _, kind, _ in cases:
                row = results[name, source]
                c = row["cost"]
                line = (f"{name:30} {source:5} {number(statistics.median(c['path']))}"
                        f" {number(statistics.median(c['tool']))} {ratio(ratios(c['path'], c['tool'])):>19}"
                        f" {peak(row['peak']['path'])}")
                if args.baseline:
                    if "baseline" in c:
                        line += (f" {number(statistics.median(c['baseline']))}"
                                 f" {ratio(ratios(c['baseline'], c['tool'])):>19}"
                                 f" {ratio(ratios(c['path'], c['baseline'])):>19}"
                                 f" {peak(row['peak']['baseline'])}")
                    else:
                        line += f" {'-':>9} {'-':>19} {'-':>19} {'-':>9}"
                if complexities:
                    line += f" {ratio(row['mp3']):>19}" if "mp3" in row else f" {'':>19}"
                print(line)


if __name__ == "__main__":
    main()
