// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

#include <cstdint>
#include <optional>

class Dialogs;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class WhiteboardWindow;

// "Scribble Settings": the capture centre and the auto-capture interval of one whiteboard
// window, with the screen and capture sizes for information. Modeless and on top; it reads the
// window's values when it opens, and gives them back only through "&Close" (the close box
// applies nothing). "&View", held down, shows the capture frame for the values in the boxes.
class CaptureSettingsDialog : public QDialog {
    Q_OBJECT
public:
    // The interval taken, in seconds: above zero, and at most a day (its milliseconds fit the
    // timer with room to spare).
    static constexpr int32_t MinInterval = 1;
    static constexpr int32_t MaxInterval = 86400;

    CaptureSettingsDialog(WhiteboardWindow& scribble, Dialogs& dialogs, QWidget* parent = nullptr);

    // A box's text as the whole number it stands for (rounded as the protocol rounds), or none
    // when it is not a number.
    static std::optional<int64_t> numericValue(const QString& text);

    // The controls tests reach.
    QLineEdit* centreXBox() const { return m_centreX; }
    QLineEdit* centreYBox() const { return m_centreY; }
    QLineEdit* intervalBox() const { return m_interval; }
    QScrollBar* centreXBar() const { return m_centreXBar; }
    QLabel* screenWidthLabel() const { return m_screenWidth; }
    QLabel* screenHeightLabel() const { return m_screenHeight; }
    QLabel* captureWidthLabel() const { return m_captureWidth; }
    QLabel* captureHeightLabel() const { return m_captureHeight; }
    QPushButton* viewButton() const { return m_view; }
    QPushButton* closeButton() const { return m_close; }
    QPushButton* helpButton() const { return m_help; }

private:
    void checkCentre(QLineEdit* box);
    void checkInterval();
    void showFrame();
    void Close1_Click();

    WhiteboardWindow& m_scribble;
    Dialogs& m_dialogs;
    QLineEdit* m_centreX = nullptr;
    QLineEdit* m_centreY = nullptr;
    QLineEdit* m_interval = nullptr;
    QScrollBar* m_centreXBar = nullptr;
    QScrollBar* m_centreYBar = nullptr;
    QLabel* m_screenWidth = nullptr;
    QLabel* m_screenHeight = nullptr;
    QLabel* m_captureWidth = nullptr;
    QLabel* m_captureHeight = nullptr;
    QPushButton* m_view = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_help = nullptr;
};
