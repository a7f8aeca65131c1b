// The main window "main" of class Tmain: the measurement tool's only window.
//
// It holds the serial port component rs232c, polls the device with Timer1
// while a measurement runs, and shows what the reading decoder writes. The
// decoder runs on the component's monitor thread and writes a thread-safe
// model; the widgets mirror that model on the window's thread.
#pragma once

#include <QElapsedTimer>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/decoder.h"
#include "app/fieldmodel.h"
#include "app/filerecording.h"
#include "app/mainu_fields.h"
#include "app/measurement.h"
#include "app/readingfeed.h"
#include "app/replyledger.h"
#include "app/trendstore.h"
#include "platform/component.h"

class QAction;
class QComboBox;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class Trs232c;
class TrendWindow;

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
    QAction* trendAction() const { return trendAction_; }
    QAction* recordAction() const { return recordAction_; }
    QAction* stopRecordAction() const { return stopRecordAction_; }
    void showTrend(bool shown);
    // The trend window, made the first time it is shown.
    TrendWindow* trendWindow() const { return trendWindow_.get(); }
    quellix::TrendStore& trend() { return trend_; }
    // Asks for a file and records every completed line into it until Stop,
    // stopRecording() or the window closes. Only while measuring.
    void startRecording();
    void stopRecording();
    bool recording() const { return recording_.running(); }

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
    void setupExtras();
    void placeTrend();
    void updateExtras();
    void updateCaption();
    void takeReadings();
    void pollAnnounced();
    void pollWritten(bool sent);
    void recordingFailed();
    QString suggestedRecordFile() const;
    void setupControls();
    void findFieldControls();
    void cacheFieldPanels();
    void setupFonts();
    void skipShapingInFields();
    static std::string storedSettings();
    void linkHandlers();
    void linkModel();
    void setTimerInterval(int ms);
    void setupSilenceWatch();
    void startWatchingSilence();
    void stopWatchingSilence();
    void judgeSilence();
    void lineCompleted();
    void showStale(bool stale);
    void showDeviceLost(bool lost);
    bool sendToDevice(std::uint8_t b);
    int chosenSamplingItem() const;
    bool stopPort();
    void scheduleRefresh();
    void refresh();
    QWidget* fieldControl(quellix::FieldRole role) const { return fieldControls_[quellix::indexOf(role)]; }
    void showField(quellix::FieldRole role, const QString& text);
    static void showLastLine(QPlainTextEdit* memo, const QString& text);
    static void showText(QLineEdit* edit, const QString& text);
    void nameTerminalActive();
    void applyTerminalFocus();
    bool focusInControl() const;
    void followUserFocus(QWidget* now);
    void showReadError();
    void closeReadError();
    void fitLevelLabel();
    int levelRoom() const;
    void fitLabelsToText();
    void fitToFrame();
    static void followComboText(QComboBox* box, const QString& text);
    static QString selectedText(const QComboBox* box);

    std::unique_ptr<Ui::Tmain> ui;
    // The display controls, by role, as the role table names them.
    std::array<QWidget*, quellix::kFieldControls.size()> fieldControls_{};
    QTimer timer1_;
    QTimer refreshTimer_;
    QElapsedTimer lastRefresh_;  // invalid until the first refresh
    // Judges the silence of a running measurement, once per stale period at
    // most; stopped while the figures are stale or no measurement runs.
    QTimer staleTimer_;
    QElapsedTimer silence_;  // since the last line, start or change of rate
    // When the last line came, or the measurement started (ms since the
    // epoch; turned into local time only for the tooltip).
    qint64 lastLineAt_ = 0;
    bool watchingSilence_ = false;
    bool stale_ = false;
    bool deviceLost_ = false;
    QString caption_;  // as created; a lost device adds to it
    // The model outlives the component, whose monitor writes it.
    quellix::FieldModel fields_;
    // Beside the model the decoder writes a recording display, which tells
    // the feed of every completed line: its values queue for the trend, and
    // a recording running gets it too. All outlive the component.
    quellix::ReadingQueue readings_;
    quellix::ReadingFeed feed_{readings_};
    quellix::RecordingDisplay lineWatch_{feed_};
    quellix::TeeDisplay display_{fields_, lineWatch_};
    std::vector<quellix::Reading> taken_;  // the last readings taken, kept for their room
    quellix::TrendStore trend_;
    std::chrono::steady_clock::time_point lastReadingAt_{};
    std::unique_ptr<TrendWindow> trendWindow_;
    quellix::FileRecording recording_;
    QTimer recordTick_;
    bool recordAway_ = false;  // the last poll could not be written
    QString recordFile_;
    QString recordFolder_;
    QAction* trendAction_ = nullptr;
    QAction* recordAction_ = nullptr;
    QAction* stopRecordAction_ = nullptr;
    // The port, its decoder and its polling; after every part its monitor
    // writes, so it is closed before they go.
    quellix::Measurement measurement_;
    QPointer<QMessageBox> readErrorBox_;
    QString openFailureReason_;
    bool closingPort_ = false;
    bool terminalFocusPending_ = false;
    bool fittedToFrame_ = false;
    QFont levelFont_;        // the level figure's full font
    int levelAdvance_ = -1;  // the level text's width at the full font at the last fit
};
