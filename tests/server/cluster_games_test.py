#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

"""Twenty whole games through HAProxy on three servers over a private PostgreSQL,
with the busiest server killed in the middle of them.

Scripted players make twenty rooms of two to four seats through HAProxy on
127.0.0.1, as the page does (a create on /play, then every connection on
/play?room=CODE), and play them at about a person's fastest pace. Once every
room is under way, the server holding the most rooms (by its /metrics) is
killed with SIGKILL. Its players reconnect through HAProxy, all the seats of
a room at the same moment as its pages would, and resume their seats with
their tokens, trying again after a short pause when they are
refused room-elsewhere, and every game is played to its end. Then:

- every seat of a room saw the same state at each move number, before the
  kill and after it, and no seat came back to an earlier move than it had
  seen: nothing a player saw was lost;
- each connection's states count the moves one by one: no move was made
  where a seat could not see it (a room served by two servers would);
- every choice scored what the dice shown before it allow, and every sheet
  adds up: the bonus, the totals and the winner;
- the rooms of the other servers never noticed the kill.

The killed server is then started again on its ports. Its former rooms stay
where they went: a seat of each that reconnects reaches its room's new
server, the room plays a new game there, and the returning server holds no
room while the others hold each room once. Exits 77 (skipped) with a message
where PostgreSQL or HAProxy is not installed.

    cluster_games_test.py SERVER_PROGRAM PRIVATE_POSTGRES_SH HAPROXY_CFG
"""

import json
import os
import sys
import threading
import time
import urllib.request

from cluster_test import Cluster, Proxy, Socket, check, run_over_postgres

ROOMS = 20
# Score rows: six faces, the bonus, seven hands, the total.
FACE_ROWS = range(0, 6)
BONUS_ROW = 6
HAND_ROWS = range(7, 14)
TOTAL_ROW = 14
PLAYER_ROWS = list(FACE_ROWS) + list(HAND_ROWS)
# The face each face row counts: Nines the 9, ... Aces the A.
ROW_FACES = ['9', '10', 'J', 'Q', 'K', 'A']
# The points of each hand row (Pair to Five of a kind) for each hand code
# the state shows (0 nothing, 1 five of a kind, 2 four of a kind, 3 full
# house, 4 straight, 5 trips, 6 two pair, 7 pair): a hand counts in every
# row it contains.
HAND_POINTS = {
    7: [0, 1, 1, 1, 0, 1, 1, 1],
    8: [0, 2, 2, 2, 0, 2, 2, 0],
    9: [0, 3, 3, 3, 0, 3, 0, 0],
    10: [0, 0, 0, 0, 4, 0, 0, 0],
    11: [0, 0, 0, 4, 0, 0, 0, 0],
    12: [0, 4, 4, 0, 0, 0, 0, 0],
    13: [0, 5, 0, 0, 0, 0, 0, 0],
}
BONUS_THRESHOLD, BONUS_POINTS = 15, 3
# A seat sends at most one message in this many seconds, within the server's
# default rate limit of 20 a second.
PACE = 1 / 16
# Fields of a state that differ between seats at the same move: who is
# connected, what caused it, who watches.
PER_CONNECTION = ('v', 'type', 'seats', 'event', 'watchers', 'awaySeat')
SERVER_HEADER = 'x-tumblevale-server'


def metric(metrics_port, name):
    with urllib.request.urlopen(f'http://127.0.0.1:{metrics_port}/metrics', timeout=5) as answer:
        for line in answer.read().decode().splitlines():
            if line.startswith(name + ' '):
                return int(float(line.split()[1]))
    raise AssertionError(f'no {name} in the metrics of port {metrics_port}')


def canonical(state):
    """What every seat must see alike at one move of a game."""
    return json.dumps({k: v for k, v in state.items() if k not in PER_CONNECTION}, sort_keys=True)


def filled(state, seat):
    return [row for row in PLAYER_ROWS if state['marks'][row][seat - 1] == 1]


class Seat:
    """One player: a connection through HAProxy, and everything it was shown."""

    def __init__(self, room, number):
        self.room, self.number = room, number
        self.token = None
        self.client = None
        self.server = None
        self.last = None
        self.connections = 0
        # (connection number, server, state) for every state received.
        self.seen = []
        # (state last seen before the connection broke, first state after it).
        self.resumes = []
        self.sent_at = 0.0

    def attach(self, client, first):
        self.client = client
        self.server = client.headers.get(SERVER_HEADER)
        self.connections += 1
        check(first.get('type') == 'joined', f'{self.room.code} seat {self.number}: {first}')
        self.token = first['token']

    def record(self, state):
        self.seen.append((self.connections, self.server, state))
        self.last = state

    def receive(self):
        """The next message; a state is recorded as seen."""
        message = self.client.receive()
        if message.get('type') == 'state':
            self.record(message)
        elif message.get('type') == 'refused':
            self.room.refusals.append((self.number, message.get('reason')))
        return message

    def send(self, **fields):
        wait = self.sent_at + PACE - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        self.sent_at = time.monotonic()
        self.client.send(**fields)

    def resume(self, seconds=20):
        """Takes the seat back on a new connection through HAProxy, as the page
        does: tries again after a short pause while another server still holds
        the room or the old one is still seen alive."""
        before = self.last
        if self.client is not None:
            self.client.close()
            self.client = None
        deadline = time.monotonic() + seconds
        for attempt in range(100):
            if time.monotonic() > deadline:
                break
            try:
                client = Socket(self.room.port, f'/play?room={self.room.code}')
                client.send(type='resume', room=self.room.code, token=self.token)
                answer = client.receive()
                if answer.get('type') == 'joined':
                    self.attach(client, answer)
                    state = self.receive()
                    check(state.get('type') == 'state', f'no state after joined: {state}')
                    self.resumes.append((before, state))
                    return
                self.room.elsewhere += answer.get('reason') == 'room-elsewhere'
                check(answer.get('reason') == 'room-elsewhere', f'resume refused: {answer}')
                client.close()
            except (OSError, EOFError):
                pass
            time.sleep(min(0.1 * 2 ** attempt, 0.5))
        raise AssertionError(f'room {self.room.code} seat {self.number} not resumed within {seconds} s')

    def catch_up(self, target):
        """Reads until this seat has seen the state at move target of the
        current game. When the connection breaks, the seat is taken back and
        the state it is then shown stands, whatever its move: a move on its
        way when a server died may be lost, but none that a seat saw."""
        game = self.room.game
        for _ in range(100):
            if self.last is not None and self.last['game'] == game and self.last['seq'] >= target:
                return
            try:
                self.receive()
            except (OSError, EOFError):
                self.room.resume_all()
                return
        raise AssertionError(f'room {self.room.code} seat {self.number} never saw move {target}')


class Room:
    def __init__(self, port, index, seats):
        self.port, self.index = port, index
        self.code = None
        self.seats = [Seat(self, n) for n in range(1, seats + 1)]
        self.refusals = []
        self.elsewhere = 0
        self.game = 1
        self.error = None

    def resume_all(self):
        """Every seat takes its seat back at the same moment, as the pages of
        a room whose server died do."""
        errors = []

        def resume(seat):
            try:
                seat.resume()
            except BaseException as error:  # reported below
                errors.append(error)
        threads = [threading.Thread(target=resume, args=(seat,)) for seat in self.seats]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(30)
        check(not errors and not any(thread.is_alive() for thread in threads),
              f'room {self.code}: seats not taken back: {errors}')

    def latest(self):
        return max((seat.last for seat in self.seats if seat.last is not None),
                   key=lambda state: (state['game'], state['seq']))

    def open(self):
        """Made as the page makes it: a create on plain /play, then the seat
        taken back on /play?room=CODE; the others join by the room's link."""
        creator = self.seats[0]
        first = Socket(self.port)
        first.send(type='create', name=f'P{self.index}-1', seats=len(self.seats))
        answer = first.receive_type('joined')
        check(answer.get('type') == 'joined', f'create refused: {answer}')
        self.code, creator.token = answer['room'], answer['token']
        first.close()
        creator.resume()
        for seat in self.seats[1:]:
            client = Socket(self.port, f'/play?room={self.code}')
            client.send(type='join', room=self.code, name=f'P{self.index}-{seat.number}')
            seat.attach(client, client.receive_type('joined'))
        for seat in self.seats:
            for _ in range(50):
                if seat.last is not None and seat.last['started']:
                    break
                seat.receive()
            check(seat.last is not None and seat.last['started'], f'room {self.code} did not start')

    def move_for(self, state):
        """What the player whose turn it is does next, from the state alone,
        so that a move lost with a server is simply made again: a hold of the
        first die between the rolls of every other turn, then the first free
        row."""
        seat = state['currentPlayer']
        if state['scoreListEnabled']:
            free = [row for row in PLAYER_ROWS if state['marks'][row][seat - 1] == 0]
            return {'type': 'choose', 'row': free[0]}
        if state['rollCount'] == 1 and len(filled(state, seat)) % 2 == 0 and not state['held'][0]:
            return {'type': 'hold', 'die': 1}
        check(state['rollEnabled'], f'room {self.code}: nothing to do in {state}')
        return {'type': 'roll'}

    def play(self, moves=None):
        """Plays the current game to its end, or the given number of moves."""
        for _ in range(moves or 1000):
            state = self.latest()
            if state['result'] is not None:
                return
            player = self.seats[state['currentPlayer'] - 1]
            try:
                player.send(**self.move_for(state))
            except OSError:
                self.resume_all()
                continue
            player.catch_up(state['seq'] + 1)
            for seat in self.seats:
                seat.catch_up(player.last['seq'])
        check(moves is not None, f'room {self.code}: the game did not end within 1000 moves')

    def new_game(self):
        self.game += 1
        self.seats[0].send(type='newGame')
        for seat in self.seats:
            seat.catch_up(0)

    def servers(self):
        return {seat.server for seat in self.seats}

    def run(self, step):
        try:
            step()
        except BaseException as error:  # reported by the main thread
            self.error = f'room {self.code or self.index}: {error!r}'


def run_all(rooms, step, seconds):
    threads = [threading.Thread(target=room.run, args=(lambda room=room: step(room),), daemon=True)
               for room in rooms]
    for thread in threads:
        thread.start()
    deadline = time.monotonic() + seconds
    for thread in threads:
        thread.join(max(0.1, deadline - time.monotonic()))
    check(not any(thread.is_alive() for thread in threads), f'rooms still playing after {seconds} s')
    errors = [room.error for room in rooms if room.error]
    check(not errors, '; '.join(errors))


def check_game(room, game):
    """Every seat saw the same states of the game, move by move; each
    connection's states counted its moves one by one; the choices scored what
    the dice allowed; the sheet adds up."""
    moves = {}
    for seat in room.seats:
        previous = None
        for connection, _, state in seat.seen:
            if state['game'] != game or not state['started']:
                previous = None
                continue
            text = canonical(state)
            check(moves.setdefault(state['seq'], text) == text,
                  f'room {room.code}: two states at move {state["seq"]} of game {game}')
            if previous is not None and previous[0] == connection:
                step = state['seq'] - previous[1]
                check(step in (0, 1), f'room {room.code} seat {seat.number}: move {previous[1]} then '
                      f'{state["seq"]} on one connection')
            previous = (connection, state['seq'])
        for before, after in seat.resumes:
            if before is not None and before['game'] == after['game']:
                check(after['seq'] >= before['seq'],
                      f'room {room.code} seat {seat.number}: saw move {before["seq"]}, resumed at {after["seq"]}')
    states = {seq: json.loads(text) for seq, text in moves.items()}
    for seq, state in states.items():
        before = states.get(seq - 1)
        if before is None or before['currentPlayer'] == 0:
            continue
        player = before['currentPlayer']
        new = set(filled(state, player)) - set(filled(before, player))
        if not new:
            continue
        (row,) = new
        check(before['scoreListEnabled'] and before['hand'] >= 0, f'room {room.code}: row {row} filled before the second roll')
        if row in FACE_ROWS:
            expected = before['faces'].count(ROW_FACES[row])
        else:
            expected = HAND_POINTS[row][before['hand']]
        check(state['cells'][row][player - 1] == str(expected),
              f'room {room.code} move {seq}: row {row} scored {state["cells"][row][player - 1]!r} '
              f'for {before["faces"]} (hand {before["hand"]}), not {expected}')
    final = max(states.values(), key=lambda state: state['seq'])
    return final


def check_finished(room, final):
    check(final['result'] is not None and final['currentPlayer'] == 0, f'room {room.code} did not end: {final}')
    for seat in room.seats:
        check(canonical(seat.last) == canonical(final), f'room {room.code} seat {seat.number} ended elsewhere')
    totals = []
    for column in range(len(room.seats)):
        values = {row: int(final['cells'][row][column]) for row in PLAYER_ROWS}
        check(all(final['marks'][row][column] == 1 for row in PLAYER_ROWS), f'room {room.code}: a row left free')
        faces = sum(values[row] for row in FACE_ROWS)
        bonus = BONUS_POINTS if faces >= BONUS_THRESHOLD else 0
        check(final['cells'][BONUS_ROW][column] in ((str(bonus),) if bonus else ('', '0')),
              f'room {room.code}: bonus {final["cells"][BONUS_ROW][column]!r} for faces {faces}')
        total = sum(values.values()) + bonus
        check(final['cells'][TOTAL_ROW][column] == str(total),
              f'room {room.code}: total {final["cells"][TOTAL_ROW][column]!r}, the rows make {total}')
        totals.append(total)
    best = max(totals)
    winner = totals.index(best) + 1 if totals.count(best) == 1 else 0
    check(final['result'] == {'winner': winner}, f'room {room.code}: {final["result"]} for totals {totals}')


def rooms_held(cluster):
    return {name: metric(entry[2], 'tumblevale_rooms') for name, entry in cluster.servers.items()}


def games_survive_a_kill(cluster, proxy_template, folder):
    names = ['s1', 's2', 's3']
    ports = {name: cluster.start(name) for name in names}
    proxy = Proxy(folder, proxy_template, [(name, *ports[name]) for name in names])
    port = proxy.start()
    try:
        for name in names:
            proxy.wait_for(name, 'UP')
        started = time.monotonic()
        rooms = [Room(port, index, 2 + index % 3) for index in range(ROOMS)]
        run_all(rooms, Room.open, 60)
        check(len({room.code for room in rooms}) == ROOMS, 'two rooms with one code')
        for room in rooms:
            check(len(room.servers()) == 1, f'room {room.code} on {room.servers()} at its start')
        failures = []

        def play():
            try:
                run_all(rooms, Room.play, 240)
            except AssertionError as error:
                failures.append(error)
        progress = threading.Thread(target=play, daemon=True)
        progress.start()
        # Every room some turns into its game, none at its end.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not all(
                room.seats[0].last is not None and room.seats[0].last['seq'] >= 16 for room in rooms):
            time.sleep(0.02)
        held = rooms_held(cluster)
        victim = max(held, key=held.get)
        before = {room.code: room.seats[0].server for room in rooms}
        cluster.kill(victim)
        killed_at = time.monotonic()
        moving = [room for room in rooms if before[room.code] == victim]
        check(sum(held.values()) == ROOMS and held[victim] == len(moving) > 0,
              f'the servers held {held}, the rooms were on {sorted(before.values())}')
        check(all(room.latest()['result'] is None for room in rooms), 'a game ended before the kill')
        progress.join(250)
        check(not progress.is_alive() and not failures, f'the games did not end: {failures}')
        played = time.monotonic() - started

        for room in rooms:
            check_finished(room, check_game(room, 1))
            check(not room.refusals, f'room {room.code}: moves refused {room.refusals}')
            if room in moving:
                check(all(seat.resumes and seat.server not in (None, victim) for seat in room.seats),
                      f'room {room.code} did not move off {victim}')
                check(len(room.servers()) == 1, f'room {room.code} ended on {room.servers()}')
            else:
                check(all(seat.connections == 1 for seat in room.seats),
                      f'room {room.code} on {before[room.code]} was disturbed by the kill')
        print(f'{ROOMS} games through HAProxy: {len(moving)} rooms moved off {victim}, '
              f'{sum(room.elsewhere for room in rooms)} room-elsewhere refusals, {played:.1f} s')

        # The killed server comes back on its ports: its former rooms stay
        # where they went, also for a seat that reconnects.
        cluster.start(victim, *ports[victim])
        proxy.wait_for(victim, 'UP')
        where = {room.code: room.seats[0].server for room in moving}

        def go_on(room):
            room.seats[-1].resume()
            check(room.servers() == {where[room.code]},
                  f'room {room.code}: a seat went to {room.seats[-1].server}, the others are on {where[room.code]}')
            room.new_game()
            room.play(4 * len(room.seats))
        run_all(moving, go_on, 120)
        for room in moving:
            check_game(room, 2)
            check(not room.refusals, f'room {room.code}: moves refused {room.refusals}')
        held = rooms_held(cluster)
        check(held[victim] == 0 and sum(held.values()) == ROOMS,
              f'after the restart the servers hold {held}')
        print(f'{victim} started again: {len(moving)} rooms played on where they were, '
              f'{time.monotonic() - killed_at:.1f} s after the kill')
    finally:
        for room in locals().get('rooms', []):
            for seat in room.seats:
                if seat.client is not None:
                    seat.client.close()
        proxy.stop()


def main():
    return run_over_postgres('tumblevale-cluster-games-', games_survive_a_kill)


if __name__ == '__main__':
    sys.exit(main())
