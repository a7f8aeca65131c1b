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
#include "core/trendstore.h"
#include "gui/qt/fieldview.h"
#include "gui/qt/levelfigure.h"
#include "gui/qt/readerrorbox.h"
#include "gui/qt/sessiontimers.h"
#include "gui/qt/windowmenu.h"
#include "gui/qt/windowtrend.h"
#include "platform/component.h"
#include "view/windowsession.h"

class QAction;
class Trs232c;
class TrendWindow;

namespace quellix {
class TerminalFocus;
}

namespace Ui {
class Tmain;
}

class Tmain : public QWidget, private quellix::SessionView {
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
    quellix::TrendStore& trend() { return session_.trend(); }
    // Asks for a file and records every completed line into it until Stop,
    // stopRecording() or the window closes. Only while measuring.
    void startRecording() { session_.startRecording(); }
    void stopRecording() { session_.stopRecording(); }
    bool recording() const { return session_.recording(); }
    bool recordingAway() const { return session_.recordingAway(); }

    Trs232c& rs232c() { return session_.measurement().port(); }
    quellix::FieldModel& fields() { return session_.fields(); }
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
    void memo1KeyPress(char32_t key);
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
    bool stopPort();
    void chooseSampling();

    // The session's view: what it tells the window, on this thread.
    void wake(quellix::SessionWake what) override;
    void showLine(const std::string& bytes) override;
    void showField(quellix::Field field, const std::string& bytes) override;
    void terminalNamed() override;
    void showStale(bool stale, const std::string& tip) override;
    void showCaption(const std::string& caption) override;
    void recordingChanged() override;
    void showReadError() override;
    void closeReadError() override;
    quellix::RecordFile chooseRecordFile() override;
    void recordingError(const std::string& text) override;
    void refused() override;

    // The window's parts, each with one job; the window wires them. The
    // session holds the measurement, the model and the readings' path, and
    // keeps the rules; the parts show it. Nothing the session tells goes to
    // a part declared after it, so a port closed by its destructor reaches
    // none of them.
    std::unique_ptr<Ui::Tmain> ui;
    QTimer timer1_;
    quellix::QtSessionTimers timers_{[this](quellix::SessionTimer timer) { session_.timerFired(timer); }};
    quellix::SystemSessionClock clock_;
    quellix::FieldView view_{[this] { level_.fit(); }};
    quellix::LevelFigure level_;
    quellix::WindowSession session_;
    quellix::ReadErrorBox readError_{*this, session_.fields(), applicationTitle()};
    quellix::WindowTrend trend_{session_.trend()};
    quellix::WindowMenu menu_{*this, trend_, session_};
    QString openFailureReason_;
    QString recordFolder_;  // where the last recording went, offered again
    bool fittedToFrame_ = false;
    // Follows the focus until it goes, first of the parts, before any control.
    std::unique_ptr<quellix::TerminalFocus> focus_;
};
