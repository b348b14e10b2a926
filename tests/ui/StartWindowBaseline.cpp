// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The yardstick of the start-up measurement: the least a Qt program needs to
// show a window like the game's start window, with the same two picture
// buttons decoded by Qt itself. It ends with exit code 0 when closed.

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    window.setWindowTitle(QStringLiteral("Game mode"));
    window.resize(405, 75);
    const char* pictures[] = {"pvp_0.jpg", "pvc_0.jpg"};
    for (int i = 0; i < 2; ++i) {
        auto* button = new QPushButton(&window);
        button->setGeometry(10 + 200 * i, 10, 185, 40);
        const QImage picture(QString::fromLatin1(pictures[i]));
        button->setIcon(QIcon(QPixmap::fromImage(picture)));
        button->setIconSize(picture.size());
    }
    window.show();
    return application.exec();
}
