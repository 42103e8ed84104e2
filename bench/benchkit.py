"""What the end-to-end measurements share: a music-like test file, a local icecast2, the program
started headless on air to it, and readings of a process from /proc.

Nothing here is a test: the scripts beside this file print figures for a person to read.
"""
import os
import pwd
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.request
import base64
import re
import wave
import array
import math

from encoder_cost import make_pcm

PASSWORD = "hackme"
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_music_wav(path, seconds):
    """44.1 kHz stereo 16-bit WAV of the music-like signal the encoder measurements use."""
    raw = path + ".raw"
    make_pcm(raw, seconds)
    with open(raw, "rb") as f, wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(f.read())
    os.remove(raw)


def cpu_seconds(pid):
    """User + system CPU seconds of a live process (its threads included)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def thread_times(pid):
    """(name, CPU nanoseconds) of each live thread of a process by thread id (the main thread named
    "main"), from the scheduler's own accounting."""
    found = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                ns = int(f.read().split()[0])
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = "main" if tid == str(pid) else f.read().strip()
        except OSError:  # the thread ended meanwhile
            continue
        found[tid] = (name, ns)
    return found


def thread_cpu_ns(pid):
    """CPU nanoseconds of a live process by thread name (threads of one name summed)."""
    found = {}
    for name, ns in thread_times(pid).values():
        found[name] = found.get(name, 0) + ns
    return found


def rss_kib(pid):
    """Resident memory of a live process now (peaks come from wait4's ru_maxrss)."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Icecast:
    """icecast2 on a free loopback port, its config and logs in a temporary folder. With
    tls_bundle (a PEM with the key and the certificate, see self_signed_bundle) a second socket,
    tls_port, takes TLS."""

    def __init__(self, sources=10, tls_bundle=None):
        self.dir = tempfile.mkdtemp(prefix="kz-bench-icecast-", dir="/tmp")
        os.chmod(self.dir, 0o755)
        self.port = free_port()
        self.tls_port = None
        tls_socket = tls_path = ""
        if tls_bundle:
            # icecast reads the bundle after dropping to its own user: a readable copy of ours.
            bundle = os.path.join(self.dir, "tls-bundle.pem")
            shutil.copyfile(tls_bundle, bundle)
            os.chmod(bundle, 0o644)
            self.tls_port = free_port()
            tls_socket = (f"<listen-socket><port>{self.tls_port}</port><bind-address>127.0.0.1</bind-address>"
                          "<ssl>1</ssl></listen-socket>")
            tls_path = f"<ssl-certificate>{bundle}</ssl-certificate>"
        log = os.path.join(self.dir, "log")
        os.mkdir(log)
        change_owner = ""
        if os.geteuid() == 0:  # icecast refuses to run as root without dropping to its own user
            change_owner = "<changeowner><user>icecast2</user><group>icecast</group></changeowner>"
            try:
                user = pwd.getpwnam("icecast2")
                os.chown(log, user.pw_uid, user.pw_gid)
            except (KeyError, PermissionError):
                os.chmod(log, 0o777)
        config = os.path.join(self.dir, "icecast.xml")
        with open(config, "w") as f:
            f.write(f"""<icecast>
  <hostname>127.0.0.1</hostname>
  <limits><clients>100</clients><sources>{sources}</sources><queue-size>524288</queue-size>
    <client-timeout>30</client-timeout><header-timeout>15</header-timeout>
    <source-timeout>10</source-timeout><burst-on-connect>1</burst-on-connect>
    <burst-size>65535</burst-size></limits>
  <authentication><source-password>{PASSWORD}</source-password><admin-user>admin</admin-user>
    <admin-password>{PASSWORD}</admin-password></authentication>
  <listen-socket><port>{self.port}</port><bind-address>127.0.0.1</bind-address></listen-socket>
  {tls_socket}
  <paths><basedir>/usr/share/icecast2</basedir><logdir>{log}</logdir>{tls_path}
    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
  <security><chroot>0</chroot>{change_owner}</security>
</icecast>
""")
        self.process = subprocess.Popen(["icecast2", "-c", config], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                self.stats()
                return
            except OSError:
                time.sleep(0.1)
        self.stop()
        raise SystemExit("icecast2 did not answer within 10 s")

    def stats(self):
        """The server's statistics (admin/stats) as a text of XML."""
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}/admin/stats")
        token = base64.b64encode(f"admin:{PASSWORD}".encode()).decode()
        request.add_header("Authorization", "Basic " + token)
        with urllib.request.urlopen(request, timeout=5) as answer:
            return answer.read(4 << 20).decode("utf-8", "replace")

    def stat(self, name, mount=None):
        """One number of the statistics: the server's own, or the first of a mount's."""
        text = self.stats()
        if mount:
            start = text.find(f'<source mount="{mount}">')
            if start < 0:
                return None
            text = text[start:]
        found = re.search(f"<{name}>([0-9]+)</{name}>", text)
        return int(found.group(1)) if found else None

    def source_bytes(self):
        """Bytes each connected source has sent so far, by mount."""
        return {mount: int(read) for mount, read in re.findall(
            r'<source mount="([^"]+)">.*?<total_bytes_read>([0-9]+)</total_bytes_read>', self.stats(), re.S)}

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def self_signed_bundle(folder, host="127.0.0.1"):
    """A self-signed EC certificate for the IP address host, made with `openssl req -x509`: the path
    of a PEM holding the certificate and its key (what icecast2 wants), and the certificate's
    SHA-256 fingerprint as hex pairs with colons (what the program's TlsFingerprint takes)."""
    key, cert = os.path.join(folder, "tls.key"), os.path.join(folder, "tls.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", f"/CN={host}",
                    "-addext", f"subjectAltName=IP:{host}"], check=True, capture_output=True)
    bundle = os.path.join(folder, "tls-bundle.pem")
    with open(bundle, "w") as out:
        for part in (cert, key):
            with open(part) as f:
                out.write(f.read())
    answer = subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-fingerprint", "-sha256"],
                            check=True, capture_output=True, text=True).stdout
    return bundle, answer.strip().split("=", 1)[1]


def program_home(server_port, mount, extra_settings="", server_settings=""):
    """A program folder whose settings go on air to 127.0.0.1:server_port with MP3 128 kbps joint
    stereo 44.1 kHz, psycho-acoustics on (the program's defaults otherwise). server_settings: more
    lines of [Server] (such as Tls=1); extra_settings: more sections after [Encode]'s lines."""
    home = tempfile.mkdtemp(prefix="kz-bench-home-")
    with open(os.path.join(home, "Empty.ini"), "w"):
        pass
    with open(os.path.join(home, "setting.ini"), "w", newline="") as f:
        f.write(f"[Server]\r\nServer=127.0.0.1\r\nPort={server_port}\r\nPassword={PASSWORD}\r\n{server_settings}"
                f"[Information]\r\nTitle=Bench\r\nMountpoint={mount}\r\n"
                f"[Encode]\r\nSamplingRate=0\r\nBitrate=8\r\nChannel=1\r\n{extra_settings}")
    return home


def program_command(build, home, live_input, duration=None, start=True):
    cmd = [os.path.join(build, "bin", "kazaguru"), "--headless", "--home", home, "--input", live_input]
    if start:
        cmd.append("--start")
    if duration is not None:
        cmd += ["--duration", str(duration)]
    return cmd


def program_environment():
    """The program alone: no desktop bus, no X server, a runtime folder of its own."""
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(name, None)
    env["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="kz-bench-run-")
    return env


def make_tone_wav(path, hz, seconds, dbfs=-20.0):
    """44.1 kHz stereo 16-bit WAV of a steady sine; a whole number of hertz makes every second
    end where it began, so the file loops without a click."""
    amplitude = 32767 * 10 ** (dbfs / 20)
    second = array.array("h")
    for i in range(44100):
        v = int(round(amplitude * math.sin(2 * math.pi * hz * i / 44100)))
        second.extend((v, v))
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        for _ in range(int(seconds)):
            w.writeframes(second.tobytes())
    return second.tobytes()


class PulseAudio:
    """A pulseaudio of our own with one null sink as the default output: the program's outputs and
    its call and desktop sinks live there, and nothing of the desktop's sound server is touched."""

    SINK = "kzbench"

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="kz-bench-pulse-", dir="/tmp")
        self.log = os.path.join(self.dir, "pulseaudio.log")
        env = dict(os.environ)
        env["XDG_RUNTIME_DIR"] = self.dir
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.server = "unix:" + os.path.join(self.dir, "pulse", "native")
        # auth-anonymous: clients read no cookie, as they run with the developer's HOME.
        with open(self.log, "w") as log:
            self.process = subprocess.Popen(
                ["pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--log-target=stderr",
                 "--load=module-native-protocol-unix auth-anonymous=1",
                 f"--load=module-null-sink sink_name={self.SINK}"],
                stdout=log, stderr=subprocess.STDOUT, env=env)
        deadline = time.time() + 10
        while time.time() < deadline:
            if self.process.poll() is None and self.pactl("info").returncode == 0:
                return
            time.sleep(0.1)
        self.stop()
        raise SystemExit("pulseaudio did not answer within 10 s")

    def environment(self, env=None):
        """env (else ours) as a client of this server."""
        env = dict(os.environ if env is None else env)
        env["PULSE_SERVER"] = self.server
        return env

    def pactl(self, *args):
        return subprocess.run(["pactl", *args], capture_output=True, text=True, env=self.environment())

    def streams(self):
        """The playing streams: (application.name, the sink's name) for each."""
        sinks = {}
        for line in self.pactl("list", "short", "sinks").stdout.splitlines():
            fields = line.split("\t")
            if len(fields) > 1:
                sinks[fields[0]] = fields[1]
        found, sink = [], None
        for line in self.pactl("list", "sink-inputs").stdout.splitlines():
            line = line.strip()
            if line.startswith("Sink:"):
                sink = sinks.get(line[5:].strip(), line[5:].strip())
            elif line.startswith("application.name = "):
                found.append((line.split("=", 1)[1].strip().strip('"'), sink))
        return found

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)
