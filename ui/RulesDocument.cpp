// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/RulesDocument.h"

#include "ui/WidgetHelpers.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int WindowWidth = 640;
constexpr int WindowHeight = 480;

// The document's text: UTF-8, with or without the byte-order mark; bytes that
// are no UTF-8 show as replacement characters. Only the first
// MaxRulesDocumentBytes are read, so a huge file cannot hold the game up.
QString readDocument(const QString& filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArray bytes = file.read(MaxRulesDocumentBytes);
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
    }
    return QString::fromUtf8(bytes);
}

// Shows the document in a window of the game's own: read-only, plain text,
// in a fixed-pitch font, since a text document lines up its columns and
// underlines with blanks. One such window per owner; choosing Rules again
// reads the document anew into it and brings it to the front.
void showRulesWindow(QWidget* owner, const QString& filePath, const QString& caption)
{
    QWidget* window = owner ? owner->findChild<QWidget*>(QStringLiteral("RulesWindow"),
                                                         Qt::FindDirectChildrenOnly)
                            : nullptr;
    QPlainTextEdit* text = nullptr;
    if (window) {
        text = window->findChild<QPlainTextEdit*>(QStringLiteral("RulesText"));
    } else {
        window = new QWidget(owner, Qt::Window);
        window->setObjectName(QStringLiteral("RulesWindow"));
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->resize(WindowWidth, WindowHeight);

        text = new QPlainTextEdit(window);
        text->setObjectName(QStringLiteral("RulesText"));
        text->setReadOnly(true);
        text->setLineWrapMode(QPlainTextEdit::NoWrap);
        text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
        QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QWidget::close);

        auto* layout = new QVBoxLayout(window);
        layout->addWidget(text);
        layout->addWidget(buttons);
        CentreOnScreen(window);
    }
    window->setWindowTitle(LiteralTitle(caption));
    text->setAccessibleName(caption);
    text->setPlainText(readDocument(filePath));
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

void OpenRulesDocument(QWidget* owner, const QString& filePath, const QString& caption)
{
    const QFileInfo document(filePath);
    // A missing document, or something in its place that is no plain file (a
    // folder, a pipe), is left alone.
    if (!document.isFile()) {
        return;
    }
    const QString path = document.absoluteFilePath();
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // xdg-open hands the file to the program the desktop associates with its
    // type and tells by its exit code whether one could open it (3: no tool
    // to open it, 4: the opening failed). It is watched without waiting for
    // it; some desktops keep it running as long as the program it started.
    // Its parent is the application, so a new game, which replaces the
    // window, does not cut it short.
    auto* opener = new QProcess(QCoreApplication::instance());
    opener->setObjectName(QStringLiteral("RulesOpener"));
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({path});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    const QPointer<QWidget> guardedOwner(owner);
    QObject::connect(opener, &QProcess::errorOccurred, opener,
                     [opener, guardedOwner, path, caption](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart) {
                             return;
                         }
                         if (guardedOwner) {
                             showRulesWindow(guardedOwner, path, caption);
                         }
                         opener->deleteLater();
                     });
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, guardedOwner, path, caption](int exitCode, QProcess::ExitStatus status) {
                         if (status == QProcess::NormalExit && exitCode != 0 && guardedOwner) {
                             showRulesWindow(guardedOwner, path, caption);
                         }
                         opener->deleteLater();
                     });
    opener->start(QIODevice::NotOpen);
#else
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        showRulesWindow(owner, path, caption);
    }
#endif
}
