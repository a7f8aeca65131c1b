// The large level figure: every text the scale can produce, with either
// decimal separator, shows whole at the figure's fixed right edge, clear of
// every other control. What the figure painted is found by grabbing the
// window with and without it, so whatever covers or clips it shows.
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QSet>
#include <QTest>

#include <cstdint>
#include <memory>

#include "core/decoder.h"
#include "core/numfmt.h"
#include "gui/qt/mainu.h"
#include "ink.h"
#include "window_test_main.h"

namespace {

constexpr int kLevelRight = 326;

// Every distinct level text of the scale, readings 0 to 0xFFFF, in order.
QStringList levelTexts(char separator) {
    QStringList texts;
    QSet<QString> seen;
    for (std::int32_t reading = 0; reading <= 0xFFFF; ++reading) {
        const quellix::NumberText text = quellix::formatFixed(quellix::levelOf(quellix::voltsOf(reading)), separator);
        const QString shown = QString::fromLatin1(text.view().data(), static_cast<qsizetype>(text.size));
        if (!seen.contains(shown)) {
            seen.insert(shown);
            texts << shown;
        }
    }
    return texts;
}

// For each width a text takes at the figure's full font, the text whose
// first glyph reaches furthest left: right-aligned, it is the one that comes
// nearest the controls on the left. Narrower texts of the same glyphs lie
// inside it.
QStringList widestReaching(const QStringList& texts, const QFont& full) {
    const QFontMetrics metrics(full);
    QMap<int, QString> chosen;
    for (const QString& text : texts) {
        const int advance = metrics.horizontalAdvance(text);
        const auto known = chosen.constFind(advance);
        if (known == chosen.constEnd() || metrics.leftBearing(text.front()) < metrics.leftBearing(known->front())) {
            chosen.insert(advance, text);
        }
    }
    return chosen.values();
}

}  // namespace

class TmainLevelTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Tmain> window;
    QFont fullFont;

    QLabel* level() const { return control<QLabel>(*window, "Label7"); }

    // Shows text as the decoder would and returns what the figure painted,
    // in window coordinates.
    QRect showAndFindInk(const QString& text) {
        window->fields().setField(quellix::Field::Level, text.toLatin1().toStdString());
        if (!QTest::qWaitFor([&] { return level()->text() == text; })) {
            return {};
        }
        const QImage with = window->grab().toImage();
        level()->hide();
        const QImage without = window->grab().toImage();
        level()->show();
        return differing(with, without);
    }

    // The controls the figure must leave uncovered: every other child.
    QList<QWidget*> otherControls() const {
        QList<QWidget*> others;
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child != level() && !child->isWindow() && child->isVisible()) {
                others << child;
            }
        }
        return others;
    }

private slots:
    void init() {
        qputenv("QUELLIX_PORTS", "com1=/nonexistent/quellix-com1");
        window = std::make_unique<Tmain>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        fullFont = level()->font();
        QCOMPARE(fullFont.pixelSize(), 37);
    }

    void cleanup() { window.reset(); }

    void everyLevelTextShowsWhole_data() {
        QTest::addColumn<char>("separator");
        QTest::newRow("full stop") << '.';
        QTest::newRow("comma") << ',';
    }

    void everyLevelTextShowsWhole() {
        QFETCH(char, separator);
        const QStringList all = levelTexts(separator);
        // The whole scale, both forms included.
        QCOMPARE(all.front(), QStringLiteral("-82") + QChar::fromLatin1(separator) + "5");
        QVERIFY(all.contains(QStringLiteral("9999") + QChar::fromLatin1(separator) + "0"));
        QVERIFY(all.contains(QStringLiteral("1E4")));
        QCOMPARE(all.back(), QStringLiteral("1") + QChar::fromLatin1(separator) + "228E4");

        const QList<QWidget*> others = otherControls();
        QVERIFY(others.size() >= 20);
        const QStringList chosen = widestReaching(all, fullFont);
        QVERIFY(chosen.size() >= 4);
        for (const QString& text : chosen) {
            const QRect ink = showAndFindInk(text);
            const QByteArray what = text.toLatin1();
            QVERIFY2(!ink.isEmpty(), what);
            QCOMPARE(level()->geometry().right() + 1, kLevelRight);
            // Whole: as large as the same text drawn on its own, nothing cut.
            const QSize whole = inkSize(level()->font(), text);
            QVERIFY2(qAbs(ink.width() - whole.width()) <= 1 && qAbs(ink.height() - whole.height()) <= 1,
                     what + QByteArray(" shows ") + QByteArray::number(ink.width()) + "x" +
                         QByteArray::number(ink.height()) + " of " + QByteArray::number(whole.width()) + "x" +
                         QByteArray::number(whole.height()));
            // At its right edge, inside the window, over no other control;
            // nor does the label itself cover one, which would take its clicks.
            QVERIFY2(ink.right() < kLevelRight && ink.right() >= kLevelRight - 6, what);
            QVERIFY2(window->rect().contains(ink), what);
            for (const QWidget* other : others) {
                QVERIFY2(!ink.intersects(other->geometry()), what + " covers " + other->objectName().toLatin1());
                QVERIFY2(!level()->geometry().intersects(other->geometry()),
                         what + " label covers " + other->objectName().toLatin1());
            }
            // The fixed form keeps the full font; the exponent form, made
            // narrower where it must be, keeps the figure's height.
            if (!text.contains(QLatin1Char('E'))) {
                QVERIFY2(level()->font() == fullFont, what);
            } else {
                QVERIFY2(qAbs(ink.height() - inkSize(fullFont, text).height()) <= 1, what);
            }
        }
    }

    // Back from the exponent form, the figure is at its full font again and
    // its left edge where a fixed-form text puts it.
    void leavingTheExponentFormRestoresTheFullFigure() {
        window->fields().setField(quellix::Field::Level, "110.6");
        QTRY_COMPARE(level()->text(), QStringLiteral("110.6"));
        const QRect normal = level()->geometry();
        window->fields().setField(quellix::Field::Level, "1.228E4");
        QTRY_COMPARE(level()->text(), QStringLiteral("1.228E4"));
        QVERIFY(level()->font() != fullFont);
        window->fields().setField(quellix::Field::Level, "110.6");
        QTRY_COMPARE(level()->text(), QStringLiteral("110.6"));
        QCOMPARE(level()->font(), fullFont);
        QCOMPARE(level()->geometry(), normal);
    }
};

QUELLIX_WINDOW_TEST_MAIN(TmainLevelTest)
#include "mainu_level_test.moc"
