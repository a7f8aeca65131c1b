#include "gui/qt/mainu.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStandardPaths>

#include <chrono>
#include <string>

#include "core/decoder.h"
#include "core/measurement.h"
#include "core/numfmt.h"
#include "core/storedsettings.h"
#include "gui/qt/panelcachestyle.h"
#include "gui/qt/portchoice.h"
#include "gui/qt/terminalfocus.h"
#include "protocol/protocol.h"
#include "publish/remotesource.h"
#include "serial/openerror.h"
#include "serial/rs232c.h"
#include "ui_mainu.h"
#include "view/speedtext.h"
#include "view/windowlayout.h"
#include "view/windowtexts.h"

namespace {

// The window's outer bounds, frame included.
constexpr QRect kOuterBounds{536, 361, 412, 316};

// Which device the port name led to and what to do, shown below the message
// every user of the tool knows, which stays as it was.
QString openErrorReason(const Trs232cerror& error) {
    return QString::fromStdString(quellix::openerror::explanation(error));
}

// The stored label widths were measured with another font; a label keeps its
// left edge and widens when its text needs more room.
void fitLabelsToText(const Ui::Tmain& ui) {
    for (QLabel* label : {ui.Label8, ui.Label2, ui.Label6, ui.Label5, ui.Label4, ui.Label3, ui.Label1}) {
        const int needed = label->sizeHint().width();
        if (needed > label->width()) {
            label->resize(needed, label->height());
        }
    }
}

// The window's font, the level figure's and the unit's larger ones.
void setupFonts(QWidget& window, const Ui::Tmain& ui, quellix::LevelFigure& level, quellix::FieldView& view) {
    QFont font;
    font.setFamilies({QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    window.setFont(font);
    QFont full = font;
    full.setPixelSize(37);
    full.setStyleStrategy(QFont::PreferNoShaping);
    level.setFont(full);
    font.setPixelSize(19);
    ui.Label2->setFont(font);
    view.skipShaping(ui.Label7);
    fitLabelsToText(ui);
    level.fit();
}

// The stored bounds are the outer ones; the frame is known only once the
// window is shown, and on a platform without frames there is nothing to do.
// True once fitted.
bool fitToFrame(QWidget& window) {
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    if (outer == inner) {
        return false;
    }
    window.resize(kOuterBounds.width() - (outer.width() - inner.width()),
                  kOuterBounds.height() - (outer.height() - inner.height()));
    window.move(kOuterBounds.topLeft());
    return true;
}

// The sampling items are numbered in the sampling table's order.
void setupSamplingGroup(const Ui::Tmain& ui) {
    ui.RadioGroup1Items->setId(ui.RadioGroup1Item0, 0);
    ui.RadioGroup1Items->setId(ui.RadioGroup1Item1, 1);
    ui.RadioGroup1Items->setId(ui.RadioGroup1Item2, 2);
    // Only the chosen item takes the focus by Tab, as in any radio group; the
    // buttons keep this up themselves once the group exists.
    for (QAbstractButton* item : ui.RadioGroup1Items->buttons()) {
        item->setFocusPolicy(item->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

void startTimer1(QTimer& timer1, int ms) {
    timer1.setObjectName(QStringLiteral("Timer1"));
    // The sampling interval is a figure users rely on, and the recording
    // judges replies late or missing by it: a coarse timer fires up to 5 %
    // off and drifts towards whole seconds.
    timer1.setTimerType(Qt::PreciseTimer);
    timer1.start(ms);
}

}  // namespace

QString Tmain::applicationTitle() { return QString::fromUtf8(quellix::windowtexts::kApplicationTitle); }

Tmain::Tmain(QWidget* parent)
    : QWidget(parent),
      ui(std::make_unique<Ui::Tmain>()),
      session_(std::string(quellix::windowSettings()), std::string(quellix::layout::kCaption), *this, timers_, clock_) {
    ui->setupUi(this);
    setupControls();
    setupFonts(*this, *ui, level_, view_);
    linkHandlers();
    quellix::reloadDecimalSeparator();
    startTimer1(timer1_, session_.samplingInterval());
    FormCreate();
}

// The monitor writes the model and posts to this window: it must be gone
// before any of them is.
Tmain::~Tmain() { stopPort(); }

void Tmain::setupControls() {
    view_.find(*this);
    level_.attach(ui->Label7, ui->Memo1);
    focus_ = std::make_unique<quellix::TerminalFocus>(*this, *ui->Memo1);
    move(kOuterBounds.topLeft());
    beep = [] { QApplication::beep(); };
    showOpenError = [this](const QString& text) {
        QMessageBox box(QMessageBox::Warning, applicationTitle(), text, QMessageBox::Ok, this);
        box.setInformativeText(openFailureReason_);
        // Device paths are long; a box as narrow as the message would break
        // them over several lines.
        box.setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 300px; }"));
        box.exec();
    };
    staleAfter = &Tmain::staleAfterDefault;
    session_.setRemoteOpener(quellix::remoteOpener());
    session_.setStaleRule([this](int samplingMs) { return staleAfter(samplingMs); });
    askRecordFile = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(this, QString::fromUtf8(quellix::windowtexts::kRecordDialogTitle),
                                            suggested, QStringLiteral("CSV files (*.csv);;All files (*)"));
    };
    showRecordError = [this](const QString& text) { QMessageBox::warning(this, applicationTitle(), text); };
    setupSamplingGroup(*ui);
    // The line field holds as much of a line as the decoder keeps.
    ui->Edit1->setMaxLength(static_cast<int>(quellix::LineDecoder::kMaxLine));
    for (QComboBox* box : {ui->ComboBox1, ui->ComboBox2}) quellix::followTypedText(box);
    quellix::describePorts(ui->ComboBox1);
    quellix::PanelCacheStyle::install(*this, {ui->Edit1, ui->Edit2, ui->Edit3, ui->Edit4, ui->Edit5});
    // The last line is replaced whole with every line; an undo history of
    // those replacements would only grow.
    ui->Memo2->setUndoRedoEnabled(false);
    ui->Memo1->installEventFilter(this);
}

// The component's notifications reach the session through the window's
// handlers, which keep the names the window publishes.
void Tmain::linkHandlers() {
    Trs232c& rs232c = session_.measurement().port();
    rs232c.OnRXCHAR = [this](TObject* sender) { rs232cRXCHAR(sender); };
    rs232c.OnOpen = [this](TObject* sender) { rs232cOpen(sender); };
    rs232c.OnClose = [this](TObject* sender) { rs232cClose(sender); };
    connect(ui->Button1, &QPushButton::clicked, this, &Tmain::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &Tmain::Button2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &Tmain::Button3Click);
    connect(ui->RadioGroup1Items, &QButtonGroup::idClicked, this, &Tmain::RadioGroup1Click);
    connect(&timer1_, &QTimer::timeout, this, &Tmain::Timer1Timer);
    // What the user types into the line field becomes the line being assembled.
    connect(ui->Edit1, &QLineEdit::textEdited, this,
            [this](const QString& text) { session_.fields().setLineFromUser(text.toLatin1().toStdString()); });
    connect(menu_.trendAction(), &QAction::triggered, this, &Tmain::showTrend);
    connect(menu_.recordAction(), &QAction::triggered, this, [this] { startRecording(); });
    connect(menu_.stopRecordAction(), &QAction::triggered, this, &Tmain::stopRecording);
    menu_.update();
}

bool Tmain::measuring() const { return session_.measuring(); }

int Tmain::samplingInterval(int item, int current) { return quellix::layout::samplingInterval(item, current); }

void Tmain::FormCreate() {
    ui->ComboBox1->setCurrentIndex(0);
    ui->ComboBox2->setCurrentIndex(2);
    chooseSampling();
    // The first control in the tab order starts with the focus.
    ui->Button1->setFocus(Qt::OtherFocusReason);
}

void Tmain::RadioGroup1Click() {
    chooseSampling();
    ui->Memo1->setFocus(Qt::OtherFocusReason);
}

// The chosen item's interval, for the session's silence and Timer1's ticks.
void Tmain::chooseSampling() {
    const int ms = samplingInterval(ui->RadioGroup1Items->checkedId(), session_.samplingInterval());
    if (session_.setSamplingInterval(ms)) timer1_.start(ms);
}

void Tmain::Button1Click() { close(); }

// A port is an entry of the port box; an instrument on a broker is its URL
// as typed (or an entry kept from an earlier Start).
void Tmain::Button2Click() {
    const QString typed = ui->ComboBox1->currentText().trimmed();
    const bool remote = quellix::isRemoteName(typed.toStdString());
    const QString port = remote ? typed : quellix::selectedText(ui->ComboBox1);
    if (session_.start(port.toStdString(),
                       quellix::speedFromText(quellix::selectedText(ui->ComboBox2).toStdString()))) {
        if (remote && ui->ComboBox1->findText(port, Qt::MatchFixedString) < 0) ui->ComboBox1->addItem(port);
        ui->Button3->setEnabled(true);
        ui->Button2->setEnabled(false);
        ui->Memo1->setFocus(Qt::OtherFocusReason);
        return;
    }
    openFailureReason_ = remote ? QString::fromStdString(session_.remoteError())
                                : openErrorReason(session_.measurement().port().lasterror());
    beep();
    showOpenError(QString::fromUtf8(quellix::windowtexts::kOpenError));
}

void Tmain::Button3Click() {
    // The wait inside close() may serve queued work: a second Stop arriving
    // then must not start a second close.
    if (!stopPort()) {
        return;
    }
    ui->Button2->setEnabled(true);
    ui->Button3->setEnabled(false);
    ui->Memo1->setFocus(Qt::OtherFocusReason);
}

// The session closes the port; the read error's box, if shown, goes first.
bool Tmain::stopPort() { return session_.stop(); }

void Tmain::Timer1Timer() { session_.poll(); }

void Tmain::memo1KeyPress(char32_t key) { session_.type(key); }

void Tmain::rs232cOpen(TObject* /*sender*/) { session_.opened(); }

void Tmain::rs232cClose(TObject* /*sender*/) { session_.closed(); }

void Tmain::rs232cRXCHAR(TObject* /*sender*/) { session_.received(); }

void Tmain::closeEvent(QCloseEvent* event) {
    // Release the port while every control still exists, so that no
    // notification in progress reaches a destroyed one.
    stopPort();
    event->accept();
}

void Tmain::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) {
        quellix::reloadDecimalSeparator();
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        focus_->windowActivated();
        fittedToFrame_ = fittedToFrame_ || fitToFrame(*this);
    }
    QWidget::changeEvent(event);
}

void Tmain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!fittedToFrame_) {
        QTimer::singleShot(0, this, [this] { fittedToFrame_ = fittedToFrame_ || fitToFrame(*this); });
    }
}

bool Tmain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->Memo1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Tab moves between controls and is not typed into the box.
        if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) {
            // Each character typed; the session sends what the device can take.
            for (const QChar c : key->text()) memo1KeyPress(c.unicode());
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Tmain::contextMenuEvent(QContextMenuEvent* event) {
    menu_.exec(event->globalPos(), measuring());
    event->accept();
}

void Tmain::showTrend(bool shown) {
    trend_.show(shown, *this, QString::fromStdString(session_.captionBase()), menu_.trendAction(), menu_.actions());
    menu_.update();
}

// Called on the monitor's or the recording writer's thread: the call is
// posted, and dropped if the window is gone by then.
void Tmain::wake(quellix::SessionWake what) {
    QMetaObject::invokeMethod(
        this, [this, what] { session_.woken(what); }, Qt::QueuedConnection);
}

void Tmain::showLine(const std::string& bytes) { view_.showBytes(quellix::FieldRole::Line, bytes); }

void Tmain::showField(quellix::Field field, const std::string& bytes) {
    view_.showBytes(quellix::roleOf(field), bytes);
}

void Tmain::terminalNamed() { focus_->named(); }

// The grey is the window's inactive text.
void Tmain::showStale(bool stale, const std::string& tip) {
    view_.showStale(stale, palette().color(QPalette::Disabled, QPalette::Text), QString::fromStdString(tip));
}

void Tmain::showCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

void Tmain::recordingChanged() { menu_.update(); }

void Tmain::showReadError() { readError_.show(); }

void Tmain::closeReadError() { readError_.close(); }

// The file is offered in the folder of the last recording, else the user's
// documents, else home, named by the moment.
quellix::RecordFile Tmain::chooseRecordFile() {
    QString folder = recordFolder_;
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString suggested = QString::fromStdString(quellix::windowtexts::suggestedRecordFile(stamp.toStdString()));
    const QString file = askRecordFile(QDir(folder).filePath(suggested));
    if (file.isEmpty()) return {};
    recordFolder_ = QFileInfo(file).absolutePath();
    return {QFile::encodeName(file).toStdString(), QDir::toNativeSeparators(file).toStdString(), {}};
}

void Tmain::recordingError(const std::string& text) { showRecordError(QString::fromStdString(text)); }

void Tmain::refused() { beep(); }
