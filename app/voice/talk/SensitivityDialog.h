// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>

class QAction;
class QLabel;
class QSlider;

// The microphone sensitivity dialog "Sensitivity": sets the voice-activation threshold, a level
// at or below which a measurement counts as silence. The value goes to threshold however the
// dialog closes; it is never stored.
class SensitivityDialog : public QDialog {
    Q_OBJECT
public:
    // The slider spans the levels capture really measures: a quiet room reads about 2, speech 12
    // to 50. A threshold above 30 would take most speech for silence.
    static constexpr int Minimum = 0;
    static constexpr int Maximum = 30;

    SensitivityDialog(int16_t& threshold, std::function<void(const QString&)> showHelpTopic,
                      QWidget* parent = nullptr);

    void done(int result) override;

    QSlider* slider() const { return m_slider; }
    QLabel* levelLabel() const { return m_level; }
    QLabel* highSensitivityLabel() const { return m_highLabel; }
    QLabel* lowSensitivityLabel() const { return m_lowLabel; }
    QAction* helpAction() const { return m_help; }
    QAction* closeAction() const { return m_close; }

private:
    void showLevel(int value);

    int16_t& m_threshold;
    std::function<void(const QString&)> m_showHelpTopic;
    QSlider* m_slider = nullptr;
    QLabel* m_level = nullptr;
    QLabel* m_highLabel = nullptr;
    QLabel* m_lowLabel = nullptr;
    QAction* m_help = nullptr;
    QAction* m_close = nullptr;
};
