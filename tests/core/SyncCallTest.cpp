#include "core/UserPrompts.h"
#include "core/SyncCall.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class MessageSink : public QObject {
public:
    bool event(QEvent *e) override
    {
        if (e->type() == WindowMessage::TypeFor(kMsgPortData)) {
            onThread = QThread::currentThread() == thread();
            wParam = static_cast<WindowMessage *>(e)->wParam();
            ++count;
            return true;
        }
        return QObject::event(e);
    }
    std::atomic<int> count{0};
    bool onThread = false;
    qintptr wParam = -1;
};

void PumpUntil(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(SyncCall, MessageFromWorkerArrivesOnOwnerThreadBeforeSendReturns)
{
    MessageSink sink;
    std::atomic<bool> sent{false};
    std::atomic<int> countSeenBySender{-1};
    std::thread worker([&] {
        sent = SendWindowMessage(&sink, kMsgPortData, 7, 0);
        countSeenBySender = sink.count.load();
    });
    PumpUntil([&] { return countSeenBySender.load() >= 0; });
    worker.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(countSeenBySender, 1);
    EXPECT_TRUE(sink.onThread);
    EXPECT_EQ(sink.wParam, 7);

    // On the owner's own thread the message is handled directly.
    EXPECT_TRUE(SendWindowMessage(&sink, kMsgPortData));
    EXPECT_EQ(sink.count, 2);
}

TEST(SyncCall, CancelReleasesWaitingWorkerAndDropsTheCall)
{
    MessageSink sink;
    CancelToken token;
    std::atomic<int> result{-1};
    std::thread worker([&] { result = SendWindowMessage(&sink, kMsgPortData, 0, 0, &token); });
    // The owner thread does not pump events: without the token the worker
    // would wait for ever.
    QThread::msleep(50);
    EXPECT_EQ(result, -1);
    token.Cancel();
    worker.join();
    EXPECT_EQ(result, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(sink.count, 0);

    // A cancelled token refuses further calls from workers until it is reset.
    std::atomic<int> ran{0};
    std::thread refused([&] {
        result = RunOnObjectThread(
            &sink, [&] { ran = 1; }, &token);
    });
    refused.join();
    EXPECT_EQ(result, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
    token.Reset();
    EXPECT_FALSE(token.IsCancelled());
}

TEST(SyncCall, DestroyedTargetReleasesWorker)
{
    auto *sink = new MessageSink;
    std::atomic<int> result{-1};
    std::thread worker([&] { result = SendWindowMessage(sink, kMsgPortData); });
    QThread::msleep(30);
    delete sink;
    PumpUntil([&] { return result.load() >= 0; });
    worker.join();
    EXPECT_EQ(result, 0);
}

TEST(SyncCall, MessageBoxFromWorkerIsShownOnUiThread)
{
    MessageRecorder recorder;
    recorder.Answer({IDNO});
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = ShowMessage("from worker", MsgButtons::YesNo); });
    PumpUntil([&] { return answer.load() >= 0; });
    worker.join();
    EXPECT_EQ(answer, IDNO);
    ASSERT_EQ(recorder.Texts(), QStringList{"from worker"});
}

TEST(SyncCall, MessageBoxReleasedWhileOpenNeedsNothingOfTheWorker)
{
    // The owner gives up on the worker while its box is still open (a port
    // closed from a timer during the box), and the worker ends before the
    // box is answered: the box must not use what the worker has left behind.
    CancelToken token;
    std::thread worker;
    std::atomic<int> answer{-1};
    bool shown = false;
    QString seenAfterRelease;
    SetMessageHandler([&](const MessageRequest &request) {
        shown = true;
        token.Cancel();
        worker.join();
        seenAfterRelease = request.text + QLatin1Char('|') + request.caption;
        return static_cast<int>(IDOK);
    });
    worker = std::thread([&] {
        answer =
            ShowMessage(QString::number(4095) + QStringLiteral(" bytes queued"), MsgButtons::Ok,
                        MsgIcon::None, QStringLiteral("caption ") + QString::number(41), &token);
    });
    PumpUntil([&] { return shown; });
    SetMessageHandler(nullptr);
    EXPECT_TRUE(shown);
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_EQ(seenAfterRelease, "4095 bytes queued|caption 41");
}

} // namespace
