#pragma once

#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <QUrl>
#include <functional>

class QCheckBox;
class QPushButton;
class QTabWidget;

namespace veltrane {

class MessageBoxes;
class SoundPlayer;

// A label that tells of clicks and double clicks.
class ClickLabel final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// The About box: the product, its version and the maker's address, and "Bust a spam", a click
// game whose points are kept in the settings store.
class TfrmAbout final : public QDialog {
    Q_OBJECT
public:
    // openUrl opens the maker's web page in the browser; false when that failed.
    TfrmAbout(MessageBoxes& boxes, SoundPlayer& sound, std::function<bool(const QUrl&)> openUrl,
              QWidget* parent = nullptr);

    static constexpr const char* WebAddress = "http://www.quorvell.example/";

    int Points = 0;
    int StartPoints = 0;

    void im1Click();
    void Timer1Timer();
    void RzLabel2DblClick();
    void btWebClick();

    QTabWidget* pages;
    QWidget* pageAbout;
    QWidget* pageBust;
    QLabel* lblVersion;
    QWidget* pnl1;
    ClickLabel* im1;
    QWidget* pnl2;
    QLabel* im2;
    ClickLabel* RzLabel2;
    ClickLabel* edPoints;
    QCheckBox* cbSound;
    QPushButton* OKButton;
    QPushButton* btWeb;
    QTimer Timer1;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override; // every way of closing runs the closing steps

private:
    void FormShow();
    void FormClose();
    void PlayGongSound();
    void PlaySighSound(int which);
    void play(const QString& name);

    MessageBoxes& boxes_;
    SoundPlayer& sound_;
    std::function<bool(const QUrl&)> openUrl_;
};

} // namespace veltrane
