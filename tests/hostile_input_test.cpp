// Hostile input on the real dialog while the real audio worker renders on a
// virtual device in its own thread: random text typed and pasted into every
// field, random pointer moves and presses on and off the pad, random clicks.
// Nothing may crash, every stored value stays in its range, and what the panel
// shows after a repaint reads back to what is stored. Under ThreadSanitizer this
// is also the check of the two threads sharing the voice table.

#include <QClipboard>
#include <QGuiApplication>

#include <atomic>
#include <random>
#include <thread>

#include "platform/core/message_queue.h"
#include "tests/audio_worker_watch.h"
#include "tests/main_window_fixture.h"
#include "window/number_text.h"

namespace {

class HostileInputTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        audioWindow = platform::registerWindow(nullptr, nullptr);  // the worker's close requests go here
        worker.install();
        ASSERT_TRUE(startAudio(audioWindow));
        worker.waitForWaits(1);
        device = std::thread([this] {
            while (!stopDevice) worker.runClock(*clock, 5);
        });
    }
    void TearDown() override
    {
        stopDevice = true;
        device.join();
        worker.stop(audioWindow);
        platform::unregisterWindow(audioWindow);
        MainWindowTest::TearDown();
    }

    void expectInRange(const char* after)
    {
        for (int v = 0; v < kVoiceCount; ++v) {
            const double depth = voiceTable[v].depth, volume = voiceTable[v].volume;
            ASSERT_TRUE(depth >= 0.0 && depth <= Voice::kMaxDepth) << "voice " << v + 1 << " depth " << depth << " after " << after;
            ASSERT_TRUE(volume >= 0.0 && volume <= Voice::kMaxVolume) << "voice " << v + 1 << " volume " << volume << " after " << after;
        }
    }

    platform::VirtualClockOutput* clock = nullptr;
    VirtualClockDevice virtualDevice{clock};
    HWND audioWindow = nullptr;
    AudioWorkerWatch worker;
    std::thread device;
    std::atomic<bool> stopDevice{false};
};

// Text as a keyboard can type it: printable ASCII, letters beyond it, controls.
QString randomText(std::mt19937& random, int length)
{
    static const QString extra = QString::fromUtf8("éüßø€ＭＳゴシック\t\n ");
    QString text;
    for (int i = 0; i < length; ++i) {
        if (random() % 8 == 0)
            text += extra[static_cast<int>(random() % extra.size())];
        else
            text += QChar(static_cast<char16_t>(0x20 + random() % 95));
    }
    return text;
}

// Types as the keyboard would, characters beyond ASCII included.
void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c == u'\t') {
            QTest::keyClick(widget, Qt::Key_Tab);
        } else if (c == u'\n') {
            QTest::keyClick(widget, Qt::Key_Return);
        } else if (c.unicode() < 0x80) {
            QTest::keyClick(widget, static_cast<char>(c.unicode()));
        } else {
            QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

TEST_F(HostileInputTest, NothingBreaksAndEveryValueStaysInRange)
{
    std::mt19937 random(1214);
    const int fields[] = {kDepthField[0],  kDepthField[1],  kDepthField[2],
                          kVolumeField[0], kVolumeField[1], kVolumeField[2]};
    const int clickable[] = {kToneCheckBox[0], kToneCheckBox[1], kToneCheckBox[2],
                             kDepthDown2,      kDepthUp2,        kDepthDown3,      kDepthUp3,
                             kVolumeDown1,     kVolumeUp1,       kVolumeDown2,     kVolumeUp2,
                             kVolumeDown3,     kVolumeUp3};
    for (int round = 0; round < 400; ++round) {
        switch (random() % 6) {
        case 0: {  // type, sometimes a long run, into any field
            QWidget* edit = control(fields[random() % std::size(fields)]);
            QTest::mouseClick(edit, Qt::LeftButton);
            typeText(edit, randomText(random, random() % 4 == 0 ? 60 : 6));
            break;
        }
        case 1: {  // paste far more than the field reads
            QWidget* edit = control(fields[random() % std::size(fields)]);
            QGuiApplication::clipboard()->setText(randomText(random, 300));
            QTest::mouseClick(edit, Qt::LeftButton);
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            break;
        }
        case 2: {  // move anywhere, the window's outside included
            const QPoint to(static_cast<int>(random() % 800) - 100, static_cast<int>(random() % 600) - 100);
            QTest::mouseMove(dialog(), to);
            break;
        }
        case 3: {
            const QPoint at(static_cast<int>(random() % 638), static_cast<int>(random() % 451));
            if (random() % 2)
                QTest::mousePress(dialog(), Qt::LeftButton, {}, at);
            else
                QTest::mouseRelease(dialog(), Qt::LeftButton, {}, at);
            break;
        }
        case 4:
            QTest::mouseClick(control(clickable[random() % std::size(clickable)]), Qt::LeftButton);
            break;
        default:
            tickCount = static_cast<int8_t>(random());
            PostMessageA(mainWindow, WM_PAINT, 0, 0);
            break;
        }
        dispatchAll();
        expectInRange("a random step");
        if (HasFatalFailure()) return;
    }

    PostMessageA(mainWindow, WM_PAINT, 0, 0);
    dispatchAll();
    expectInRange("the last repaint");
    EXPECT_EQ(fieldText(kDepthField[0]), "1.00");
    EXPECT_EQ(voiceTable[0].depth, 1.0);
    for (int v = 0; v < kVoiceCount; ++v) {
        const std::string volume = fieldText(kVolumeField[v]);
        EXPECT_EQ(scanDecimal(volume.c_str()), voiceTable[v].volume.load()) << volume;
        EXPECT_EQ(formatFixed2(voiceTable[v].volume), volume);
        if (v == 0) continue;
        const std::string depth = fieldText(kDepthField[v]);
        EXPECT_EQ(scanDecimal(depth.c_str()), voiceTable[v].depth.load()) << depth;
        EXPECT_EQ(formatFixed2(voiceTable[v].depth), depth);
    }
}

}  // namespace
