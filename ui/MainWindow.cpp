// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/MainWindow.h"

#include "game/GameHost.h"
#include "game/LanguageTexts.h"
#include "game/ProgramState.h"
#include "game/Settings.h"
#include "game/TurnSequence.h"
#include "online/OnlineSession.h"
#include "rules/HandClassification.h"
#include "ui/DieButton.h"
#include "ui/FittedText.h"
#include "ui/OnlineConnection.h"
#include "ui/OnlineDialog.h"
#include "ui/OptionsDialog.h"
#include "ui/RulesDocument.h"
#include "ui/ScoreListView.h"
#include "ui/StandardButtonLanguage.h"
#include "ui/WidgetHelpers.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <optional>

namespace {

// Menu item numbers.
constexpr int NewGameItem = 1;
constexpr int ExitItem = 2;
constexpr int RulesItem = 3;
constexpr int AboutItem = 4;
constexpr int OptionsItem = 5;
constexpr int OnlineItem = 7;
constexpr int FirstLanguageItem = 10;
constexpr int LanguageItemCount = 3;

// The document the Help menu opens, looked up in the working directory.
constexpr const char* RulesFileName = "rules.txt";

constexpr int ListWidth = 305;
constexpr int ListHeight = 245;
constexpr int LabelColumnWidth = 90;
constexpr int PlayerColumnsWidth = 210;

const QColor UsedMarkColour(255, 102, 51);
const QColor SumRowColour(102, 255, 255);

QVariant background(CellMark mark)
{
    switch (mark) {
    case CellMark::UsedMark:
        return QBrush(UsedMarkColour);
    case CellMark::SumRowColour:
        return QBrush(SumRowColour);
    case CellMark::None:
        break;
    }
    return {};
}

// Shows a sheet cell, touching the item only where it changed: every change
// repaints, and the sheet is shown again after every step of a turn.
void showCell(QTableWidgetItem* item, const std::string& text, CellMark mark)
{
    const QString shown = ToQt(text);
    if (item->text() != shown) {
        item->setText(shown);
    }
    const QVariant brush = background(mark);
    if (item->data(Qt::BackgroundRole) != brush) {
        item->setData(Qt::BackgroundRole, brush);
    }
}

void setEnabledIfDifferent(QWidget* widget, bool enabled)
{
    if (widget->isEnabled() != enabled) {
        widget->setEnabled(enabled);
    }
}

void setCheckedIfDifferent(QPushButton* button, bool checked)
{
    if (button->isChecked() != checked) {
        button->setChecked(checked);
    }
}

} // namespace

// The room played online: the client's view of it, the connection that
// carries its messages, and what the window needs to remember about both.
struct MainWindow::OnlineRoom
{
    explicit OnlineRoom(OnlineSession entry) : session(std::move(entry)) {}

    OnlineSession session;
    // Deleted later, since a loss is reported from inside the socket.
    std::unique_ptr<OnlineConnection, void (*)(OnlineConnection*)> connection{
        nullptr, [](OnlineConnection* connection) { connection->deleteLater(); }};
    std::string name;
    // The server's link for a room, without its code.
    std::string server;
    bool everOpened = false;
    // The game whose end was announced, so that each end is announced once.
    int announcedGame = 0;
};

MainWindow::MainWindow(ProgramState& state, PreferenceFile& store, RandomSource& random,
                       TextSource& texts, GameHost& host, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                              | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                              | Qt::WindowCloseButtonHint),
      m_state(state), m_store(store), m_texts(texts), m_host(host), m_spoken(state), m_game(std::make_unique<TurnSequence>(state, random, texts, host)),
      m_diceFont(QStringLiteral("Arial"), 16)
{
    auto* central = new QWidget(this);
    {
        // One reading of the language file for the whole build.
        LanguageReader reader(store, state.languageFile);
        setWindowTitle(LiteralTitle(ToQt(reader.text("Title", "Tumblevale"))));
        setFixedSize(ClientWidth, ClientHeight);
        buildMenuBar(reader);
        setCentralWidget(central);

        buildScoreList(central, reader);

        m_rollButton = new QPushButton(central);
        m_rollButton->setObjectName(QStringLiteral("RollButton"));
        m_rollButton->setGeometry(330, 200, 120, 40);
        m_rollText = ToQt(reader.text("roll"));

        m_holdAllButton = new QPushButton(central);
        m_holdAllButton->setObjectName(QStringLiteral("HoldAllButton"));
        m_holdAllButton->setCheckable(true);
        m_holdAllButton->setGeometry(460, 200, 110, 40);
        m_holdText = ToQt(reader.text("hold"));

        m_playerLabel = MakeLabel(central, QRect(330, 15, 100, 20), "PlayerLabel");
        m_spoken.readWords(reader);
    }

    // From here on the controls use the dice font.
    for (int die = 1; die <= 5; ++die) {
        auto* button = new DieButton(central);
        button->setObjectName(QStringLiteral("DieButton%1").arg(die));
        button->setFont(m_diceFont);
        button->setGeometry(330 + 50 * (die - 1), 45, 40, 40);
        m_dieButtons[die - 1] = button;
        connect(button, &QPushButton::clicked, this, [this, die] {
            if (m_online) {
                sendMove(m_online->session.hold(die));
                return;
            }
            runStep([this, die] { m_game->toggleDie(die); });
        });
    }
    m_handLabel = MakeLabel(central, QRect(390, 150, 140, 35), "HandLabel");
    m_handLabel->setFont(m_diceFont);
    // The room's seats and status, between the dice and the hand; hidden in
    // the local game.
    m_onlineLabel = MakeLabel(central, QRect(330, 88, 265, 60), "OnlineLabel");
    m_onlineLabel->setWordWrap(true);
    m_onlineLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The room's link can be selected and copied from here.
    m_onlineLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_onlineLabel->hide();
    fitWindowFont();
    m_spoken.describeControls(spokenControls());

    connect(m_rollButton, &QPushButton::clicked, this, [this] {
        if (m_online) {
            sendMove(m_online->session.roll());
            return;
        }
        runStep([this] { m_game->rollStep(); });
    });
    connect(m_holdAllButton, &QPushButton::clicked, this, [this](bool pressed) {
        if (m_online) {
            sendMove(m_online->session.holdAll(pressed));
            return;
        }
        runStep([this, pressed] { m_game->holdAllStep(pressed); });
    });
    connect(m_scoreList, &ScoreListView::leftClicked, this, [this] {
        if (m_online) {
            sendMove(m_online->session.choose(m_scoreList->selectedRow()));
            return;
        }
        runStep([this] { m_game->chooseRow(m_scoreList->selectedRow()); });
    });

    m_game->setChangeListener([this] { showModel(); });
    showModel();
    CentreOnScreen(this);
}

MainWindow::~MainWindow()
{
    m_game->setChangeListener({});
}

void MainWindow::buildMenuBar(const LanguageReader& texts)
{
    QMenuBar* bar = menuBar();

    m_gameMenu = bar->addMenu(LiteralMnemonicText(ToQt(texts.text("MenuTitleGame"))));
    m_newGameAction = addMenuItem(m_gameMenu, ToQt(texts.text("MenuNewGame")), NewGameItem);
    m_onlineAction = addMenuItem(m_gameMenu, ToQt(texts.text("onlinePlay", "Play online")) + QStringLiteral("..."),
                                 OnlineItem);
    m_gameMenu->addSeparator();
    m_exitAction = addMenuItem(m_gameMenu, ToQt(texts.text("MenuExit")), ExitItem);

    m_toolsMenu = bar->addMenu(LiteralMnemonicText(ToQt(texts.text("MenuTitleTools"))));
    m_optionsAction = addMenuItem(m_toolsMenu, ToQt(texts.text("MenuOptions")), OptionsItem);
    m_toolsMenu->addSeparator();
    m_languageMenu = m_toolsMenu->addMenu(QStringLiteral("Language"));
    m_languageActions[0] = addMenuItem(m_languageMenu, QStringLiteral("English"), FirstLanguageItem);
    m_languageActions[1] = addMenuItem(m_languageMenu, QStringLiteral("German"), FirstLanguageItem + 1);
    m_languageActions[2] = addMenuItem(m_languageMenu, QStringLiteral("Bulgarian"), FirstLanguageItem + 2);

    const QString helpTitle = ToQt(texts.text("MenuTitleHelp"));
    m_helpMenu = bar->addMenu(LiteralMnemonicText(helpTitle));
    m_rulesAction = addMenuItem(m_helpMenu, helpTitle, RulesItem);
    m_helpMenu->addSeparator();
    // Only a freshly built window shows the dots; a language switch sets the
    // bare text.
    m_aboutAction = addMenuItem(m_helpMenu, ToQt(texts.text("MenuAbout")) + QStringLiteral("..."), AboutItem);
}

QAction* MainWindow::addMenuItem(QMenu* menu, const QString& text, int item)
{
    QAction* action = menu->addAction(LiteralMnemonicText(text));
    action->setData(item);
    connect(action, &QAction::triggered, this, [this, item] { menuItemChosen(item); });
    return action;
}

void MainWindow::buildScoreList(QWidget* parent, const LanguageReader& texts)
{
    const int players = m_state.playerCount;
    m_scoreList = new ScoreListView(ScoreRowCount, 1 + players, parent);
    m_scoreList->setObjectName(QStringLiteral("ScoreList"));
    m_scoreList->setGeometry(5, 5, ListWidth, ListHeight);

    m_scoreList->setHorizontalHeaderItem(0, new QTableWidgetItem(QString()));
    m_scoreList->setColumnWidth(0, LabelColumnWidth);
    for (int player = 1; player <= players; ++player) {
        m_scoreList->setHorizontalHeaderItem(
            player, new QTableWidgetItem(ToQt(m_state.playerNames[player])));
        m_scoreList->setColumnWidth(player, PlayerColumnsWidth / players);
    }
    for (int row = 0; row < ScoreRowCount; ++row) {
        m_game->setRowLabel(row, texts.text(RowLabels[row].key, RowLabels[row].builtIn));
        for (int column = 0; column <= players; ++column) {
            auto* item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            m_scoreList->setItem(row, column, item);
        }
    }
    fitScoreListRows();
}

void MainWindow::fitScoreListRows()
{
    // The header and all fifteen rows show at once, without a scroll bar: the
    // rows share what the frame and the header leave. Each needs a line of
    // the list's font and the margins the style keeps around its text.
    QHeaderView* header = m_scoreList->horizontalHeader();
    const int inner = ListHeight - 2 * m_scoreList->frameWidth();
    const int textHeight = m_scoreList->fontMetrics().height();
    const int headerLeast = textHeight + m_scoreList->headerTextMargins();
    const int rowLeast = textHeight + m_scoreList->cellTextMargins();
    int headerHeight = qMax(header->sizeHint().height(), headerLeast);
    int rowHeight = (inner - headerHeight) / ScoreRowCount;
    if (rowHeight < rowLeast) {
        // A tall font: the header gives up whatever it has beyond its line.
        headerHeight = headerLeast;
        rowHeight = qMax(1, (inner - headerHeight) / ScoreRowCount);
    }
    header->setFixedHeight(headerHeight);
    QHeaderView* rows = m_scoreList->verticalHeader();
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(rowHeight);
    for (int row = 0; row < ScoreRowCount; ++row) {
        m_scoreList->setRowHeight(row, rowHeight);
    }
}

void MainWindow::fitWindowFont()
{
    // The list, the two buttons and the player label share the window's font,
    // chosen so that the row labels and the button texts show whole. Player
    // names are the players' own and are not made to fit: they end in "…".
    std::vector<ShownText> texts = {
        {m_rollButton, m_rollText},
        {m_holdAllButton, m_holdText, true},
    };
    const ScoreSheet& sheet = m_game->sheet();
    for (int row = 0; row < ScoreRowCount; ++row) {
        const QModelIndex index = m_scoreList->model()->index(row, 0);
        texts.push_back({m_scoreList, ToQt(sheet.cell(row, 0).text), false,
                         QSize(m_scoreList->textRoom(index), ListHeight)});
    }
    // The header and the fifteen rows share the list's height, each a line
    // of the font and the margins the style keeps around its text.
    const int inner = ListHeight - 2 * m_scoreList->frameWidth();
    const int margins =
        m_scoreList->headerTextMargins() + ScoreRowCount * m_scoreList->cellTextMargins();
    const int lineHeight = (inner - margins) / (ScoreRowCount + 1);

    const QFont font = FixedLayoutFont(texts, lineHeight);
    QWidget* central = centralWidget();
    if (central->font() != font || !central->testAttribute(Qt::WA_SetFont)) {
        central->setFont(font);
    }
    fitScoreListRows();
    ShowFittedText(m_rollButton, m_rollText);
    ShowFittedText(m_holdAllButton, m_holdText, true);
    SetAccessibleNameIfDifferent(m_rollButton, m_rollText);
    SetAccessibleNameIfDifferent(m_holdAllButton, m_holdText);
    ShowFittedText(m_playerLabel, ToQt(m_game->playerLabel()));
    ShowFittedText(m_handLabel, ToQt(m_game->handLabel()));
    m_scoreList->refreshToolTips();
}

SpokenTexts::Controls MainWindow::spokenControls() const
{
    return {m_scoreList, m_rollButton, m_holdAllButton, m_playerLabel, m_handLabel, m_dieButtons};
}

void MainWindow::showModel()
{
    if (m_online) {
        showRoom();
        return;
    }
    const TurnSequence& game = *m_game;
    const ScoreSheet& sheet = game.sheet();
    const int columns = qMin(sheet.columnCount(), m_scoreList->columnCount());
    for (int row = 0; row < ScoreRowCount; ++row) {
        for (int column = 0; column < columns; ++column) {
            const ScoreCell& cell = sheet.cell(row, column);
            showCell(m_scoreList->item(row, column), cell.text, cell.mark);
        }
    }
    setEnabledIfDifferent(m_scoreList, game.scoreListEnabled());
    setEnabledIfDifferent(m_rollButton, game.rollEnabled());
    setEnabledIfDifferent(m_holdAllButton, game.holdAllEnabled());
    setCheckedIfDifferent(m_holdAllButton, game.holdAllPressed());
    ShowFittedText(m_playerLabel, ToQt(game.playerLabel()));
    ShowFittedText(m_handLabel, ToQt(game.handLabel()));

    const Dice& dice = game.dice();
    for (int die = 1; die <= Dice::Count; ++die) {
        QPushButton* button = m_dieButtons[die - 1];
        const QString face = ToQt(dice.face(die));
        if (button->text() != face) {
            button->setText(face);
        }
        setCheckedIfDifferent(button, dice.isHeld(die));
    }
    m_spoken.show(spokenControls(), game);
}

template <typename Step> void MainWindow::runStep(Step step)
{
    if (m_busy) {
        return;
    }
    m_busy = true;
    step();
    m_busy = false;
    // A step may end without a change; the buttons flipped their own state on
    // the press and must show the model again.
    showModel();
    if (m_closePending) {
        m_closePending = false;
        close();
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_busy) {
        event->ignore();
        m_closePending = true;
        return;
    }
    event->accept();
    emit closed();
}

void MainWindow::menuItemChosen(int item)
{
    // A menu item that arrives while a game step is still running would act on
    // a game halfway through its hand-over, and a new game would delete the
    // window under the step; it is dropped.
    if (m_busy) {
        return;
    }
    switch (item) {
    case NewGameItem:
        confirmNewGame();
        return;
    case ExitItem:
        exitGame();
        return;
    case RulesItem:
        openRules();
        return;
    case AboutItem:
        showAbout();
        return;
    case OptionsItem:
        showOptions();
        return;
    case OnlineItem:
        askForOnlineRoom();
        return;
    default:
        if (item >= FirstLanguageItem && item < FirstLanguageItem + LanguageItemCount) {
            switchLanguage(item - FirstLanguageItem);
        }
        return;
    }
}

void MainWindow::confirmNewGame()
{
    // The room's creator starts the room's next game once one has ended;
    // anywhere else, New game leaves the room for a new local game.
    if (m_online && m_online->session.mayStartNewGame()) {
        sendMove(m_online->session.newGame());
        return;
    }
    std::string question;
    std::string caption;
    {
        LanguageReader texts(m_store, m_state.languageFile);
        question = texts.text("NewGameDesc");
        caption = texts.text("NewGame");
    }
    bool confirmed = false;
    {
        QMessageBox box(QMessageBox::NoIcon, LiteralTitle(ToQt(caption)), ToQt(question),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setTextFormat(Qt::PlainText);
        // No, Escape and the close box all leave the game as it is.
        confirmed = box.exec() == QMessageBox::Yes;
    }
    if (confirmed) {
        emit newGameChosen();
    }
}

void MainWindow::exitGame()
{
    // The same way out as the close box, without a question: the run ends and
    // the program shuts down.
    close();
}

void MainWindow::showOptions()
{
    // The dialog disables this window while it is open and enables it again
    // on every way out; the window then takes the keyboard back.
    RunOptionsDialog(this, m_state.settings, m_store, m_state.languageFile);
    activateWindow();
}

void MainWindow::openRules()
{
    // The system's program for the document opens it on its own; where none
    // can, the game shows the document itself, under the text of the menu
    // item that asked for it. A missing document is left alone.
    std::string caption;
    {
        LanguageReader texts(m_store, m_state.languageFile);
        caption = texts.text("MenuTitleHelp");
    }
    OpenRulesDocument(this, QDir::current().filePath(QLatin1String(RulesFileName)),
                      caption.empty() ? QStringLiteral("Tumblevale") : ToQt(caption));
}

void MainWindow::showAbout()
{
    std::string about;
    QStringList lines;
    {
        LanguageReader texts(m_store, m_state.languageFile);
        about = texts.text("MenuAbout");
        for (const BuiltInText& line : AboutLines) {
            lines << ToQt(texts.text(line.key, line.builtIn));
        }
    }
    QMessageBox box(QMessageBox::NoIcon, LiteralTitle(ToQt(about) + QStringLiteral(" Tumblevale")),
                    lines.join(QLatin1Char('\n')), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void MainWindow::switchLanguage(int entry)
{
    m_state.languageFile = m_state.languageList[static_cast<std::size_t>(entry)];
    {
        // Every text of the switch comes from one reading of the new file. A
        // missing key blanks its text: the English row names of a fresh window
        // are not used here.
        LanguageReader texts(m_store, m_state.languageFile);
        QMenuBar* bar = menuBar();
        bar->hide();
        m_gameMenu->setTitle(LiteralMnemonicText(ToQt(texts.text("MenuTitleGame"))));
        m_newGameAction->setText(LiteralMnemonicText(ToQt(texts.text("MenuNewGame"))));
        m_onlineAction->setText(LiteralMnemonicText(ToQt(texts.text("onlinePlay", "Play online"))));
        m_exitAction->setText(LiteralMnemonicText(ToQt(texts.text("MenuExit"))));
        m_toolsMenu->setTitle(LiteralMnemonicText(ToQt(texts.text("MenuTitleTools"))));
        m_optionsAction->setText(LiteralMnemonicText(ToQt(texts.text("MenuOptions"))));
        const QString helpTitle = LiteralMnemonicText(ToQt(texts.text("MenuTitleHelp")));
        m_helpMenu->setTitle(helpTitle);
        m_rulesAction->setText(helpTitle);
        m_aboutAction->setText(LiteralMnemonicText(ToQt(texts.text("MenuAbout"))));

        m_rollText = ToQt(texts.text("roll"));
        m_holdText = ToQt(texts.text("hold"));
        setWindowTitle(LiteralTitle(ToQt(texts.text("Title", "Tumblevale"))));
        bar->show();

        for (int row = 0; row < ScoreRowCount; ++row) {
            m_game->setRowLabel(row, texts.text(RowLabels[row].key));
        }
        m_spoken.readWords(texts);
    }
    // The new texts may need another size of the window's font.
    fitWindowFont();
    // Everything a screen reader speaks follows the new language at once.
    m_spoken.describeControls(spokenControls());
    m_spoken.show(spokenControls(), *m_game);
    // The room's texts too.
    if (m_online) {
        showRoom();
    }
    // The next start uses this language too.
    SaveLanguage(m_store, m_state.languageFile);
    // Yes, No and OK of the message boxes follow the game's language.
    installStandardButtonLanguage(m_state.languageFile);
}

void MainWindow::askForOnlineRoom()
{
    const OnlineSeat stored = ReadOnlineSeat(m_store);
    QString link;
    std::string socketUrl;
    if (!stored.room.empty() && ParseServerAddress(stored.server, socketUrl)) {
        link = ToQt(RoomLink(socketUrl, stored.room));
    }
    const std::string name = stored.name.empty() ? m_state.playerNames[1] : stored.name;
    OnlineRequest request;
    {
        OnlineDialog dialog(m_store, m_state.languageFile, ToQt(name), link, ToQt(stored.server), this);
        if (dialog.exec() != QDialog::Accepted) {
            return;
        }
        request = dialog.request();
    }
    playOnline(request);
}

bool MainWindow::playOnline(const OnlineRequest& request)
{
    std::string key;
    std::string socketUrl;
    std::string name;
    std::optional<OnlineSession> session;
    const std::string address = request.address.toStdString();
    if (request.kind == OnlineRequest::Kind::Join) {
        RoomAddress room;
        if (!ParseRoomLink(address, room)) {
            key = "onlineBadLink";
        } else {
            // The seat kept from an earlier visit of this room is taken back.
            const OnlineSeat stored = ReadOnlineSeat(m_store);
            std::string storedUrl;
            if (stored.room == room.room && !stored.token.empty() && ParseServerAddress(stored.server, storedUrl) &&
                storedUrl == room.socketUrl) {
                name = stored.name;
                session = OnlineSession::resume(room.socketUrl, room.room, stored.token);
            } else if (!CleanName(request.name.toStdString(), name)) {
                key = "refusedBadName";
            } else {
                session = OnlineSession::join(room.socketUrl, room.room, name);
            }
            socketUrl = room.socketUrl;
        }
    } else if (!ParseServerAddress(address, socketUrl)) {
        key = "onlineBadServer";
    } else if (!CleanName(request.name.toStdString(), name)) {
        key = "refusedBadName";
    } else {
        session = OnlineSession::create(socketUrl, name,
                                        std::clamp(request.seats, MinRoomSeats, MaxRoomSeats));
    }
    if (!session) {
        LanguageReader texts(m_store, m_state.languageFile);
        showOnlineMessage(ToQt(texts.text(key)));
        return false;
    }

    // A room in play is left for the new one.
    if (m_online) {
        leaveOnline();
    }
    m_online = std::make_unique<OnlineRoom>(std::move(*session));
    m_online->name = name;
    const std::string link = RoomLink(socketUrl, "");
    m_online->server = link.substr(0, link.find('?'));
    m_online->connection.reset(new OnlineConnection(QUrl(ToQt(m_online->session.connectionUrl()))));
    OnlineConnection* connection = m_online->connection.get();
    connect(connection, &OnlineConnection::opened, this, [this] {
        m_online->everOpened = true;
        m_online->connection->send(m_online->session.greeting());
    });
    connect(connection, &OnlineConnection::received, this, &MainWindow::onlineMessageReceived);
    connect(connection, &OnlineConnection::lost, this, [this](bool wasOpen, int) { onlineLost(wasOpen); });
    {
        LanguageReader texts(m_store, m_state.languageFile);
        m_onlineStatus = ToQt(texts.text("onlineConnecting"));
    }
    m_onlineLabel->show();
    showRoom();
    connection->open();
    return true;
}

void MainWindow::leaveOnline()
{
    if (!m_online) {
        return;
    }
    m_online.reset();
    m_onlineStatus.clear();
    m_onlineLabel->clear();
    m_onlineLabel->hide();
    // The local game's players and dice come back as they were.
    std::vector<std::string> names;
    for (int player = 1; player <= m_state.playerCount; ++player) {
        names.push_back(m_state.playerNames[player]);
    }
    showScoreColumns(names);
    for (QPushButton* button : m_dieButtons) {
        button->setEnabled(true);
    }
    showModel();
}

const OnlineSession* MainWindow::onlineSession() const
{
    return m_online ? &m_online->session : nullptr;
}

OnlineConnection* MainWindow::onlineConnection() const
{
    return m_online ? m_online->connection.get() : nullptr;
}

void MainWindow::onlineMessageReceived(const std::string& text)
{
    OnlineSession& session = m_online->session;
    const OnlineSession::Outcome outcome = session.receive(text);
    switch (outcome) {
    case OnlineSession::Outcome::Nothing:
        return;
    case OnlineSession::Outcome::Joined:
        SaveOnlineSeat(m_store, {m_online->server, session.room(), session.token(), m_online->name});
        m_onlineStatus.clear();
        m_online->connection->settled();
        if (session.wantsRoomConnection()) {
            // A created room: its seat is taken back at once on a connection
            // that names the room, as every later one will.
            session.connectionLost();
            m_online->connection->reopen(QUrl(ToQt(session.connectionUrl())));
        }
        break;
    case OnlineSession::Outcome::Changed:
        m_onlineStatus.clear();
        // Every roll in the room sounds here by this game's own option, as
        // a roll of the local game does.
        if (session.state().rollSeat > 0 && m_state.settings.sound == 0) {
            m_host.playRollSound();
        }
        break;
    case OnlineSession::Outcome::Refused: {
        LanguageReader texts(m_store, m_state.languageFile);
        m_onlineStatus = ToQt(texts.text(RefusalTextKey(session.refusal())));
        break;
    }
    case OnlineSession::Outcome::Elsewhere:
        // The room is on its way to another server: this connection gives
        // way, and the next one follows after the growing pause.
        m_online->connection->retryLater();
        {
            LanguageReader texts(m_store, m_state.languageFile);
            m_onlineStatus = ToQt(texts.text(RefusalTextKey(session.refusal())));
        }
        break;
    case OnlineSession::Outcome::EntryRefused: {
        // A seat the room no longer knows is forgotten, so that the link
        // takes a new seat next time.
        const Reason reason = session.refusal();
        if (reason == Reason::NoRoom || reason == Reason::BadToken) {
            OnlineSeat stored = ReadOnlineSeat(m_store);
            if (stored.room == session.room() && !stored.token.empty()) {
                stored.token.clear();
                SaveOnlineSeat(m_store, stored);
            }
        }
        QString message;
        {
            LanguageReader texts(m_store, m_state.languageFile);
            message = ToQt(texts.text(RefusalTextKey(reason)));
        }
        leaveOnline();
        showOnlineMessage(message);
        return;
    }
    }
    showRoom();
    const RoomState& state = session.state();
    if (session.hasState() && state.ended && m_online->announcedGame != state.game) {
        m_online->announcedGame = state.game;
        showOnlineMessage(ToQt(ResultAnnouncement(state, m_texts)));
    }
}

void MainWindow::onlineLost(bool wasOpen)
{
    (void)wasOpen;
    m_online->session.connectionLost();
    QString message;
    {
        LanguageReader texts(m_store, m_state.languageFile);
        if (!m_online->everOpened) {
            message = ToQt(texts.text("onlineUnreachable"));
        } else {
            m_onlineStatus = ToQt(texts.text("onlineLost"));
        }
    }
    if (!message.isEmpty()) {
        // A server that never answered is not tried again and again.
        leaveOnline();
        showOnlineMessage(message);
        return;
    }
    showRoom();
}

void MainWindow::showScoreColumns(const std::vector<std::string>& names)
{
    const int players = static_cast<int>(names.size());
    if (m_scoreList->columnCount() != 1 + players) {
        m_scoreList->setColumnCount(1 + players);
        for (int player = 1; player <= players; ++player) {
            m_scoreList->setColumnWidth(player, PlayerColumnsWidth / players);
            for (int row = 0; row < ScoreRowCount; ++row) {
                if (m_scoreList->item(row, player) == nullptr) {
                    auto* item = new QTableWidgetItem;
                    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                    m_scoreList->setItem(row, player, item);
                }
            }
        }
    }
    for (int player = 1; player <= players; ++player) {
        const QString name = ToQt(names[static_cast<std::size_t>(player - 1)]);
        QTableWidgetItem* header = m_scoreList->horizontalHeaderItem(player);
        if (header == nullptr) {
            m_scoreList->setHorizontalHeaderItem(player, new QTableWidgetItem(name));
        } else if (header->text() != name) {
            header->setText(name);
        }
    }
    m_scoreList->refreshToolTips();
}

void MainWindow::showRoom()
{
    const OnlineSession& session = m_online->session;
    const bool shown = session.hasState() && session.seated();
    const RoomState& state = session.state();
    const bool mine = session.myTurn() && session.seated();

    std::string awayText, standIn, computerName, strongerName, invite, waitFor, yourTurn, creatorStarts, hand;
    {
        LanguageReader texts(m_store, m_state.languageFile);
        awayText = texts.text("onlineAway");
        standIn = texts.text("onlineStandIn");
        computerName = texts.text("onlineComputer");
        strongerName = texts.text("onlineStronger");
        invite = texts.text("onlineInvite");
        waitFor = texts.text("onlineWaitFor");
        yourTurn = texts.text("onlineYourTurn");
        creatorStarts = texts.text("onlineCreatorStarts");
        if (shown && state.hand >= 0) {
            hand = texts.text(HandNameKey(state.hand));
        }
    }

    // A seat's name: the computer's own seats are named in the window's
    // language, and a free seat has no name yet.
    const auto seatName = [&](const RoomSeat& seat) {
        if (!seat.name.empty() || seat.computer == 0) {
            return seat.name;
        }
        return seat.computer == 2 ? strongerName : computerName;
    };

    if (session.hasState()) {
        std::vector<std::string> names;
        for (const RoomSeat& seat : state.seats) {
            names.push_back(seat.name);
        }
        showScoreColumns(names);
        // The computer's own column is headed by its name where the column
        // has room for it, else by the shorter name of either level; a
        // column too narrow for both stays without a name, and the player
        // label names the computer on its turn.
        const QFontMetrics metrics = m_scoreList->horizontalHeader()->fontMetrics();
        bool renamed = false;
        for (int seat = 1; seat <= state.seatCount(); ++seat) {
            const RoomSeat& entry = state.seats[static_cast<std::size_t>(seat - 1)];
            if (!entry.name.empty() || entry.computer == 0) {
                continue;
            }
            const int room = m_scoreList->headerTextRoom(seat);
            QString name;
            for (const std::string& candidate : {seatName(entry), computerName}) {
                if (name.isEmpty() && metrics.size(0, ToQt(candidate)).width() <= room) {
                    name = ToQt(candidate);
                }
            }
            QTableWidgetItem* header = m_scoreList->horizontalHeaderItem(seat);
            if (header->text() != name) {
                header->setText(name);
                renamed = true;
            }
        }
        if (renamed) {
            m_scoreList->refreshToolTips();
        }
        const ScoreSheet& labels = m_game->sheet();
        for (int row = 0; row < ScoreRowCount; ++row) {
            for (int column = 0; column <= state.seatCount(); ++column) {
                QTableWidgetItem* item = m_scoreList->item(row, column);
                if (column == 0) {
                    showCell(item, labels.cell(row, 0).text, labels.cell(row, 0).mark);
                } else {
                    const RoomCell& cell =
                        state.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column - 1)];
                    showCell(item, cell.text, cell.mark);
                }
            }
        }
    }
    // Only the player whose turn it is, holding a live connection, may act.
    setEnabledIfDifferent(m_scoreList, mine && state.scoreListEnabled);
    setEnabledIfDifferent(m_rollButton, mine && state.rollEnabled);
    setEnabledIfDifferent(m_holdAllButton, mine && state.holdAllEnabled);
    setCheckedIfDifferent(m_holdAllButton, shown && state.holdAllPressed);
    for (int die = 1; die <= Dice::Count; ++die) {
        QPushButton* button = m_dieButtons[die - 1];
        const QString face = shown ? ToQt(state.faces[static_cast<std::size_t>(die - 1)]) : QString();
        if (button->text() != face) {
            button->setText(face);
        }
        setCheckedIfDifferent(button, shown && state.held[static_cast<std::size_t>(die - 1)]);
        setEnabledIfDifferent(button, mine);
    }
    const bool running = shown && state.started && !state.ended;
    const std::string current = running && state.currentPlayer > 0
                                    ? seatName(state.seats[static_cast<std::size_t>(state.currentPlayer - 1)])
                                    : std::string();
    ShowFittedText(m_playerLabel, ToQt(current));
    ShowFittedText(m_handLabel, ToQt(hand));

    // While seats are free, the link to send to the other players; then
    // who is away, and one line of status.
    QStringList lines;
    if (shown && !state.started && m_onlineStatus.isEmpty()) {
        lines << ToQt(invite) << ToQt(RoomLink(session.socketUrl(), session.room()));
    } else {
        // Who is away, and whose seat the computer plays for them.
        QStringList away;
        for (int seat = 1; seat <= state.seatCount(); ++seat) {
            const RoomSeat& entry = state.seats[static_cast<std::size_t>(seat - 1)];
            if (entry.name.empty()) {
                continue;
            }
            QStringList flags;
            if (seat != session.seat() && !entry.connected) {
                flags << ToQt(awayText);
            }
            if (entry.computer != 0) {
                flags << ToQt(standIn);
            }
            if (!flags.isEmpty()) {
                away << QStringLiteral("%1 (%2)").arg(ToQt(entry.name), flags.join(QStringLiteral(", ")));
            }
        }
        if (!away.isEmpty()) {
            lines << away.join(QStringLiteral(", "));
        }
        QString status = m_onlineStatus;
        if (status.isEmpty() && shown) {
            if (state.ended) {
                status = session.creator() ? QString() : ToQt(creatorStarts);
            } else if (mine) {
                status = ToQt(yourTurn);
            } else {
                // Nobody waits while the computer plays an absent player's
                // seat.
                const RoomSeat& playing = state.seats[static_cast<std::size_t>(state.currentPlayer - 1)];
                if (!playing.connected && playing.computer == 0) {
                    status = ToQt(waitFor) + QLatin1Char(' ') + ToQt(current);
                }
            }
        }
        if (!status.isEmpty()) {
            lines << status;
        }
    }
    const QString label = lines.join(QLatin1Char('\n'));
    if (m_onlineLabel->text() != label) {
        m_onlineLabel->setText(label);
    }
}

void MainWindow::showOnlineMessage(const QString& text)
{
    QString title;
    {
        LanguageReader texts(m_store, m_state.languageFile);
        title = ToQt(texts.text("onlinePlay", "Play online"));
    }
    // The box does not hold up the connection: the room goes on behind it.
    auto* box = new QMessageBox(QMessageBox::NoIcon, LiteralTitle(title), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("OnlineMessage"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    emit onlineMessageShown(text);
}

void MainWindow::sendMove(const std::string& message)
{
    if (m_online && m_online->connection) {
        m_online->connection->send(message);
    }
    // The buttons flipped their own state on the press; they show the room
    // until the server's answer changes it.
    showRoom();
}
