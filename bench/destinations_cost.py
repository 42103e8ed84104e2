#!/usr/bin/env python3
"""What each server beside the main one costs on air, and what TLS to the main server costs.

    bench/destinations_cost.py [BUILD_DIR] [--seconds 60] [--runs 3] [--apart]

The program runs headless with a looped music-like file as its live input (44.1 kHz stereo, the
signal of the encoder measurements), MP3 128 kbps joint stereo with psycho-acoustics on, to one
local icecast2 on loopback that takes every mount (plain TCP, and TLS on a second socket with a
self-signed certificate the program trusts by its fingerprint). Five cases:

- main only: the main server;
- +1 and +3 destinations of the same stream ([DestinationN] with Format and Bitrate empty): they
  share the main encoder, so each should cost about what sending a stream costs, not an encode;
- +1 destination at 64 kbps: a second MP3 encoder, to show what an encode costs beside it;
- main over TLS: the main server only, through TLS.

Per round the five programs run side by side, one process each: a machine that slows down weighs on
every case alike (run one after another, the same encode drifts by a fifth on a shared machine),
and the five together use a small part of one core. Once every mount of every case is on the
server and a warm-up has passed, each program's CPU time is read at the start and at the end of a
window of --seconds: the process's user + system time (/proc/PID/stat, threads that ended
included) over the window is the CPU-seconds per second of audio on air, without the start-up.
Ratios against "main only" are taken in each round; medians over --runs rounds are printed. With
--apart the cases of a round run one after another instead (five times as long).

A destination of the same stream costs a send, a fraction of a CPU-millisecond per second, well
inside how much the encoder's cost differs between two processes; so the cost by thread is printed
too (the scheduler's nanoseconds, /proc/PID/task/*/schedstat): the main thread does every send and
the TLS encryption, the `kz-encoder` threads encode.

The listener statistics are fetched every 60 s (over https when the main server is over TLS, a
new TLS session each time): a window of a multiple of 60 s holds as many fetches in every case. A
fetch runs on a job thread that ends with it, so its time is in the total and in "other", not in a
thread's figure: the by-thread lines name it "ended threads" (the total less the live threads, as
exact as the total's 10 ms tick allows).

Checks printed beside the figures: the number of encoder threads (a destination that shares the
main encoder adds none) and the rate each mount received over the window, from icecast's
statistics (a mount below 90 % of its stream's rate is named).
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchkit  # noqa: E402

# Seconds on air before the window: connections made, buffers grown, and the listener statistics
# first pass (5 s after going on air, over https with TLS) over, so it weighs on no case's window.
WARM_UP = 7
LOOP_SECONDS = 20  # length of the input file, which the program loops
MAIN, SAME1, SAME3 = "main only", "+1 destination, same stream", "+3 destinations, same stream"
OTHER_RATE, TLS = "+1 destination at 64k", "main over TLS"


def destination(n, port, mount, bitrate=""):
    return (f"[Destination{n}]\r\nEnabled=1\r\nServer=127.0.0.1\r\nPort={port}\r\n"
            f"Password={benchkit.PASSWORD}\r\nShoutCast=0\r\nMountpoint={mount}\r\nTls=0\r\n"
            f"Format=\r\nBitrate={bitrate}\r\n")


def cases(server, pin):
    """name -> (the main server's port, more [Server] lines, the destinations' bit rates: "" for the
    main stream's)."""
    return {
        MAIN: (server.port, "", []),
        SAME1: (server.port, "", [""]),
        SAME3: (server.port, "", ["", "", ""]),
        OTHER_RATE: (server.port, "", ["64"]),
        TLS: (server.tls_port, f"Tls=1\r\nTlsFingerprint={pin}\r\n", []),
    }


class Program:
    """One case on air: the program with its own folder, runtime folder and output file."""

    def __init__(self, build, server, tag, setup, wav):
        port, server_lines, bitrates = setup
        self.mounts = {f"/{tag}": 128}  # the stream's kbit/s by mount, main first
        extra = ""
        for n, bitrate in enumerate(bitrates, start=1):
            mount = f"/{tag}d{n}"
            self.mounts[mount] = int(bitrate or 128)
            extra += destination(n, server.port, mount, bitrate)
        self.home = benchkit.program_home(port, f"/{tag}", extra, server_lines)
        self.env = benchkit.program_environment()
        self.output = os.path.join(self.home, "output.txt")
        with open(self.output, "w") as out:
            self.process = subprocess.Popen(
                benchkit.program_command(build, self.home, "file:" + wav), env=self.env,
                stdout=out, stderr=subprocess.STDOUT)

    def alive(self):
        return self.process.poll() is None

    def tail(self):
        with open(self.output, errors="replace") as f:
            return "".join(f.readlines()[-15:])

    def stop(self):
        if self.alive():
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.home, ignore_errors=True)
        shutil.rmtree(self.env["XDG_RUNTIME_DIR"], ignore_errors=True)


def cpu_now(pid):
    """The process's CPU seconds, and its threads' (name, nanoseconds) by thread id."""
    return benchkit.cpu_seconds(pid), benchkit.thread_times(pid)


def measure(build, server, setups, wav, seconds, round_no):
    """Runs the given cases side by side: per case its CPU-s/s, CPU-s/s by thread name, its encoder
    threads, and (kbit/s received over the window, kbit/s of the stream) for each mount, main first."""
    programs = {}
    try:
        for i, (name, setup) in enumerate(setups.items()):
            programs[name] = Program(build, server, f"r{round_no}c{i}", setup, wav)
        wanted = {m for p in programs.values() for m in p.mounts}
        deadline = time.monotonic() + 30
        while not wanted <= server.source_bytes().keys():
            for name, p in programs.items():
                if not p.alive():
                    sys.exit(f"{name}: the program ended ({p.process.returncode}):\n{p.tail()}")
            if time.monotonic() > deadline:
                missing = wanted - server.source_bytes().keys()
                sys.exit(f"not on air within 30 s: {sorted(missing)}\n" +
                         "\n".join(f"--- {n}:\n{p.tail()}" for n, p in programs.items()))
            time.sleep(0.2)
        time.sleep(WARM_UP)
        before = {name: cpu_now(p.process.pid) for name, p in programs.items()}
        bytes_before, started = server.source_bytes(), time.monotonic()
        time.sleep(seconds)
        after = {name: cpu_now(p.process.pid) for name, p in programs.items()}
        bytes_after, span = server.source_bytes(), time.monotonic() - started
        results = {}
        for name, p in programs.items():
            if not p.alive():
                sys.exit(f"{name}: the program ended ({p.process.returncode}):\n{p.tail()}")
            (cpu_before, threads_before), (cpu_after, threads_after) = before[name], after[name]
            # A thread that ended in the window (a job's) is missing here; the total has it.
            by_name = {}
            for tid, (thread, ns) in threads_after.items():
                by_name[thread] = by_name.get(thread, 0) + ns - threads_before.get(tid, (thread, 0))[1]
            by_name = {thread: ns / 1e9 / span for thread, ns in by_name.items()}
            total = (cpu_after - cpu_before) / span
            by_name["ended threads"] = max(0.0, total - sum(by_name.values()))
            encoders = sum(1 for thread, _ in threads_after.values() if thread == "kz-encoder")
            rates = [((bytes_after.get(m, 0) - bytes_before.get(m, 0)) * 8 / 1000 / span, kbps)
                     for m, kbps in p.mounts.items()]
            results[name] = (total, by_name, encoders, rates)
        return results
    finally:
        for p in programs.values():
            p.stop()


def report(setups, rounds):
    """The table of the medians over rounds (each the result of measure for every case)."""
    med = {name: statistics.median(r[name][0] for r in rounds) for name in setups}
    ratio = {name: statistics.median(r[name][0] / r[MAIN][0] for r in rounds) for name in setups}
    thread = {name: {} for name in setups}
    for name in setups:
        for r in rounds:
            for t, value in r[name][1].items():
                thread[name].setdefault(t, []).append(value)
        thread[name] = {t: statistics.median(values) for t, values in thread[name].items()}
    sending = {name: thread[name].get("main", 0) for name in setups}
    encoding = {name: thread[name].get("kz-encoder", 0) for name in setups}

    print()
    print(f"{'case':30} {'CPU-s/s':>8} {'ratio':>6} {'main thr':>9} {'encoding':>9} {'other':>7} "
          f"{'encoders':>8}  kbit/s received by mount")
    short = []
    for name in setups:
        encoders = sorted({r[name][2] for r in rounds})
        nominal = [kbps for _, kbps in rounds[0][name][3]]
        received = [statistics.median(r[name][3][m][0] for r in rounds) for m in range(len(nominal))]
        short += [f"{name}, mount {m + 1}: {value:.0f} of {nominal[m]}"
                  for m, value in enumerate(received) if value < 0.9 * nominal[m]]
        print(f"{name:30} {med[name]:8.4f} {ratio[name]:6.3f} {sending[name]:9.4f} {encoding[name]:9.4f} "
              f"{med[name] - sending[name] - encoding[name]:7.4f} {'/'.join(map(str, encoders)):>8}  "
              + " ".join(f"{value:.0f}" for value in received))
    print("(ratio: against main only, the median of the rounds' ratios; main thr: the main thread, which "
          "sends;\n encoding: the kz-encoder threads; other: the rest, by thread below)")
    for name in setups:
        print(f"  {name}: " + "  ".join(f"{t} {value:.4f}" for t, value in
                                        sorted(thread[name].items(), key=lambda item: -item[1])
                                        if value >= 0.00005))
    print()

    def ms(value):
        return f"{value * 1000:+.2f}"

    print(f"each destination of the same stream (of +3): {ms((med[SAME3] - med[MAIN]) / 3)} CPU-ms/s in all, "
          f"{ms((sending[SAME3] - sending[MAIN]) / 3)} on the main thread")
    print(f"a destination at 64k with its own encoder: {ms(med[OTHER_RATE] - med[MAIN])} CPU-ms/s in all, "
          f"{ms(encoding[OTHER_RATE] - encoding[MAIN])} encoding; the main encoder alone "
          f"{encoding[MAIN] * 1000:.2f}")
    print(f"TLS against plain TCP to the main server: {ratio[TLS]:.3f} in all, "
          f"main thread {ms(sending[TLS] - sending[MAIN])} CPU-ms/s")
    for line in short:
        print(f"received less than 90 % of the stream's rate: {line} kbit/s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--seconds", type=int, default=60, help="the measured window, per round")
    parser.add_argument("--runs", type=int, default=3, help="rounds")
    parser.add_argument("--apart", action="store_true", help="run the cases one after another")
    args = parser.parse_args()
    for tool in ("icecast2", "openssl"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing: run scripts/install-deps")
    if not os.access(os.path.join(args.build, "bin", "kazaguru"), os.X_OK):
        sys.exit(f"no {args.build}/bin/kazaguru: build the kazaguru target")
    work = tempfile.mkdtemp(prefix="kz-destbench-")
    server = None
    try:
        wav = os.path.join(work, "music.wav")
        benchkit.make_music_wav(wav, LOOP_SECONDS)
        bundle, pin = benchkit.self_signed_bundle(work)
        server = benchkit.Icecast(sources=30, tls_bundle=bundle)
        setups = cases(server, pin)
        print(f"MP3 128 kbps joint stereo, a {args.seconds} s window after {WARM_UP} s on air, {args.runs} "
              f"rounds, the cases {'one after another' if args.apart else 'side by side'}", flush=True)
        rounds = []
        for n in range(args.runs):
            if args.apart:
                found = {}
                for i, (name, setup) in enumerate(setups.items()):
                    found.update(measure(args.build, server, {name: setup}, wav, args.seconds, n * 10 + i))
            else:
                found = measure(args.build, server, setups, wav, args.seconds, n)
            rounds.append(found)
            print(f"  round {n + 1}: " + "  ".join(f"{found[name][0]:.4f}" for name in setups) + " CPU-s/s",
                  flush=True)
        report(setups, rounds)
    finally:
        if server:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
