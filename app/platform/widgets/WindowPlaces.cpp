// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowPlaces.h"

#include "SettingsStore.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <optional>

namespace {

const QString Section = QStringLiteral("Windows");
constexpr int MostCopies = 16;
const char* const Placed = "velnaroPlaced";

// The windows whose places are kept: top-level windows and dialogs with a name, not menus,
// tool tips or message boxes of the moment.
bool kept(const QObject* object)
{
    const auto* w = qobject_cast<const QWidget*>(object);
    if (!w || !w->isWindow() || w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
        return false;
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

std::optional<QRect> parse(const QString& text)
{
    const QStringList f = text.split(u',');
    if (f.size() != 4)
        return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = f[i].trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (v[2] <= 0 || v[3] <= 0)
        return std::nullopt;
    return QRect(v[0], v[1], v[2], v[3]);
}

// A place on no screen (a monitor since unplugged) is forgotten.
bool onSomeScreen(const QRect& place)
{
    for (const QScreen* s : QGuiApplication::screens())
        if (s->availableGeometry().intersects(place))
            return true;
    return false;
}

} // namespace

WindowPlaces::WindowPlaces(SettingsStore& settings, const QString& lockFolder, QObject* parent)
    : QObject(parent), m_settings(settings), m_profileLock(settings.path() + QStringLiteral(".lock"))
{
    // A copy that died holds no lock any more (the kernel let go of it).
    m_keeps = m_profileLock.tryLock();
    QDir().mkpath(lockFolder);
    for (int i = 0; i < MostCopies; ++i) {
        auto lock =
            std::make_unique<ProcessLock>(QDir(lockFolder).filePath(QStringLiteral("copy-%1.lock").arg(i)));
        if (lock->tryLock()) {
            m_cascade = i;
            m_copyLock = std::move(lock);
            break;
        }
    }
    if (!m_keeps)
        m_cascade = std::max(m_cascade, 1);
}

WindowPlaces::~WindowPlaces() = default;

void WindowPlaces::keepAll()
{
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (kept(w) && w->isVisible())
            keep(*w);
}

bool WindowPlaces::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::Close) &&
        kept(watched)) {
        auto& window = static_cast<QWidget&>(*watched);
        if (event->type() == QEvent::Show)
            place(window);
        else if (window.isVisible() || event->type() == QEvent::Hide)
            keep(window);
    }
    return QObject::eventFilter(watched, event);
}

void WindowPlaces::place(QWidget& window)
{
    // Once per window: shown again, it stays where the user last left it.
    if (window.property(Placed).toBool())
        return;
    window.setProperty(Placed, true);
    const QPoint offset(m_cascade * Step, m_cascade * Step);
    const std::optional<QRect> saved = parse(m_settings.GetSetting(Section, window.objectName()));
    if (saved && onSomeScreen(*saved)) {
        if (window.minimumSize() != window.maximumSize())
            window.resize(saved->size().expandedTo(window.minimumSizeHint()));
        window.move(saved->topLeft() + (m_keeps ? QPoint() : offset));
    } else if (m_cascade > 0) {
        // A window that never placed itself goes where the toolkit would put it, the screen's
        // middle, and one step on.
        QPoint at = window.pos();
        if (!window.testAttribute(Qt::WA_Moved))
            if (const QScreen* s = window.screen())
                at = s->availableGeometry().center() - QPoint(window.width() / 2, window.height() / 2);
        window.move(at + offset);
    }
}

void WindowPlaces::keep(const QWidget& window)
{
    if (!m_keeps || !window.property(Placed).toBool())
        return;
    const QRect r(window.pos(), window.size());
    m_settings.SaveSetting(
        Section, window.objectName(),
        QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
}
