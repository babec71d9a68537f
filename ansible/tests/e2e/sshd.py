# An sshd of the tests' own on a free loopback port, so that Ansible reaches this machine over a
# real SSH connection, and connections can be dropped from either side while a play runs.
#
#   with Sshd(folder) as server:
#       inventory_host_vars = server.ansible_vars()
#       ...
#       for pid in server.session_processes(): os.kill(pid, signal.SIGKILL)   # the server side
#       for pid in client_processes(server.port): os.kill(pid, signal.SIGKILL)  # the client side
#
# The server has its own host key, client key pair, authorized_keys and sshd_config in the folder
# it is given, logs there (sshd.log) and lets root in by key only. It runs as root, as the suite
# does.

import os
import signal
import socket
import subprocess
import time

SSHD = "/usr/sbin/sshd"
# sshd's privilege separation folder; a root-run sshd does not start without it.
PRIVSEP_FOLDER = "/run/sshd"

# How many servers of this process use a privilege separation folder that one of them made: the
# last one to stop removes it.
_made_privsep_folder = False
_privsep_users = 0


class SshdError(RuntimeError):
    pass


def _free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _stat(pid):
    """(command name, state, parent's pid) of a process, or None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as handle:
            text = handle.read().decode("utf-8", "replace")
    except OSError:
        return None
    # The name stands in parentheses and may hold spaces or parentheses itself.
    left, right = text.index("("), text.rindex(")")
    fields = text[right + 2:].split()
    return text[left + 1:right], fields[0], int(fields[1])


def _processes():
    """{pid: (command name, state, parent's pid)} of every process there is now."""
    table = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            stat = _stat(int(name))
            if stat is not None:
                table[int(name)] = stat
    return table


def _alive(pid):
    stat = _stat(pid)
    return stat is not None and stat[1] != "Z"


def _wait_gone(pids, seconds):
    deadline = time.monotonic() + seconds
    left = [pid for pid in pids if _alive(pid)]
    while left and time.monotonic() < deadline:
        time.sleep(0.05)
        left = [pid for pid in left if _alive(pid)]
    return left


def _names_port(arguments, port):
    """Whether ssh's arguments choose the port: -p PORT, -pPORT, -o Port=PORT, -oPort=PORT or
    -o "Port PORT" (the option's name in any case)."""
    wanted = str(port)
    for index, argument in enumerate(arguments):
        following = arguments[index + 1] if index + 1 < len(arguments) else ""
        if argument == "-p" and following == wanted or argument == "-p" + wanted:
            return True
        option = following if argument == "-o" else argument[2:] if argument.startswith("-o") else None
        if option is not None:
            key, _, value = option.replace("=", " ", 1).partition(" ")
            if key.strip().lower() == "port" and value.strip() == wanted:
                return True
    return False


def _socket_inodes(port):
    """The inodes of the TCP sockets connected to 127.0.0.1:PORT (as their remote end)."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as handle:
                lines = handle.readlines()[1:]
        except OSError:
            continue
        for line in lines:
            fields = line.split()
            if len(fields) > 9 and int(fields[2].rsplit(":", 1)[1], 16) == port:
                inodes.add(fields[9])
    inodes.discard("0")
    return inodes


def client_processes(port):
    """The process ids of the ssh clients on this machine that reach the server at PORT: those
    whose arguments name the port (Ansible passes it as -o Port=PORT) and those holding a TCP
    connection to it. A ControlPersist master renames itself ("ssh: PATH [mux]") and keeps only
    its connection to show where it goes; it is among them."""
    inodes = _socket_inodes(port)
    found = []
    for pid, (name, state, _) in _processes().items():
        if name != "ssh" or state == "Z" or pid == os.getpid():
            continue
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as handle:
                arguments = handle.read().decode("utf-8", "replace").split("\0")
        except OSError:
            continue
        if _names_port(arguments, port):
            found.append(pid)
            continue
        try:
            descriptors = os.listdir("/proc/%d/fd" % pid)
        except OSError:
            continue
        for descriptor in descriptors:
            try:
                target = os.readlink("/proc/%d/fd/%s" % (pid, descriptor))
            except OSError:
                continue
            if target.startswith("socket:[") and target[8:-1] in inodes:
                found.append(pid)
                break
    return sorted(found)


class Sshd:
    """An sshd for root on 127.0.0.1 at a free port, with everything it needs in WORK."""

    user = "root"

    def __init__(self, work, sshd=SSHD):
        self.work = os.path.abspath(work)
        self.sshd = sshd
        os.makedirs(self.work, exist_ok=True)
        self.host_key = os.path.join(self.work, "ssh_host_ed25519_key")
        self.client_key = os.path.join(self.work, "client_ed25519_key")
        self.authorized_keys = os.path.join(self.work, "authorized_keys")
        self.config = os.path.join(self.work, "sshd_config")
        self.pid_file = os.path.join(self.work, "sshd.pid")
        self.log = os.path.join(self.work, "sshd.log")
        self.port = None
        self._process = None
        self._uses_privsep = False
        self._make_key(self.host_key, "zentup-test-host")
        self._make_key(self.client_key, "zentup-test-client")
        with open(self.client_key + ".pub") as public, open(self.authorized_keys, "w") as keys:
            keys.write(public.read())
        os.chmod(self.authorized_keys, 0o600)

    @staticmethod
    def _make_key(path, comment):
        for old in (path, path + ".pub"):
            if os.path.exists(old):
                os.remove(old)
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", comment, "-f", path],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)

    def _write_config(self):
        lines = [
            "Port %d" % self.port,
            "ListenAddress 127.0.0.1",
            "HostKey " + self.host_key,
            "AuthorizedKeysFile " + self.authorized_keys,
            "PidFile " + self.pid_file,
            "PermitRootLogin prohibit-password",
            "PubkeyAuthentication yes",
            "PasswordAuthentication no",
            "KbdInteractiveAuthentication no",
            "UsePAM no",
            "StrictModes no",
            # A client that went away without a word is noticed within 15 s.
            "ClientAliveInterval 5",
            "ClientAliveCountMax 3",
            # Ansible multiplexes the commands of all hosts that share this address over one
            # connection, and opens many at once with its forks.
            "MaxSessions 64",
            "MaxStartups 64:30:128",
            "LoginGraceTime 30",
            "UseDNS no",
            "PrintMotd no",
            "PrintLastLog no",
            "X11Forwarding no",
            # Ansible copies its modules with sftp when it can.
            "Subsystem sftp internal-sftp",
            "LogLevel VERBOSE",
        ]
        with open(self.config, "w") as handle:
            handle.write("\n".join(lines) + "\n")

    def _log_tail(self, count=20):
        try:
            with open(self.log, errors="replace") as handle:
                return "".join(handle.readlines()[-count:])
        except OSError:
            return ""

    def _take_privsep_folder(self):
        global _made_privsep_folder, _privsep_users
        if not os.path.isdir(PRIVSEP_FOLDER):
            os.mkdir(PRIVSEP_FOLDER)
            os.chmod(PRIVSEP_FOLDER, 0o755)
            _made_privsep_folder = True
        _privsep_users += 1
        self._uses_privsep = True

    def _release_privsep_folder(self):
        global _made_privsep_folder, _privsep_users
        if not self._uses_privsep:
            return
        self._uses_privsep = False
        _privsep_users -= 1
        if _privsep_users == 0 and _made_privsep_folder:
            _made_privsep_folder = False
            try:
                os.rmdir(PRIVSEP_FOLDER)
            except OSError:
                pass

    def start(self, timeout=15.0):
        """Starts sshd and returns once its port takes connections; SshdError with the end of
        its log when it does not."""
        if self._process is not None:
            raise SshdError("sshd is running already (process %d)" % self._process.pid)
        self._take_privsep_folder()
        try:
            # Another program may take the free port between its choice and sshd's bind: a new
            # port then.
            for attempt in range(3):
                self.port = _free_port()
                self._write_config()
                with open(self.log, "ab") as log:
                    log_start = log.tell()
                    self._process = subprocess.Popen(
                        [self.sshd, "-D", "-e", "-f", self.config], stdin=subprocess.DEVNULL,
                        stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
                if self._wait_listening(log_start, timeout):
                    return self
                status = self._process.poll()
                if status is not None and "Address already in use" in self._log_tail() and attempt < 2:
                    self._process = None
                    continue
                raise SshdError("sshd at 127.0.0.1:%d %s; the end of %s:\n%s" % (
                    self.port, "ended with status %d" % status if status is not None
                    else "took no connection within %g s" % timeout, self.log, self._log_tail()))
        except BaseException:
            self.stop()
            raise

    def _wait_listening(self, log_start, timeout):
        # sshd says where it listens once it is bound there (another program may hold the
        # port and take the connection otherwise), then the port must take a connection.
        listening = "Server listening on 127.0.0.1 port %d." % self.port
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self._process.poll() is not None:
                return False
            with open(self.log, "rb") as log:
                log.seek(log_start)
                said = listening in log.read().decode("utf-8", "replace")
            if said:
                try:
                    with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                        return True
                except OSError:
                    pass
            time.sleep(0.05)
        return False

    def session_processes(self):
        """The process ids of the sshd processes that serve connections now: the listener's
        children and their sshd children (a login's privileged monitor and the process of the
        user's session). Killing them drops the connection from the server's side."""
        if self._process is None or self._process.poll() is not None:
            return []
        return self._descendants(self._process.pid)

    @staticmethod
    def _descendants(listener):
        children = {}
        for pid, (name, state, parent) in _processes().items():
            if name.startswith("sshd") and state != "Z":
                children.setdefault(parent, []).append(pid)
        found, pending = [], list(children.get(listener, []))
        while pending:
            pid = pending.pop()
            found.append(pid)
            pending.extend(children.get(pid, []))
        return sorted(found)

    def stop(self):
        """Ends sshd and the connections it serves; a second call does nothing."""
        process, self._process = self._process, None
        if process is not None:
            # The connections' processes run in sessions of their own, out of the listener's
            # process group, and outlive it: they go first, while the listener is their parent
            # (and collects their exit).
            sessions = self._descendants(process.pid) if process.poll() is None else []
            for signal_number in (signal.SIGTERM, signal.SIGKILL):
                for pid in sessions:
                    try:
                        os.kill(pid, signal_number)
                    except ProcessLookupError:
                        pass
                sessions = _wait_gone(sessions, 3)
                if not sessions:
                    break
            for signal_number in (signal.SIGTERM, signal.SIGKILL):
                if process.poll() is not None:
                    break
                try:
                    os.killpg(process.pid, signal_number)
                except ProcessLookupError:
                    pass
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    pass
        self._release_privsep_folder()

    def ansible_vars(self):
        """The host variables with which Ansible reaches this server."""
        return {
            "ansible_connection": "ssh",
            "ansible_host": "127.0.0.1",
            "ansible_port": self.port,
            "ansible_user": self.user,
            "ansible_ssh_private_key_file": self.client_key,
            "ansible_ssh_common_args": "-o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null"
                                       " -o IdentitiesOnly=yes -o ServerAliveInterval=2"
                                       " -o ServerAliveCountMax=3",
            "ansible_ssh_retries": 5,
        }

    def __enter__(self):
        return self.start()

    def __exit__(self, *_):
        self.stop()
