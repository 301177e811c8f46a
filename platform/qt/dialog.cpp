// Dialogs over Qt Widgets: a dialog template becomes a fixed-size top-level
// widget with its controls placed from dialog units; Qt's events become our
// messages. Pointer and system-command messages are queued, as the window system
// would queue them; control notifications are sent to the dialog procedure at
// once, as the controls would send them. The window system's paint requests
// (exposes) are WM_PAINT, one queued per window until served.
//
// Limits: no dialog navigation (Tab, Enter, Escape, arrows do nothing) and no
// focus until a click; only Shift is known to GetAsyncKeyState, and only as the
// last key or pointer event reported it. On X, the frame's functions and the
// window's destruction by another client go through libxcb; on Wayland and
// offscreen, Qt's window flags are all the window system is told.
// Depends on: Qt 6 Widgets, libxcb (X only), and the message queue; it gives the
// message queue its event pump and GDI its window surfaces (startQtWindowBackend).

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/backends.h"
#include "platform/qt/accessibility_bus.h"
#include "platform/qt/gdi_surface.h"
#include "platform/qt/backend.h"
#include "platform/api/resources.h"
#include "platform/api/user.h"
#include "platform/core/bitmap_file.h"
#include "platform/core/message_queue.h"

namespace {

enum class ControlKind { PushButton, CheckBox, Edit, Label, Picture };

class DialogWidget;
class PictureWidget;

// What the window registry keeps for each of our windows.
struct WindowRecord {
    HWND hwnd = nullptr;
    HWND dialog = nullptr;  // a control's dialog; a dialog's own handle
    bool isDialog = false;
    ControlKind kind = ControlKind::Label;
    int id = 0;
    QPointer<QWidget> widget;
    DLGPROC proc = nullptr;             // dialogs
    PictureWidget* picture = nullptr;   // dialogs: the surface a window DC draws on
    std::vector<HWND> controls;         // dialogs
    std::map<UINT_PTR, QTimer*> timers;  // dialogs
    bool paintQueued = false;            // dialogs: the window system's WM_PAINT waits in the queue
    WId nativeWindow = 0;                // dialogs: the window system's own window, once created
};

// What the backend knows beyond single windows. Window thread.
struct BackendState {
    // Shift as the window system last reported it, with a key or a pointer event:
    // X and Wayland both send the modifier state with every input event, so no
    // query of the server is needed, and none exists on Wayland.
    bool shiftDown = false;
    // Dialogs by their native window, so that one destroyed by another client
    // ends as DestroyWindow would end it.
    std::map<WId, HWND> dialogsByNativeWindow;
};

BackendState& backendState()
{
    static BackendState state;
    return state;
}

WindowRecord* recordOf(HWND window) { return static_cast<WindowRecord*>(platform::windowBackend(window)); }

WindowRecord* controlOf(HWND dialog, int id)
{
    WindowRecord* d = recordOf(dialog);
    if (!d || !d->isDialog) return nullptr;
    for (HWND c : d->controls)
        if (WindowRecord* r = recordOf(c); r && r->id == id) return r;
    return nullptr;
}

void sendCommand(const WindowRecord& control, WORD code)
{
    SendMessageA(control.dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(control.id), code),
                 reinterpret_cast<LPARAM>(control.hwnd));
}

// An edit's text has changed: it is about to show it, then it has shown it.
// Each notification may destroy the window, so the second looks it up again.
void notifyTextChange(HWND edit)
{
    if (WindowRecord* c = recordOf(edit)) sendCommand(*c, EN_UPDATE);
    if (WindowRecord* c = recordOf(edit)) sendCommand(*c, EN_CHANGE);
}

// The dialog manager's window procedure: the dialog procedure first, then the
// default handling when it returns 0.
LRESULT dialogWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRecord* d = recordOf(hwnd);
    if (!d) return 0;
    // Whichever WM_PAINT is served, the default handling after it leaves the
    // window valid: a later expose needs a paint of its own.
    if (message == WM_PAINT) d->paintQueued = false;
    const DLGPROC proc = d->proc;
    const INT_PTR handled = proc(hwnd, message, wParam, lParam);
    if (const auto backends = platform::installedBackends(); backends->afterDialogProcedure) backends->afterDialogProcedure();
    if (handled || !IsWindow(hwnd)) return handled;
    // The cancel command is posted, not sent: it runs from the message loop once
    // the close request has returned, as Windows' dialog manager does it.
    const bool closeCommand = message == WM_CLOSE || (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE);
    if (closeCommand) PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return 0;
}

// The window system asks for a paint: one WM_PAINT per window waits in the
// queue until it is served, however many exposes come meanwhile.
void invalidateWindow(HWND hwnd)
{
    WindowRecord* d = recordOf(hwnd);
    if (!d || d->paintQueued) return;
    d->paintQueued = true;
    PostMessageA(hwnd, WM_PAINT, 0, 0);
}

// GetAsyncKeyState's Shift follows every key and pointer event as it arrives,
// before the messages it leads to are dispatched, as the physical key would.
void noteKeyboardState(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->isAutoRepeat()) return;
        // A modifier key's own event may carry the state from before it.
        if (key->key() == Qt::Key_Shift)
            backendState().shiftDown = event->type() == QEvent::KeyPress;
        else
            backendState().shiftDown = key->modifiers() & Qt::ShiftModifier;
        return;
    }
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        backendState().shiftDown = static_cast<const QInputEvent*>(event)->modifiers() & Qt::ShiftModifier;
        return;
    default:
        return;
    }
}

// Another X client may destroy our window (XDestroyWindow); Qt is not told.
// The window system's destruction of a dialog is DestroyWindow's: WM_DESTROY
// reaches the dialog procedure and the widgets go.
class NativeDestroyWatch final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY) return false;
        const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
        auto& dialogs = backendState().dialogsByNativeWindow;
        const auto it = dialogs.find(static_cast<WId>(destroyed->window));
        if (it == dialogs.end()) return false;
        const HWND hwnd = it->second;
        dialogs.erase(it);
        DestroyWindow(hwnd);
        return false;
    }
};

// A top-level window's style (caption, system menu, minimise and maximise
// boxes, sizing frame) as Qt's window flags. A window without a sizing frame
// also has a fixed size, which the caller sets.
Qt::WindowFlags windowFlagsFor(DWORD style)
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    if ((style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
    if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
    if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

// Qt offers every X window manager a resizable frame (the Motif RESIZE
// function), and openbox, for one, then draws a maximise button even on a
// window of fixed size. The style's own functions go to the window system
// instead, before the window is first mapped, when window managers read them.
void askForTheStylesFrame(WId window, DWORD style)
{
    if (QGuiApplication::platformName() != "xcb") return;  // Wayland and offscreen have only the flags
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    static constexpr char kAtomName[] = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof kAtomName - 1, kAtomName), nullptr);
    if (!atom) return;
    enum : uint32_t { kHasFunctions = 1, kHasDecorations = 2 };
    enum : uint32_t { kResize = 2, kMove = 4, kMinimise = 8, kMaximise = 16, kClose = 32 };
    enum : uint32_t { kBorder = 2, kResizeHandles = 4, kTitle = 8, kMenu = 16, kMinimiseBox = 32, kMaximiseBox = 64 };
    uint32_t functions = kMove, decorations = kBorder;
    if ((style & WS_CAPTION) == WS_CAPTION) decorations |= kTitle;
    if (style & WS_SYSMENU) functions |= kClose, decorations |= kMenu;
    if (style & WS_MINIMIZEBOX) functions |= kMinimise, decorations |= kMinimiseBox;
    if (style & WS_MAXIMIZEBOX) functions |= kMaximise, decorations |= kMaximiseBox;
    if (style & WS_THICKFRAME) functions |= kResize, decorations |= kResizeHandles;
    const uint32_t hints[5] = {kHasFunctions | kHasDecorations, functions, decorations, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window), atom->atom,
                        atom->atom, 32, 5, hints);
    std::free(atom);
}

class PictureWidget final : public QWidget {
public:
    PictureWidget(QWidget* parent, platform::Surface surface) : QWidget(parent), surface_(std::move(surface))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    platform::Surface& surface() { return surface_; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const QImage image(reinterpret_cast<const uchar*>(surface_.pixels.data()), surface_.width, surface_.height,
                           surface_.width * 4, QImage::Format_RGB32);
        const QRect area = event->rect();
        QPainter(this).drawImage(area.topLeft(), image, area);
    }

private:
    platform::Surface surface_;
};

class DialogWidget final : public QWidget {
public:
    explicit DialogWidget(HWND hwnd) : hwnd_(hwnd)
    {
        setMouseTracking(true);
        installEventFilter(this);
    }

    // Every control's keys and focus pass through here first.
    void watch(QWidget* control) { control->installEventFilter(this); }

    // The native window's exposes (uncovered, restored, moved to another
    // screen) are the window system asking for a paint.
    void watchNativeWindow()
    {
        QWindow* window = windowHandle();
        window->installEventFilter(this);
        connect(window, &QWindow::screenChanged, this, [hwnd = hwnd_] { invalidateWindow(hwnd); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose) {
            auto* window = qobject_cast<QWindow*>(watched);
            if (window && window->isExposed()) invalidateWindow(hwnd_);
            return false;
        }
        noteKeyboardState(event);
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_F4 && (key->modifiers() & Qt::AltModifier)) {
                PostMessageA(hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
                return true;
            }
            // No dialog navigation: Tab, Enter and Escape do nothing.
            switch (key->key()) {
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Escape:
                return true;
            // Arrows move between buttons only under dialog navigation.
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Up:
            case Qt::Key_Down:
                if (qobject_cast<QAbstractButton*>(watched)) return true;
                break;
            default:
                break;
            }
        }
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            for (HWND c : controlsOfThisDialog()) {
                WindowRecord* r = recordOf(c);
                if (r && r->kind == ControlKind::Edit && r->widget == watched)
                    sendCommand(*r, event->type() == QEvent::FocusIn ? EN_SETFOCUS : EN_KILLFOCUS);
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    void mouseMoveEvent(QMouseEvent* e) override { postPointer(WM_MOUSEMOVE, e); }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton) postPointer(WM_LBUTTONDOWN, e);
        if (e->button() == Qt::RightButton) postPointer(WM_RBUTTONDOWN, e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton) postPointer(WM_LBUTTONUP, e);
        if (e->button() == Qt::RightButton) postPointer(WM_RBUTTONUP, e);
    }

    // The window system's close (title bar button, the window manager's Alt+F4,
    // WM_DELETE_WINDOW) is the system menu's close command.
    void closeEvent(QCloseEvent* e) override
    {
        e->ignore();
        PostMessageA(hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
    }

    // A window that appears needs painting.
    void showEvent(QShowEvent*) override { invalidateWindow(hwnd_); }

private:
    std::vector<HWND> controlsOfThisDialog()
    {
        WindowRecord* d = recordOf(hwnd_);
        return d ? d->controls : std::vector<HWND>{};
    }

    // Nothing has captured the mouse, so only what happens over the client area
    // arrives; Qt's implicit grab would also deliver the rest.
    void postPointer(UINT message, QMouseEvent* e)
    {
        const int x = static_cast<int>(std::floor(e->position().x()));
        const int y = static_cast<int>(std::floor(e->position().y()));
        if (!rect().contains(x, y)) return;
        WPARAM keys = 0;
        if (e->buttons() & Qt::LeftButton) keys |= MK_LBUTTON;
        if (e->buttons() & Qt::RightButton) keys |= MK_RBUTTON;
        if (e->modifiers() & Qt::ShiftModifier) keys |= MK_SHIFT;
        if (e->modifiers() & Qt::ControlModifier) keys |= MK_CONTROL;
        PostMessageA(hwnd_, message, keys, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    }

    HWND hwnd_;
};

// Our own reader, not Qt's: its first use looks through every image plugin
// installed, which cost a tenth of the time to a shown window.
bool decodeBitmap(std::span<const unsigned char> file, platform::Surface& into)
{
    platform::BitmapPixels bitmap;
    if (!platform::decodeBitmapFile(file, bitmap)) return false;
    into.width = bitmap.width;
    into.height = bitmap.height;
    into.pixels = std::move(bitmap.pixels);
    return true;
}

QWidget* createControl(DialogWidget* dialog, WindowRecord& r, const DialogItemTemplate& item, HINSTANCE instance)
{
    const QString text = QString::fromUtf8(item.text ? item.text : "");
    const std::string className = item.className;
    if (className == "button") {
        if ((item.style & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
            r.kind = ControlKind::CheckBox;
            auto* box = new QCheckBox(text, dialog);
            // The template's check boxes are 8 x 8 units: keep the indicator inside.
            box->setStyleSheet("QCheckBox::indicator { width: 10px; height: 10px; }");
            QObject::connect(box, &QCheckBox::clicked, [hwnd = r.hwnd] {
                if (WindowRecord* c = recordOf(hwnd)) sendCommand(*c, BN_CLICKED);
            });
            return box;
        }
        r.kind = ControlKind::PushButton;
        // A bitmap button without a bitmap shows blank; no default-button
        // behaviour, since there is no dialog navigation to trigger it.
        auto* button = new QPushButton((item.style & BS_BITMAP) ? QString() : text, dialog);
        button->setAutoDefault(false);
        button->setDefault(false);
        QObject::connect(button, &QPushButton::clicked, [hwnd = r.hwnd] {
            if (WindowRecord* c = recordOf(hwnd)) sendCommand(*c, BN_CLICKED);
        });
        return button;
    }
    if (className == "edit") {
        r.kind = ControlKind::Edit;
        auto* edit = new QLineEdit(text, dialog);
        edit->setReadOnly(item.style & ES_READONLY);
        edit->setAlignment(((item.style & ES_RIGHT) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        edit->setFrame(item.style & WS_BORDER);
        // The program's own changes notify in SetWindowTextA.
        QObject::connect(edit, &QLineEdit::textEdited, [hwnd = r.hwnd] { notifyTextChange(hwnd); });
        return edit;
    }
    if ((item.style & SS_TYPEMASK) == SS_BITMAP) {
        r.kind = ControlKind::Picture;
        platform::Surface surface;
        // Through GDI's cache: the paint loads the same bitmap, decoded once.
        if (!platform::loadBitmapSurface(instance, MAKEINTRESOURCEA(item.imageId), surface))
            decodeBitmap(findBitmapResource(instance, MAKEINTRESOURCEA(item.imageId)), surface);
        auto* picture = new PictureWidget(dialog, std::move(surface));
        return picture;
    }
    r.kind = ControlKind::Label;
    auto* label = new QLabel(text, dialog);
    label->setAlignment(((item.style & SS_TYPEMASK) == SS_CENTER ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);  // statics let the pointer through
    return label;
}

// The template's labels were sized for its face at 9 points. Its free metric
// twin sets "tone1" a few pixels wider than the 17 units it was given, so a
// label whose text would be cut is set in the same face condensed, just enough.
void fitLabelText(QLabel* label)
{
    constexpr int kNarrowest = 50, kUnstretched = 100;
    const double room = label->contentsRect().width();
    QFont font = label->font();
    const auto widthAt = [&](int stretch) {
        font.setStretch(stretch);
        const QFontMetricsF metrics(font);
        // Both the pen's advance and the ink of the last glyph.
        return std::max(metrics.horizontalAdvance(label->text()), metrics.tightBoundingRect(label->text()).right());
    };
    const double unstretched = widthAt(kUnstretched);
    if (unstretched <= room) return;
    // The widest stretch that fits, found from the width's proportion to the
    // stretch and then step by step: each stretch tried loads a font engine
    // (a third of a millisecond), and the widths grow with the stretch.
    int stretch = std::clamp(static_cast<int>(kUnstretched * room / unstretched), kNarrowest, kUnstretched - 1);
    while (stretch + 1 < kUnstretched && widthAt(stretch + 1) <= room) ++stretch;
    while (stretch > kNarrowest && widthAt(stretch) > room) --stretch;
    font.setStretch(stretch);
    label->setFont(font);
}

QString textOf(const WindowRecord& r)
{
    if (!r.widget) return {};
    if (r.isDialog) return r.widget->windowTitle();
    if (auto* edit = qobject_cast<QLineEdit*>(r.widget)) return edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(r.widget)) return button->text();
    if (auto* label = qobject_cast<QLabel*>(r.widget)) return label->text();
    return {};
}

}  // namespace

namespace platform {

WindowBackend startQtWindowBackend()
{
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    keepAccessibilityFromLaunchingABus();
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(qApp->thread());
    static auto* destroyWatch = new NativeDestroyWatch;  // lives as long as the process
    qApp->installNativeEventFilter(destroyWatch);
    EventPump pump{
        .waitForEvents =
            [] {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
                // Widgets of destroyed windows go here: there is no exec() to do it.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            },
        // The window thread posts from inside the pump's wait, which returns by
        // itself once the event that led to the post has been served.
        .wake =
            [dispatcher, windowThread = std::this_thread::get_id()] {
                if (std::this_thread::get_id() != windowThread) dispatcher->wakeUp();
            },
    };
    GdiWindowBackend gdi{
        .surfaceOf = [](HWND hwnd) -> Surface* {
            WindowRecord* r = recordOf(hwnd);
            return r && r->picture ? &r->picture->surface() : nullptr;
        },
        .surfaceChanged =
            [](HWND hwnd, PixelRect changed) {
                if (WindowRecord* r = recordOf(hwnd); r && r->picture)
                    r->picture->update(QRect(QPoint(changed.left, changed.top),
                                             QPoint(changed.right - 1, changed.bottom - 1)));
            },
        .decodeBitmap = decodeBitmap,
    };
    return {std::move(pump), std::move(gdi)};
}

QWidget* widgetOf(HWND window)
{
    WindowRecord* r = recordOf(window);
    return r ? r->widget.data() : nullptr;
}

}  // namespace platform

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND, DLGPROC dialogProc, LPARAM initParam)
{
    const DialogTemplate* t = findDialogResource(instance, templateName);
    if (!t || !dialogProc) return nullptr;

    auto* d = new WindowRecord;
    d->isDialog = true;
    d->proc = dialogProc;
    d->hwnd = d->dialog = platform::registerWindow(dialogWindowProc, d);
    auto* widget = new DialogWidget(d->hwnd);
    d->widget = widget;
    widget->setWindowFlags(windowFlagsFor(t->style));
    widget->setWindowTitle(QString::fromUtf8(t->caption));
    // The template's font, at its size on a 96 dpi screen, or the desktop's sans.
    // Narrow faces first when it is missing: the template's labels are sized for it.
    QFont font;
    font.setFamilies({QString::fromUtf8(t->typeface), "IPAPGothic", "DejaVu Sans Condensed", "Liberation Sans Narrow"});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(t->pointSize * 96 / 72);
    widget->setFont(font);
    widget->setFixedSize(dialogUnitsToPixelsX(t->cx), dialogUnitsToPixelsY(t->cy));
    widget->move(dialogUnitsToPixelsX(t->x), dialogUnitsToPixelsY(t->y));

    for (const DialogItemTemplate& item : t->items) {
        auto* c = new WindowRecord;
        c->hwnd = platform::registerWindow(nullptr, c);
        c->dialog = d->hwnd;
        c->id = item.id;
        QWidget* control = createControl(widget, *c, item, instance);
        c->widget = control;
        const int x = dialogUnitsToPixelsX(item.x), y = dialogUnitsToPixelsY(item.y);
        if (c->kind == ControlKind::Picture && (item.style & SS_REALSIZEIMAGE)) {
            auto* picture = static_cast<PictureWidget*>(control);
            control->setGeometry(x, y, picture->surface().width, picture->surface().height);
        } else {
            control->setGeometry(x, y, dialogUnitsToPixelsX(item.cx), dialogUnitsToPixelsY(item.cy));
        }
        if (c->kind == ControlKind::Picture && !d->picture) d->picture = static_cast<PictureWidget*>(control);
        if (c->kind == ControlKind::Label) fitLabelText(static_cast<QLabel*>(control));
        if (c->kind == ControlKind::PushButton || c->kind == ControlKind::CheckBox || c->kind == ControlKind::Edit) {
            // The focus comes with a click, never with the window's activation:
            // without dialog navigation nothing gives it out before.
            control->setFocusPolicy(Qt::ClickFocus);
            // A control holds the pointer it was pressed on until the release,
            // and what it does with it never reaches the dialog.
            control->setAttribute(Qt::WA_NoMousePropagation);
        }
        control->setVisible(item.style & WS_VISIBLE);
        widget->watch(control);
        d->controls.push_back(c->hwnd);
    }

    // The native window exists from here on, so that its exposes and its
    // destruction can be watched before it is first shown.
    d->nativeWindow = widget->winId();
    askForTheStylesFrame(d->nativeWindow, t->style);
    backendState().dialogsByNativeWindow[d->nativeWindow] = d->hwnd;
    widget->watchNativeWindow();

    dialogWindowProc(d->hwnd, WM_INITDIALOG, 0, initParam);
    if (IsWindow(d->hwnd) && (t->style & WS_VISIBLE)) widget->show();
    return IsWindow(d->hwnd) ? d->hwnd : nullptr;
}

BOOL DestroyWindow(HWND window)
{
    WindowRecord* r = recordOf(window);
    if (!r) return FALSE;
    if (r->isDialog) SendMessageA(window, WM_DESTROY, 0, 0);
    r = recordOf(window);  // the dialog procedure may have destroyed it already
    if (!r) return TRUE;
    for (auto& [id, timer] : r->timers) timer->stop();
    if (r->isDialog) backendState().dialogsByNativeWindow.erase(r->nativeWindow);
    for (HWND c : r->controls) {
        delete recordOf(c);
        platform::unregisterWindow(c);
    }
    platform::unregisterWindow(window);
    platform::discardMessages(window);
    // The widget may be inside one of its own signals: let Qt delete it later.
    if (r->widget) {
        r->widget->hide();
        r->widget->deleteLater();
    }
    delete r;
    return TRUE;
}

BOOL ShowWindow(HWND window, int showCommand)
{
    WindowRecord* r = recordOf(window);
    if (!r || !r->widget) return FALSE;
    const bool wasVisible = r->widget->isVisible();
    r->widget->setVisible(showCommand != SW_HIDE);
    return wasVisible ? TRUE : FALSE;
}

BOOL SetWindowTextA(HWND window, LPCSTR text)
{
    WindowRecord* r = recordOf(window);
    if (!r || !r->widget) return FALSE;
    const QString value = QString::fromUtf8(text ? text : "");
    if (r->isDialog) {
        // The caption goes to the window system only when it changes.
        if (r->widget->windowTitle() != value) r->widget->setWindowTitle(value);
    } else if (auto* edit = qobject_cast<QLineEdit*>(r->widget)) {
        if (edit->text() != value) edit->setText(value);  // an equal text would only relayout it
        notifyTextChange(r->hwnd);                        // notified all the same
    } else if (auto* button = qobject_cast<QAbstractButton*>(r->widget)) {
        button->setText(value);
    } else if (auto* label = qobject_cast<QLabel*>(r->widget)) {
        label->setText(value);
    }
    return TRUE;
}

int GetWindowTextA(HWND window, LPSTR buffer, int maxCount)
{
    if (!buffer || maxCount <= 0) return 0;
    WindowRecord* r = recordOf(window);
    const QByteArray text = r ? textOf(*r).toUtf8() : QByteArray();
    // Whole characters only: never cut a UTF-8 sequence.
    int n = std::min<int>(static_cast<int>(text.size()), maxCount - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, text.constData(), static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
}

HWND GetDlgItem(HWND dialog, int id)
{
    WindowRecord* c = controlOf(dialog, id);
    return c ? c->hwnd : nullptr;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) { return SetWindowTextA(GetDlgItem(dialog, id), text); }

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int maxCount)
{
    if (!buffer || maxCount <= 0) return 0;
    HWND control = GetDlgItem(dialog, id);
    if (!control) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(control, buffer, maxCount));
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    WindowRecord* c = controlOf(dialog, id);
    auto* box = c ? qobject_cast<QCheckBox*>(c->widget) : nullptr;
    if (!box) return FALSE;
    box->setChecked(check == BST_CHECKED);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    WindowRecord* c = controlOf(dialog, id);
    auto* box = c ? qobject_cast<QCheckBox*>(c->widget) : nullptr;
    return box && box->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC callback)
{
    WindowRecord* r = recordOf(window);
    if (!r || !r->isDialog || callback || !r->widget) return 0;
    QTimer*& timer = r->timers[id];
    if (!timer) {
        timer = new QTimer(r->widget);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, [window, id] { platform::postTimerMessage(window, id); });
    }
    timer->start(static_cast<int>(milliseconds));
    return id ? id : 1;
}

BOOL KillTimer(HWND window, UINT_PTR id)
{
    WindowRecord* r = recordOf(window);
    if (!r || !r->timers.count(id)) return FALSE;
    r->timers[id]->stop();
    return TRUE;
}

short GetAsyncKeyState(int virtualKey)
{
    if (virtualKey != VK_SHIFT) return 0;
    return backendState().shiftDown ? static_cast<short>(0x8000) : 0;
}
