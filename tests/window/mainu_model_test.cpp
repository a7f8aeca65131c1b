// The window's field model on its own: what the decoder's thread writes, what
// the window's thread takes, and the read-error wait.
#include <QTest>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/fieldmodel.h"
#include "app/memory_io.h"

using quellix::Field;
using quellix::FieldModel;

class FieldModelTest : public QObject {
    Q_OBJECT

private slots:
    void onlyTheFirstChangeAfterATakeSchedulesARefresh() {
        FieldModel model;
        int scheduled = 0;
        model.setChangeHook([&scheduled] { ++scheduled; });
        model.clearLine();
        for (int i = 0; i < 100; ++i) {
            model.appendLine('x');
        }
        model.setField(Field::Hex, "03FF");
        QCOMPARE(scheduled, 1);
        model.take();
        model.setField(Field::Reading, "1023");
        QCOMPARE(scheduled, 2);
    }

    // A window that takes changes and promises to come back while they keep
    // coming is not asked again; once a take finds nothing, the next change
    // asks again, so no change is ever left unshown.
    void takeAndWatchHandsTheSchedulingToTheWindowWhileChangesCome() {
        FieldModel model;
        int scheduled = 0;
        model.setChangeHook([&scheduled] { ++scheduled; });
        model.setField(Field::Hex, "03FF");
        QCOMPARE(scheduled, 1);
        QVERIFY(model.takeAndWatch().any());
        model.setField(Field::Hex, "0200");
        QCOMPARE(scheduled, 1);  // the window comes back by itself
        QCOMPARE(*model.takeAndWatch().fields[static_cast<std::size_t>(Field::Hex)], std::string("0200"));
        QVERIFY(!model.takeAndWatch().any());
        model.setField(Field::Hex, "0201");
        QCOMPARE(scheduled, 2);  // quiet again: the first change asks at once
    }

    void takeGivesOnlyWhatChanged() {
        FieldModel model;
        model.setField(Field::Volts, "5");
        model.activateTerminal();
        FieldModel::Changes first = model.take();
        QVERIFY(!first.line);
        QCOMPARE(*first.fields[static_cast<std::size_t>(Field::Volts)], std::string("5"));
        QVERIFY(!first.fields[static_cast<std::size_t>(Field::Level)]);
        QVERIFY(first.activateTerminal);
        // Taken once, a change is gone.
        FieldModel::Changes second = model.take();
        QVERIFY(!second.fields[static_cast<std::size_t>(Field::Volts)]);
        QVERIFY(!second.activateTerminal);
    }

    // The window knows a line completed by the length field in a take: a
    // steady device repeats every text, and its lines must still show, or
    // its figures would look stale. A pass with bytes but no CR completes
    // nothing and carries no length.
    void everyCompletedLineCarriesItsLengthEvenWhenTheTextsRepeat() {
        FieldModel model;
        const auto length = static_cast<std::size_t>(Field::Length);
        quellix::MemorySource first("000001,00:00:0003FFV\r");
        quellix::receive(first, model);
        QCOMPARE(*model.takeAndWatch().fields[length], std::string("20"));
        for (int pass = 0; pass < 2; ++pass) {
            quellix::MemorySource same("000001,00:00:0003FFV\r");
            quellix::receive(same, model);
            QCOMPARE(*model.takeAndWatch().fields[length], std::string("20"));
        }
        quellix::MemorySource partial("000002,00:00:");
        quellix::receive(partial, model);
        const FieldModel::Changes changes = model.takeAndWatch();
        QVERIFY(changes.line);
        QVERIFY(!changes.fields[length]);
    }

    void lineIsAZeroTerminatedByteText() {
        FieldModel model;
        for (const std::uint8_t b : {std::uint8_t{'A'}, std::uint8_t{0}, std::uint8_t{0xFF}, std::uint8_t{'\n'}}) {
            model.appendLine(b);
        }
        std::string line;
        model.line(line);
        QCOMPARE(line, std::string("A\xFF\n"));
        model.clearLine();
        model.line(line);
        QVERIFY(line.empty());
        QCOMPARE(*model.take().line, std::string());
    }

    void userTextReplacesTheLineWithoutARefresh() {
        FieldModel model;
        int scheduled = 0;
        model.setChangeHook([&scheduled] { ++scheduled; });
        model.setLineFromUser("typed");
        QCOMPARE(scheduled, 0);
        model.appendLine('!');
        std::string line;
        model.line(line);
        QCOMPARE(line, std::string("typed!"));
    }

    void readErrorWaitsForTheAnswer() {
        FieldModel model;
        std::atomic<int> asked{0};
        model.setReadErrorHook([&asked] { ++asked; });
        std::atomic<bool> returned{false};
        std::thread decoder([&] {
            model.readError();
            returned = true;
        });
        QTRY_VERIFY(model.readErrorWaiting());
        QTest::qWait(30);
        QVERIFY(!returned);
        model.dismissReadError();
        decoder.join();
        QCOMPARE(asked.load(), 1);
        QVERIFY(!model.readErrorWaiting());
    }

    void releaseLetsAWaitingDecoderGoAndStopsFurtherWaits() {
        FieldModel model;
        std::atomic<int> errors{0};
        std::thread decoder([&] {
            model.readError();
            ++errors;
            // While released, later errors do not wait at all.
            model.readError();
            ++errors;
        });
        QTRY_VERIFY(model.readErrorWaiting());
        model.release();
        decoder.join();
        QCOMPARE(errors.load(), 2);
        model.unrelease();
        std::thread again([&] { model.readError(); });
        QTRY_VERIFY(model.readErrorWaiting());
        model.dismissReadError();
        again.join();
    }

    void concurrentWritesAndTakesLoseNothing() {
        FieldModel model;
        constexpr int kBytes = 20000;
        std::thread writer([&model] {
            for (int i = 0; i < kBytes; ++i) {
                model.appendLine('a');
            }
        });
        std::size_t lastSeen = 0;
        while (lastSeen < kBytes) {
            if (auto changes = model.take(); changes.line) {
                QVERIFY(changes.line->size() >= lastSeen);
                lastSeen = changes.line->size();
            }
            std::this_thread::yield();
        }
        writer.join();
        QCOMPARE(lastSeen, std::size_t{kBytes});
    }
};

QTEST_GUILESS_MAIN(FieldModelTest)
#include "mainu_model_test.moc"
