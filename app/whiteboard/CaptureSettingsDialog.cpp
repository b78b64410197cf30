// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureSettingsDialog.h"

#include "Dialogs.h"
#include "FormSetup.h"
#include "PictureLists.h"
#include "ScribbleRecord.h"
#include "WhiteboardWindow.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>

#include <cmath>
#include <limits>

namespace {
QRect twipsRect(int x, int y, int w, int h)
{
    return FormSetup::twips(x, y, w, h);
}

// The bold set here also reaches the labels and boxes later created inside the frame, because Qt
// passes a widget's font on to its children. The starting font comes from the parent, so the
// dialog must have its own font set before it calls this.
QGroupBox* frame(const QString& title, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    QFont f = box->font();
    f.setBold(true);
    box->setFont(f);
    return box;
}

// The rectangle is relative to the parent and does not grow with the text. Wrapped lines that need
// more height than given are cut off, so a longer text or a larger font needs a taller rectangle.
QLabel* label(const QString& text, QWidget* parent, QRect at)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setGeometry(at);
    return l;
}

void line(QWidget* parent, int yTwips, int widthTwips)
{
    auto* l = new QFrame(parent);
    l->setFrameShape(QFrame::HLine);
    l->setStyleSheet(QStringLiteral("color: lightgrey"));
    l->setGeometry(twipsRect(0, yTwips, widthTwips, 15));
}

QLabel* value(QWidget* parent, QRect at)
{
    auto* l = new QLabel(parent);
    l->setGeometry(at);
    l->setStyleSheet(QStringLiteral("color: blue"));
    return l;
}
} // namespace

// Builds the controls, fills them from the whiteboard window, and connects the signals last. The
// sizes are read once here, so the figures and the bar ranges do not follow a later resize of the
// surface or a change of screen.
CaptureSettingsDialog::CaptureSettingsDialog(WhiteboardWindow& scribble, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_scribble(scribble), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("SCSettings"));
    setWindowTitle(QStringLiteral("Scribble Settings"));
    setWindowIcon(ImgIcons(Pictures::ScribblePicture));
    setFont(FormSetup::font());
    setModal(false);
    setFixedSize(FormSetup::twipsSize(7125, 3300));

    const QSize screen = scribble.screenSize();
    QGroupBox* capture = frame(QStringLiteral("Capture Window"), this);
    capture->setGeometry(twipsRect(105, 105, 2850, 3165));
    label(QStringLiteral("Horizontal:"), capture, twipsRect(105, 420, 1200, 330));
    m_centreX = new QLineEdit(capture);
    m_centreX->setGeometry(twipsRect(1365, 420, 1275, 330));
    m_centreXBar = new QScrollBar(Qt::Horizontal, capture);
    m_centreXBar->setGeometry(twipsRect(105, 945, 2535, 225));
    line(capture, 1365, 2850);
    label(QStringLiteral("Vertical:"), capture, twipsRect(105, 1470, 1200, 330));
    m_centreY = new QLineEdit(capture);
    m_centreY->setGeometry(twipsRect(1470, 1575, 1275, 330));
    m_centreYBar = new QScrollBar(Qt::Horizontal, capture);
    m_centreYBar->setGeometry(twipsRect(105, 1995, 2535, 225));
    line(capture, 2415, 2850);
    // Taller than laid out: the label takes three lines in our font.
    label(QStringLiteral("Auto Capture Interval (Seconds):"), capture, twipsRect(105, 2520, 1380, 640));
    m_interval = new QLineEdit(capture);
    m_interval->setGeometry(twipsRect(1470, 2730, 1275, 330));

    QGroupBox* info = frame(QStringLiteral("Info"), this);
    info->setGeometry(twipsRect(3045, 105, 4005, 1800));
    const char* names[4] = {
        "Screen Width:", "Screen Height:", "Capture Window Width:", "Capture Window Height:"};
    // Pointers to the members, so that the loop can create each value label and store it in its
    // own field. The rows sit 330 twips apart, at 360, 690, 1020 and 1350.
    QLabel** values[4] = {&m_screenWidth, &m_screenHeight, &m_captureWidth, &m_captureHeight};
    for (int i = 0; i < 4; ++i) {
        const int y = 360 + i * 330;
        // Wider labels than laid out, narrower values (four digits at most): the names take
        // one line in our fonts.
        label(QString::fromLatin1(names[i]), info, twipsRect(105, y, 2700, 300));
        *values[i] = value(info, twipsRect(2850, y, 1050, 300));
    }
    const QSize surface = scribble.surfaceSize();
    m_screenWidth->setText(QString::number(screen.width()));
    m_screenHeight->setText(QString::number(screen.height()));
    m_captureWidth->setText(QString::number(surface.width()));
    m_captureHeight->setText(QString::number(surface.height()));

    m_view = new QPushButton(QStringLiteral("&View"), this);
    m_view->setGeometry(twipsRect(3150, 2100, 1215, 855));
    m_close = new QPushButton(QStringLiteral("&Close"), this);
    m_close->setGeometry(twipsRect(4515, 2100, 1215, 855));
    m_close->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    m_help = new QPushButton(QStringLiteral("&Help"), this);
    m_help->setGeometry(twipsRect(5880, 2100, 1215, 855));
    m_help->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter typed in one of the
    // boxes would then press one of them.
    for (QPushButton* b : {m_view, m_close, m_help})
        b->setAutoDefault(false);

    // All values go in before the connections below. A bar limits its value to its range, so a
    // stored centre of 3000 on a screen 1920 wide leaves the bar at 1920 while the box still reads
    // 3000. With the signals already connected, the bar would overwrite the box with 1920, and a
    // stored interval out of range would bring up a message during construction.
    m_centreX->setText(QString::number(scribble.GetZoomX()));
    m_centreY->setText(QString::number(scribble.GetZoomY()));
    m_interval->setText(QString::number(scribble.GetAutoCapture()));
    m_centreXBar->setRange(0, screen.width());
    m_centreXBar->setValue(scribble.GetZoomX());
    m_centreYBar->setRange(0, screen.height());
    m_centreYBar->setValue(scribble.GetZoomY());

    // Moving a bar writes its box; typing in a box leaves the bar where it is.
    connect(m_centreXBar, &QScrollBar::valueChanged, this,
            [this](int v) { m_centreX->setText(QString::number(v)); });
    // A drag emits both sliderMoved and valueChanged, as scroll bars track by default. The second
    // write puts in the same text, and QLineEdit emits no textChanged for that, so the check runs
    // once per step.
    connect(m_centreXBar, &QScrollBar::sliderMoved, this,
            [this](int v) { m_centreX->setText(QString::number(v)); });
    connect(m_centreYBar, &QScrollBar::valueChanged, this,
            [this](int v) { m_centreY->setText(QString::number(v)); });
    connect(m_centreYBar, &QScrollBar::sliderMoved, this,
            [this](int v) { m_centreY->setText(QString::number(v)); });
    // The checks run on each change of the text, not when editing ends. A box that is emptied, or
    // holds just a minus sign, counts as not numeric at once and is reset.
    connect(m_centreX, &QLineEdit::textChanged, this, [this] { checkCentre(m_centreX); });
    connect(m_centreY, &QLineEdit::textChanged, this, [this] { checkCentre(m_centreY); });
    connect(m_interval, &QLineEdit::textChanged, this, &CaptureSettingsDialog::checkInterval);
    // Press and release call the same method because the frame is a toggle: the press shows it and
    // the release takes it away. Both connections are needed, or the frame would stay on the
    // screen after the button is let go.
    connect(m_view, &QPushButton::pressed, this, &CaptureSettingsDialog::showFrame);
    connect(m_view, &QPushButton::released, this, &CaptureSettingsDialog::showFrame);
    connect(m_close, &QPushButton::clicked, this, &CaptureSettingsDialog::Close1_Click);
    connect(m_help, &QPushButton::clicked, this,
            [this] { m_scribble.showHelpTopic(QStringLiteral("SCRIBBLE Options")); });
}

std::optional<int64_t> CaptureSettingsDialog::numericValue(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || std::abs(v) > 1e15)
        return std::nullopt;
    return ScribbleValue::round(v);
}

void CaptureSettingsDialog::checkCentre(QLineEdit* box)
{
    // A centre outside the 16-bit range cannot be taken either: it is refused like text.
    const auto v = numericValue(box->text());
    if (v && *v >= std::numeric_limits<int16_t>::min() && *v <= std::numeric_limits<int16_t>::max())
        return;
    // This emits textChanged and so re-enters this method at once, where "0" passes and returns.
    // The user therefore sees one message, and the box already holds a usable value while the
    // message is open.
    box->setText(QStringLiteral("0"));
    m_dialogs.messageBox(QStringLiteral("Enter a numerical value"), QStringLiteral("Velnaro"),
                         Dialogs::Icon::None, Dialogs::Buttons::Ok, this);
}

void CaptureSettingsDialog::checkInterval()
{
    // Numbers outside the limits get the same answer as text: 0 and 86401 are both replaced by 10.
    // The replacement passes this check when setText calls it again.
    const auto v = numericValue(m_interval->text());
    if (v && *v >= MinInterval && *v <= MaxInterval)
        return;
    m_interval->setText(QStringLiteral("10"));
    m_dialogs.messageBox(QStringLiteral("Enter a numerical value"), QStringLiteral("Velnaro"),
                         Dialogs::Icon::None, Dialogs::Buttons::Ok, this);
}

void CaptureSettingsDialog::showFrame()
{
    // checkCentre holds edited text to the 16-bit range, so the casts do not cut it. The fallback
    // of 0 is the same value checkCentre puts in for text it refuses.
    m_scribble.DrawCaptureFrame(int16_t(numericValue(m_centreX->text()).value_or(0)),
                                int16_t(numericValue(m_centreY->text()).value_or(0)));
}

void CaptureSettingsDialog::Close1_Click()
{
    // The only place where the dialog writes to the whiteboard window. The fallbacks, 0 for the
    // centre and 10 for the interval, match what the checks put into a refused box.
    m_scribble.SetZoomX(int16_t(numericValue(m_centreX->text()).value_or(0)));
    m_scribble.SetZoomY(int16_t(numericValue(m_centreY->text()).value_or(0)));
    m_scribble.SetAutoCapture(int32_t(numericValue(m_interval->text()).value_or(10)));
    close();
}
