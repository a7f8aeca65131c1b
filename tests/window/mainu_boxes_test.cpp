// The display boxes beside the level figure: the widest text each can be
// given shows whole, every character inside its box at a readable font.
// A box scrolls a text wider than itself to its end, and a volts figure of
// a small reading then reads as a number many orders of magnitude too large,
// so what the box painted is compared with the same text drawn on its own.
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <cstdint>
#include <memory>
#include <string>

#include "core/decoder.h"
#include "core/numfmt.h"
#include "gui/qt/fittedfont.h"
#include "gui/qt/mainu.h"
#include "ink.h"
#include "window_test_main.h"

namespace {

QString latin1(std::string_view text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

// Of every text make(r) gives for the readings 0 to 0xFFFF, the one widest at font.
template <typename Make>
QString widestOfScale(const QFont& font, Make make) {
    const QFontMetrics metrics(font);
    QString widest;
    for (std::int32_t reading = 0; reading <= 0xFFFF; ++reading) {
        const QString text = make(reading);
        if (metrics.horizontalAdvance(text) > metrics.horizontalAdvance(widest)) {
            widest = text;
        }
    }
    return widest;
}

QString voltsText(std::int32_t reading, char separator) {
    const quellix::NumberText text = quellix::formatGeneral(quellix::voltsOf(reading), separator);
    return latin1(text.view());
}

QString hexText(std::int32_t reading) { return QStringLiteral("%1").arg(reading, 4, 16, QChar('0')).toUpper(); }

// A whole reply as the device sends it, the hex field being reading's: the
// widest line the box shows in the normal course, just before its CR.
QString replyText(std::int32_t reading) { return QStringLiteral("999999,99:59:59") + hexText(reading) + 'V'; }

}  // namespace

class TmainBoxesTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Tmain> window;

    QLineEdit* box(quellix::FieldRole role) const { return qobject_cast<QLineEdit*>(fieldControl(*window, role)); }

    // Shows text in the box of role as the decoder would.
    void showIn(quellix::FieldRole role, const QString& text) {
        const std::string bytes = text.toLatin1().toStdString();
        if (role == quellix::FieldRole::Line) {
            window->fields().clearLine();
            for (const char c : bytes) window->fields().appendLine(static_cast<std::uint8_t>(c));
        } else {
            const auto field = static_cast<quellix::Field>(static_cast<int>(role) - 1);
            window->fields().setField(field, bytes);
        }
    }

private slots:
    void init() {
        qputenv("QUELLIX_PORTS", "com1=/nonexistent/quellix-com1");
        window = std::make_unique<Tmain>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup() { window.reset(); }

    void widestTextShowsWhole_data() {
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("text");
        // Whether the text fits by condensing alone, at the window's font size.
        QTest::addColumn<bool>("fullSize");
        using quellix::FieldRole;
        QTest::newRow("volts of 0002") << int(FieldRole::Volts) << QStringLiteral("0.00977517105638981") << true;
        QTest::newRow("volts of 0064") << int(FieldRole::Volts) << QStringLiteral("0.488758563995361") << true;
        QTest::newRow("volts of FFFF") << int(FieldRole::Volts) << QStringLiteral("320.307922363281") << true;
        QTest::newRow("volts, decimal comma") << int(FieldRole::Volts) << QStringLiteral("0,00977517105638981") << true;
        QTest::newRow("reading") << int(FieldRole::Reading) << QStringLiteral("65535") << true;
        QTest::newRow("hex") << int(FieldRole::Hex) << QStringLiteral("DDDD") << true;
        // The decoder counts a line's true length whatever it keeps of it: a
        // year of a device streaming without CR at 57600 bit/s is 12 digits,
        // and the count's own limit 20, which only a smaller font fits.
        QTest::newRow("a year's line") << int(FieldRole::Length) << QStringLiteral("181656000000") << true;
        QTest::newRow("longest length") << int(FieldRole::Length) << QStringLiteral("18446744073709551615") << false;
        QTest::newRow("reply") << int(FieldRole::Line) << QStringLiteral("000001,00:00:000200V") << true;
        QTest::newRow("widest reply") << int(FieldRole::Line) << replyText(0xDDDD) << true;
    }

    void widestTextShowsWhole() {
        QFETCH(int, role);
        QFETCH(QString, text);
        QFETCH(bool, fullSize);
        QLineEdit* edit = box(static_cast<quellix::FieldRole>(role));
        QVERIFY(edit != nullptr);
        const QFont full = edit->font();
        const QImage empty = edit->grab().toImage();
        showIn(static_cast<quellix::FieldRole>(role), text);
        QTRY_COMPARE(edit->text(), text);

        // Condensed if it must be, and readable.
        QVERIFY(edit->font().stretch() >= 70 || edit->font().stretch() == 0);
        QVERIFY(edit->font().pixelSize() >= 10);
        if (fullSize) QCOMPARE(edit->font().pixelSize(), full.pixelSize());
        // Every pixel of the text inside the box, as wide as the text alone.
        const QRect ink = differing(empty, edit->grab().toImage());
        const QSize whole = inkSize(edit->font(), text);
        const QByteArray what = text.toLatin1();
        QVERIFY2(!ink.isEmpty(), what);
        QVERIFY2(qAbs(ink.width() - whole.width()) <= 1,
                 what + " shows " + QByteArray::number(ink.width()) + " of " + QByteArray::number(whole.width()));
        QVERIFY2(edit->rect().adjusted(2, 2, -2, -2).contains(ink), what);
        QVERIFY2(QFontMetrics(edit->font()).horizontalAdvance(text) <= quellix::BoxFonts::room(edit, full), what);
    }

    // The texts above are the widest of their kind at the window's font.
    void theTableHoldsTheWidest() {
        const QFontMetrics metrics(window->font());
        const auto atMost = [&](const QString& widest, const QString& known) {
            return metrics.horizontalAdvance(widest) <= metrics.horizontalAdvance(known);
        };
        for (const char separator : {'.', ','}) {
            const QString volts =
                widestOfScale(window->font(), [&](std::int32_t r) { return voltsText(r, separator); });
            QVERIFY2(atMost(volts, QStringLiteral("0") + QChar::fromLatin1(separator) + "00977517105638981"),
                     volts.toLatin1());
        }
        QVERIFY(atMost(widestOfScale(window->font(), hexText), QStringLiteral("DDDD")));
        QVERIFY(atMost(widestOfScale(window->font(), replyText), replyText(0xDDDD)));
        QCOMPARE(voltsText(2, '.'), QStringLiteral("0.00977517105638981"));
        QCOMPARE(voltsText(0xFFFF, '.'), QStringLiteral("320.307922363281"));
    }

    // A text that fits at the window's font keeps it, also after a wide one.
    void aNarrowTextGetsTheFullFontBack() {
        QLineEdit* volts = box(quellix::FieldRole::Volts);
        const QFont full = volts->font();
        showIn(quellix::FieldRole::Volts, QStringLiteral("0.00977517105638981"));
        QTRY_VERIFY(volts->font() != full);
        showIn(quellix::FieldRole::Volts, QStringLiteral("5"));
        QTRY_COMPARE(volts->text(), QStringLiteral("5"));
        QCOMPARE(volts->font(), full);
    }

    // A line far longer than a reply cannot fit even condensed: its head
    // shows, as in quellix.exe, never a tail that reads as something else.
    void aLineTooLongShowsItsHead() {
        QLineEdit* line = box(quellix::FieldRole::Line);
        const QString text = QStringLiteral("0.001,") + QString(60, QChar('7'));
        showIn(quellix::FieldRole::Line, text);
        QTRY_COMPARE(line->text(), text);
        QCOMPARE(line->cursorPosition(), 0);
        QCOMPARE(line->font().pixelSize(), 10);
    }
};

QUELLIX_WINDOW_TEST_MAIN(TmainBoxesTest)
#include "mainu_boxes_test.moc"
