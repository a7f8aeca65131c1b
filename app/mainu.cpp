#include "app/mainu.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextCursor>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/decoder.h"
#include "app/measurement.h"
#include "app/numfmt.h"
#include "app/speedtext.h"
#include "app/trendview.h"
#include "platform/portmap.h"
#include "protocol/protocol.h"
#include "serial/openerror.h"
#include "serial/rs232c.h"
#include "ui_mainu.h"

// The resources live in a static library, so the linker would drop their
// registration unless something refers to it.
static void initResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(mainu);
        return true;
    }();
    (void)registered;
}

namespace {

// The large level figure grows to the left: its right edge stays here.
constexpr int kLevelRight = 315 + 11;
// Free room kept between the terminal box and the level figure's left edge.
constexpr int kLevelGap = 6;
// A level text is condensed down to this width (percent) before its size is
// reduced instead.
constexpr int kMinLevelStretch = 70;
// Nor is the figure ever set smaller than the window's own font.
constexpr int kMinLevelPixels = 12;
// The window's outer bounds, frame included.
constexpr QRect kOuterBounds{536, 361, 412, 316};
// Widgets follow the model at most this often. A change after a quiet spell
// shows at once; a burst (a device streaming at the line rate) shows its
// latest state ten times a second, as fast as anyone reads a figure. Drawing
// the fields is nearly all the window's work, so more would only cost CPU.
constexpr int kRefreshMs = 100;

// The result fields change on every refresh while a device streams, and a
// line edit repaints its frame and background with its text: antialiased
// rounded outlines that cost several times the text itself. This style draws
// that panel once for each size and look and then copies it, so a refresh
// pays only for the text. Everything else passes to the window's own style.
//
// For an edit marked opaque (see Tmain::cacheFieldPanels) the copy also holds
// the window's plain background in the corners the rounded outline leaves
// open, put together exactly as the window would under a transparent edit.
// Such an edit covers its whole rectangle, so a changed text repaints the
// edit alone, with one plain copy, instead of the window's background under
// it and then the panel blended over that.
class PanelCacheStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    // The plain colour an opaque edit's panel is laid on: its parent's
    // background, when that is one colour; otherwise none.
    static std::optional<QColor> groundOf(const QWidget* widget) {
        const QWidget* parent = widget != nullptr ? widget->parentWidget() : nullptr;
        if (parent == nullptr) {
            return std::nullopt;
        }
        const QBrush& brush = parent->palette().brush(parent->backgroundRole());
        if (brush.style() != Qt::SolidPattern || !brush.color().isValid() || brush.color().alpha() != 255) {
            return std::nullopt;
        }
        return brush.color();
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (element != PE_PanelLineEdit || frame == nullptr || option->rect.isEmpty()) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        std::optional<QColor> ground;
        if (widget != nullptr && widget->testAttribute(Qt::WA_OpaquePaintEvent)) {
            ground = groundOf(widget);
        }
        painter->drawPixmap(option->rect.topLeft(),
                            panel(*frame, ground, painter->device()->devicePixelRatio(), widget));
    }

private:
    // Everything the panel's drawing depends on: its size, state, colours and
    // frame, the background it is laid on, and the device's pixel ratio.
    struct Look {
        QSize size;
        int state = 0;
        qint64 palette = 0;
        int lineWidth = 0;
        int midLineWidth = 0;
        int features = 0;
        int direction = 0;
        QRgb ground = 0;  // transparent: none
        qreal ratio = 1;
        bool operator==(const Look&) const = default;
    };
    // A handful of fields in a few states each: a short list searched in
    // order is cheaper than formatting a key for a shared cache on every
    // paint. It starts over when full, so a window resized again and again
    // does not keep old sizes.
    static constexpr std::size_t kMaxPanels = 16;

    static Look lookOf(const QStyleOptionFrame& frame, const std::optional<QColor>& ground, qreal ratio) {
        return {frame.rect.size(),
                static_cast<int>(frame.state),
                frame.palette.cacheKey(),
                frame.lineWidth,
                frame.midLineWidth,
                static_cast<int>(frame.features),
                static_cast<int>(frame.direction),
                ground ? ground->rgba() : QRgb{0},
                ratio};
    }

    const QPixmap& panel(const QStyleOptionFrame& frame, const std::optional<QColor>& ground, qreal ratio,
                         const QWidget* widget) const {
        const Look look = lookOf(frame, ground, ratio);
        for (const auto& [known, pixmap] : panels_) {
            if (known == look) {
                return pixmap;
            }
        }
        if (panels_.size() >= kMaxPanels) {
            panels_.clear();
        }
        QPixmap pixmap = render(frame, ratio, widget);
        if (ground) {
            pixmap = laidOn(pixmap, *ground);
        }
        panels_.emplace_back(look, std::move(pixmap));
        return panels_.back().second;
    }

    QPixmap render(const QStyleOptionFrame& frame, qreal ratio, const QWidget* widget) const {
        QPixmap pixmap(frame.rect.size() * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QStyleOptionFrame atOrigin = frame;
        atOrigin.rect.moveTopLeft(QPoint(0, 0));
        QPainter painter(&pixmap);
        QProxyStyle::drawPrimitive(PE_PanelLineEdit, &atOrigin, &painter, widget);
        painter.end();
        return pixmap;
    }

    // The transparent panel blended over the plain background, as the window
    // blends it when it paints the background first.
    static QPixmap laidOn(const QPixmap& panel, const QColor& ground) {
        QPixmap opaque(panel.size());
        opaque.setDevicePixelRatio(panel.devicePixelRatio());
        opaque.fill(ground);
        QPainter painter(&opaque);
        painter.drawPixmap(QPoint(0, 0), panel);
        painter.end();
        return opaque;
    }

    // Only ever used on the window's thread, while painting.
    mutable std::vector<std::pair<Look, QPixmap>> panels_;
};

// The font for a level text within room pixels, from the figure's full font.
//
// From 1E4 up the level is written in exponent form ("1.228E4"), which at the
// full 37 px is wider than the room left of the figure's fixed right edge: it
// would slide under the terminal box, which hides its first digits. Such a
// text is condensed (narrower glyphs at the same pixel size) just enough to
// fit: the figure keeps its height and its baseline beside "dBm", so it does
// not jump in size or position when the reading crosses 1E4, and every text
// that fits at full width keeps the plain font. Moving the figure or the box
// would break the window's fixed layout, and raising the figure over the box
// would hide what the user types. Only a font that cannot be condensed, or a
// text that would need more than kMinLevelStretch, is made smaller instead.
QFont fittedLevelFont(const QFont& full, const QString& text, int room) {
    const int fullAdvance = QFontMetrics(full).horizontalAdvance(text);
    if (fullAdvance <= room) {
        return full;
    }
    QFont font = full;
    // In proportion first; rounding may leave a pixel or two, taken by single steps.
    int stretch = std::max(kMinLevelStretch, 100 * room / fullAdvance);
    font.setStretch(stretch);
    while (QFontMetrics(font).horizontalAdvance(text) > room && stretch > kMinLevelStretch) {
        font.setStretch(--stretch);
    }
    while (QFontMetrics(font).horizontalAdvance(text) > room && font.pixelSize() > kMinLevelPixels) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    return font;
}

// The line and the fields are 8-bit texts: each byte shows as the character
// with the same code (Latin-1), so nothing the device sends is lost or merged.
QString fromBytes(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Which device the port name led to and what to do, shown below the message
// every user of the tool knows, which stays as it was.
QString openErrorReason(const Trs232cerror& error) {
    return QString::fromStdString(quellix::openerror::explanation(error));
}

// The port box's tooltips say what each name opens now: the box's own for the
// chosen entry, each entry's in the open list. What a name opens changes
// whenever an adapter is plugged in or a mapping edited, and finding out
// costs a directory listing, so it is found out just before a tooltip shows
// or the list opens, never on a timer.
class PortTips final : public QObject {
public:
    explicit PortTips(QComboBox* box) : QObject(box), box_(box), list_(box->view()) {
        box_->installEventFilter(this);
        list_->installEventFilter(this);
    }

protected:
    // A tooltip asked for over the box's text field reaches the box too, as
    // the field has none of its own.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == box_ && event->type() == QEvent::ToolTip) {
            const int chosen = box_->currentIndex();
            box_->setToolTip(chosen < 0 ? QString() : tipFor(box_->itemText(chosen)));
        } else if (watched == list_ && event->type() == QEvent::Show) {
            for (int i = 0; i < box_->count(); ++i) {
                box_->setItemData(i, tipFor(box_->itemText(i)), Qt::ToolTipRole);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static QString tipFor(const QString& name) {
        const std::string port = name.toStdString();
        return QString::fromStdString(quellix::portmap::describe(port, quellix::portmap::current(port)));
    }

    QComboBox* box_;
    QAbstractItemView* list_;
};

}  // namespace

QString Tmain::applicationTitle() { return QStringLiteral("Quellix"); }

Tmain::Tmain(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::Tmain>()), measurement_(storedSettings()) {
    initResources();
    ui->setupUi(this);
    setupControls();
    setupFonts();
    linkModel();
    linkHandlers();
    setupSilenceWatch();
    setupExtras();
    quellix::reloadDecimalSeparator();
    timer1_.setObjectName(QStringLiteral("Timer1"));
    // The sampling interval is a figure users rely on, and the recording
    // judges replies late or missing by it: a coarse timer fires up to 5 %
    // off and drifts towards whole seconds.
    timer1_.setTimerType(Qt::PreciseTimer);
    timer1_.start(1000);
    FormCreate();
}

Tmain::~Tmain() {
    // The monitor writes the model and posts to this window: it must be gone
    // before any of them is.
    stopPort();
    // The controls go after this window's own parts, and their focus with them.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void Tmain::setupControls() {
    findFieldControls();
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
    ui->RadioGroup1Items->setId(ui->RadioGroup1Item0, 0);
    ui->RadioGroup1Items->setId(ui->RadioGroup1Item1, 1);
    ui->RadioGroup1Items->setId(ui->RadioGroup1Item2, 2);
    // Only the chosen item takes the focus by Tab, as in any radio group; the
    // buttons keep this up themselves once the group exists.
    for (QAbstractButton* item : ui->RadioGroup1Items->buttons()) {
        item->setFocusPolicy(item->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    }
    // The line field holds as much of a line as the decoder keeps.
    ui->Edit1->setMaxLength(static_cast<int>(quellix::LineDecoder::kMaxLine));
    for (QComboBox* box : {ui->ComboBox1, ui->ComboBox2}) {
        // Start reads the selected entry, so the box selects exactly the entry
        // its text names; a completer would select one the user did not type.
        box->setCompleter(nullptr);
        connect(box->lineEdit(), &QLineEdit::textEdited, box,
                [box](const QString& text) { followComboText(box, text); });
    }
    new PortTips(ui->ComboBox1);  // owned by the box
    cacheFieldPanels();
    // The last line is replaced whole with every line; an undo history of
    // those replacements would only grow.
    ui->Memo2->setUndoRedoEnabled(false);
    ui->Memo1->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* /*old*/, QWidget* now) { followUserFocus(now); });
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(kRefreshMs);
    connect(&refreshTimer_, &QTimer::timeout, this, &Tmain::refresh);
}

// The display controls are found once, by the names the role table gives; a
// name missing from the window's description is a fault of the build itself.
void Tmain::findFieldControls() {
    for (const quellix::FieldControl& field : quellix::kFieldControls) {
        QWidget* found = findChild<QWidget*>(QString::fromLatin1(field.name));
        if (found == nullptr) {
            qFatal("The window has no display control %s", field.name);
        }
        fieldControls_[quellix::indexOf(field.role)] = found;
    }
}

// The line edits draw their panels through a caching copy of the window's
// style. The copy is a child of the window, made after the edits, so it is
// deleted after them. A style the factory cannot copy is left as it is.
void Tmain::cacheFieldPanels() {
    QStyle* base = QStyleFactory::create(style()->name());
    if (base == nullptr) {
        return;
    }
    auto* cached = new PanelCacheStyle(base);
    cached->setParent(this);
    for (QLineEdit* edit : {ui->Edit1, ui->Edit2, ui->Edit3, ui->Edit4, ui->Edit5}) {
        edit->setStyle(cached);
        // The cached panel then covers the edit, background and all.
        edit->setAttribute(Qt::WA_OpaquePaintEvent, PanelCacheStyle::groundOf(edit).has_value());
    }
}

void Tmain::setupFonts() {
    QFont font;
    font.setFamilies({QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    setFont(font);
    QFont level = font;
    level.setPixelSize(37);
    level.setStyleStrategy(QFont::PreferNoShaping);
    levelFont_ = level;
    ui->Label7->setFont(level);
    levelAdvance_ = -1;  // measured with the old font
    font.setPixelSize(19);
    ui->Label2->setFont(font);
    skipShapingInFields();
    fitLabelsToText();
    fitLevelLabel();
}

// Every field's text is redrawn, and most laid out anew, with each reading,
// and running a text through the font's shaping rules was the dearest step of
// both: each text was shaped once when set and again when drawn. The fields
// show the device's 8-bit bytes and figures, which need no shaping (no
// ligatures, no joined forms; this font kerns none of their pairs, so they
// look the same pixel for pixel), and the font engine's plain character map
// serves them at a fraction of the cost. A script that does need shaping is
// still shaped. Only the strategy is set here: family and size still come
// from the window's font.
void Tmain::skipShapingInFields() {
    QFont strategy;
    strategy.setStyleStrategy(QFont::PreferNoShaping);
    for (QWidget* control : fieldControls_) {
        if (control != ui->Label7) {
            control->setFont(strategy);
        }
    }
}

// The settings stored for rs232c with the window.
std::string Tmain::storedSettings() {
    initResources();
    QFile stored(QStringLiteral(":/rs232c.settings"));
    if (!stored.open(QIODevice::ReadOnly)) {
        qFatal("The stored settings of rs232c are missing from the resources");
    }
    return stored.readAll().toStdString();
}

void Tmain::linkHandlers() {
    measurement_.decodeInto(display_);
    Trs232c& rs232c = measurement_.port();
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
            [this](const QString& text) { fields_.setLineFromUser(text.toLatin1().toStdString()); });
}

// Both hooks run on the monitor thread and only post to this window's thread;
// the posted calls are dropped if the window is gone by then.
void Tmain::linkModel() {
    fields_.setChangeHook([this] {
        QMetaObject::invokeMethod(
            this, [this] { scheduleRefresh(); }, Qt::QueuedConnection);
    });
    fields_.setReadErrorHook([this] {
        QMetaObject::invokeMethod(
            this, [this] { showReadError(); }, Qt::QueuedConnection);
    });
}

bool Tmain::measuring() const { return !ui->Button2->isEnabled(); }

int Tmain::samplingInterval(int item, int current) {
    switch (item) {
    case 0: return 100;
    case 1: return 1000;
    case 2: return 10000;
    default: return current;
    }
}

// A different interval restarts the timer, so the next tick is one full new
// interval away; the same interval leaves the running period alone.
void Tmain::setTimerInterval(int ms) {
    if (ms != timer1_.interval()) {
        timer1_.start(ms);
    }
}

int Tmain::chosenSamplingItem() const { return ui->RadioGroup1Items->checkedId(); }

void Tmain::FormCreate() {
    ui->ComboBox1->setCurrentIndex(0);
    ui->ComboBox2->setCurrentIndex(2);
    setTimerInterval(samplingInterval(chosenSamplingItem(), timer1_.interval()));
    // The first control in the tab order starts with the focus.
    ui->Button1->setFocus(Qt::OtherFocusReason);
}

void Tmain::RadioGroup1Click() {
    setTimerInterval(samplingInterval(chosenSamplingItem(), timer1_.interval()));
    // The silence is judged by the new period from now on: a faster rate
    // must not find the figures stale by the slow period's old silence.
    if (staleTimer_.isActive()) {
        silence_.start();
        staleTimer_.start(staleAfter(timer1_.interval()));
    }
    ui->Memo1->setFocus(Qt::OtherFocusReason);
}

void Tmain::Button1Click() { close(); }

void Tmain::Button2Click() {
    if (measurement_.open(selectedText(ui->ComboBox1).toStdString(),
                          quellix::speedFromText(selectedText(ui->ComboBox2).toStdString()))) {
        ui->Button3->setEnabled(true);
        ui->Button2->setEnabled(false);
        ui->Memo1->setFocus(Qt::OtherFocusReason);
        return;
    }
    openFailureReason_ = openErrorReason(measurement_.port().lasterror());
    beep();
    showOpenError(QStringLiteral("回線オープンエラー"));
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

// Closes the port, first letting go of a monitor that waits for the user to
// answer a read error: close() waits for the monitor, which would otherwise
// wait for a message box this thread can no longer serve. False when a close
// is already in progress.
bool Tmain::stopPort() {
    if (closingPort_) {
        return false;
    }
    closingPort_ = true;
    fields_.release();
    closeReadError();
    measurement_.close();
    fields_.unrelease();
    // Every reply the monitor completed is in; what is left is settled.
    stopRecording();
    closingPort_ = false;
    return true;
}

void Tmain::Timer1Timer() {
    if (measuring()) {
        pollAnnounced();
        pollWritten(sendToDevice(quellix::protocol::kPollByte));
    }
}

void Tmain::memo1KeyPress(std::uint8_t key) {
    if (measuring()) {
        sendToDevice(key);
    }
}

// A failed write goes on quietly, with nothing to answer, but the caption
// says that the device is gone (unplugged, switched off, hung up): otherwise
// the window would look as if it were still measuring.
bool Tmain::sendToDevice(std::uint8_t b) {
    if (!measurement_.send(b)) {
        showDeviceLost(true);
        return false;
    }
    return true;
}

void Tmain::rs232cOpen(TObject* /*sender*/) {
    measurement_.opened();
    startWatchingSilence();
    // A new measurement's first reading is not joined to the last one's.
    trend_.breakLine();
}

void Tmain::rs232cClose(TObject* /*sender*/) {
    measurement_.closed();
    stopWatchingSilence();
}

void Tmain::setupSilenceWatch() {
    caption_ = windowTitle();
    staleAfter = &Tmain::staleAfterDefault;
    staleTimer_.setSingleShot(true);
    staleTimer_.setTimerType(Qt::CoarseTimer);
    connect(&staleTimer_, &QTimer::timeout, this, &Tmain::judgeSilence);
}

// Called when the port opens, as a measurement runs exactly while it is
// open: the silence counts from here until the first line.
void Tmain::startWatchingSilence() {
    watchingSilence_ = true;
    lastLineAt_ = QDateTime::currentMSecsSinceEpoch();
    silence_.start();
    staleTimer_.start(staleAfter(timer1_.interval()));
}

// After Stop the figures are the result of a finished measurement, not a
// stale one, and nothing more is expected: they show as usual, and the
// caption forgets a device lost during the measurement.
void Tmain::stopWatchingSilence() {
    watchingSilence_ = false;
    staleTimer_.stop();
    showStale(false);
    showDeviceLost(false);
}

// Lines only note the time; the timer comes back when the silence could have
// lasted long enough, so a steady stream of lines costs no timer work.
void Tmain::judgeSilence() {
    if (!watchingSilence_ || !measuring()) {
        return;
    }
    const int limit = staleAfter(timer1_.interval());
    const qint64 silent = silence_.elapsed();
    if (silent < limit) {
        staleTimer_.start(static_cast<int>(limit - silent));
        return;
    }
    showStale(true);
}

// A refresh carries the length field whenever a line completed since the
// one before, even when every text repeats: the decoder writes all the
// result fields for every line, and the model reports each write.
void Tmain::lineCompleted() {
    lastLineAt_ = QDateTime::currentMSecsSinceEpoch();
    silence_.start();
    showStale(false);
    showDeviceLost(false);
    if (watchingSilence_ && !staleTimer_.isActive()) {
        staleTimer_.start(staleAfter(timer1_.interval()));
    }
}

// Stale figures keep their texts and places, and the controls stay usable
// (the user may still copy a figure): only the text turns the grey of
// inactive text, and the figure says since when nothing came.
void Tmain::showStale(bool stale) {
    if (stale == stale_) {
        return;
    }
    stale_ = stale;
    const QColor grey = palette().color(QPalette::Disabled, QPalette::Text);
    const auto dim = [stale, &grey](QWidget* control, QPalette::ColorRole role) {
        QPalette dimmed;  // sets this one role, the rest follows the window
        if (stale) {
            dimmed.setColor(role, grey);
        }
        control->setPalette(dimmed);
    };
    // Every result field; the line being assembled is no figure.
    for (const quellix::FieldControl& field : quellix::kFieldControls) {
        if (field.role != quellix::FieldRole::Line) {
            QWidget* control = fieldControl(field.role);
            dim(control, qobject_cast<QLabel*>(control) != nullptr ? QPalette::WindowText : QPalette::Text);
        }
    }
    const QString since = QDateTime::fromMSecsSinceEpoch(lastLineAt_).toString(QStringLiteral("HH:mm:ss"));
    const QString tip = stale ? QStringLiteral("No reading since %1").arg(since) : QString();
    fieldControl(quellix::FieldRole::Level)->setToolTip(tip);
}

void Tmain::showDeviceLost(bool lost) {
    if (lost == deviceLost_) {
        return;
    }
    deviceLost_ = lost;
    updateCaption();
}

void Tmain::rs232cRXCHAR(TObject* /*sender*/) { measurement_.received(); }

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
        if (terminalFocusPending_) {
            applyTerminalFocus();
        }
        fitToFrame();
    }
    QWidget::changeEvent(event);
}

void Tmain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!fittedToFrame_) {
        QTimer::singleShot(0, this, &Tmain::fitToFrame);
    }
}

// The stored bounds are the outer ones; the frame is known only once the
// window is shown, and on a platform without frames there is nothing to do.
void Tmain::fitToFrame() {
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    if (fittedToFrame_ || outer == inner) {
        return;
    }
    fittedToFrame_ = true;
    resize(kOuterBounds.width() - (outer.width() - inner.width()),
           kOuterBounds.height() - (outer.height() - inner.height()));
    move(kOuterBounds.topLeft());
}

bool Tmain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->Memo1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Tab moves between controls and is not typed into the box.
        if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) {
            // One byte per character; characters beyond one byte have no
            // meaning for the device and are only shown.
            for (const QChar c : key->text()) {
                if (c.unicode() <= 0xFF) {
                    memo1KeyPress(static_cast<std::uint8_t>(c.unicode()));
                }
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Tmain::scheduleRefresh() {
    if (refreshTimer_.isActive()) {
        return;
    }
    const qint64 since = lastRefresh_.isValid() ? lastRefresh_.elapsed() : kRefreshMs;
    refreshTimer_.start(static_cast<int>(std::max<qint64>(0, kRefreshMs - since)));
}

// While changes keep coming, each refresh schedules the next itself, as the
// model was promised, so the monitor need not post one for every period.
void Tmain::refresh() {
    lastRefresh_.start();
    takeReadings();
    quellix::FieldModel::Changes changes = fields_.takeAndWatch();
    if (changes.any()) {
        refreshTimer_.start(kRefreshMs);
    }
    if (changes.line) {
        showField(quellix::FieldRole::Line, fromBytes(*changes.line));
    }
    if (changes.fields[static_cast<std::size_t>(quellix::Field::Length)]) {
        lineCompleted();
    }
    for (std::size_t i = 0; i < changes.fields.size(); ++i) {
        if (changes.fields[i]) {
            showField(quellix::roleOf(static_cast<quellix::Field>(i)), fromBytes(*changes.fields[i]));
        }
    }
    if (changes.activateTerminal) {
        nameTerminalActive();
    }
}

// A field that already shows the text is left alone: setting it again would
// redraw it for nothing, and a steady reading leaves most fields unchanged.
// Each control takes the text the way its kind does; the one label is the
// large level figure, which is fitted to its text.
void Tmain::showField(quellix::FieldRole role, const QString& text) {
    QWidget* control = fieldControl(role);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        showText(edit, text);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
        showLastLine(memo, text);
    } else if (auto* label = qobject_cast<QLabel*>(control); label != nullptr && label->text() != text) {
        label->setText(text);
        fitLevelLabel();
    }
}

// setPlainText would rebuild the box's document and layout for every line;
// replacing the text through a cursor keeps them. The box keeps no undo
// history (see setupControls), as setPlainText would have cleared it each time.
void Tmain::showLastLine(QPlainTextEdit* memo, const QString& text) {
    if (memo->toPlainText() == text) {
        return;
    }
    // In one edit block the cursor skips working out its pixel position at
    // each step, and the box lays the new text out once, not once for the
    // removal and again for the insertion.
    QTextCursor all(memo->document());
    all.beginEditBlock();
    all.select(QTextCursor::Document);
    all.insertText(text);
    all.endEditBlock();
}

void Tmain::showText(QLineEdit* edit, const QString& text) {
    if (edit->text() != text) edit->setText(text);
}

// The decoder names the terminal box the window's active control after each
// pass: the box takes the focus when the window is next activated, or at once
// if no control has it. A user working in another control keeps the focus;
// pulled away after every reply, it would leave Stop, Close, the lists and
// the sampling group out of reach of the keyboard at fast sampling, and a
// Space meant for Stop would go to the device. A control the user moves to
// after the request becomes the active one in its place (see
// followUserFocus).
void Tmain::nameTerminalActive() {
    terminalFocusPending_ = true;
    if (isActiveWindow() && !focusInControl()) {
        applyTerminalFocus();
    }
}

void Tmain::applyTerminalFocus() {
    terminalFocusPending_ = false;
    ui->Memo1->setFocus(Qt::OtherFocusReason);
}

bool Tmain::focusInControl() const {
    const QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && focus != this && isAncestorOf(focus);
}

// Focus arriving in a control of this window, the box included, makes that
// control the one the window comes back to; the focus leaving the window
// (now empty, or another window's) changes nothing.
void Tmain::followUserFocus(QWidget* now) {
    if (now != nullptr && now != this && isAncestorOf(now)) {
        terminalFocusPending_ = false;
    }
}

// Shown without modality: the main window stays usable while the monitor
// waits for the answer.
void Tmain::showReadError() {
    if (readErrorBox_ || !fields_.readErrorWaiting()) {
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, applicationTitle(), QStringLiteral("データ読込みエラー"),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("readErrorBox"));
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this] { fields_.dismissReadError(); });
    readErrorBox_ = box;
    box->show();
}

void Tmain::closeReadError() {
    if (readErrorBox_) {
        readErrorBox_->close();
    }
}

// A new level nearly always takes the room of the one before (digits share
// one width), and the label's size hint lays its text out anew, one of the
// dearest steps of a refresh: the label is fitted again only when the room
// its text needs at the full font has changed. Measuring at the full font,
// not the label's current one, keeps that test valid while a text is
// condensed (see fittedLevelFont).
void Tmain::fitLevelLabel() {
    QLabel* label = ui->Label7;
    const int advance = QFontMetrics(levelFont_).horizontalAdvance(label->text());
    if (advance == levelAdvance_) {
        return;
    }
    levelAdvance_ = advance;
    const QFont font = fittedLevelFont(levelFont_, label->text(), levelRoom());
    if (label->font() != font) {
        label->setFont(font);
    }
    const int width = std::max({1, label->sizeHint().width(), label->fontMetrics().horizontalAdvance(label->text())});
    label->setGeometry(kLevelRight - width, label->y(), width, label->height());
}

// The width the level figure may take: from its right edge to the terminal
// box beside it, less a small gap.
int Tmain::levelRoom() const { return kLevelRight - (ui->Memo1->geometry().right() + 1) - kLevelGap; }

// The stored label widths were measured with another font; a label keeps its
// left edge and widens when its text needs more room.
void Tmain::fitLabelsToText() {
    for (QLabel* label : {ui->Label8, ui->Label2, ui->Label6, ui->Label5, ui->Label4, ui->Label3, ui->Label1}) {
        const int needed = label->sizeHint().width();
        if (needed > label->width()) {
            label->resize(needed, label->height());
        }
    }
}

// Keeps the combo box's selected entry equal to the entry its text names
// (ignoring case), or no entry when the text names none. Selecting no entry
// clears the text, so the user's text is put back.
void Tmain::followComboText(QComboBox* box, const QString& text) {
    const int index = box->findText(text, Qt::MatchFixedString);
    if (index == box->currentIndex()) {
        return;
    }
    const int cursor = box->lineEdit()->cursorPosition();
    box->setCurrentIndex(index);
    box->setEditText(text);
    box->lineEdit()->setCursorPosition(cursor);
}

QString Tmain::selectedText(const QComboBox* box) {
    const int index = box->currentIndex();
    return index < 0 ? QString() : box->itemText(index);
}
