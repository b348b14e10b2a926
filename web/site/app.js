// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The page: shows what the game module reports and hands it every click.
// Every rule of the game runs in the module; this file only draws, asks for
// names and carries out the module's requests (the roll sound, the pause
// after the computer's turn, the announcement). Every text from a file or a
// player is set with textContent, never as markup.
'use strict';

(() => {
  const SettingsKey = 'tumblevale/settings.ini';
  const DataFiles = ['en.lang', 'de.lang', 'bg.lang'];
  // The buttons of the standard boxes, in the language in force, as the
  // desktop's toolkit translates them.
  const StandardButtons = {
    en: { ok: 'OK', cancel: 'Cancel', yes: 'Yes', no: 'No' },
    de: { ok: 'OK', cancel: 'Abbrechen', yes: 'Ja', no: 'Nein' },
    bg: { ok: 'OK', cancel: 'Отказ', yes: 'Да', no: 'Не' },
  };
  const LanguageCodes = ['en', 'de', 'bg'];
  const PlayerRows = [0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13];

  const $ = (id) => document.getElementById(id);
  let game = null;       // the module
  let texts = {};        // the page's texts in the language in force
  let busy = false;      // the module's requests are being carried out
  const waiting = [];    // clicks made meanwhile, run once it is over
  let chosenRow = -1;    // the row last clicked, framed as on the desktop
  let lastView = null;
  // The online room (online.js) when the game server served this page: while
  // it plays, the board's controls go to the room instead of the module.
  let online = null;
  const playingOnline = () => online !== null && online.playing();

  // ---- storage --------------------------------------------------------

  function storedSettings() {
    try {
      return window.localStorage.getItem(SettingsKey);
    } catch (e) {
      return null;
    }
  }

  // The module writes "settings.ini" in its own file system; the browser
  // keeps a copy of its text. A full or blocked storage loses the copy only.
  function keepSettings() {
    try {
      // The byte-order mark stays part of the text, so the file reads back
      // as UTF-8.
      const text = new TextDecoder('utf-8', { ignoreBOM: true }).decode(game.fileBytes('settings.ini'));
      window.localStorage.setItem(SettingsKey, text);
    } catch (e) {
      // Nothing to do: the settings hold for this visit.
    }
  }

  // ---- texts ----------------------------------------------------------

  function standardButtons() {
    const entry = game ? game.languageEntry() : 0;
    return StandardButtons[LanguageCodes[entry]] || StandardButtons.en;
  }

  function setText(id, text) {
    $(id).textContent = text;
  }

  // Element id and language key of the texts each part of the page shows.
  const MenuTexts = [
    ['menuGame', 'MenuTitleGame'], ['itemNewGame', 'MenuNewGame'], ['itemExit', 'MenuExit'],
    ['menuTools', 'MenuTitleTools'], ['itemOptions', 'MenuOptions'], ['menuHelp', 'MenuTitleHelp'],
    ['itemRules', 'MenuTitleHelp'], ['itemAbout', 'MenuAbout'],
  ];
  // The box's caption is "Options" in every language, as on the desktop.
  const OptionsTexts = [
    ['delayLabel', 'ShowCPUhand'], ['secLabel', 'sec'],
    ['strongerLabel', 'strongerCPU'], ['soundLabel', 'sound'], ['applyButton', 'apply'],
    ['cancelButton', 'cancel'],
  ];

  // As on the desktop, the About item reads "..." after its text whenever a
  // game's window is built (the first game, a new game), and the bare text
  // after a language switch, until the next game.
  let aboutEllipsis = true;

  function showAboutItem() {
    setText('itemAbout', texts.MenuAbout + (aboutEllipsis ? '...' : ''));
  }

  function showKeys(list) {
    list.forEach(([id, key]) => setText(id, texts[key]));
  }

  function showTexts() {
    texts = JSON.parse(game.pageTexts());
    const entry = game.languageEntry();
    document.documentElement.lang = LanguageCodes[entry] || 'en';
    document.title = texts.Title;
    setText('startTitle', texts.gameMode);
    setText('gameTitle', texts.Title);
    $('pvpButton').setAttribute('aria-label', texts.a11yPvp);
    $('pvpButton').title = texts.a11yPvpDesc;
    $('pvcButton').setAttribute('aria-label', texts.a11yPvc);
    $('pvcButton').title = texts.a11yPvcDesc;
    showKeys(MenuTexts);
    showAboutItem();
    setText('rollButton', texts.roll);
    $('rollButton').title = texts.a11yRollDesc;
    setText('holdAllButton', texts.hold);
    $('holdAllButton').title = texts.a11yHoldDesc;
    setText('sheetCaption', texts.a11yScoreList);
    setText('toPlayWord', texts.a11yToPlay + ':');
    setText('handWord', texts.a11yHand + ':');
    $('dice').setAttribute('aria-label', texts.a11yDie);
    document.querySelectorAll('.language').forEach((button) => {
      if (Number(button.dataset.entry) === entry) {
        button.setAttribute('aria-current', 'true');
      } else {
        button.removeAttribute('aria-current');
      }
    });
    if (online) {
      online.showTexts();
    }
    if (lastView && !playingOnline()) {
      render(JSON.parse(game.view()));
    }
  }

  // ---- boxes ----------------------------------------------------------

  // Shows a modal dialog and resolves with the value of the button that
  // closed it; Escape gives 'cancel'.
  function showDialog(dialog) {
    return new Promise((resolve) => {
      dialog.returnValue = 'cancel';
      dialog.addEventListener('close', () => resolve(dialog.returnValue || 'cancel'), { once: true });
      dialog.showModal();
    });
  }

  // A box without a caption shows no empty heading; its text names it then.
  function setCaption(dialog, captionId, caption, otherwiseId) {
    setText(captionId, caption);
    $(captionId).hidden = caption === '';
    dialog.setAttribute('aria-labelledby', caption === '' ? otherwiseId : captionId);
  }

  // The toolkit's input box: caption, message, default answer. Cancel gives
  // the empty text.
  async function ask(caption, message, answer) {
    const buttons = standardButtons();
    setCaption($('askDialog'), 'askCaption', caption, 'askMessage');
    setText('askMessage', message);
    setText('askOk', buttons.ok);
    setText('askCancel', buttons.cancel);
    const input = $('askInput');
    input.value = answer;
    const shown = showDialog($('askDialog'));
    input.select();
    return (await shown) === 'ok' ? input.value : '';
  }

  function message(caption, text) {
    setCaption($('messageDialog'), 'messageCaption', caption, 'messageText');
    setText('messageText', text);
    setText('messageOk', standardButtons().ok);
    return showDialog($('messageDialog'));
  }

  // ---- sound ----------------------------------------------------------

  // The roll sound is decoded once; each roll starts a sound of its own at
  // once, so quick rolls are each heard whole.
  const sound = { context: null, buffer: null };

  // The rate "dice.wav" is recorded at; a context that plays at another
  // rate converts it as it plays.
  const SoundRate = 44100;

  // Making the first audio context of a browser's session holds the main
  // thread until the browser has found its audio output: half a second and
  // more on a first visit, in which the page takes no click. So the sound is
  // made ready out of the way: it is decoded by a context without an output,
  // the browser finds its output in the background while it lists its media
  // devices, and only then is the playing context made, in a few
  // milliseconds. That context starts suspended until the first roll, a
  // click, resumes it; a roll before then is not heard.
  async function prepareSound(bytes) {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context || !window.OfflineAudioContext) {
      return;
    }
    let buffer = null;
    try {
      buffer = await new OfflineAudioContext(1, 1, SoundRate).decodeAudioData(bytes);
    } catch (e) {
      return; // a sound that does not decode is not heard
    }
    try {
      if (navigator.mediaDevices && navigator.mediaDevices.enumerateDevices) {
        await navigator.mediaDevices.enumerateDevices();
      }
    } catch (e) {
      // Without the list the context finds the output itself.
    }
    sound.context = new Context();
    sound.buffer = buffer;
    // The moment the roll is heard, for the browser test.
    performance.mark('tumblevale-sound');
  }

  function playRollSound() {
    const context = sound.context;
    if (!context || !sound.buffer) {
      return;
    }
    if (context.state === 'suspended') {
      context.resume();
    }
    const source = context.createBufferSource();
    source.buffer = sound.buffer;
    source.connect(context.destination);
    source.start();
  }

  // ---- the game -------------------------------------------------------

  function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
  }

  // Runs one click in the module, then carries out what the game asked for
  // in order. While the computer's hand is on show the clicks wait, as they
  // do on the desktop, and are run afterwards in the order they were made.
  async function perform(action) {
    if (busy) {
      waiting.push(action);
      return;
    }
    busy = true;
    document.body.setAttribute('aria-busy', 'true');
    try {
      action();
      const events = JSON.parse(game.takeEvents());
      for (const event of events) {
        if (event.kind === 'sound') {
          playRollSound();
        } else if (event.kind === 'pause') {
          render(event.view);
          document.body.classList.add('pausing');
          await sleep(event.ms);
          document.body.classList.remove('pausing');
        } else if (event.kind === 'announce') {
          render(event.view);
          await message('', event.message);
        }
      }
      // An online room's board shows the room's state, not the module's.
      if (!playingOnline()) {
        render(JSON.parse(game.view()));
        keepFocus();
      }
    } finally {
      busy = false;
      document.body.removeAttribute('aria-busy');
    }
    if (waiting.length > 0) {
      perform(waiting.shift());
    }
  }

  function cell(tag, text, className) {
    const element = document.createElement(tag);
    element.textContent = text;
    if (className) {
      element.className = className;
    }
    return element;
  }

  const MarkClass = ['', 'used', 'sum'];

  function render(view) {
    lastView = view;
    const head = $('sheetHead');
    head.replaceChildren(cell('td', ''));
    view.names.forEach((name, index) => {
      const th = cell('th', name, index + 1 === view.current ? 'current' : '');
      th.scope = 'col';
      head.appendChild(th);
    });

    const body = $('sheetBody');
    const rows = [];
    view.cells.forEach((cells, row) => {
      const tr = document.createElement('tr');
      if (row === chosenRow) {
        tr.className = 'chosen';
      }
      const label = cell('th', cells[0].text, MarkClass[cells[0].mark]);
      label.scope = 'row';
      tr.appendChild(label);
      for (let column = 1; column < cells.length; ++column) {
        const data = cells[column];
        const td = cell('td', '', MarkClass[data.mark]);
        const free = data.mark === 0;
        if (view.scoreList && column === view.current && free && PlayerRows.includes(row)) {
          // The cell that the dice can go into is a button of its own.
          const button = cell('button', data.text);
          button.type = 'button';
          button.className = 'choose';
          button.setAttribute('aria-label', cells[0].text);
          button.addEventListener('click', (e) => {
            e.stopPropagation();
            chooseRow(row);
          });
          td.appendChild(button);
        } else {
          td.textContent = data.text;
        }
        tr.appendChild(td);
      }
      tr.addEventListener('click', () => chooseRow(row));
      rows.push(tr);
    });
    body.replaceChildren(...rows);
    $('sheet').classList.toggle('open', view.scoreList);

    const dice = $('dice');
    const buttons = dice.children.length === 5 ? Array.from(dice.children) : null;
    view.faces.forEach((face, index) => {
      let button = buttons && buttons[index];
      if (!button) {
        button = document.createElement('button');
        button.type = 'button';
        button.className = 'die';
        button.addEventListener('click', () => (playingOnline() ? online.toggleDie(index + 1)
          : perform(() => game.toggleDie(index + 1))));
        dice.appendChild(button);
      }
      button.textContent = face;
      // Only an online room's view disables the dice, while another seat plays.
      button.disabled = view.dice === false;
      button.setAttribute('aria-pressed', String(view.held[index]));
      const state = face === '' ? texts.a11yBlank : face;
      button.setAttribute('aria-label', `${texts.a11yDie} ${index + 1}: ${state}`);
    });

    $('playerLabel').textContent = view.player;
    $('handLabel').textContent = view.hand;
    $('rollButton').disabled = !view.roll;
    const holdAll = $('holdAllButton');
    holdAll.disabled = !view.holdAll;
    holdAll.setAttribute('aria-pressed', String(view.holdAllPressed));
  }

  // A click can take away the control it came from: the roll button is
  // disabled after the second roll, and a chosen cell is drawn anew. The
  // keyboard then goes on where the game goes on: to the first free row of
  // the sheet, or back to the roll button.
  function keepFocus() {
    const active = document.activeElement;
    if ($('game').hidden || document.querySelector('dialog[open]')
        || (active && active !== document.body && active.isConnected && !active.disabled)) {
      return;
    }
    const next = document.querySelector('#sheetBody button.choose') || $('rollButton');
    next.focus();
  }

  function chooseRow(row) {
    if (playingOnline()) {
      online.chooseRow(row);
      return;
    }
    perform(() => {
      if (lastView && lastView.scoreList) {
        chosenRow = row;
      }
      game.chooseRow(row);
    });
  }

  function showGame() {
    $('start').hidden = true;
    $('game').hidden = false;
    // New game and Exit belong to a game; the start page has only the
    // options, the language and help.
    $('gameMenu').hidden = false;
    aboutEllipsis = true;
    showAboutItem();
    chosenRow = -1;
    render(JSON.parse(game.view()));
    $('rollButton').focus();
  }

  // The start page's two modes, asking as the desktop's input boxes do.
  let choosing = false;

  async function choosePlayers() {
    if (choosing) {
      return;
    }
    choosing = true;
    let count = 0;
    while (count === 0) {
      count = game.playerCountAnswer(await ask('PvP mode', texts.enterNrP, '2'));
    }
    const names = [];
    for (let n = 1; n <= count; ++n) {
      names.push(await ask('', texts.enterName, `Player ${n}`));
    }
    names.forEach((name) => game.addName(name));
    game.startGame(0);
    showGame();
  }

  async function chooseComputer() {
    if (choosing) {
      return;
    }
    choosing = true;
    game.addName(await ask('', texts.enterName, 'Player 1'));
    game.startGame(1);
    showGame();
  }

  // ---- menus ----------------------------------------------------------

  function closeMenus() {
    document.querySelectorAll('.menulist').forEach((list) => { list.hidden = true; });
    document.querySelectorAll('.menutitle').forEach((title) => title.setAttribute('aria-expanded', 'false'));
  }

  function setUpMenus() {
    document.querySelectorAll('.menutitle').forEach((title) => {
      title.addEventListener('click', (e) => {
        e.stopPropagation();
        const list = title.nextElementSibling;
        const open = list.hidden;
        closeMenus();
        list.hidden = !open;
        title.setAttribute('aria-expanded', String(open));
        if (open) {
          list.querySelector('button').focus();
        }
      });
    });
    document.addEventListener('click', closeMenus);
    document.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        closeMenus();
      }
    });
    const item = (id, run) => $(id).addEventListener('click', () => { closeMenus(); run(); });
    item('itemNewGame', confirmNewGame);
    item('itemExit', () => window.location.reload());
    item('itemOptions', showOptions);
    item('itemRules', showRules);
    item('itemAbout', showAbout);
    document.querySelectorAll('.language').forEach((button) => {
      button.addEventListener('click', () => {
        closeMenus();
        perform(() => {
          game.switchLanguage(Number(button.dataset.entry));
          keepSettings();
          aboutEllipsis = false;
          showTexts();
        });
      });
    });
  }

  async function confirmNewGame() {
    if ($('game').hidden) {
      return;
    }
    const buttons = standardButtons();
    setText('confirmCaption', texts.NewGame);
    setText('confirmText', texts.NewGameDesc);
    setText('confirmYes', buttons.yes);
    setText('confirmNo', buttons.no);
    if ((await showDialog($('confirmDialog'))) === 'yes') {
      perform(() => {
        game.newGame();
        aboutEllipsis = true;
        showAboutItem();
        chosenRow = -1;
      });
    }
  }

  async function showOptions() {
    showKeys(OptionsTexts);
    $('delayInput').value = String(game.delaySeconds());
    $('strongerBox').checked = game.stronger();
    $('soundBox').checked = game.muted();
    // The form does not validate: Cancel and Escape close the box whatever the
    // field holds, and Apply takes the nearest whole second within the
    // field's range. A field that holds no number keeps the pause as it was.
    if ((await showDialog($('optionsDialog'))) === 'apply') {
      const field = $('delayInput');
      const typed = field.value === '' ? NaN : Math.round(Number(field.value));
      const seconds = Number.isNaN(typed) ? game.delaySeconds()
        : Math.min(Number(field.max), Math.max(Number(field.min), typed));
      perform(() => {
        game.applyOptions(seconds, $('strongerBox').checked, $('soundBox').checked);
        keepSettings();
      });
    }
  }

  let rulesText = null;

  async function showRules() {
    if (rulesText === null) {
      try {
        const response = await fetch('rules.txt');
        rulesText = response.ok ? await response.text() : '';
      } catch (e) {
        rulesText = '';
      }
    }
    setText('rulesCaption', texts.MenuTitleHelp || 'Tumblevale');
    setText('rulesText', rulesText);
    setText('rulesOk', standardButtons().ok);
    showDialog($('rulesDialog'));
  }

  function showAbout() {
    message(`${texts.MenuAbout} Tumblevale`,
      [texts.AboutVersion, texts.AboutGame, texts.AboutCredit].join('\n'));
  }

  // ---- start ----------------------------------------------------------

  async function fetchBytes(name) {
    try {
      const response = await fetch(name);
      return response.ok ? new Uint8Array(await response.arrayBuffer()) : null;
    } catch (e) {
      return null;
    }
  }

  async function start() {
    // Only a page from the game server offers online play: a static host
    // fetches nothing for it.
    if (document.querySelector('meta[name="tumblevale-server"]')) {
      const script = document.createElement('script');
      script.src = 'online.js';
      document.head.appendChild(script);
    }
    setUpMenus();
    const [module, ...files] = await Promise.all([
      window.createTumblevale(),
      ...DataFiles.map(fetchBytes),
    ]);
    game = module;
    DataFiles.forEach((name, index) => {
      if (files[index]) {
        game.putFile(name, files[index]);
      }
    });
    const stored = storedSettings();
    if (stored !== null) {
      game.putFile('settings.ini', new TextEncoder().encode(stored));
    }
    game.startUp();
    showTexts();
    $('pvpButton').addEventListener('click', choosePlayers);
    $('pvcButton').addEventListener('click', chooseComputer);
    // As on the desktop, Enter in the pause field does not apply the options:
    // only the Apply button does.
    $('delayInput').addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
      }
    });
    $('rollButton').addEventListener('click', () => (playingOnline() ? online.roll() : perform(() => game.roll())));
    $('holdAllButton').addEventListener('click', () => {
      const pressed = $('holdAllButton').getAttribute('aria-pressed') !== 'true';
      if (playingOnline()) {
        online.holdAll(pressed);
      } else {
        perform(() => game.holdAll(pressed));
      }
    });
    // What online.js uses of this page: the module, the texts, the board and
    // the boxes. It announces itself through setOnline.
    window.tumblevalePage = {
      game, render, keepFocus, message, playRollSound,
      texts: () => texts,
      setOnline: (room) => { online = room; },
    };
    window.dispatchEvent(new Event('tumblevale-page'));
    document.body.classList.add('ready');
    // The moment the start page takes clicks, for scripts/web_budgets.sh.
    performance.mark('tumblevale-ready');
    // The roll sound comes after the page is ready; it is not needed before
    // the first roll.
    fetchBytes('dice.wav').then((bytes) => {
      if (bytes) {
        prepareSound(bytes.buffer);
      }
    });
    if ('serviceWorker' in navigator && window.isSecureContext) {
      navigator.serviceWorker.register('sw.js').catch(() => {});
    }
  }

  start();
})();
