// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// What the windows refuse to take from damaged files: texts of megabytes, and
// pictures that are no plain file.

#include "TempDirectory.h"
#include "ui/JpegImage.h"
#include "ui/WidgetHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(ShownTexts, TextWithinTheLimitIsShownWhole)
{
    const std::string text = std::string(MaxShownTextBytes - 2, 'a') + "\xC3\xA4"; // ends in "ä"
    EXPECT_EQ(ToQt(text), QString(MaxShownTextBytes - 2, QLatin1Char('a')) + QChar(0xE4));
    EXPECT_EQ(ToQt("<b>Ann</b> & [*]"), QStringLiteral("<b>Ann</b> & [*]"));
}

TEST(ShownTexts, LongerTextIsCutBeforeTheCharacterThatCrossesTheLimit)
{
    struct Case
    {
        const char* what;
        std::string character; // repeated far beyond the limit
    };
    for (const Case& c : {Case{"ASCII", "a"}, Case{"two bytes", "\xD0\x96"},
                          Case{"three bytes", "\xE2\x82\xAC"}, Case{"four bytes", "\xF0\x9F\x8E\xB2"}}) {
        SCOPED_TRACE(c.what);
        std::string text;
        while (text.size() < (4u << 20)) {
            text += c.character;
        }
        const QString shown = ToQt(text);
        const QByteArray back = shown.toUtf8();
        EXPECT_LE(static_cast<std::size_t>(back.size()), MaxShownTextBytes);
        EXPECT_GT(static_cast<std::size_t>(back.size()), MaxShownTextBytes - c.character.size());
        EXPECT_EQ(back.size() % static_cast<qsizetype>(c.character.size()), 0)
            << "only whole characters";
        EXPECT_FALSE(shown.contains(QChar::ReplacementCharacter));
    }
}

class PictureFileTest : public TempDirectoryTest
{
};

TEST_F(PictureFileTest, PipeInPlaceOfThePictureGivesNoPictureWithoutWaiting)
{
    ASSERT_EQ(::mkfifo(path("pvp_0.jpg").c_str(), 0600), 0);

    // Should the load wait for a writer, one comes after a while and closes
    // the pipe again at once, so that the test ends either way.
    std::mutex mutex;
    std::condition_variable loaded;
    bool done = false;
    std::atomic<bool> neededAWriter{false};
    std::thread writer([&] {
        std::unique_lock lock(mutex);
        if (!loaded.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) {
            neededAWriter = true;
            const int fd = ::open(path("pvp_0.jpg").c_str(), O_WRONLY);
            if (fd >= 0) {
                ::close(fd);
            }
        }
    });

    const QImage picture = LoadJpegImage(QString::fromStdString(path("pvp_0.jpg")));
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    loaded.notify_one();
    writer.join();

    EXPECT_TRUE(picture.isNull());
    EXPECT_FALSE(neededAWriter) << "the load waited for someone to write into the pipe";
}

TEST_F(PictureFileTest, DeviceInPlaceOfThePictureGivesNoPicture)
{
    // /dev/zero would hand out as many bytes as were asked for.
    std::filesystem::create_symlink("/dev/zero", path("pvc_0.jpg"));
    EXPECT_TRUE(LoadJpegImage(QString::fromStdString(path("pvc_0.jpg"))).isNull());
}

} // namespace
