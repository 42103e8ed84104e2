#!/usr/bin/env python3
"""CPU-seconds per second of audio for the program's encoder path against the encoder tools on the
same PCM, side by side in one run; and the peak memory of the path.

    bench/encoder_cost.py [BUILD_DIR] [--seconds 60] [--runs 5]

Every command runs on a short input (10 s) and on a long one (10 s + --seconds); the difference in
CPU time over the difference in length is the cost of a second of audio while on air, without the
start-up of either process (loading Qt and FFmpeg's libraries weighs on a short run, not on a
broadcast).

The program's defaults are used: MP3 with psycho-acoustic analysis on, which the encoder maps to
LAME's quality 2, so lame runs with -q 2.
The PCM is a music-like test signal (chords with an envelope, a little noise), 44100 Hz stereo
16-bit. CPU time is user + sys. A round runs the four commands of an encoder back to back; the
ratio is taken in each round, and the medians over --runs rounds are printed.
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


def make_pcm(path, seconds):
    rate = 44100
    rnd = random.Random(7)
    chords = [(220.0, 277.2, 329.6), (196.0, 246.9, 293.7), (174.6, 220.0, 261.6), (196.0, 246.9, 311.1)]
    frames = bytearray()
    for n in range(seconds * rate):
        t = n / rate
        chord = chords[int(t / 2) % len(chords)]
        env = 0.5 + 0.5 * math.sin(2 * math.pi * 0.5 * t)
        s = sum(math.sin(2 * math.pi * f * t) for f in chord) / 3
        left = 0.4 * env * s + 0.02 * (rnd.random() - 0.5)
        right = 0.4 * env * math.sin(2 * math.pi * chord[0] * 2 * t) + 0.02 * (rnd.random() - 0.5)
        frames += struct.pack("<hh", int(left * 32767), int(right * 32767))
    with open(path, "wb") as f:
        f.write(frames)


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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--instructions", action="store_true",
                        help="count instructions with callgrind instead of timing (slow: use --seconds 10)")
    args = parser.parse_args()
    if args.instructions:
        global measure
        measure = lambda cmd: (instructions(cmd), 0)
    path_tool = os.path.join(args.build, "bench", "encoder_path")
    for tool in ("lame", "oggenc", "ffmpeg"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing: run scripts/install-deps")
    short = 10
    with tempfile.TemporaryDirectory() as tmp:
        pcm = os.path.join(tmp, "in.raw")
        pcm_short = os.path.join(tmp, "short.raw")
        make_pcm(pcm, short + args.seconds)
        make_pcm(pcm_short, short)
        raw = ["-r", "-s", "44.1", "--bitwidth", "16", "--signed", "--little-endian"]
        out = lambda ext: os.path.join(tmp, "out." + ext)
        cases = [
            ("MP3 128 kbps joint stereo", "mp3-128-joint",
             ["lame", "--quiet", *raw, "-q", "2", "-b", "128", "-m", "j", pcm, out("mp3")]),
            ("MP3 64 kbps mono 22050 Hz", "mp3-64-mono-22050",
             ["lame", "--quiet", *raw, "-q", "2", "-b", "64", "--resample", "22.05", "-m", "m", pcm, out("mp3")]),
            ("Ogg Vorbis quality 0.3", "ogg-q0.3",
             ["oggenc", "-Q", "-r", "-B", "16", "-C", "2", "-R", "44100", "-q", "3", "-o", out("ogg"), pcm]),
            ("AAC-LC 128 kbps", "aac-lc-128",
             ["ffmpeg", "-v", "error", "-y", "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", pcm,
              "-c:a", "aac", "-b:a", "128k", "-f", "adts", out("aac")]),
        ]
        print(f"{short}+{args.seconds} s of 44100 Hz stereo, median of {args.runs} rounds, CPU-seconds per audio-second")
        print(f"{'encoder':28} {'program path':>13} {'encoder tool':>13} {'ratio':>7} {'path peak RSS':>14}")
        for name, kind, tool_cmd in cases:
            # One round runs all four commands back to back, and the ratio is taken per round: a
            # machine that slows down or speeds up between rounds weighs on both sides alike.
            ours, theirs, ratios, peak = [], [], [], 0
            for _ in range(args.runs):
                ours_long, ours_peak = measure([path_tool, kind, pcm])
                ours_short, _ = measure([path_tool, kind, pcm_short])
                theirs_long, _ = measure(tool_cmd)
                theirs_short, _ = measure([pcm_short if part == pcm else part for part in tool_cmd])
                ours.append((ours_long - ours_short) / args.seconds)
                theirs.append((theirs_long - theirs_short) / args.seconds)
                ratios.append(ours[-1] / theirs[-1])
                peak = max(peak, ours_peak)
            ours, theirs, ratio = (statistics.median(v) for v in (ours, theirs, ratios))
            if args.instructions:
                print(f"{name:28} {ours:13.0f} {theirs:13.0f} {ratio:7.2f}   (instructions per audio-second)")
            else:
                print(f"{name:28} {ours:13.4f} {theirs:13.4f} {ratio:7.2f} {peak / 1024:11.1f} MB")

if __name__ == "__main__":
    main()
