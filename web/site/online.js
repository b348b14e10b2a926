// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The online room: a page that the game server served creates a room or
// takes a seat in one, and plays through the server's WebSocket
// (docs/online-protocol.md). The server is the referee; this file only shows
// the states it sends on the page's own board (app.js) and sends what the
// player did. Every text is the page's own, in the player's language, and
// every name is set with textContent, never as markup.
'use strict';

(() => {
  const Version = 1;

  // The room's own styles, loaded only by a page the game server served.
  document.head.appendChild(Object.assign(document.createElement('link'), { rel: 'stylesheet', href: 'online.css' }));
  const SeatKeyPrefix = 'tumblevale/seat/';
  const NameKey = 'tumblevale/online-name';
  // The code of the room this browser entered last, offered first for a
  // return from the start page.
  const LastRoomKey = 'tumblevale/last-room';
  // The start page offers a return to at most this many rooms whose seat's
  // key this browser holds.
  const MaxReturns = 3;
  // The English texts, for a language file that lacks a key.
  const Defaults = {
    onlinePlay: 'Play online',
    onlineName: 'Your name',
    onlineSeats: 'Players (2 to 4)',
    onlineCreate: 'Create a room',
    onlineRoom: 'Room',
    onlineTakeSeat: 'Take a seat',
    onlineBack: 'Back',
    onlineInvite: 'Send this link to the other players:',
    onlineCopy: 'Copy link',
    onlineCopied: 'Link copied.',
    onlineSeatList: 'Seats',
    onlineYou: 'you',
    onlineAway: 'away',
    onlineFree: 'free',
    onlineWaitSeats: 'The game starts when every seat is taken.',
    onlineWaitFor: 'The game waits for',
    onlineYourTurn: 'Your turn.',
    onlineConnecting: 'Connecting…',
    onlineLost: 'Connection lost. Trying again…',
    onlineCreatorStarts: "The room's creator starts the next game.",
    onlineLeave: 'Leave the room',
    onlineLeaveAsk: 'Leave the room? Your seat stays yours: the start page takes you back.',
    onlineReturn: 'Back to room',
    onlineChoose: 'Choose a free row.',
    onlineSeat: 'Seat',
    onlinePerson: 'Player',
    onlineComputer: 'Computer',
    onlineStronger: 'Stronger computer',
    onlineAwayMin: 'Minutes before the computer may play for an absent player',
    onlineStandIn: 'computer plays',
    onlineHandOver: 'Let the computer play for',
    onlineWatch: 'Watch',
    onlineWatching: 'You are watching.',
    onlineWatchers: 'watching',
    refusedComputerPlays: 'The computer finishes this turn.',
    refusedBadMessage: 'The server did not understand this page. Please reload it.',
    refusedRateLimited: 'Too fast. Please wait a moment.',
    refusedServerFull: 'The server is full. Please try again later.',
    refusedServerError: 'The server could not save this. Try again.',
    refusedNoRoom: 'This room does not exist, or no longer.',
    refusedBadToken: "This seat's key is not valid for this room.",
    refusedRoomFull: 'Every seat of this room is taken.',
    refusedBadName: 'Please enter a name of 1 to 32 characters.',
    refusedNoSeat: 'Please take a seat first.',
    refusedHasSeat: 'You already have a seat.',
    refusedGameOver: 'This game has ended.',
    refusedNotYourTurn: 'It is not your turn.',
    refusedMove: 'That move is not allowed now.',
    refusedGameRunning: 'The game is still running.',
    refusedTooManyMoves: 'This turn has had too many holds; roll or choose a row.',
  };
  // The text of each reason the server gives for a refusal
  // (docs/online-protocol.md). Reasons that mean the same to the player share
  // one: those only a page of another version or a broken client can cause,
  // and the moves the board would not have offered. A reason this page does
  // not know, from a newer server, shows refusedMove.
  const ReasonKeys = {
    'bad-message': 'refusedBadMessage',
    'bad-version': 'refusedBadMessage',
    'unknown-type': 'refusedBadMessage',
    'too-large': 'refusedBadMessage',
    'rate-limited': 'refusedRateLimited',
    'server-full': 'refusedServerFull',
    'server-error': 'refusedServerError',
    'no-room': 'refusedNoRoom',
    'bad-token': 'refusedBadToken',
    'room-full': 'refusedRoomFull',
    'bad-name': 'refusedBadName',
    'no-seat': 'refusedNoSeat',
    'has-seat': 'refusedHasSeat',
    'not-started': 'onlineWaitSeats',
    'game-over': 'refusedGameOver',
    'not-your-turn': 'refusedNotYourTurn',
    'roll-not-allowed': 'refusedMove',
    'hold-not-allowed': 'refusedMove',
    'row-not-free': 'refusedMove',
    'not-creator': 'onlineCreatorStarts',
    'game-running': 'refusedGameRunning',
    'too-many-moves': 'refusedTooManyMoves',
    'computer-plays': 'refusedComputerPlays',
    'watching': 'refusedMove',
    'not-away': 'refusedMove',
    'room-elsewhere': 'onlineLost',
  };
  // The only refusals of a seat's key that are final: the room is gone, or
  // the key is not one of its seats'. Any other refusal of a resume (a full
  // or busy server, a failed write) keeps the key and tries again later.
  const FinalForSeat = new Set(['no-room', 'bad-token']);
  // The texts of the board that come from the game's own keys, blank where
  // the language file lacks them, as on the desktop.
  const GameKeys = ['hands0', 'hands1', 'hands2', 'hands3', 'hands4', 'hands5', 'hands6', 'hands7', 'win', 'tie'];
  const BonusRow = 6;
  const TotalRow = 14;
  // The wait before the n-th attempt to reconnect grows from half a second
  // to this, so a restarting server is not flooded by its rooms' pages.
  const MaxRetryMs = 15000;
  // The away times a room's creator may choose, in minutes.
  const AwayMinutes = [1, 2, 5, 10, 30];

  const $ = (id) => document.getElementById(id);
  let page = null;      // app.js's board, boxes and module
  let texts = {};
  let rowLabels = [];

  let code = '';        // the room's code
  let token = '';       // this page's seat's key, kept in storage as well
  let seat = 0;         // this page's seat while connected, 0 while it holds none
  let creator = false;
  let request = null;   // the create, join or resume awaiting its answer
  let state = null;     // the last state of the room
  let socket = null;
  let wanted = false;   // the page wants a connection to the server
  let retries = 0;
  let retryTimer = 0;
  let notice = '';       // the key of a short text for the player: a refusal, the copied link
  let watching = false; // this page watches the room and holds no seat

  const text = (key) => texts[key] || Defaults[key] || '';

  function element(tag, properties, children) {
    const made = Object.assign(document.createElement(tag), properties);
    (children || []).forEach((child) => made.appendChild(child));
    return made;
  }

  function storage(run) {
    try {
      return run(window.localStorage);
    } catch (e) {
      // A blocked or full storage: the seat holds for this visit only.
      return null;
    }
  }

  const seatKey = () => SeatKeyPrefix + code;

  function keepToken(value) {
    token = value;
    storage((s) => {
      s.setItem(seatKey(), value);
      s.setItem(LastRoomKey, code);
    });
  }

  // The rooms whose seat's key this browser holds, the last one entered
  // first, at most MaxReturns of them.
  function heldRooms() {
    const rooms = storage((s) => {
      const found = [];
      for (let i = 0; i < s.length; ++i) {
        const key = s.key(i);
        if (key && key.startsWith(SeatKeyPrefix) && /^[0-9]{1,32}$/.test(key.slice(SeatKeyPrefix.length))) {
          found.push(key.slice(SeatKeyPrefix.length));
        }
      }
      const last = s.getItem(LastRoomKey);
      return found.sort((a, b) => (b === last) - (a === last) || a.localeCompare(b));
    });
    return (rooms || []).slice(0, MaxReturns);
  }

  // Only a refusal that is final for the seat forgets its key: any other
  // keeps it, so a busy server cannot cost the player the seat.
  function forgetToken() {
    token = '';
    storage((s) => s.removeItem(seatKey()));
  }

  // ---- the page's parts -----------------------------------------------

  // The start page's entry, and the room's section between the start page
  // and the board.
  function build() {
    const entry = element('p', { className: 'online-entry' }, [
      element('button', { type: 'button', id: 'playOnline' }),
    ]);
    $('start').insertBefore(entry, $('loading'));
    $('playOnline').addEventListener('click', () => showForm(false));
    // The rooms this browser holds a seat in, to go back to.
    $('start').insertBefore(element('div', { id: 'onlineReturns', className: 'buttons online-entry' }), $('loading'));

    const seats = element('select', { id: 'onlineSeats' },
      [2, 3, 4].map((n) => element('option', { value: String(n), textContent: String(n) })));
    // The button that leaves stands beside the title, out of the thumb's
    // way to the dice.
    const section = element('section', { id: 'online', hidden: true }, [
      element('div', { className: 'online-head' }, [
        element('h1', { id: 'onlineTitle' }),
        element('button', { type: 'button', id: 'onlineLeave' }),
      ]),
      element('form', { id: 'onlineForm', hidden: true }, [
        element('p', {}, [
          element('label', { htmlFor: 'onlineName', id: 'onlineNameLabel' }),
          element('input', { id: 'onlineName', type: 'text', maxLength: 32, autocomplete: 'nickname', required: true }),
        ]),
        element('p', { id: 'onlineSeatsRow' }, [element('label', { htmlFor: 'onlineSeats', id: 'onlineSeatsLabel' }), seats]),
        // Who takes each seat after the creator's: a player or the computer.
        ...[2, 3, 4].map((n) => element('p', { id: `onlineSeatRow${n}`, className: 'online-create' }, [
          element('label', { htmlFor: `onlineSeat${n}`, id: `onlineSeatLabel${n}` }),
          element('select', { id: `onlineSeat${n}` },
            [0, 1, 2].map((level) => element('option', { value: String(level) }))),
        ])),
        element('p', { className: 'online-create' }, [
          element('label', { htmlFor: 'onlineAwayMin', id: 'onlineAwayLabel' }),
          element('select', { id: 'onlineAwayMin' },
            AwayMinutes.map((m) => element('option', { value: String(m), textContent: String(m), selected: m === 2 }))),
        ]),
        element('div', { className: 'buttons' }, [
          element('button', { type: 'submit', id: 'onlineSubmit' }),
          element('button', { type: 'button', id: 'onlineWatch', hidden: true }),
        ]),
      ]),
      element('div', { id: 'onlineRoom', hidden: true }, [
        element('div', { id: 'onlineInvite' }, [
          element('p', { id: 'onlineInviteText' }),
          element('p', { className: 'online-link' }, [
            element('a', { id: 'onlineLink' }),
            element('button', { type: 'button', id: 'onlineCopy' }),
          ]),
        ]),
        element('h2', { id: 'onlineSeatsTitle', className: 'visually-hidden' }),
        element('ol', { id: 'onlineSeatList' }),
        element('p', { id: 'onlineWatchers', hidden: true }),
      ]),
      element('p', { id: 'onlineStatus', className: 'status', role: 'status' }),
      element('div', { className: 'buttons' }, [
        element('button', { type: 'button', id: 'onlineNewGame', hidden: true }),
        element('button', { type: 'button', id: 'onlineHandOver', hidden: true }),
      ]),
    ]);
    section.setAttribute('aria-labelledby', 'onlineTitle');
    $('game').before(section);
    $('onlineSeatList').setAttribute('aria-labelledby', 'onlineSeatsTitle');

    $('onlineForm').addEventListener('submit', (e) => {
      e.preventDefault();
      sendSeatRequest();
    });
    $('onlineLeave').addEventListener('click', askToLeave);
    $('onlineCopy').addEventListener('click', copyLink);
    $('onlineNewGame').addEventListener('click', () => send({ type: 'newGame' }));
    $('onlineHandOver').addEventListener('click', () => {
      if (state && state.awaySeat > 0) {
        send({ type: 'handOver', seat: state.awaySeat });
      }
    });
    $('onlineWatch').addEventListener('click', startWatching);
    $('onlineSeats').addEventListener('change', draw);

    // The line that asks for a row once the dice are final, beside the dice.
    const hint = element('p', { id: 'onlineChoose', className: 'status' });
    document.querySelector('#game .actions').before(hint);
    // The bar of dice at the foot of a phone's screen keeps whatever the
    // keyboard or a script scrolls to out from under it.
    const bar = document.querySelector('#game .play');
    if (window.ResizeObserver) {
      new ResizeObserver(() => {
        document.documentElement.style.setProperty('--online-bar', `${bar.offsetHeight}px`);
      }).observe(bar);
    }
  }

  function showTexts() {
    texts = JSON.parse(page.game.texts(Object.keys(Defaults).concat(GameKeys).join('\n')));
    rowLabels = JSON.parse(page.game.rowLabels());
    $('playOnline').textContent = text('onlinePlay');
    $('onlineNameLabel').textContent = text('onlineName');
    $('onlineSeatsLabel').textContent = text('onlineSeats');
    $('onlineInviteText').textContent = text('onlineInvite');
    $('onlineCopy').textContent = text('onlineCopy');
    $('onlineSeatsTitle').textContent = text('onlineSeatList');
    [2, 3, 4].forEach((n) => {
      $(`onlineSeatLabel${n}`).textContent = `${text('onlineSeat')} ${n}`;
      const options = $(`onlineSeat${n}`).options;
      ['onlinePerson', 'onlineComputer', 'onlineStronger'].forEach((key, i) => { options[i].textContent = text(key); });
    });
    $('onlineAwayLabel').textContent = text('onlineAwayMin');
    $('onlineWatch').textContent = text('onlineWatch');
    $('onlineNewGame').textContent = page.texts().MenuNewGame;
    drawReturns();
    draw();
  }

  // One button for each room this browser holds a seat in.
  function drawReturns() {
    $('onlineReturns').replaceChildren(...heldRooms().map((room) => {
      const button = element('button', { type: 'button', textContent: `${text('onlineReturn')} ${room}` });
      button.dataset.room = room;
      button.addEventListener('click', () => returnTo(room));
      return button;
    }));
  }

  // Takes the seat of a room back from the start page, as the room's link
  // would.
  function returnTo(room) {
    code = room;
    token = storage((s) => s.getItem(seatKey())) || '';
    if (!token) {
      drawReturns();
      return;
    }
    window.history.replaceState(null, '', `?room=${code}`);
    wanted = true;
    showRoom();
    connect();
  }

  // The form: a new room's name and seats, or a name to take a seat in the
  // room of the link.
  function showForm(joining) {
    $('start').hidden = true;
    $('online').hidden = false;
    $('onlineForm').hidden = false;
    $('onlineRoom').hidden = true;
    $('onlineSeatsRow').hidden = joining;
    $('onlineWatch').hidden = true;
    $('onlineForm').dataset.joining = String(joining);
    const name = $('onlineName');
    if (!name.value) {
      name.value = storage((s) => s.getItem(NameKey)) || '';
    }
    draw();
    name.focus();
  }

  function showRoom() {
    $('start').hidden = true;
    $('online').hidden = false;
    $('onlineForm').hidden = true;
    $('onlineRoom').hidden = false;
    draw();
  }

  function roomLink() {
    return `${window.location.origin}${window.location.pathname}?room=${code}`;
  }

  function copyLink() {
    const link = roomLink();
    const copied = () => say('onlineCopied');
    // Without the clipboard interface (a page not served over https), the
    // link's text is selected and copied the old way.
    const fallback = () => {
      const range = document.createRange();
      range.selectNodeContents($('onlineLink'));
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      if (document.execCommand('copy')) {
        copied();
      }
    };
    if (navigator.clipboard && window.isSecureContext) {
      navigator.clipboard.writeText(link).then(copied, fallback);
    } else {
      fallback();
    }
  }

  function say(key) {
    notice = key;
    draw();
  }

  // Once a seat is taken, leaving asks first; before, the button only goes
  // back to the start page.
  function askToLeave() {
    if ($('onlineRoom').hidden || watching) {
      leave();
      return;
    }
    const dialog = $('confirmDialog');
    $('confirmCaption').textContent = text('onlineLeave');
    $('confirmText').textContent = text('onlineLeaveAsk');
    $('confirmYes').textContent = text('onlineLeave');
    $('confirmNo').textContent = page.texts().cancel;
    dialog.returnValue = 'no';
    dialog.addEventListener('close', () => {
      if (dialog.returnValue === 'yes') {
        leave();
      }
    }, { once: true });
    dialog.showModal();
    // The answer that keeps the seat is the one a stray tap or Enter gives.
    $('confirmNo').focus();
  }

  // Leaves the room's page for the start page. The seat stays the player's:
  // the room's link, or the start page's return, takes it back.
  function leave() {
    wanted = false;
    clearTimeout(retryTimer);
    if (socket) {
      socket.close();
    }
    window.location.href = window.location.pathname;
  }

  // ---- what the room shows ---------------------------------------------

  const connected = () => socket !== null && socket.readyState === WebSocket.OPEN && (seat > 0 || watching);
  // A seat the computer plays, its own or an absent player's, is not its
  // person's to play.
  const computerPlays = (number) => Boolean(state && state.seats[number - 1] && state.seats[number - 1].computer);
  const myTurn = () => connected() && seat > 0 && state.started && !state.result && state.currentPlayer === seat &&
    !computerPlays(seat);
  // The dice are final and a row of this seat's column is to be chosen.
  const choosing = () => myTurn() && state.scoreListEnabled;
  // A seat's name; the computer's own seats are named in the page's language.
  const seatName = (entry) => entry.name || (entry.computer ? text(entry.computer === 2 ? 'onlineStronger' : 'onlineComputer') : '');
  const nameOf = (number) => (state && state.seats[number - 1] ? seatName(state.seats[number - 1]) : '');

  // The end of the game in the page's language: the winner's name and the
  // key "win", or the key "tie".
  function resultText() {
    return state.result.winner > 0 ? `${nameOf(state.result.winner)} ${text('win')}` : text('tie');
  }

  function statusText() {
    if (notice) {
      return text(notice);
    }
    if (wanted && !connected()) {
      return text(retries > 0 ? 'onlineLost' : 'onlineConnecting');
    }
    if (!state) {
      return '';
    }
    if (!state.started) {
      return text('onlineWaitSeats');
    }
    if (state.result) {
      return creator ? resultText() : `${resultText()} ${text('onlineCreatorStarts')}`;
    }
    // Whose turn it is, from the start of the game on.
    const current = state.seats[state.currentPlayer - 1];
    if (!current) {
      return '';
    }
    if (!current.connected && !current.computer) {
      return `${text('onlineWaitFor')}: ${current.name}`;
    }
    if (watching) {
      return `${text('onlineWatching')} ${page.texts().a11yToPlay || 'To play'}: ${seatName(current)}`;
    }
    if (state.currentPlayer === seat && !current.computer) {
      return text(choosing() ? 'onlineChoose' : 'onlineYourTurn');
    }
    // The board's own words for the player to play, as a screen reader hears
    // them beside the dice.
    return `${page.texts().a11yToPlay || 'To play'}: ${seatName(current)}`;
  }

  function drawSeats() {
    const items = (state ? state.seats : []).map((entry) => {
      const flags = [];
      if (entry.seat === seat) {
        flags.push(text('onlineYou'));
      }
      if (entry.name === '' && !entry.computer) {
        flags.push(text('onlineFree'));
      } else if (!entry.connected) {
        flags.push(text('onlineAway'));
      }
      // Who plays each seat: the computer stands in for an absent player.
      if (entry.computer && entry.name !== '') {
        flags.push(text('onlineStandIn'));
      }
      const item = element('li', { className: entry.connected ? '' : 'away' }, [
        element('span', { className: 'name', textContent: seatName(entry) }),
      ]);
      if (entry.computer) {
        item.dataset.computer = String(entry.computer);
      }
      if (flags.length > 0) {
        item.appendChild(element('span', { className: 'flags', textContent: ` (${flags.join(', ')})` }));
      }
      if (state.started && !state.result && entry.seat === state.currentPlayer) {
        item.setAttribute('aria-current', 'true');
      }
      return item;
    });
    $('onlineSeatList').replaceChildren(...items);
  }

  // The room's state on the page's own board, the controls enabled only for
  // the seat whose turn it is.
  function boardView() {
    const mine = myTurn();
    return {
      faces: state.faces,
      held: state.held,
      roll: mine && state.rollEnabled,
      holdAll: mine && state.holdAllEnabled,
      holdAllPressed: state.holdAllPressed,
      scoreList: mine && state.scoreListEnabled,
      // After the second roll a held die would sit out no roll: the server
      // takes no hold then, so the dice take no click.
      dice: mine && !state.scoreListEnabled,
      player: nameOf(state.currentPlayer),
      hand: state.hand >= 0 ? text(`hands${state.hand}`) : '',
      current: state.currentPlayer,
      names: state.seats.map(seatName),
      cells: state.cells.map((cells, row) => [
        { text: rowLabels[row] || '', mark: row === BonusRow || row === TotalRow ? 2 : 0 },
        ...cells.map((cellText, column) => ({ text: cellText, mark: state.marks[row][column] })),
      ]),
      mine,
    };
  }

  function draw() {
    if (!page || $('online').hidden) {
      return;
    }
    const joining = $('onlineForm').dataset.joining === 'true';
    const inRoom = !$('onlineRoom').hidden;
    // Before a seat is taken the button goes back to the start page; once
    // taken, it leaves the room, whose link takes the seat back.
    $('onlineLeave').textContent = text(inRoom ? 'onlineLeave' : 'onlineBack');
    $('onlineTitle').textContent = code && (inRoom || joining) ? `${text('onlineRoom')} ${code}` : text('onlinePlay');
    $('onlineSubmit').textContent = text(joining ? 'onlineTakeSeat' : 'onlineCreate');
    // The create form asks who takes each seat after the creator's.
    const seatsWanted = Number($('onlineSeats').value);
    [2, 3, 4].forEach((n) => { $(`onlineSeatRow${n}`).hidden = joining || n > seatsWanted; });
    $('onlineAwayMin').parentElement.hidden = joining;
    $('onlineStatus').textContent = statusText();
    if (!inRoom) {
      return;
    }
    const link = $('onlineLink');
    link.href = roomLink();
    link.textContent = roomLink();
    $('onlineInvite').hidden = Boolean(state && state.started);
    $('onlineNewGame').hidden = !(creator && state && state.result);
    // Any seated player may hand the seat of one away on their turn to the
    // computer.
    const away = state && !watching && seat > 0 && state.awaySeat > 0 ? state.awaySeat : 0;
    $('onlineHandOver').hidden = away === 0;
    $('onlineHandOver').textContent = away ? `${text('onlineHandOver')} ${nameOf(away)}` : '';
    const watchers = state && state.watchers > 0 ? state.watchers : 0;
    $('onlineWatchers').hidden = watchers === 0;
    $('onlineWatchers').textContent = watchers ? `${watchers} ${text('onlineWatchers')}` : '';
    drawSeats();
    const started = Boolean(state && state.started);
    $('game').hidden = !started;
    document.body.classList.toggle('online-board', started);
    if (started) {
      const view = boardView();
      page.render(view);
      markBoard();
      if (view.mine) {
        page.keepFocus();
      }
    }
  }

  // What the room adds to the board: this seat's own column, framed and
  // headed by "you", and, once the dice are final, the line that asks for a
  // row. The rows to choose are the board's own buttons, which online.css
  // marks.
  function markBoard() {
    const head = seat > 0 ? $('sheetHead').children[seat] : null;
    if (head) {
      head.classList.add('mine');
      head.appendChild(element('span', { className: 'you', textContent: text('onlineYou') }));
      Array.from($('sheetBody').rows).forEach((row) => row.cells[seat].classList.add('mine'));
    }
    $('onlineChoose').textContent = choosing() ? text('onlineChoose') : '';
  }

  // ---- the connection --------------------------------------------------

  function send(message) {
    if (socket && socket.readyState === WebSocket.OPEN) {
      socket.send(JSON.stringify(Object.assign({ v: Version }, message)));
    }
  }

  // Sends the request now on an open connection, or opens one, which sends
  // it once it is open.
  function sendRequest() {
    notice = '';
    wanted = true;
    if (socket && socket.readyState === WebSocket.OPEN) {
      send(request);
    } else {
      connect();
    }
    draw();
  }

  function sendSeatRequest() {
    // One request at a time: a second press while the first awaits its
    // answer would make a second room.
    if (request) {
      return;
    }
    const name = $('onlineName').value.trim();
    if ($('onlineForm').dataset.joining === 'true') {
      request = { type: 'join', room: code, name };
    } else {
      const seats = Number($('onlineSeats').value);
      request = {
        type: 'create',
        name,
        seats,
        computers: [2, 3, 4].slice(0, seats - 1).map((n) => Number($(`onlineSeat${n}`).value)),
        away: Number($('onlineAwayMin').value) * 60,
      };
    }
    storage((s) => s.setItem(NameKey, name));
    sendRequest();
  }

  // Watches the room of the link, whose seats are all taken: the board
  // without controls, for as long as the page stays.
  function startWatching() {
    if (request) {
      return;
    }
    request = { type: 'watch', room: code };
    watching = true;
    sendRequest();
  }

  function connect() {
    clearTimeout(retryTimer);
    if (!wanted || socket) {
      return;
    }
    const scheme = window.location.protocol === 'https:' ? 'wss:' : 'ws:';
    // The room's code in the address lets a proxy in front of several
    // servers bring every connection of a room to the server that holds it;
    // a single server ignores it. A new room has no code yet.
    const creating = request !== null && request.type === 'create';
    const room = code && !creating ? `?room=${encodeURIComponent(code)}` : '';
    const opened = new WebSocket(`${scheme}//${window.location.host}/play${room}`);
    socket = opened;
    opened.addEventListener('open', () => {
      if (token) {
        request = { type: 'resume', room: code, token };
      } else if (watching) {
        request = { type: 'watch', room: code };
      }
      if (request) {
        send(request);
      }
      draw();
    });
    opened.addEventListener('message', (e) => {
      let message = null;
      try {
        message = JSON.parse(e.data);
      } catch (error) {
        return;
      }
      if (message && typeof message === 'object') {
        receive(message);
      }
    });
    opened.addEventListener('close', () => {
      if (socket !== opened) {
        return;
      }
      socket = null;
      seat = 0;
      // A connection is worth having again only for a seat to take back or a
      // request still unanswered.
      wanted = wanted && (token !== '' || request !== null || watching);
      if (wanted) {
        const wait = Math.min(MaxRetryMs, 500 * 2 ** Math.min(retries, 5)) * (0.75 + Math.random() / 2);
        retries += 1;
        retryTimer = setTimeout(connect, wait);
      }
      draw();
    });
  }

  // A phone that slept, or a network that came back: try at once.
  function reconnectNow() {
    if (wanted && !socket && document.visibilityState === 'visible') {
      connect();
    }
  }

  function receive(message) {
    if (message.type === 'joined') {
      const created = request !== null && request.type === 'create';
      code = String(message.room);
      seat = message.seat;
      creator = Boolean(message.creator);
      keepToken(String(message.token));
      request = null;
      retries = 0;
      notice = '';
      window.history.replaceState(null, '', `?room=${code}`);
      showRoom();
      if (created && socket) {
        // The room was made on whichever server took the creation: the seat
        // is taken back at once on a connection that names the room, as
        // every later one will.
        const first = socket;
        socket = null;
        seat = 0;
        first.close();
        connect();
      }
    } else if (message.type === 'watching') {
      code = String(message.room);
      request = null;
      retries = 0;
      notice = '';
      showRoom();
    } else if (message.type === 'state') {
      receiveState(message);
    } else if (message.type === 'refused') {
      refused(message.reason);
    }
  }

  function receiveState(next) {
    if (String(next.room) !== code) {
      return;
    }
    const previous = state;
    const sameGame = previous !== null && previous.game === next.game;
    if (sameGame && next.seq < previous.seq) {
      return;
    }
    const moved = sameGame && next.seq > previous.seq;
    // A move, a new game or the start of the game says whose turn it is
    // instead of the last short text (a refusal, the copied link).
    const starts = next.started && (previous === null || !previous.started);
    if (moved || !sameGame || starts) {
      notice = '';
    }
    state = next;
    // The game and move the page shows, for scripts that watch the room.
    $('online').dataset.seq = `${next.game}.${next.seq}`;
    if (moved && next.event && next.event.kind === 'roll' && !page.game.muted()) {
      page.playRollSound();
    }
    draw();
    // The end reaches every seat as an announcement, as on the desktop.
    if (sameGame && !previous.result && next.result) {
      page.message('', resultText());
    }
  }

  function refused(reason) {
    const asked = request;
    const shown = ReasonKeys[reason] || 'refusedMove';
    // Another server still holds the room for a moment (it is moving after
    // a server's fault): the same request goes again on a new connection
    // after the growing pause.
    if (asked && reason === 'room-elsewhere') {
      say(shown);
      if (socket) {
        socket.close();
      }
      return;
    }
    // A refused create or join may be sent again with the form.
    request = null;
    if (asked && asked.type === 'resume') {
      if (!FinalForSeat.has(reason)) {
        // The seat is still the player's: the page keeps its key and asks
        // again on a new connection after the growing pause, until the
        // server has room. A full server closes the connection itself.
        say(shown);
        if (socket) {
          socket.close();
        }
        return;
      }
      forgetToken();
      if (reason === 'bad-token') {
        // A key of another room, or of a seat that is gone: the link may
        // still offer a free seat.
        notice = shown;
        showForm(true);
        return;
      }
    }
    if (asked && asked.type === 'watch') {
      watching = false;
    }
    // A full room's link offers to watch instead.
    if (asked && asked.type === 'join' && reason === 'room-full') {
      $('onlineWatch').hidden = false;
    }
    if (asked && reason === 'no-room') {
      wanted = false;
      if (socket) {
        socket.close();
      }
      state = null;
      $('onlineForm').hidden = true;
      $('onlineRoom').hidden = true;
      $('game').hidden = true;
    }
    say(shown);
  }

  // ---- start -------------------------------------------------------------

  function begin() {
    page = window.tumblevalePage;
    build();
    page.setOnline({
      // Once a room has a state, the board is the room's, connected or not.
      playing: () => state !== null,
      showTexts,
      toggleDie: (die) => send({ type: 'hold', die }),
      roll: () => send({ type: 'roll' }),
      holdAll: (pressed) => send({ type: 'holdAll', pressed }),
      chooseRow: (row) => send({ type: 'choose', row }),
    });
    document.addEventListener('visibilitychange', reconnectNow);
    window.addEventListener('online', reconnectNow);
    // A page left for another one closes its connection at once, so the
    // others see its seat missing; kept in the browser's back-forward cache,
    // it takes its seat back when shown again.
    window.addEventListener('pagehide', () => {
      clearTimeout(retryTimer);
      if (socket) {
        const closing = socket;
        socket = null;
        seat = 0;
        closing.close();
      }
    });
    window.addEventListener('pageshow', (e) => {
      if (e.persisted) {
        reconnectNow();
      }
    });
    const linked = new URLSearchParams(window.location.search).get('room');
    if (linked !== null) {
      code = linked.trim();
      if (!/^[0-9]{1,32}$/.test(code)) {
        $('start').hidden = true;
        $('online').hidden = false;
        say('refusedNoRoom');
      } else {
        token = storage((s) => s.getItem(seatKey())) || '';
        if (token) {
          wanted = true;
          showRoom();
          connect();
        } else {
          showForm(true);
        }
      }
    }
    showTexts();
  }

  if (window.tumblevalePage) {
    begin();
  } else {
    window.addEventListener('tumblevale-page', begin, { once: true });
  }
})();
