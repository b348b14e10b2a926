// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>

// Stands in for the desktop's document opener, xdg-open: a script of that
// name in a folder put first on PATH for the life of this object. It writes
// each argument it gets to a record file and ends with the exit code it is
// given, so that nothing is really launched and the game's answer to each
// outcome can be seen. With installed false the folder holds no opener at
// all, and PATH holds nothing else, as on a system without one.
class FakeDocumentOpener
{
public:
    FakeDocumentOpener(const std::filesystem::path& folder, int exitCode, bool installed = true)
        : m_record(QString::fromStdString((folder / "opened.txt").string())),
          m_oldPath(qgetenv("PATH"))
    {
        const std::filesystem::path bin = folder / "opener-bin";
        std::filesystem::create_directories(bin);
        if (installed) {
            const std::filesystem::path script = bin / "xdg-open";
            std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >>'" << m_record.toStdString()
                                  << "'\nexit " << exitCode << "\n";
            std::filesystem::permissions(script, std::filesystem::perms::owner_all);
            qputenv("PATH", QByteArray::fromStdString(bin.string()) + ':' + m_oldPath);
        } else {
            qputenv("PATH", QByteArray::fromStdString(bin.string()));
        }
    }
    ~FakeDocumentOpener() { qputenv("PATH", m_oldPath); }
    FakeDocumentOpener(const FakeDocumentOpener&) = delete;
    FakeDocumentOpener& operator=(const FakeDocumentOpener&) = delete;

    // The arguments of every start so far, one a line.
    QStringList opened() const
    {
        QFile file(m_record);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Waits until no opener the game started is running or waiting to be
    // looked at; false when one is still there after five seconds.
    static bool waitUntilDone()
    {
        return QTest::qWaitFor(
            [] { return !QCoreApplication::instance()->findChild<QProcess*>(QStringLiteral("RulesOpener")); },
            5000);
    }

private:
    QString m_record;
    QByteArray m_oldPath;
};
