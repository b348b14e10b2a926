// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/QtGameHost.h"

#include "ui/RollSound.h"
#include "ui/WidgetHelpers.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

QtGameHost::QtGameHost(const QString& soundFile)
{
    const QFileInfo file(soundFile);
    // A missing file leaves the game silent; the sound object is not even
    // created, which also spares the audio output when there is nothing to play.
    if (file.isFile() && file.isReadable()) {
        m_sound = std::make_unique<RollSound>(file.absoluteFilePath());
    }
}

QtGameHost::~QtGameHost() = default;

bool QtGameHost::soundLoaded() const
{
    return m_sound && m_sound->loaded();
}

void QtGameHost::playRollSound()
{
    if (soundLoaded()) {
        m_sound->play();
    }
}

void QtGameHost::pause(int milliseconds)
{
    if (milliseconds <= 0) {
        return;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(milliseconds);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void QtGameHost::announce(const std::string& message)
{
    QMessageBox box(QMessageBox::NoIcon, LiteralTitle(QString()), ToQt(message), QMessageBox::Ok,
                    m_window);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
