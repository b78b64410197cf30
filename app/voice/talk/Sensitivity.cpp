// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sensitivity.h"

#include "FormSetup.h"
#include "PictureLists.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QSlider>
#include <QToolBar>
#include <QVBoxLayout>

// Lets the user set the microphone threshold with a slider in a small fixed-size dialog. The
// slider starts at the caller's value and updates the level label as it moves, while the threshold
// itself is written only when the dialog ends. It is held by reference, so the caller's variable
// must outlive the dialog.
Sensitivity::Sensitivity(int16_t& threshold, std::function<void(const QString&)> showHelpTopic,
                         QWidget* parent)
    : QDialog(parent), m_threshold(threshold), m_showHelpTopic(std::move(showHelpTopic))
{
    setObjectName(QStringLiteral("Sensitivity"));
    setWindowTitle(QStringLiteral("Sensitivity"));
    setFont(FormSetup::font());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    // Close, the separator and Help each go in at the front, which leaves Help first.
    auto* toolbar = new QToolBar(this);
    // The texts name the picture buttons for screen readers; the tool bar shows pictures only.
    Close = new QAction(ImageList1(Pictures::ClosePicture), QStringLiteral("Close"), this);
    Close->setObjectName(QStringLiteral("Close"));
    Close->setToolTip(QStringLiteral("Close"));
    Help = new QAction(ImageList1(Pictures::HelpPicture), QStringLiteral("Help"), this);
    Help->setObjectName(QStringLiteral("Help"));
    Help->setToolTip(QStringLiteral("Help"));
    toolbar->addAction(Close);
    toolbar->insertSeparator(Close);
    toolbar->insertAction(toolbar->actions().constFirst(), Help);
    connect(Close, &QAction::triggered, this, &QWidget::close);
    connect(Help, &QAction::triggered, this, [this] {
        // An empty callback is allowed; Help then does nothing.
        if (m_showHelpTopic)
            m_showHelpTopic(QStringLiteral("Microphone Sensitivity"));
    });

    auto* frame = new QGroupBox(QStringLiteral("Microphone Sensitivity"), this);
    Slider1 = new QSlider(Qt::Horizontal, frame);
    Slider1->setObjectName(QStringLiteral("Slider1"));
    // Set before the value is loaded further down, because QSlider clamps to its current range.
    Slider1->setRange(Minimum, Maximum);
    Slider1->setSingleStep(1);
    Slider1->setPageStep(5);
    Slider1->setTickPosition(QSlider::TicksBelow);
    Slider1->setTickInterval(5);
    MyLevel = new QLabel(frame);
    MyLevel->setObjectName(QStringLiteral("MyLevel"));
    Label1 = new QLabel(QStringLiteral("High Sensitivity"), frame);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(QStringLiteral("Low Sensitivity"), frame);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* grid = new QGridLayout(frame);
    grid->addWidget(Slider1, 0, 0, 1, 2);
    grid->addWidget(Label1, 1, 0);
    grid->addWidget(Label2, 1, 1);
    grid->addWidget(MyLevel, 2, 0, 1, 2, Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(toolbar);
    layout->addWidget(frame);
    // Ties the dialog to its layout's preferred size, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // A threshold outside the range is clamped to the nearer end, and done() writes the clamped
    // value back.
    Slider1->setValue(m_threshold);
    // The size must be final before the move, which centres by rect(). On a 1920 by 1040 area at
    // the origin, a 300 by 160 dialog goes to 959 - 149 = 810 and 519 - 79 = 440.
    adjustSize();
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    showLevel(m_threshold);
    // Connected after the value is loaded, which is why the label's first text is set by the
    // direct call above.
    connect(Slider1, &QSlider::valueChanged, this, &Sensitivity::showLevel);
}

void Sensitivity::showLevel(int value)
{
    MyLevel->setText(QStringLiteral("Level: ") + QString::number(value));
}

// Stores the slider position whatever the result is, so no way of closing restores the old
// threshold.
void Sensitivity::done(int result)
{
    // The close box, Escape and the tool bar's Close all end here.
    m_threshold = int16_t(Slider1->value());
    // Runs after the threshold is stored, so handlers of the dialog's finished signal already see
    // the new value.
    QDialog::done(result);
}
