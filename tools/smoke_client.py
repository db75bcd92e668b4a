#!/usr/bin/env python3
"""Starts the client as users build it, without a display, in a fresh user folder, and stops it as a user would:
  1. at the update splash, which waits for the file servers' first answer, Ctrl+C (SIGINT) ends it;
  2. with -nopatchui, in its event loop polling the download, SIGTERM ends it.
Each run must end with exit code 0 within a few seconds and write no error line into its log ("-log").
The file servers' names lead to a loopback address of this run, where a listener accepts and stays silent.
  3. Where every file server refuses, the client ends by itself with a non-zero exit code and says why on standard
     error: the update splash's connection-failed text, as one line.
The executable holds no test state: nm finds no symbol named as something only the hook guard's code of src/ declares
(tools/check_layers.py).
Usage: smoke_client.py <path of the vandrel executable>"""
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

FILE_SERVERS = 12
FILE_PORT = 6112  # the file servers' port while the archive names none
START_SECONDS = 60  # to reach the servers, under the load of a parallel build
STOP_SECONDS = 10
REFUSED_SECONDS = 90  # both ports of a refusing server tried, 10 s apart, under load
REFUSED_TEXT = 'Unable To Connect Vandrel is unable to connect'  # the splash's text, its line breaks made spaces


def fail(message, log=''):
    sys.exit('smoke test: %s%s' % (message, '\n--- log ---\n' + log if log else ''))


def listener():
    # A loopback address of its own, so that runs side by side do not share the port.
    for _ in range(20):
        address = '127.%d.%d.%d' % (random.randint(1, 254), random.randint(0, 254), random.randint(2, 254))
        server = socket.socket()
        try:
            server.bind((address, FILE_PORT))
        except OSError:
            server.close()
            continue
        server.listen(16)
        return address, server
    fail('no free loopback address for the file servers')


class Client:
    """The program's folder (holding the log and, when installed, an empty content archive) and a user folder, in a
    fresh folder of this run, with the file servers' names leading to a silent listener; start() runs the client
    there."""

    def __init__(self, binary, installed=True):
        self.folder = tempfile.mkdtemp(prefix='vandrel-smoke-')
        program_dir = os.path.join(self.folder, 'bin')
        os.makedirs(program_dir)
        self.program = os.path.join(program_dir, 'vandrel')
        try:
            os.link(binary, self.program)
        except OSError:
            shutil.copy2(binary, self.program)
        if installed:
            open(os.path.join(program_dir, 'Vd.dat'), 'wb').close()  # no install menu
        user_dir = os.path.join(self.folder, 'Documents', 'Vandrel')
        os.makedirs(user_dir)
        address, self.server = listener()
        with open(os.path.join(user_dir, 'hosts'), 'w') as hosts:
            for i in range(1, FILE_SERVERS + 1):
                hosts.write('%s File%d.vandrel.example\n' % (address, i))
        self.env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
        self.env.update(HOME=self.folder, XDG_RUNTIME_DIR=self.folder,
                        XDG_DOCUMENTS_DIR=os.path.join(self.folder, 'Documents'))
        self.log_path = os.path.join(program_dir, 'Vd.log')

    def read_log(self):
        return open(self.log_path, errors='replace').read() if os.path.exists(self.log_path) else ''

    def start(self, arguments, **popen):
        return subprocess.Popen([self.program, '-log'] + arguments, env=self.env, stdin=subprocess.DEVNULL, **popen)

    # The client's first connection to a file server, which it then waits on.
    def accept(self, arguments):
        self.server.settimeout(START_SECONDS)
        try:
            connection, _ = self.server.accept()
        except socket.timeout:
            fail('%s: no file server connection within %d s' % (' '.join(arguments), START_SECONDS), self.read_log())
        return connection

    def close(self):
        self.server.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def run(binary, arguments, stop_signal, wait_for_line):
    client = Client(binary)
    read_log = client.read_log
    try:
        child = client.start(arguments)
        try:
            connection = client.accept(arguments)
            deadline = time.monotonic() + START_SECONDS
            while wait_for_line and wait_for_line not in read_log() and time.monotonic() < deadline:
                time.sleep(0.05)
            if child.poll() is not None:
                fail('ended by itself with %d before it was stopped' % child.returncode, read_log())
            child.send_signal(stop_signal)
            try:
                code = child.wait(STOP_SECONDS)
            except subprocess.TimeoutExpired:
                fail('%s did not end it within %d s' % (signal.Signals(stop_signal).name, STOP_SECONDS), read_log())
            connection.close()
        finally:
            if child.poll() is None:
                child.kill()
                child.wait()
        log = read_log()
        if code != 0:
            fail('exit code %d after %s' % (code, signal.Signals(stop_signal).name), log)
        errors = [line for line in log.splitlines() if line.startswith(('Error:', 'Fatal:'))]
        if errors:
            fail('error lines in the log', log)
        print('smoke test: %s ended by %s, exit code 0' %
              ('vandrel ' + ' '.join(arguments) if arguments else 'vandrel', signal.Signals(stop_signal).name))
    finally:
        client.close()


def run_refused(binary):
    client = Client(binary)
    client.server.close()  # the address now refuses connections
    client.env.update(LC_ALL='C.UTF-8')  # the English texts
    try:
        child = client.start([], stderr=subprocess.PIPE, text=True, errors='replace')
        try:
            _, errors = child.communicate(timeout=REFUSED_SECONDS)
        except subprocess.TimeoutExpired:
            child.kill()
            child.communicate()
            fail('not ended by itself within %d s with every file server refusing' % REFUSED_SECONDS,
                 client.read_log())
        if child.returncode == 0:
            fail('exit code 0 with every file server refusing', client.read_log())
        if not any(line.startswith(REFUSED_TEXT) for line in errors.splitlines()):
            fail('no line on standard error starts "%s"; it said:\n%s' % (REFUSED_TEXT, errors), client.read_log())
        print('smoke test: vandrel ended by itself with exit code %d, every file server refusing' % child.returncode)
    finally:
        client.close()


def check_no_test_hooks(binary):
    symbols = subprocess.run(['nm', '-C', '--defined-only', binary], capture_output=True, text=True)
    if symbols.returncode:
        fail('nm cannot read %s: %s' % (binary, symbols.stderr))
    names = check_layers.hook_names()
    hooks = [line for line in symbols.stdout.splitlines()
             if names.intersection(re.findall(r'\w+', line.split(' ', 2)[-1]))]
    if hooks:
        fail('test hooks or test state in the users\' build:\n' + '\n'.join(hooks))


def main():
    if len(sys.argv) != 2:
        fail('usage: smoke_client.py <vandrel executable>')
    binary = os.path.abspath(sys.argv[1])
    check_no_test_hooks(binary)
    run(binary, [], signal.SIGINT, None)
    run(binary, ['-nopatchui'], signal.SIGTERM, 'Download progress: connecting')
    run_refused(binary)


if __name__ == '__main__':
    main()
