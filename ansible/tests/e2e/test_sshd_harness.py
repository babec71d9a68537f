# The tests' own sshd (sshd.py): a login by key, a ControlPersist master found among the clients
# of its port and dropped from the client's side, and a login dropped from the server's side.

import os
import select
import signal
import socket
import subprocess
import sys
import time

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sshd import SSHD, Sshd, client_processes  # noqa: E402

pytestmark = pytest.mark.skipif(not os.path.exists(SSHD) or os.geteuid() != 0,
                                reason="needs %s and root" % SSHD)


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def open_quietly(path):
    try:
        with open(path) as handle:
            return handle.read()
    except OSError:
        return ""


def kill(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def test_logins_and_dropped_connections(tmp_path):
    client = None
    remote_shell = None
    with Sshd(tmp_path / "sshd") as server:
        ssh = ["ssh", "-F", "/dev/null", "-i", server.client_key, "-p", str(server.port),
               "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
               "-o", "BatchMode=yes", "-o", "IdentitiesOnly=yes", "-o", "LogLevel=ERROR"]
        target = "%s@127.0.0.1" % server.user
        try:
            # A login through a master that stays (as Ansible's do): the master renames itself
            # and is found by its connection.
            login = subprocess.run(
                ssh + ["-o", "ControlMaster=auto", "-o", "ControlPath=%s/cm" % tmp_path,
                       "-o", "ControlPersist=30", target, "true"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=30)
            assert login.returncode == 0, login.stderr.decode(errors="replace")
            masters = client_processes(server.port)
            assert masters, "no ssh client holds a connection to port %d" % server.port
            assert server.session_processes()
            kill(masters)
            assert wait_until(lambda: not client_processes(server.port), 5)
            assert wait_until(lambda: not server.session_processes(), 10), "the dropped login stays"

            # A login dropped from the server's side ends its client with ssh's failure.
            client = subprocess.Popen(ssh + ["-o", "ControlMaster=no", target, "echo $$; exec sleep 30"],
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL)
            assert select.select([client.stdout], [], [], 20)[0], "the login did not start"
            remote_shell = int(client.stdout.readline())
            assert client.pid in client_processes(server.port)
            sessions = server.session_processes()
            assert sessions
            kill(sessions)
            assert client.wait(timeout=10) != 0
        finally:
            if client is not None and client.poll() is None:
                client.kill()
                client.wait()
            if remote_shell is not None and open_quietly("/proc/%d/comm" % remote_shell) == "sleep\n":
                kill([remote_shell])
            kill(client_processes(server.port))
    with pytest.raises(ConnectionRefusedError):
        socket.create_connection(("127.0.0.1", server.port), timeout=5).close()
    server.stop()
