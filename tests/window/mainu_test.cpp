// The window without a device: its start-up state, the sampling selector,
// the keys, a failed Start, and the model mirrored into the widgets.
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "core/decoder.h"
#include "core/memorysource.h"
#include "core/numfmt.h"
#include "gui/qt/mainu.h"
#include "platform/comm.h"
#include "serial/portsettings.h"
#include "serial/rs232c.h"
#include "view/windowlayout.h"
#include "window_test_main.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace quellix::comm;

namespace {

// Selects all of a combo box's text and types text in its place, as a user would.
// Clicks a sampling item on its round mark, the part that takes clicks.
void clickItem(const QWidget& window, const char* name) {
    // The lookup goes by object name, so a test picks a sampling item by names such as
    // RadioGroup1Item0.
    auto* item = control<QRadioButton>(window, name);
    // The point is in the item's own coordinates: 6 pixels from its left edge and half-way down.
    // Without a point, QTest would click the middle of the widget, which lies on the caption.
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(6, item->height() / 2));
}

// Tells the window that the system's settings changed. With LOCPATH set, the
// C library keeps a copy of the path it never frees; that is not ours.
void announceLocaleChange(QWidget& window) {
#if defined(__SANITIZE_ADDRESS__)
    // The leak checker ignores whatever this thread allocates until the matching enable. The pair
    // has to stay balanced, or later leaks of the test would go unseen.
    __lsan_disable();
#endif
    QEvent change(QEvent::LocaleChange);
    // sendEvent delivers on the spot, so the event may live on the stack, the handler runs between
    // the two leak-checker calls, and callers can check its effect as soon as this returns.
    QCoreApplication::sendEvent(&window, &change);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
}

// The keys go to the line edit inside the box, so the box sees typing and not a programmed change
// of its text or index. That difference is what the tests of typed entries depend on.
void retype(QComboBox* box, const QString& text) {
    box->lineEdit()->selectAll();
    // Deleting the selection first means the new text starts from an empty box, not from a
    // replaced selection.
    QTest::keyClick(box->lineEdit(), Qt::Key_Delete);
    QTest::keyClicks(box->lineEdit(), text);
}

}  // namespace

// Qt Test calls init before and cleanup after each test function and each of its data rows, so
// every row starts with a newly built window. A slot whose name ends in _data supplies the rows
// for the slot of the same name.
class TmainTest : public QObject {
    Q_OBJECT

private:
    // Built in init and destroyed in cleanup. The hooks set on it write to the two members below.
    std::unique_ptr<Tmain> window;
    // Counts calls of the beep hook that init installs, so a test can demand exactly one beep.
    int beeps = 0;
    // The texts given to the open-error hook, in order. Comparing the whole list also shows that
    // no second message came.
    QStringList messages;

    // Shows the window and waits until it has the keyboard.
    static QString focusName() {
        // No focused widget gives an empty name, so a comparison fails with a readable text and no
        // null pointer is followed.
        const QWidget* focus = QApplication::focusWidget();
        return focus != nullptr ? focus->objectName() : QString();
    }

    // Tests that send keys or look at the focus call this first, because Qt gives no widget the
    // keyboard focus until its window is active.
    void showActive() {
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

private slots:
    void init() {
        // No port map from the developer's own configuration.
        qputenv("QUELLIX_PORTS", "com1=/nonexistent/quellix-com1,com2=/nonexistent/quellix-com2");
        // Built after the port map is in the environment, so the window cannot be looking at the
        // ports of an earlier map.
        window = std::make_unique<Tmain>();
        beeps = 0;
        messages.clear();
        // The hooks take the place of the sound and of the message box. A real modal box would
        // hold Button2Click in its own event loop with nobody there to press OK.
        window->beep = [this] { ++beeps; };
        window->showOpenError = [this](const QString& text) { messages << text; };
    }

    void cleanup() { window.reset(); }

    // The window is not shown here: all of this must hold as soon as the constructor has run.
    void startsWithTheStoredState() {
        QCOMPARE(window->objectName(), QStringLiteral("main"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Quellix V0.15"));
        QCOMPARE(window->pos(), QPoint(536, 361));
        auto* ports = control<QComboBox>(*window, "ComboBox1");
        auto* speeds = control<QComboBox>(*window, "ComboBox2");
        QCOMPARE(ports->currentIndex(), 0);
        QCOMPARE(ports->currentText(), QStringLiteral("com1"));
        // The selector starts at 19200 while the port component still holds 9600; the two meet
        // when Start copies the selected entry to the port.
        QCOMPARE(speeds->currentIndex(), 2);
        QCOMPARE(speeds->currentText(), QStringLiteral("19200"));
        QVERIFY(ports->isEditable() && speeds->isEditable());
        QCOMPARE(speeds->count(), 5);
        QCOMPARE(speeds->itemText(4), QStringLiteral("57600"));
        QCOMPARE(ports->itemText(3), QStringLiteral("com4"));
        QCOMPARE(control<QGroupBox>(*window, "RadioGroup1")->title(), QStringLiteral("SAMPLING RATE"));
        QVERIFY(control<QRadioButton>(*window, "RadioGroup1Item1")->isChecked());
        QCOMPARE(window->Timer1().interval(), 1000);
        // The timer already runs although nothing is being measured, so picking another rate
        // changes a running timer.
        QVERIFY(window->Timer1().isActive());
        QVERIFY(control<QPushButton>(*window, "Button2")->isEnabled());
        QVERIFY(!control<QPushButton>(*window, "Button3")->isEnabled());
        QVERIFY(!window->measuring());
        // A placeholder that stands in the level's place until a figure is set.
        QCOMPARE(control<QLabel>(*window, "Label7")->text(), QStringLiteral("_"));
        QVERIFY(!window->rs232c().isopened());
    }

    // Every stored value, in the stored order; most equal the defaults, so
    // the time-outs are what shows the list was applied at all.
    void appliesTheStoredComponentSettings() {
        const Trs232c& port = window->rs232c();
        QCOMPARE(port.charbit, 8);
        QCOMPARE(port.stopbit, std::string("1"));
        QCOMPARE(port.bps, 9600);
        QCOMPARE(port.portname, std::string("COM1"));
        QCOMPARE(port.rxbuffsize, 1024);
        QCOMPARE(port.txbuffsize, 1024);
        QCOMPARE(port.readinterval, 0);
        QCOMPARE(port.txtimeout, 1000);
        QCOMPARE(port.rxtimeout, 1000);
        // The parity mode is kept as a word, here the Japanese for "none", and is compared as the
        // bytes of this source text.
        QCOMPARE(port.paritymode, std::string("無し"));
        QCOMPARE(port.flowflag, 1);
        QCOMPARE(port.packetsize, 0);
        // The flow settings come back as a set with one bit for each flag, so this also says that
        // no flag other than dfBinary is set.
        QCOMPARE(port.flow(), rsflowset(1u << dfBinary));
        QCOMPARE(port.XonLim, 0);
        QCOMPARE(port.XoffLim, 0);
        QCOMPARE(int(port.XonChar), 0x13);
        QCOMPARE(int(port.XoffChar), 0x11);
        QCOMPARE(int(port.ErrorChar), 0);
        QCOMPARE(int(port.EofChar), 0);
        QCOMPARE(int(port.EvtChar), 0);
        // Only the receive handler is linked among the event slots, so the
        // port is asked for EV_RXCHAR alone; OnPACKET, which would add the
        // same bit, stays unset as well.
        QCOMPARE(quellix::portsettings::buildeventmask(port), EV_RXCHAR);
        QVERIFY(!port.OnPACKET);
        // The open and close handlers are linked too, yet the mask above is EV_RXCHAR alone: they
        // ask for no event bit of their own.
        QVERIFY(port.OnRXCHAR && port.OnOpen && port.OnClose);
    }

    // Bounds are left, top, width and height in window coordinates. The text is compared for
    // labels, buttons and combo boxes.
    void placesEveryControl_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("bounds");
        QTest::addColumn<QString>("text");
        QTest::newRow("Memo1") << "Memo1" << QRect(8, 8, 185, 49) << "";
        QTest::newRow("Memo2") << "Memo2" << QRect(8, 72, 185, 49) << "";
        QTest::newRow("Edit1") << "Edit1" << QRect(208, 72, 121, 20) << "";
        QTest::newRow("Edit5") << "Edit5" << QRect(208, 200, 121, 20) << "";
        QTest::newRow("ComboBox1") << "ComboBox1" << QRect(8, 136, 105, 20) << "com1";
        QTest::newRow("ComboBox2") << "ComboBox2" << QRect(8, 160, 105, 20) << "19200";
        QTest::newRow("RadioGroup1") << "RadioGroup1" << QRect(8, 192, 105, 73) << "SAMPLING RATE";
        QTest::newRow("Button2") << "Button2" << QRect(120, 240, 75, 25) << "測定開始";
        QTest::newRow("Button3") << "Button3" << QRect(200, 240, 75, 25) << "測定終了";
        QTest::newRow("Button1") << "Button1" << QRect(280, 240, 75, 25) << "閉じる";
        // Labels keep their top-left corner and may widen for the font.
        QTest::newRow("Label8") << "Label8" << QRect(248, 8, 56, 12) << "Input Level";
        QTest::newRow("Label2") << "Label2" << QRect(336, 40, 35, 19) << "dBm";
        QTest::newRow("Label6") << "Label6" << QRect(336, 80, 31, 12) << "DATA";
        QTest::newRow("Label5") << "Label5" << QRect(336, 112, 24, 12) << "Char";
        QTest::newRow("Label4") << "Label4" << QRect(336, 144, 50, 12) << "ADC HEX";
        QTest::newRow("Label3") << "Label3" << QRect(336, 176, 24, 12) << "ADC";
        QTest::newRow("Label1") << "Label1" << QRect(336, 209, 21, 12) << "Volt";
    }

    // Each row looks up one control by name and picks the comparison by its class.
    void placesEveryControl() {
        QFETCH(QString, name);
        QFETCH(QRect, bounds);
        QFETCH(QString, text);
        const QWidget* widget = control<QWidget>(*window, name.toLatin1().constData());
        // A position counts from the parent's corner, so the bounds mean something only if the
        // control sits directly in the window.
        QCOMPARE(widget->parentWidget(), window.get());
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            QCOMPARE(widget->pos(), bounds.topLeft());
            QCOMPARE(widget->height(), bounds.height());
            // The width is a lower limit for labels. Label8 may be wider than its 56 pixels if the
            // font needs it, but it must still start at 248, 8 and be 12 high.
            QVERIFY(widget->width() >= bounds.width());
            QCOMPARE(label->text(), text);
        } else {
            // Everything that is not a label has to match to the pixel, width included.
            QCOMPARE(widget->geometry(), bounds);
        }
        if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
            QCOMPARE(button->text(), text);
        } else if (const auto* box = qobject_cast<const QComboBox*>(widget)) {
            QCOMPARE(box->currentText(), text);
        }
    }

    // The Windows view builds its controls from the shared layout table; the
    // form must hold the same places and texts, or the two windows differ.
    void formAgreesWithTheSharedLayout() {
        // The loop walks the table, not the form, so a control added to the table must also be in
        // the form under the same name.
        for (const quellix::layout::Control& c : quellix::layout::kControls) {
            const std::string name(c.name);
            const QWidget* widget = control<QWidget>(*window, name.c_str());
            const QRect stored(c.bounds.left, c.bounds.top, c.bounds.width, c.bounds.height);
            // The length is passed along because the table holds the text with its size, so the
            // conversion does not depend on a terminating zero.
            const QString text = QString::fromUtf8(c.text.data(), static_cast<qsizetype>(c.text.size()));
            if (const auto* label = qobject_cast<const QLabel*>(widget)) {
                // Label7 is left out because it keeps its right edge and grows to the left, and
                // its text changes with the figure. Its height is still compared below.
                if (name != "Label7") {
                    QCOMPARE(widget->pos(), stored.topLeft());
                    QCOMPARE(label->text(), text);
                }
                QCOMPARE(widget->height(), stored.height());
            } else if (const auto* radio = qobject_cast<const QRadioButton*>(widget)) {
                QCOMPARE(widget->geometry(), stored);
                QCOMPARE(radio->text(), text);
            } else {
                QCOMPARE(widget->geometry(), stored);
            }
            if (const auto* button = qobject_cast<const QPushButton*>(widget)) QCOMPARE(button->text(), text);
            if (const auto* group = qobject_cast<const QGroupBox*>(widget)) QCOMPARE(group->title(), text);
        }
        // Without a length, fromUtf8 reads up to a terminating zero, so the caption and the port
        // and speed entries have to be whole literals, not parts of a longer text.
        QCOMPARE(window->windowTitle(), QString::fromUtf8(quellix::layout::kCaption.data()));
        const auto* ports = control<QComboBox>(*window, "ComboBox1");
        // The counts are compared first: a mismatch leaves the test here, so the loop cannot index
        // past the end of the table.
        QCOMPARE(ports->count(), static_cast<int>(quellix::layout::kPorts.size()));
        for (int i = 0; i < ports->count(); ++i) {
            QCOMPARE(ports->itemText(i),
                     QString::fromUtf8(quellix::layout::kPorts[static_cast<std::size_t>(i)].data()));
        }
        const auto* speeds = control<QComboBox>(*window, "ComboBox2");
        // The order of the entries matters as well as their number, since the start-up selection
        // is given by index.
        QCOMPARE(speeds->count(), static_cast<int>(quellix::layout::kSpeeds.size()));
        for (int i = 0; i < speeds->count(); ++i) {
            QCOMPARE(speeds->itemText(i),
                     QString::fromUtf8(quellix::layout::kSpeeds[static_cast<std::size_t>(i)].data()));
        }
    }

    // Sizes are in pixels, so they do not change with the screen's resolution. families() lists
    // what the font asks for, so this passes whether or not the font is installed.
    void usesTheJapaneseGothicFonts() {
        QCOMPARE(window->font().pixelSize(), 12);
        QVERIFY(window->font().families().contains(QStringLiteral("IPAPGothic")));
        QCOMPARE(control<QLabel>(*window, "Label7")->font().pixelSize(), 37);
        QCOMPARE(control<QLabel>(*window, "Label2")->font().pixelSize(), 19);
        QCOMPARE(control<QLabel>(*window, "Label6")->font().pixelSize(), 12);
    }

    // The display fields draw their texts without the font's shaping rules,
    // which cost the most of each reading's drawing; the window must look
    // the same for it. Each field is drawn with the window's own font and
    // then with that font shaped as usual, pixel for pixel.
    void displayFieldsLookTheSameWithoutShaping_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        // Pairs such as AV, Ta and LT are the ones a font usually draws closer together, where a
        // difference between shaped and unshaped text would show first. The others have the form
        // of figures: signs, exponents and both decimal separators.
        const QStringList texts{"ABCDEFGHIJKLMNO03FFZ", "AVAWAYTaToLTFA,",  "20",    "03fF",    "65535",
                                "0.0048875855281949",   "320.307922363281", "-82.5", "1.228E4", "14,1"};
        // Every display field is paired with every text, giving ten rows for each field.
        for (const quellix::FieldControl& field : quellix::kFieldControls) {
            for (const QString& text : texts) {
                QTest::addRow("%s %s", field.name, qPrintable(text)) << QString::fromLatin1(field.name) << text;
            }
        }
    }

    void displayFieldsLookTheSameWithoutShaping() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        auto* field = control<QWidget>(*window, name.toLatin1().constData());
        // If the field's font did not have this setting, both pictures would be drawn alike and
        // the comparison would prove nothing.
        QVERIFY(field->font().styleStrategy() & QFont::PreferNoShaping);
        // The three kinds of display control take their text through different calls. The last
        // branch uses its cast unchecked, so a display field of a fourth class would need a branch
        // of its own.
        if (auto* edit = qobject_cast<QLineEdit*>(field)) {
            edit->setText(text);
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(field)) {
            memo->setPlainText(text);
        } else {
            qobject_cast<QLabel*>(field)->setText(text);
        }
        // Taken before the font is touched. grab draws the widget into a picture itself, so the
        // window does not have to be on the screen.
        const QImage unshaped = field->grab().toImage();
        // A copy of the field's own font, so family and size stay the same and the strategy is the
        // one thing that differs between the pictures.
        QFont shaped = field->font();
        shaped.setStyleStrategy(QFont::PreferDefault);
        field->setFont(shaped);
        QCOMPARE(field->grab().toImage(), unshaped);
    }

    // The result fields copy a panel drawn once, laid on the window's
    // background, and paint their whole rectangle themselves. The window must
    // look as it does with the edit drawn by the window's own style over the
    // window's background: with a text, with the focus, and greyed as stale.
    void fieldPanelsLookAsTheWindowStyleDrawsThem_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("grey");
        // Three rows for each edit: plain, focused and grey. Focus and grey are not combined.
        for (const char* name : {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5"}) {
            QTest::addRow("%s", name) << QString::fromLatin1(name) << false << false;
            QTest::addRow("%s focused", name) << QString::fromLatin1(name) << true << false;
            QTest::addRow("%s grey", name) << QString::fromLatin1(name) << false << true;
        }
    }

    void fieldPanelsLookAsTheWindowStyleDrawsThem() {
        QFETCH(QString, name);
        QFETCH(bool, focused);
        QFETCH(bool, grey);
        auto* edit = control<QLineEdit>(*window, name.toLatin1().constData());
        // These two checks make sure the edit really paints its own background and has a style of
        // its own; otherwise the test would compare the ordinary drawing with itself.
        QVERIFY(edit->testAttribute(Qt::WA_OpaquePaintEvent));
        QVERIFY(edit->style() != window->style());
        showActive();
        edit->setText(QStringLiteral("2.50244379043579"));
        if (focused) {
            // The reason matters: focus that arrives by Tab makes a line edit select its text, and
            // the picture would then show a selection.
            edit->setFocus(Qt::OtherFocusReason);
            QTRY_VERIFY(edit->hasFocus());
        }
        if (grey) {
            QPalette dimmed;
            // Setting a role without naming a group sets it for the active, inactive and disabled
            // groups alike, so the edit turns grey while it stays enabled.
            dimmed.setColor(QPalette::Text, window->palette().color(QPalette::Disabled, QPalette::Text));
            edit->setPalette(dimmed);
        }
        // The cursor blinks in a focused edit; it is drawn the same in both.
        QApplication::setCursorFlashTime(0);
        // The window is grabbed and cut to the edit's rectangle, so the picture holds the edit
        // together with the window's background around the panel's edges.
        const QImage cached = window->grab(edit->geometry()).toImage();
        // From here the edit is drawn the ordinary way. The opaque attribute has to go too: while
        // it is set, Qt expects the edit to fill its whole rectangle and does not paint the
        // background beneath it.
        edit->setStyle(window->style());
        edit->setAttribute(Qt::WA_OpaquePaintEvent, false);
        const QImage plain = window->grab(edit->geometry()).toImage();
        QCOMPARE(cached, plain);
    }

    void levelFigureGrowsToTheLeft() {
        auto* level = control<QLabel>(*window, "Label7");
        // QRect::right() is the last column inside the rectangle, so adding 1 gives the edge
        // itself: columns up to 325 belong to the label and the edge is at 326.
        QCOMPARE(level->geometry().right() + 1, 326);
        const int narrow = level->width();
        window->fields().setField(quellix::Field::Level, "1.228E4");
        // setField only changes the model. The label follows at a later refresh, which runs while
        // QTRY_COMPARE lets events through.
        QTRY_COMPARE(level->text(), QStringLiteral("1.228E4"));
        QCOMPARE(level->geometry().right() + 1, 326);
        QVERIFY(level->width() > narrow);
        // The label must be as wide as its text needs, or the leading digits would be cut off.
        QVERIFY(level->width() >= level->sizeHint().width());
        QVERIFY(level->alignment() & Qt::AlignRight);
    }

    void closeButtonHasTheFocusAndTabFollowsTheOrder() {
        showActive();
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Button1"));
        // Stop is disabled and skipped; of the sampling items only the chosen
        // one takes the focus.
        const QStringList expected{
            "Button2", "ComboBox1", "ComboBox2",        "Memo1",  "Memo2", "Edit1", "Edit2", "Edit3",
            "Edit4",   "Edit5",     "RadioGroup1Item1", "Button1"};
        QStringList visited;
        // One Tab for each expected name. The last one comes back to Button1, so the test also
        // shows that the order closes into a ring.
        for (int i = 0; i < expected.size(); ++i) {
            // The key goes to whatever has the focus at that moment. Memo1 and Memo2 have to pass
            // Tab on and not take it as text, or the walk would stop there.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            // An editable combo box's line edit stands for the box.
            if (qobject_cast<QComboBox*>(focus->parentWidget()) != nullptr) {
                focus = focus->parentWidget();
            }
            visited << focus->objectName();
        }
        QCOMPARE(visited, expected);
    }

    // Return is the main key and Enter the one on the number pad; Qt gives them different codes,
    // so both need a row.
    void enterOrSpaceOnTheFocusedCloseButtonCloses_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }

    // No button is named here: the test relies on the close button having the focus when the
    // window becomes active.
    void enterOrSpaceOnTheFocusedCloseButtonCloses() {
        QFETCH(int, key);
        showActive();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        // Closing must only hide the window. The test still owns it and asks it for its state
        // here, and cleanup destroys it.
        QTRY_VERIFY(!window->isVisible());
    }

    void samplingTable_data() {
        QTest::addColumn<int>("item");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("expected");
        QTest::newRow("0.1s") << 0 << 1000 << 100;
        QTest::newRow("1s") << 1 << 100 << 1000;
        QTest::newRow("10s") << 2 << 1000 << 10000;
        // With no item chosen the current interval is kept: 250 goes in and 250 comes out.
        QTest::newRow("none chosen") << -1 << 250 << 250;
        QTest::newRow("beyond the items") << 3 << 10000 << 10000;
    }

    void samplingTable() {
        QFETCH(int, item);
        QFETCH(int, current);
        QFETCH(int, expected);
        // The rule is a static function of the item's index and the running interval, so it can be
        // checked without touching the timer.
        QCOMPARE(Tmain::samplingInterval(item, current), expected);
    }

    void pickingAnItemSetsTheIntervalAndFocusesTheTerminal_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("interval");
        // Tells whether the pick must start a new period or leave the running one going.
        QTest::addColumn<bool>("restarted");
        QTest::newRow("0.1s") << "RadioGroup1Item0" << 100 << true;
        QTest::newRow("10s") << "RadioGroup1Item2" << 10000 << true;
        // The same interval leaves the running timer alone.
        QTest::newRow("1s again") << "RadioGroup1Item1" << 1000 << false;
    }

    void pickingAnItemSetsTheIntervalAndFocusesTheTerminal() {
        QFETCH(QString, item);
        QFETCH(int, interval);
        QFETCH(bool, restarted);
        showActive();
        // Part of the running 1 s period goes by first, so a restart shows in
        // the time left until the next tick.
        QTest::qWait(300);
        // About 700 ms of the 1 s period are left when the click comes.
        clickItem(*window, item.toLatin1().constData());
        QCOMPARE(window->Timer1().interval(), interval);
        QVERIFY(window->Timer1().isActive());
        const int left = window->Timer1().remainingTime();
        if (restarted) {
            // A restarted timer has nearly its whole period ahead: more than 50 of 100 ms, or more
            // than 5000 of 10000 ms.
            QVERIFY2(left > interval / 2, qPrintable(QString::number(left)));
        } else {
            // An untouched timer has some 700 ms left, while a restarted one would show close to
            // 1000. The limit of 950 lies between the two.
            QVERIFY2(left < 950, qPrintable(QString::number(left)));
        }
        QTRY_COMPARE(QApplication::focusWidget(), control<QWidget>(*window, "Memo1"));
    }

    void startOnAMissingPortBeepsAndShowsTheMessage() {
        // The slot is called directly, so the window needs neither to be shown nor to be active.
        // The chosen com1 leads to a path that does not exist, and the open fails.
        window->Button2Click();
        QCOMPARE(beeps, 1);
        QCOMPARE(messages, QStringList{QStringLiteral("回線オープンエラー")});
        // After the failure the buttons are as before Start, so the user can choose another port
        // and try again.
        QVERIFY(control<QPushButton>(*window, "Button2")->isEnabled());
        QVERIFY(!control<QPushButton>(*window, "Button3")->isEnabled());
        QVERIFY(!window->rs232c().isopened());
        // The selected port and speed have been copied to the component even though the open
        // failed: com1 replaces COM1, and 19200 replaces 9600.
        QCOMPARE(window->rs232c().portname, std::string("com1"));
        QCOMPARE(window->rs232c().bps, 19200);
    }

    void openErrorMessageHasTheTitleAndOk() {
        // The real message: answered as soon as it shows.
        Tmain plain;
        // This second window keeps its own showOpenError, because the real message box is what is
        // tested; only the sound is silenced.
        plain.beep = [] {};
        // Queued before Start, since Button2Click does not return while the box is up. The timer
        // fires inside the box's event loop. Naming the window as context drops the call if the
        // window is destroyed first.
        QTimer::singleShot(0, &plain, [&plain] {
            auto* box = plain.findChild<QMessageBox*>();
            QVERIFY(box != nullptr);
            QCOMPARE(box->text(), QStringLiteral("回線オープンエラー"));
            QCOMPARE(box->windowTitle(), QStringLiteral("Quellix"));
            QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
            QVERIFY(box->isModal());
            // This ends the box's event loop and lets the Button2Click below return.
            box->button(QMessageBox::Ok)->click();
        });
        plain.Button2Click();
        // The box may be deleted or merely hidden after its answer; both count as gone.
        QVERIFY(plain.findChild<QMessageBox*>() == nullptr || !plain.findChild<QMessageBox*>()->isVisible());
    }

    void startReadsTheSelectedEntriesNotTheTypedText_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("portname");
        QTest::addColumn<int>("bps");
        QTest::newRow("entries") << "com2"
                                 << "38400"
                                 << "com2" << 38400;
        // The match ignores case, but the port gets the entry's own spelling: COM2 is typed and
        // com2 is used.
        QTest::newRow("entry in another case") << "COM2"
                                               << "2400"
                                               << "com2" << 2400;
        // Text that matches no entry gives an empty port name, and the speed is 9600, the value
        // the component starts with.
        QTest::newRow("no such entries") << "com9"
                                         << "4800"
                                         << "" << 9600;
        // $4B00 is 19200 in hexadecimal, but it is not spelled like an entry, so it does not
        // choose that speed.
        QTest::newRow("a number that is no entry") << "com1"
                                                   << "$4B00"
                                                   << "com1" << 9600;
        // The beginning of an entry is not enough: 1920 does not stand for 19200.
        QTest::newRow("part of an entry") << "com"
                                          << "1920"
                                          << "" << 9600;
    }

    void startReadsTheSelectedEntriesNotTheTypedText() {
        QFETCH(QString, port);
        QFETCH(QString, speed);
        QFETCH(QString, portname);
        QFETCH(int, bps);
        auto* ports = control<QComboBox>(*window, "ComboBox1");
        auto* speeds = control<QComboBox>(*window, "ComboBox2");
        retype(ports, port);
        retype(speeds, speed);
        // What was typed stays visible whether or not it names an entry.
        QCOMPARE(ports->currentText(), port);
        QCOMPARE(speeds->currentText(), speed);
        // The open fails in every row. What counts is the name and speed the port was given before
        // it.
        window->Button2Click();
        QCOMPARE(window->rs232c().portname, portname.toStdString());
        QCOMPARE(window->rs232c().bps, bps);
        // The entry counts are unchanged, so typed text was not added to the lists.
        QCOMPARE(ports->count(), 4);
        QCOMPARE(speeds->count(), 5);
    }

    void typingWhileIdleOnlyShowsTheCharacter() {
        showActive();
        auto* terminal = control<QPlainTextEdit>(*window, "Memo1");
        // Typing is meant for the terminal box, but after start-up the close button has the focus.
        terminal->setFocus();
        QTest::keyClicks(terminal, "a");
        QCOMPARE(terminal->toPlainText(), QStringLiteral("a"));
        QVERIFY(!window->measuring());
    }

    void widgetsMirrorTheModelWrittenFromAnotherThread() {
        // The writer stands for the thread that decodes replies: it touches the model and no
        // widget, as Qt allows widgets to be used from the GUI thread only.
        std::thread writer([this] {
            quellix::FieldModel& fields = window->fields();
            fields.clearLine();
            for (const char c : std::string("AB,\xB5")) {
                // A plain char may be signed, which would make 0xB5 negative. The cast gives the
                // byte value 181 on every platform.
                fields.appendLine(static_cast<std::uint8_t>(c));
            }
            fields.setField(quellix::Field::LastLine, "ABCDEFGHIJKLMNO03FFZ");
            fields.setField(quellix::Field::Length, "20");
            fields.setField(quellix::Field::Hex, "03FF");
            fields.setField(quellix::Field::Reading, "1023");
            fields.setField(quellix::Field::Volts, "5");
            fields.setField(quellix::Field::Level, "110.6");
        });
        // The GUI thread is held here until all fields are written, so no refresh can show half of
        // them. That is why waiting for Edit1 is enough and the rest can be compared at once.
        writer.join();
        // Each byte shows as the character with the same code.
        QTRY_COMPARE(control<QLineEdit>(*window, "Edit1")->text(), QStringLiteral("AB,µ"));
        QCOMPARE(control<QPlainTextEdit>(*window, "Memo2")->toPlainText(), QStringLiteral("ABCDEFGHIJKLMNO03FFZ"));
        QCOMPARE(control<QLineEdit>(*window, "Edit2")->text(), QStringLiteral("20"));
        QCOMPARE(control<QLineEdit>(*window, "Edit3")->text(), QStringLiteral("03FF"));
        QCOMPARE(control<QLineEdit>(*window, "Edit4")->text(), QStringLiteral("1023"));
        QCOMPARE(control<QLineEdit>(*window, "Edit5")->text(), QStringLiteral("5"));
        QCOMPARE(control<QLabel>(*window, "Label7")->text(), QStringLiteral("110.6"));
    }

    // The refresh shows each part of the model in the control the role table
    // names for it, and in no other display control.
    void eachFieldShowsInItsOwnControlOnly_data() {
        QTest::addColumn<int>("field");  // a result field, or -1 for the line
        // The line being assembled is not one of the numbered result fields, so it gets the number
        // -1 and its own branch below.
        QTest::newRow("line") << -1;
        for (int field = 0; field < static_cast<int>(quellix::FieldModel::kFieldCount); ++field) {
            QTest::newRow(quellix::controlName(static_cast<quellix::Field>(field))) << field;
        }
    }

    void eachFieldShowsInItsOwnControlOnly() {
        QFETCH(int, field);
        // The number makes each mark differ, for example mark2 for field 2 and mark-1 for the
        // line.
        const std::string mark = "mark" + std::to_string(field);
        std::thread decoder([this, field, &mark] {
            quellix::FieldModel& fields = window->fields();
            if (field < 0) {
                for (const char c : mark) {
                    fields.appendLine(static_cast<std::uint8_t>(c));
                }
            } else {
                fields.setField(static_cast<quellix::Field>(field), mark);
            }
        });
        // The thread uses the mark by reference, so it has to end before the mark goes out of
        // scope.
        decoder.join();
        const quellix::FieldRole role =
            field < 0 ? quellix::FieldRole::Line : quellix::roleOf(static_cast<quellix::Field>(field));
        QTRY_COMPARE(shownText(fieldControl(*window, role)), QString::fromStdString(mark));
        // A field wired to two controls would pass the check above; this loop is what finds it.
        for (const quellix::FieldControl& other : quellix::kFieldControls) {
            if (other.role != role) {
                QVERIFY2(shownText(fieldControl(*window, other.role)) != QString::fromStdString(mark), other.name);
            }
        }
    }

    // Polling every 0.1 s the refresh falls in with the poll tick; at slower
    // sampling a reading must not wait for the poll. The 10 s tick is
    // restarted by the click, so anything shown within half of it came from
    // the refresh, including one due while the rate changed from 0.1 s.
    void readingShowsWithoutWaitingForASlowPoll_data() {
        QTest::addColumn<bool>("fromFast");
        QTest::newRow("from 1 s") << false;
        QTest::newRow("from 0.1 s, just after a refresh") << true;
    }

    void readingShowsWithoutWaitingForASlowPoll() {
        QFETCH(bool, fromFast);
        showActive();
        auto* reading = control<QLineEdit>(*window, "Edit4");
        // Each write runs in a thread of its own and is joined before the call returns, so the
        // value is in the model when the next step starts.
        const auto write = [this](const std::string& text) {
            std::thread decoder([this, &text] { window->fields().setField(quellix::Field::Reading, text); });
            decoder.join();
        };
        if (fromFast) {
            clickItem(*window, "RadioGroup1Item0");
            QCOMPARE(window->Timer1().interval(), 100);
            write("1");
            // Seeing "1" means that a refresh has just run, so the "2" written next falls into the
            // pause before another one is due.
            QTRY_COMPARE(reading->text(), QStringLiteral("1"));
        }
        write("2");
        // The click comes after the write on purpose: a refresh still due from the old rate must
        // not be lost when the timer changes to 10 s.
        clickItem(*window, "RadioGroup1Item2");
        QCOMPARE(window->Timer1().interval(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(reading->text(), QStringLiteral("2"), 5000);
    }

    void typedLineFieldBecomesTheLineBeingAssembled() {
        auto* line = control<QLineEdit>(*window, "Edit1");
        // The µ is one character to the line edit and must become the single byte 0xB5 in the
        // model, not the two bytes it has in UTF-8.
        QTest::keyClicks(line, "xyµ");
        std::string assembled;
        // Read at once, without waiting: typing has to reach the model directly and not with some
        // later refresh.
        window->fields().line(assembled);
        QCOMPARE(assembled, std::string("xy\xB5"));
    }

    void terminalBoxIsTheActiveControlTheUserKeepsTheFocus_data() {
        QTest::addColumn<QString>("focused");  // empty: no control has it
        QTest::addColumn<QString>("movedTo");  // where the user goes after the request
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("reactivated");
        // The request leaves the focus on Button1 for now, and Memo1 gets it when the window is
        // activated again.
        QTest::newRow("close button") << "Button1"
                                      << ""
                                      << "Button1"
                                      << "Memo1";
        QTest::newRow("sampling item") << "RadioGroup1Item1"
                                       << ""
                                       << "RadioGroup1Item1"
                                       << "Memo1";
        QTest::newRow("a field") << "Edit3"
                                 << ""
                                 << "Edit3"
                                 << "Memo1";
        QTest::newRow("the last line") << "Memo2"
                                       << ""
                                       << "Memo2"
                                       << "Memo1";
        QTest::newRow("no control") << ""
                                    << ""
                                    << "Memo1"
                                    << "Memo1";
        // The user goes to Button2 after the request, which cancels it, so Button2 still has the
        // focus after the window comes back.
        QTest::newRow("moved on after the request") << "Button1"
                                                    << "Button2"
                                                    << "Button2"
                                                    << "Button2";
    }

    // The decoder names the terminal box after each pass, from the monitor's
    // thread: the focus stays where the user has it, goes to the box when no
    // control has it, and the box gets it when the window is activated
    // again, unless the user chose another control since.
    void terminalBoxIsTheActiveControlTheUserKeepsTheFocus() {
        QFETCH(QString, focused);
        QFETCH(QString, movedTo);
        QFETCH(QString, now);
        QFETCH(QString, reactivated);
        showActive();
        if (focused.isEmpty()) {
            QApplication::focusWidget()->clearFocus();
            QCOMPARE(QApplication::focusWidget(), nullptr);
        } else {
            control<QWidget>(*window, focused.toLatin1().constData())->setFocus(Qt::TabFocusReason);
        }
        // The length is written after the request and serves as a marker: once Edit2 shows 7, the
        // refresh has run with the request already in the model.
        std::thread decoder([this] {
            window->fields().activateTerminal();
            window->fields().setField(quellix::Field::Length, "7");
        });
        decoder.join();
        QTRY_COMPARE(control<QLineEdit>(*window, "Edit2")->text(), QStringLiteral("7"));
        // The move has to come after that refresh, or it would be a choice made before the request
        // and not since.
        if (!movedTo.isEmpty()) control<QWidget>(*window, movedTo.toLatin1().constData())->setFocus(Qt::TabFocusReason);
        QCOMPARE(focusName(), now);

        // A second top-level window takes the activation away, so that the test window can be
        // activated again.
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTRY_COMPARE(focusName(), reactivated);
    }

    void readErrorWaitsForOkWhileTheWindowStaysUsable() {
        showActive();
        // Written by the monitor thread and read by the test while that thread still runs, hence
        // atomic.
        std::atomic<bool> answered{false};
        // readError holds its caller until the message is answered, so it must not be called from
        // the GUI thread here, which has to show the box and click it.
        std::thread monitor([this, &answered] {
            window->fields().readError();
            answered = true;
        });
        QMessageBox* box = nullptr;
        // The wait lets the GUI thread handle events, and so lets the box asked for by the other
        // thread appear.
        QTRY_VERIFY((box = window->findChild<QMessageBox*>(QStringLiteral("readErrorBox"))) != nullptr);
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("データ読込みエラー"));
        QCOMPARE(box->windowTitle(), QStringLiteral("Quellix"));
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!box->isModal());
        // The window still takes input while the message is up.
        clickItem(*window, "RadioGroup1Item0");
        // The pick took effect with the box open, which a modal box would have prevented.
        QCOMPARE(window->Timer1().interval(), 100);
        QTest::qWait(50);
        // The pause gives the other thread time to run on if it were going to; it has to be
        // waiting still.
        QVERIFY(!answered);
        box->button(QMessageBox::Ok)->click();
        // The GUI thread stops handling events here, so the click itself must release the waiting
        // thread. A release left for a later event would never come.
        monitor.join();
        QVERIFY(answered);
    }

    void rereadsTheDecimalSeparatorWhenTheSettingsChange() {
        QTemporaryDir locales;
        // The folder is named like the locale because the C library looks for the LC_ALL name as a
        // folder under LOCPATH.
        const QString german = locales.filePath(QStringLiteral("de_DE.UTF-8"));
        // The locale is built in a temporary folder, so it need not be installed. A tool that
        // cannot be started gives a negative result, which also leads to the skip.
        if (QProcess::execute(QStringLiteral("localedef"), {"-i", "de_DE", "-f", "UTF-8", german}) != 0) {
            QSKIP("localedef or the locale sources are not available");
        }
        // Both variables are set before the announcement, as the window reads the separator again
        // when it gets the event.
        qputenv("LOCPATH", locales.path().toLocal8Bit());
        qputenv("LC_ALL", "de_DE.UTF-8");
        announceLocaleChange(*window);
        quellix::MemorySource reply("ABCDEFGHIJKLMNO0200Z\r");
        // The digits 0200 are hexadecimal for 512, and 512 times 0.0048875855281949 is
        // 2.50244379043579, shown here with the German comma.
        quellix::receive(reply, window->fields());
        QTRY_COMPARE(control<QLineEdit>(*window, "Edit5")->text(), QStringLiteral("2,50244379043579"));
        QCOMPARE(control<QLabel>(*window, "Label7")->text(), QStringLiteral("14,1"));

        // The environment and the separator belong to the whole process, so both are put back, or
        // later tests would see figures with a comma.
        qunsetenv("LC_ALL");
        qunsetenv("LOCPATH");
        announceLocaleChange(*window);
        QCOMPARE(quellix::decimalSeparator(), '.');
    }
};

QUELLIX_WINDOW_TEST_MAIN(TmainTest)
#include "mainu_test.moc"
