#pragma once
// The program's real main window, created as start-up creates it, on Qt's
// offscreen platform; messages are dispatched by the test, never waited for.

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "platform/api/entry.h"
#include "platform/qt/backend.h"
#include "tests/voice_fixture.h"
#include "window/panel_events.h"
#include "window/resource_ids.h"

class MainWindowTest : public VoiceTableTest {
protected:
    void SetUp() override
    {
        VoiceTableTest::SetUp();
        lastPaintTick = 0;
        ASSERT_TRUE(createMainWindow(&programResources));
        // Ticks come from the test alone, so that the repaint throttle is exact.
        KillTimer(mainWindow, kTickTimer);
        dispatchAll();  // the first paint
    }
    void TearDown() override
    {
        if (IsWindow(mainWindow)) DestroyWindow(mainWindow);
        dispatchAll();
        quitCode = -1;
        VoiceTableTest::TearDown();
    }

    struct Dispatched {
        int paints = 0;
        bool quit = false;
    };

    // Lets Qt deliver what it has, then dispatches every queued message as the
    // loop would, and what those queue in turn.
    Dispatched dispatchAll()
    {
        Dispatched d;
        for (;;) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            MSG msg;
            if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) break;
            if (msg.message == WM_QUIT) {
                d.quit = true;
                quitCode = static_cast<int>(msg.wParam);
                continue;
            }
            if (msg.message == WM_PAINT) ++d.paints;
            DispatchMessageA(&msg);
        }
        return d;
    }

    QWidget* dialog() { return platform::widgetOf(mainWindow); }
    QWidget* control(int id) { return platform::widgetOf(GetDlgItem(mainWindow, id)); }
    std::string fieldText(int id)
    {
        char text[64];
        GetDlgItemTextA(mainWindow, id, text, sizeof text);
        return text;
    }
    std::string title()
    {
        char text[64];
        GetWindowTextA(mainWindow, text, sizeof text);
        return text;
    }

    int quitCode = -1;
};
