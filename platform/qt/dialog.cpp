// Dialogs over Qt Widgets: a dialog template becomes a fixed-size top-level
// widget with its controls placed from dialog units; Qt's events become our
// messages. Pointer and system-command messages are queued, as the window system
// would queue them; control notifications are sent to the dialog procedure at
// once, as the controls would send them.

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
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

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/qt/gdi_surface.h"
#include "platform/qt/backend.h"
#include "platform/api/resources.h"
#include "platform/api/user.h"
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
};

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

// The dialog manager's window procedure: the dialog procedure first, then the
// default handling when it returns 0.
LRESULT dialogWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRecord* d = recordOf(hwnd);
    if (!d) return 0;
    const DLGPROC proc = d->proc;
    const INT_PTR handled = proc(hwnd, message, wParam, lParam);
    if (handled || !IsWindow(hwnd)) return handled;
    const bool closeCommand = message == WM_CLOSE || (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE);
    if (closeCommand) SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return 0;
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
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
    void showEvent(QShowEvent*) override { PostMessageA(hwnd_, WM_PAINT, 0, 0); }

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

bool decodeBitmap(std::span<const unsigned char> file, platform::Surface& into)
{
    QImage image;
    if (!image.loadFromData(file.data(), static_cast<int>(file.size()), "BMP")) return false;
    image = image.convertToFormat(QImage::Format_RGB32);
    into.width = image.width();
    into.height = image.height();
    into.pixels.resize(static_cast<size_t>(into.width) * into.height);
    for (int y = 0; y < into.height; ++y)
        std::memcpy(&into.pixels[static_cast<size_t>(y) * into.width], image.constScanLine(y),
                    static_cast<size_t>(into.width) * 4);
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
        QObject::connect(edit, &QLineEdit::textEdited, [hwnd = r.hwnd] {
            if (WindowRecord* c = recordOf(hwnd)) sendCommand(*c, EN_CHANGE);
        });
        return edit;
    }
    if ((item.style & SS_TYPEMASK) == SS_BITMAP) {
        r.kind = ControlKind::Picture;
        platform::Surface surface;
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

void installQtBackend()
{
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(qApp->thread());
    setEventPump({
        .waitForEvents =
            [] {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
                // Widgets of destroyed windows go here: there is no exec() to do it.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            },
        .wake = [dispatcher] { dispatcher->wakeUp(); },
    });
    setGdiWindowBackend({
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
    });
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
    widget->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    widget->setWindowTitle(QString::fromUtf8(t->caption));
    // The template's font, at its size on a 96 dpi screen, or the desktop's sans.
    // Narrow faces first when it is missing: the template's labels are sized for it.
    QFont font;
    font.setFamilies({QString::fromUtf8(t->typeface), "DejaVu Sans Condensed", "Liberation Sans Narrow"});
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
        control->setVisible(item.style & WS_VISIBLE);
        widget->watch(control);
        d->controls.push_back(c->hwnd);
    }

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
        r->widget->setWindowTitle(value);
    } else if (auto* edit = qobject_cast<QLineEdit*>(r->widget)) {
        if (edit->text() != value) edit->setText(value);  // an equal text would only relayout it
        sendCommand(*r, EN_CHANGE);                       // notified all the same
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
    const bool down = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    return down ? static_cast<short>(0x8000) : 0;
}
