// SPDX-License-Identifier: GPL-3.0-or-later
#include "SensitivityDialog.h"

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

// Keeps a reference to threshold, so the caller's variable must outlive the dialog. It is read
// here to place the slider and written only in done().
SensitivityDialog::SensitivityDialog(int16_t& threshold, std::function<void(const QString&)> showHelpTopic,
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
    m_close = new QAction(ImageList1(Pictures::ClosePicture), QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("Close"));
    m_close->setToolTip(QStringLiteral("Close"));
    m_help = new QAction(ImageList1(Pictures::HelpPicture), QStringLiteral("Help"), this);
    m_help->setObjectName(QStringLiteral("Help"));
    m_help->setToolTip(QStringLiteral("Help"));
    toolbar->addAction(m_close);
    toolbar->insertSeparator(m_close);
    // The separator is the first action by now, so the order becomes Help, separator, Close.
    toolbar->insertAction(toolbar->actions().constFirst(), m_help);
    connect(m_close, &QAction::triggered, this, &QWidget::close);
    // The callback may be empty, and calling an empty std::function throws, hence the check.
    connect(m_help, &QAction::triggered, this, [this] {
        if (m_showHelpTopic)
            m_showHelpTopic(QStringLiteral("Microphone Sensitivity"));
    });

    auto* frame = new QGroupBox(QStringLiteral("Microphone Sensitivity"), this);
    m_slider = new QSlider(Qt::Horizontal, frame);
    m_slider->setObjectName(QStringLiteral("Slider1"));
    m_slider->setRange(Minimum, Maximum);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(5);
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_slider->setTickInterval(5);
    m_level = new QLabel(frame);
    m_level->setObjectName(QStringLiteral("MyLevel"));
    // High sensitivity is the low end of the range: with a threshold of 2 a level of 3 counts as
    // speech, with 20 it is silence.
    m_highLabel = new QLabel(QStringLiteral("High Sensitivity"), frame);
    m_highLabel->setObjectName(QStringLiteral("Label1"));
    m_lowLabel = new QLabel(QStringLiteral("Low Sensitivity"), frame);
    m_lowLabel->setObjectName(QStringLiteral("Label2"));
    m_lowLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* grid = new QGridLayout(frame);
    grid->addWidget(m_slider, 0, 0, 1, 2);
    grid->addWidget(m_highLabel, 1, 0);
    grid->addWidget(m_lowLabel, 1, 1);
    grid->addWidget(m_level, 2, 0, 1, 2, Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(this);
    // As the layout's menu bar, the tool bar sits above the frame, outside the layout's margins.
    layout->setMenuBar(toolbar);
    layout->addWidget(frame);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The slider clamps to its range: a threshold of 40 becomes 30 here, and done() writes that 30
    // back even if nobody moves it.
    m_slider->setValue(m_threshold);
    // Centring uses rect(), so the dialog must have its final size first.
    adjustSize();
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // Called directly because the signal is connected only afterwards; a threshold of 0 would not
    // emit it anyway, as the slider starts there.
    showLevel(m_threshold);
    connect(m_slider, &QSlider::valueChanged, this, &SensitivityDialog::showLevel);
}

void SensitivityDialog::showLevel(int value)
{
    m_level->setText(QStringLiteral("Level: ") + QString::number(value));
}

// Closing a visible dialog goes through reject() to this override, so there is no way to cancel:
// Escape keeps the moved value too. The cast loses nothing, as the slider stays within 0 to 30.
void SensitivityDialog::done(int result)
{
    // The close box, Escape and the tool bar's Close all end here.
    m_threshold = int16_t(m_slider->value());
    // The base class hides the dialog and emits finished(), so the threshold is written before any
    // listener runs.
    QDialog::done(result);
}
