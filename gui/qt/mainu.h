// The main window "main" of class Tmain: the measurement tool's only window.
//
// It holds the serial port component rs232c, polls the device with Timer1
// while a measurement runs, and shows what the reading decoder writes. The
// decoder runs on the component's monitor thread and writes a thread-safe
// model; the widgets mirror that model on the window's thread.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "core/fieldmodel.h"
#include "core/measurement.h"
#include "core/readingfeed.h"
#include "core/replyledger.h"
#include "core/trendstore.h"
#include "gui/qt/fieldview.h"
#include "gui/qt/levelfigure.h"
#include "gui/qt/readerrorbox.h"
#include "gui/qt/recordcontrol.h"
#include "gui/qt/silencewatch.h"
#include "gui/qt/windowcaption.h"
#include "gui/qt/windowmenu.h"
#include "gui/qt/windowtrend.h"
#include "platform/component.h"

class QAction;
class Trs232c;
class TrendWindow;

namespace quellix {
class TerminalFocus;
}

namespace Ui {
class Tmain;
}

class Tmain : public QWidget {
    Q_OBJECT

public:
    // Caption of every message box the window shows.
    static QString applicationTitle();

    // Creates the window from its stored description: the controls, the
    // component with its stored settings, the handler links; then FormCreate.
    explicit Tmain(QWidget* parent = nullptr);
    ~Tmain() override;
    Tmain(const Tmain&) = delete;
    Tmain& operator=(const Tmain&) = delete;

    // The information beep and the modal "line open error" message; tests
    // replace them to observe a failed open without a sound or a nested loop.
    std::function<void()> beep;
    std::function<void(const QString& text)> showOpenError;
    // Why the last Start failed: the device the port name led to and what to
    // do, on lines of their own; the default message box shows it below the
    // message.
    const QString& openFailureReason() const { return openFailureReason_; }

    // How long a measurement may go without a completed line before its
    // figures show as stale, for a sampling interval (both in ms). Asked each
    // time the silence is judged; tests put in a shorter rule.
    std::function<int(int samplingMs)> staleAfter;
    static int staleAfterDefault(int samplingMs) { return quellix::Measurement::staleAfter(samplingMs); }

    // Where a recording goes, asked of the user with a suggested file
    // (empty: cancelled), and how a recording that cannot start or has to
    // stop is told; tests replace both to do without the dialogs.
    std::function<QString(const QString& suggested)> askRecordFile;
    std::function<void(const QString& text)> showRecordError;

    // The functions beyond the stored description, reached through the
    // window's context menu and their shortcuts; none moves a control.
    QAction* trendAction() const { return menu_.trendAction(); }
    void showTrend(bool shown);
    // The trend window, made the first time it is shown.
    TrendWindow* trendWindow() const { return trend_.window(); }
    quellix::TrendStore& trend() { return trend_.store(); }
    // Asks for a file and records every completed line into it until Stop,
    // stopRecording() or the window closes. Only while measuring.
    void startRecording() { record_.start(measurement_.port().bps); }
    void stopRecording() { record_.stop(); }
    bool recording() const { return record_.running(); }

    Trs232c& rs232c() { return measurement_.port(); }
    quellix::FieldModel& fields() { return fields_; }
    const QTimer& Timer1() const { return timer1_; }
    // A measurement runs exactly while Start is disabled.
    bool measuring() const;

    // The sampling table: the timer interval in ms for a chosen item of
    // RadioGroup1, or current for anything else.
    static int samplingInterval(int item, int current);

    // Handlers, on the window's thread except rs232cRXCHAR.
    void FormCreate();
    void RadioGroup1Click();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Timer1Timer();
    void memo1KeyPress(std::uint8_t key);
    void rs232cOpen(TObject* sender);
    void rs232cClose(TObject* sender);
    void rs232cRXCHAR(TObject* sender);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupControls();
    void linkHandlers();
    bool sendToDevice(std::uint8_t b);
    bool stopPort();

    // The window's parts, each with one job; the window wires them. Every
    // part the port's monitor writes or posts to is declared before the
    // measurement, so the port is closed before any of them goes.
    std::unique_ptr<Ui::Tmain> ui;
    QTimer timer1_;
    quellix::WindowCaption caption_{*this};
    // The model outlives the component, whose monitor writes it.
    quellix::FieldModel fields_;
    quellix::FieldView view_;
    quellix::LevelFigure level_;
    quellix::SilenceWatch silence_;
    quellix::ReadErrorBox readError_{*this, fields_, applicationTitle()};
    // Beside the model the decoder writes a recording display, which tells
    // the feed of every completed line: its values queue for the trend, and
    // a recording running gets it too. All outlive the component.
    quellix::ReadingQueue readings_;
    quellix::ReadingFeed feed_{readings_};
    quellix::RecordingDisplay lineWatch_{feed_};
    quellix::TeeDisplay display_{fields_, lineWatch_};
    quellix::WindowTrend trend_;
    quellix::RecordControl record_;
    quellix::WindowMenu menu_{*this, trend_, record_};
    // The port, its decoder and its polling; after every part its monitor
    // writes, so it is closed before they go.
    quellix::Measurement measurement_;
    QString openFailureReason_;
    bool closingPort_ = false;
    bool fittedToFrame_ = false;
    // Follows the focus until it goes, first of the parts, before any control.
    std::unique_ptr<quellix::TerminalFocus> focus_;
};
