#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

"""Servers sharing a private PostgreSQL, behind HAProxy, on loopback.

A room lives on one server at a time: another server that asks for it is
refused with room-elsewhere until the owner lets it go or dies; through
HAProxy, a room whose server is killed with SIGKILL goes on, with every move
its players saw, on another server, and the killed server, started again,
does not get it back. Behind HAProxy each player counts against the limits
per client address by their own address. Exits 77 (skipped) with a message
where PostgreSQL or HAProxy is not installed.

    cluster_test.py SERVER_PROGRAM PRIVATE_POSTGRES_SH HAPROXY_CFG
"""

import base64
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77


class Socket:
    """A WebSocket client of the game, just enough for text frames."""

    def __init__(self, port, path='/play', source=None):
        """Connects to port on 127.0.0.1, from the loopback address source
        when one is given."""
        self.sock = socket.create_connection(('127.0.0.1', port), timeout=10,
                                             source_address=(source, 0) if source else None)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f'GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n'
                           f'Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n'
                           'Sec-WebSocket-Version: 13\r\n\r\n').encode())
        data = b''
        while b'\r\n\r\n' not in data and len(data) < 65536:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise EOFError('closed during the handshake')
            data += chunk
        head, self.data = data.split(b'\r\n\r\n', 1)
        if b' 101 ' not in head.split(b'\r\n')[0]:
            raise EOFError(head.decode(errors='replace'))
        # The answer's header fields, by lowercase name.
        self.headers = {name.strip().lower(): value.strip() for name, _, value in
                        (line.partition(':') for line in head.decode(errors='replace').split('\r\n')[1:])}

    def send(self, **fields):
        self._frame(0x1, json.dumps(dict(v=1, **fields)).encode())

    def _frame(self, opcode, payload):
        mask = os.urandom(4)
        size = len(payload)
        head = bytes([0x80 | opcode]) + (bytes([0x80 | size]) if size < 126
                                         else bytes([0x80 | 126]) + struct.pack('>H', size))
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def _need(self, count):
        while len(self.data) < count:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError('closed')
            self.data += chunk

    def receive(self):
        """The next text message, read as JSON. The server's pings (it pings a
        connection that has sent nothing for a while) are answered on the way."""
        for _ in range(100):
            opcode, payload = self._next_frame()
            if opcode == 8:
                # Answered, as a browser does, so that the server need not
                # wait for the answer before it lets the connection go.
                try:
                    self._frame(0x8, payload[:2])
                except OSError:
                    pass
                raise EOFError('closed by the server')
            if opcode == 9:
                self._frame(0xA, payload)
            elif opcode != 0xA:
                return json.loads(payload)
        raise AssertionError('100 control frames in a row')

    def _next_frame(self):
        self._need(2)
        size, start = self.data[1] & 0x7F, 2
        if size == 126:
            self._need(4)
            size, start = struct.unpack('>H', self.data[2:4])[0], 4
        elif size == 127:
            self._need(10)
            size, start = struct.unpack('>Q', self.data[2:10])[0], 10
        self._need(start + size)
        opcode, payload = self.data[0] & 0x0F, self.data[start:start + size]
        self.data = self.data[start + size:]
        return opcode, payload

    def receive_type(self, kind):
        for _ in range(50):
            message = self.receive()
            if message.get('type') == kind or message.get('type') == 'refused':
                return message
        raise AssertionError(f'no {kind} among 50 messages')

    def close(self):
        self.sock.close()


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def end_process(process, seconds):
    """Ends the process with SIGTERM, or with SIGKILL when it is still there
    after the given seconds."""
    process.terminate()
    try:
        process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=seconds)


class Cluster:
    def __init__(self, program, folder, uri):
        self.program, self.folder, self.uri = program, folder, uri
        self.servers = {}

    def start(self, name, port=0, metrics_port=0, options=()):
        """Starts a server on the given ports (0: the kernel's choice), with
        more options if given, and returns the ports it listens on."""
        out = open(os.path.join(self.folder, f'{name}.out'), 'w+')
        log = open(os.path.join(self.folder, f'{name}.log'), 'a')
        process = subprocess.Popen([self.program, '--port', str(port), '--metrics-port', str(metrics_port),
                                    '--database', self.uri, *options], stdout=out, stderr=log)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            out.seek(0)
            lines = out.read().splitlines()
            ports = {line.split()[0]: int(line.rstrip('/').rsplit(':', 1)[1]) for line in lines
                     if line.startswith(('listening on', 'metrics on'))}
            if 'listening' in ports and 'metrics' in ports:
                process.files = (out, log)
                self.servers[name] = (process, ports['listening'], ports['metrics'])
                return ports['listening'], ports['metrics']
            check(process.poll() is None, f'server {name} ended at its start')
            time.sleep(0.1)
        raise AssertionError(f'server {name} did not start')

    def kill(self, name):
        process = self.servers.pop(name)[0]
        process.send_signal(signal.SIGKILL)
        process.wait(timeout=30)
        for file in process.files:
            file.close()

    def stop(self):
        for name in list(self.servers):
            process = self.servers.pop(name)[0]
            end_process(process, 30)
            for file in process.files:
                file.close()


def free_port():
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


class Proxy:
    """HAProxy with the packaging's configuration, on a free loopback port, in
    front of the given servers. Each answer names the server it came from, and
    a stats socket tells which servers HAProxy sees up. The socket over which
    a reload hands the stick table on is in the folder."""

    PEER_LINE = '    peer tumblevale unix@/run/haproxy/tumblevale-routes.sock'
    HARD_STOP_LINE = '    hard-stop-after 30m'

    def __init__(self, folder, template, servers, hard_stop='8s'):
        """The old process of a reload ends hard_stop after it, in place of
        the configuration's half hour."""
        self.folder = folder
        self.process = None
        self.former = []
        self.stats = os.path.join(folder, 'haproxy.sock')
        with open(template) as source:
            lines = source.read().splitlines()
        check(any(line == '    bind 127.0.0.1:8080' for line in lines), 'the configuration binds 127.0.0.1:8080')
        check(self.PEER_LINE in lines, 'the configuration hands its table on at a reload')
        check(self.HARD_STOP_LINE in lines, 'the configuration bounds the old process of a reload')
        self.lines = []
        for line in lines:
            if line.startswith('    server s'):
                continue
            if line == self.PEER_LINE:
                line = f'    peer tumblevale unix@{os.path.join(folder, "haproxy-routes.sock")}'
            if line == self.HARD_STOP_LINE:
                line = f'    hard-stop-after {hard_stop}'
            self.lines.append(line)
            if line == 'global':
                self.lines.append(f'    stats socket {self.stats} mode 600 level admin')
        self.lines.append('    http-response set-header X-Tumblevale-Server %s')
        self.lines += [f'    server {name} 127.0.0.1:{port} check port {metrics}'
                       for name, port, metrics in servers]

    def start(self):
        for _ in range(5):
            self.port = free_port()
            config = os.path.join(self.folder, 'haproxy.cfg')
            with open(config, 'w') as out:
                out.write('\n'.join(line.replace('bind 127.0.0.1:8080', f'bind 127.0.0.1:{self.port}')
                                    for line in self.lines) + '\n')
            self.log = open(os.path.join(self.folder, 'haproxy.log'), 'a')
            self.process = subprocess.Popen(['haproxy', '-f', config], stdout=self.log, stderr=self.log)
            if self.started_up():
                return self.port
            self.stop()
        raise AssertionError('HAProxy did not start: see haproxy.log')

    def started_up(self, seconds=10):
        """Waits until the process just started answers on the port and on
        the stats socket with its own pid; false when it ends first or the
        time is up. The port may take connections a moment before the stats
        socket is there, and a port found free may have been taken by
        another process, which then answers in HAProxy's place."""
        self.started = time.monotonic()
        deadline = self.started + seconds
        while time.monotonic() < deadline and self.process.poll() is None:
            try:
                socket.create_connection(('127.0.0.1', self.port), timeout=1).close()
                if f'Pid: {self.process.pid}\n' in self.command('show info'):
                    return True
            except OSError:
                pass
            time.sleep(0.05)
        return False

    def reload(self):
        """Starts a new HAProxy on the same configuration in place of the
        running one, as a reload does: the new process takes the listening
        port, the old one keeps its open connections and hands its stick
        table to the new one (which it can from 5 s after its own start)."""
        time.sleep(max(0.0, self.started + 6 - time.monotonic()))
        old = self.process
        self.former.append(old)
        config = os.path.join(self.folder, 'haproxy.cfg')
        self.process = subprocess.Popen(['haproxy', '-f', config, '-sf', str(old.pid)],
                                        stdout=self.log, stderr=self.log)
        check(self.started_up(), 'the new HAProxy did not start: see haproxy.log')

    def command(self, line):
        """HAProxy's answer to a command on its stats socket."""
        with socket.socket(socket.AF_UNIX) as stats:
            stats.settimeout(5)
            stats.connect(self.stats)
            stats.sendall(line.encode() + b'\n')
            data = b''
            while len(data) < 1 << 20:
                chunk = stats.recv(65536)
                if not chunk:
                    break
                data += chunk
        return data.decode()

    def routes(self):
        """The stick table as room code -> server name."""
        found = {}
        for line in self.command('show table tumblevale_servers').splitlines():
            if line.startswith('0x'):
                fields = dict(field.split('=', 1) for field in line.split()[1:] if '=' in field)
                found[fields['key']] = fields.get('server_key', fields.get('server_name'))
        return found

    def states(self):
        """Each server's status as HAProxy sees it (UP, DOWN, ...)."""
        rows = self.command('show stat').splitlines()
        names = rows[0].lstrip('# ').split(',')
        found = {}
        for row in rows[1:]:
            fields = dict(zip(names, row.split(',')))
            if fields.get('svname', '').startswith('s'):
                found[fields['svname']] = fields['status']
        return found

    def wait_for(self, name, status, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.states().get(name, '').startswith(status):
                return
            time.sleep(0.1)
        raise AssertionError(f'HAProxy does not see {name} {status}: {self.states()}')

    def stop(self):
        for former in self.former:
            end_process(former, 10)
        self.former = []
        if self.process is not None:
            end_process(self.process, 10)
            self.process = None
            self.log.close()


def resume_until_joined(port, code, token, seconds=10, name=None):
    """Resumes the seat through port until it is taken, in tries 0.2 s apart;
    with a name instead of a token, joins the room as a new player."""
    deadline = time.monotonic() + seconds
    reasons = []
    for _ in range(200):
        if time.monotonic() > deadline:
            break
        try:
            client = Socket(port, f'/play?room={code}')
            if name is None:
                client.send(type='resume', room=code, token=token)
            else:
                client.send(type='join', room=code, name=name)
            answer = client.receive()
            if answer['type'] == 'joined':
                return client, reasons
            reasons.append(answer.get('reason'))
            client.close()
        except (OSError, EOFError) as error:
            reasons.append(str(error))
        time.sleep(0.2)
    raise AssertionError(f'seat of room {code} not resumed: {reasons}')


def expect_closed(client, what):
    """Reads the client's messages until its connection ends; fails with what
    when it is still open after the socket's timeout."""
    try:
        for _ in range(50):
            client.receive()
    except TimeoutError:
        raise AssertionError(what)
    except (OSError, EOFError):
        return
    raise AssertionError(what)


def make_rooms_on_first(cluster, proxy_template, folder, count, clients):
    """Starts the first of two servers and HAProxy in front of both, and makes
    count rooms of three with Ann and Bob in them before the second starts:
    every room whose code hashes to the second lives elsewhere than its hash
    says. Returns the proxy, its port and {code: (Ann's token, Bob's token)};
    Ann's and Bob's connections are added to clients in that order."""
    north = cluster.start('north')
    south = (free_port(), free_port())
    proxy = Proxy(folder, proxy_template, [('s1', *north), ('s2', *south)])
    try:
        port = proxy.start()
        proxy.wait_for('s1', 'UP')
        proxy.wait_for('s2', 'DOWN')
        rooms = {}
        for _ in range(count):
            ann = Socket(port)
            clients.append(ann)
            ann.send(type='create', name='Ann', seats=3)
            created = ann.receive_type('joined')
            bob = Socket(port, f'/play?room={created["room"]}')
            clients.append(bob)
            bob.send(type='join', room=created['room'], name='Bob')
            rooms[created['room']] = (created['token'], bob.receive_type('joined')['token'])
        cluster.start('south', *south)
        proxy.wait_for('s2', 'UP')
    except BaseException:
        proxy.stop()
        raise
    return proxy, port, rooms


def owner_refuses_others(cluster):
    north, _ = cluster.start('north')
    south, _ = cluster.start('south')
    ann = Socket(north)
    ann.send(type='create', name='Ann', seats=2)
    joined = ann.receive_type('joined')
    code, token = joined['room'], joined['token']
    bob = Socket(north)
    bob.send(type='join', room=code, name='Bob')
    bob_token = bob.receive_type('joined')['token']
    ann.send(type='roll')
    seen = ann.receive_type('state')
    while seen.get('seq', 0) < 1:
        seen = ann.receive_type('state')
    for ask in ({'type': 'resume', 'room': code, 'token': bob_token},
                {'type': 'join', 'room': code, 'name': 'Cid'},
                {'type': 'watch', 'room': code}):
        other = Socket(south, f'/play?room={code}')
        other.send(**ask)
        answer = other.receive()
        check(answer.get('reason') == 'room-elsewhere', f'south answered {answer} to {ask}')
        other.close()
    cluster.kill('north')
    moved, reasons = resume_until_joined(south, code, token)
    state = moved.receive_type('state')
    check(all(state.get(k) == seen.get(k) for k in ('seq', 'game')) and
          [s.get('name') for s in state['seats']] == [s.get('name') for s in seen['seats']],
          f'south shows {state} where Ann saw {seen}')
    north_again, _ = cluster.start('north')
    late = Socket(north_again, f'/play?room={code}')
    late.send(type='resume', room=code, token=bob_token)
    check(late.receive().get('reason') == 'room-elsewhere', 'the restarted owner took the room back')
    print(f'owner_refuses_others: ok (south took over after {reasons or "no"} refusals)')
    cluster.stop()


def each_player_counts_by_address(cluster, proxy_template, folder):
    """Behind HAProxy each player counts against the limits per client
    address by their own address: HAProxy names it in X-Forwarded-For, and a
    server that trusts HAProxy's address reads it there. The players come
    from two loopback addresses; a server allows one connection an address."""
    ports = cluster.start('lone', options=('--trusted-proxy', '127.0.0.1', '--max-connections-per-address', '1'))
    proxy = Proxy(folder, proxy_template, [('s1', *ports)])
    port = proxy.start()
    clients = []
    try:
        proxy.wait_for('s1', 'UP')
        for source, admitted in (('127.0.0.2', True), ('127.0.0.3', True), ('127.0.0.2', False)):
            clients.append(Socket(port, source=source))
            if admitted:
                clients[-1].send(type='create', name='Ann', seats=2)
            answer = clients[-1].receive()
            expected = 'joined' if admitted else 'server-full'
            check(expected in (answer.get('type'), answer.get('reason')),
                  f'a player from {source} was answered {answer}, not {expected}')
        print('each_player_counts_by_address: ok')
    finally:
        for client in clients:
            client.close()
        proxy.stop()
        cluster.stop()


def routes_survive_a_reload(cluster, proxy_template, folder):
    """A reload of HAProxy keeps its stick table. The rooms here are made
    while the second server is down, so every room whose code hashes to the
    second server lives elsewhere than its hash says; with the table lost, a
    seat joining such a room while its first seats stay connected would be
    sent by the hash and refused room-elsewhere.

    The old process then ends by its hard stop although its connections are
    open and pinged, and the seats it carried resume through the new one."""
    clients = []
    proxy = None
    try:
        proxy, port, rooms = make_rooms_on_first(cluster, proxy_template, folder, 8, clients)
        codes = list(rooms)
        routes = proxy.routes()
        check(all(routes.get(code) == 's1' for code in codes), f'a room is not routed to s1: {routes}')
        proxy.reload()
        deadline = time.monotonic() + 10
        while proxy.routes() != routes and time.monotonic() < deadline:
            time.sleep(0.1)
        check(proxy.routes() == routes, f'the reload lost routes: {routes} became {proxy.routes()}')
        for code in codes:
            cid = Socket(port, f'/play?room={code}')
            clients.append(cid)
            cid.send(type='join', room=code, name='Cid')
            answer = cid.receive()
            check(answer.get('type') == 'joined', f'after the reload a seat of room {code} was answered {answer}')
        try:
            proxy.former[-1].wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise AssertionError('the old HAProxy outlived its hard stop')
        for ann in clients[0:16:2]:
            expect_closed(ann, 'a connection of the old HAProxy outlived it')
        for code in codes:
            client, _ = resume_until_joined(port, code, rooms[code][0])
            clients.append(client)
        print('routes_survive_a_reload: ok')
    finally:
        for client in clients:
            client.close()
        if proxy:
            proxy.stop()
        cluster.stop()


def a_room_follows_its_route(cluster, proxy_template, folder):
    """A room whose route is lost while its seats play (its stick table entry
    expired, or was written anew while its server was wrongly marked down)
    has its next seat sent where its code hashes. The server there asks the
    holder for the room; the holder closes the room's connections, and every
    seat comes back to the server the route now names."""
    clients = []
    proxy = None
    try:
        made = time.monotonic()
        proxy, port, rooms = make_rooms_on_first(cluster, proxy_template, folder, 12, clients)
        # A server hands over only a room it has held for a few seconds.
        time.sleep(max(0.0, made + 6 - time.monotonic()))
        for code in rooms:
            proxy.command(f'clear table tumblevale_servers key {code}')
        check(not any(code in proxy.routes() for code in rooms), f'routes left: {proxy.routes()}')
        moved = 0
        for index, (code, tokens) in enumerate(rooms.items()):
            first = Socket(port, f'/play?room={code}')
            clients.append(first)
            first.send(type='join', room=code, name='Cid')
            answer = first.receive()
            cid = first
            if answer['type'] != 'joined':
                check(answer.get('reason') == 'room-elsewhere', f'room {code}: {answer}')
                # The holder closes the room's connections.
                for seat in clients[2 * index:2 * index + 2]:
                    expect_closed(seat, f'the seats of room {code} were not sent on')
                cid, _ = resume_until_joined(port, code, None, name='Cid')
                clients.append(cid)
            server = cid.headers.get('x-tumblevale-server')
            for token in tokens:
                seat, _ = resume_until_joined(port, code, token)
                clients.append(seat)
                check(seat.headers.get('x-tumblevale-server') == server,
                      f'the seats of room {code} are on two servers')
            moved += server == 's2'
        check(moved > 0, 'no room hashes to the second server')
        print(f'a_room_follows_its_route: ok, {moved} of {len(rooms)} rooms moved')
    finally:
        for client in clients:
            client.close()
        if proxy:
            proxy.stop()
        cluster.stop()


def run_over_postgres(prefix, body):
    """Starts a private PostgreSQL for the servers the test starts, calls
    body(cluster, config_template, folder) and stops them all; returns the
    exit status, SKIP where HAProxy or PostgreSQL is missing. The arguments
    are the server program, tests/server/private_postgres.sh and HAProxy's
    configuration. TUMBLEVALE_KEEP_CLUSTER_LOGS keeps the folder."""
    program, postgres_sh, config_template = sys.argv[1:4]
    if shutil.which('haproxy') is None:
        print('SKIPPED: haproxy is not installed (Debian package haproxy)')
        return SKIP
    folder = tempfile.mkdtemp(prefix=prefix)
    os.chmod(folder, 0o755)
    pg = os.path.join(folder, 'postgres')
    os.mkdir(pg)
    started = subprocess.run(['bash', postgres_sh, 'start', pg, str(os.getpid())],
                             capture_output=True, text=True, timeout=300)
    if started.returncode == 3:
        print('SKIPPED: ' + started.stderr.strip())
        return SKIP
    check(started.returncode == 0, 'PostgreSQL did not start: ' + started.stderr)
    uri = started.stdout.strip().splitlines()[-1]
    cluster = Cluster(program, folder, uri)
    try:
        body(cluster, config_template, folder)
    finally:
        cluster.stop()
        subprocess.run(['bash', postgres_sh, 'stop', pg], timeout=120)
        if os.environ.get('TUMBLEVALE_KEEP_CLUSTER_LOGS'):
            print(f'logs kept in {folder}')
        else:
            shutil.rmtree(folder, ignore_errors=True)
    return 0


def main():
    def body(cluster, config, folder):
        owner_refuses_others(cluster)
        each_player_counts_by_address(cluster, config, folder)
        routes_survive_a_reload(cluster, config, folder)
        a_room_follows_its_route(cluster, config, folder)
    return run_over_postgres('tumblevale-cluster-', body)


if __name__ == '__main__':
    sys.exit(main())
